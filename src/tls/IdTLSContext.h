#pragma once
// What a TLS client trusts, and the TLS library's context built from it that
// the control connection and its data connections share (sessions resume
// only within one context).
#include <memory>
#include <string>

#include "core/IdException.h"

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

// A server that asked to renegotiate TLS 1.2 and ended the session when it
// was declined: the certificate checked must stay the session's to its end.
class EIdTLSRenegotiationRefused : public EIdTLSError {
public:
    using EIdTLSError::EIdTLSError;
};

// NamesNoHost: the name check found no subjectAltName naming a host (only an
// old-style subject CN, which is not read).
enum class TIdCertificateProblem {
    NotTrusted,
    WrongName,
    NamesNoHost,
    Expired,
    NotYetValid,
    FingerprintDiffers,
    Other
};

// What the administrator needs to judge a certificate; dates in UTC.
struct TIdCertificateSummary {
    std::string Subject;   // "CN=a.example.test,O=Office"
    std::string Issuer;
    std::string NotBefore;   // "2027-01-02 03:04:05 UTC"
    std::string NotAfter;
    std::string Sha256;   // 64 lowercase hex digits, as CertificateSha256 takes it
};

// The server's certificate was refused; nothing was sent inside the session.
class EIdTLSCertificateError : public EIdTLSError {
public:
    // `depth`: 0 when the server's own certificate failed, more when one
    // above it in the chain did.
    EIdTLSCertificateError(TIdCertificateProblem problem, std::string message, TIdCertificateSummary server,
                           int depth = 0)
        : EIdTLSError(std::move(message)),
          problem_(problem),
          server_(std::move(server)),
          depth_(depth) {}
    TIdCertificateProblem Problem() const noexcept { return problem_; }
    // The server's own certificate, whichever failed; all empty when the
    // server sent none.
    const TIdCertificateSummary& ServerCertificate() const noexcept { return server_; }
    int Depth() const noexcept { return depth_; }

private:
    TIdCertificateProblem problem_;
    TIdCertificateSummary server_;
    int depth_;
};

// The refusal's text for `problem`, the same on every system; `reason` is
// the TLS library's own, said only for a problem of no other kind.
std::string CertificateRefusalText(TIdCertificateProblem problem, const std::string& reason);

class TIdTLSContext {
public:
    // TLS 1.2 or newer, never renegotiated; verification as the options
    // say. Raises EIdTLSError when the CA file or the system's store cannot
    // be loaded.
    explicit TIdTLSContext(TIdTLSOptions options);
    ~TIdTLSContext();
    TIdTLSContext(const TIdTLSContext&) = delete;
    TIdTLSContext& operator=(const TIdTLSContext&) = delete;

    const TIdTLSOptions& Options() const { return options_; }

    // The TLS library's part; each side's IdTLSContext header defines it.
    struct TState;
    TState& State() const { return *state_; }

private:
    TIdTLSOptions options_;
    std::unique_ptr<TState> state_;
};
