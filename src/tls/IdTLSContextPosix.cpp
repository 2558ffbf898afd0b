/*
 * Sets up an OpenSSL client context from the options, and turns certificates and queued OpenSSL
 * errors into text. The constructor ends with a configured context or throws with the queued
 * errors in its message. Chain verification is switched on only when no fingerprint is pinned; the
 * host name is not set here.
 */
#include "tls/IdTLSContextPosix.h"

#include <ctime>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/IdResourceStrings.h"
#include "platform/Format.h"

TIdTLSContext::TIdTLSContext(TIdTLSOptions options) : options_(std::move(options)), state_(std::make_unique<TState>()) {
    const auto fail = [] { throw EIdTLSError(Format(RSTLSContextFailed, {TakeTLSErrorText("no context")})); };
    state_->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = state_->context.get();
    if (context == nullptr) fail();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // A renegotiated session could carry another certificate than the one
    // checked; TLS 1.3 has no renegotiation at all.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    // A pinned certificate is judged by its fingerprint after the handshake.
    if (!options_.CertificateSha256.empty()) return;
    // With this mode a client handshake fails when the server's chain does not verify.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int loaded = options_.CAFile.empty()
                           ? SSL_CTX_set_default_verify_paths(context)
                           : SSL_CTX_load_verify_locations(context, options_.CAFile.c_str(), nullptr);
    if (loaded != 1) fail();
}

// Defaulted here because deleting the state needs TState complete.
TIdTLSContext::~TIdTLSContext() = default;

std::string CertificateFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Empty on failure, which cannot equal a pinned fingerprint.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives "a7", so 32 bytes give 64 digits.
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

namespace {

// One line, UTF-8 kept, control characters escaped.
std::string NameText(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    if (out == nullptr) return {};
    // The RFC 2253 flags would escape bytes above 0x7F; clearing that one bit keeps UTF-8
    // readable.
    X509_NAME_print_ex(out, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(out, &bytes);
    // The bytes belong to the BIO and have no terminator, so they are copied by length before it
    // is freed.
    std::string text(bytes, static_cast<size_t>(length));
    BIO_free(out);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    // A time that cannot be converted shows as empty text.
    if (ASN1_TIME_to_tm(time, &parts) != 1) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}   // namespace

TIdCertificateSummary SummaryOf(X509* certificate) {
    return {NameText(X509_get_subject_name(certificate)), NameText(X509_get_issuer_name(certificate)),
            TimeText(X509_get0_notBefore(certificate)), TimeText(X509_get0_notAfter(certificate)),
            CertificateFingerprint(certificate)};
}

std::string TakeTLSErrorText(const std::string& fallback) {
    std::string text;
    // Each call removes the oldest error and 0 means the queue is empty, so a later failure does
    // not report these again.
    while (const unsigned long code = ERR_get_error()) {
        char line[256];
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? fallback : text;
}
