#pragma once
// Linux side only: the TLS context over OpenSSL, as the handler's Linux side
// uses it.
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "tls/IdTLSContext.h"

struct TIdTLSContext::TState {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{nullptr, SSL_CTX_free};
};

// The certificate's SHA-256 as 64 lowercase hex digits.
std::string CertificateFingerprint(X509* certificate);
TIdCertificateSummary SummaryOf(X509* certificate);
// OpenSSL's queued errors as one text (emptied), or `fallback` when none.
std::string TakeTLSErrorText(const std::string& fallback);
