#pragma once
// What a TLS client trusts, and the OpenSSL context built from it that the
// control connection and its data connections share (sessions resume only
// within one context).
#include <memory>
#include <string>

#include "core/IdException.h"

struct ssl_ctx_st;
struct x509_st;

struct TIdTLSOptions {
    // PEM file of the CA certificates to trust; empty: the system's store.
    std::string CAFile;
    // The certificate must name the peer (its DNS name or its address).
    bool VerifyHost = true;
    // SHA-256 of the server certificate as 64 lowercase hex digits. When
    // set, that certificate alone is taken, trusted by no CA and whatever
    // names it carries (an office server's self-signed certificate).
    std::string CertificateSha256;
};

// A handshake that broke, a TLS record that could not be read or written,
// or a context that could not be set up.
class EIdTLSError : public EIdException {
public:
    using EIdException::EIdException;
};

// Where a TLS record belonged the peer wrote a line of plain text: a server
// whose error message went out past its own TLS layer. ClearText is that
// line without its line end.
class EIdTLSClearText : public EIdTLSError {
public:
    explicit EIdTLSClearText(std::string clearText);
    const std::string& ClearText() const noexcept { return clearText_; }

private:
    std::string clearText_;
};

enum class TIdCertificateProblem { NotTrusted, WrongName, Expired, NotYetValid, FingerprintDiffers, Other };

// The server's certificate was refused; nothing was sent inside the session.
class EIdTLSCertificateError : public EIdTLSError {
public:
    EIdTLSCertificateError(TIdCertificateProblem problem, std::string message, std::string fingerprint)
        : EIdTLSError(std::move(message)), problem_(problem), fingerprint_(std::move(fingerprint)) {}
    TIdCertificateProblem Problem() const noexcept { return problem_; }
    // The refused certificate's SHA-256 (as CertificateSha256 takes it);
    // empty when the server sent none.
    const std::string& Fingerprint() const noexcept { return fingerprint_; }

private:
    TIdCertificateProblem problem_;
    std::string fingerprint_;
};

class TIdTLSContext {
public:
    // TLS 1.2 or newer; verification as the options say. Raises EIdTLSError
    // when the CA file or the system's store cannot be loaded.
    explicit TIdTLSContext(TIdTLSOptions options);
    ~TIdTLSContext();
    TIdTLSContext(const TIdTLSContext&) = delete;
    TIdTLSContext& operator=(const TIdTLSContext&) = delete;

    ssl_ctx_st* Handle() const { return context_.get(); }
    const TIdTLSOptions& Options() const { return options_; }

private:
    struct TFree {
        void operator()(ssl_ctx_st* context) const;
    };
    TIdTLSOptions options_;
    std::unique_ptr<ssl_ctx_st, TFree> context_;
};

// The certificate's SHA-256 as 64 lowercase hex digits.
std::string CertificateFingerprint(x509_st* certificate);
// OpenSSL's queued errors as one text (emptied), or `fallback` when none.
std::string TakeTLSErrorText(const std::string& fallback);
