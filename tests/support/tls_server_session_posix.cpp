// The server's TLS through OpenSSL, on the blocking socket.
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "support/tls_server_session.h"

const bool kClientNamesAddressInSni = false;
const char* const kNewestClientTls = "TLS 1.3";

// Members are destroyed in reverse order, so the session is freed before its context.
struct TlsServerSession::State {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{nullptr, SSL_CTX_free};
    std::unique_ptr<SSL, decltype(&SSL_free)> tls{nullptr, SSL_free};
};

TlsServerSession::TlsServerSession(std::unique_ptr<State> state) : state_(std::move(state)) {}

TlsServerSession::~TlsServerSession() = default;

std::unique_ptr<TlsServerSession> TlsServerSession::Accept(PlainSocket fd, const TlsServerIdentity& identity,
                                                           int timeoutMs) {
    // Blocking TLS calls end within the time-out too.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // limit splits the milliseconds: 2500 gives 2 s and 500 * 1000 = 500000 µs. The options remain
    // set on the caller's socket after the session has gone.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto state = std::make_unique<State>();
    state->context.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* context = state->context.get();
    // Takes the intermediates that follow the certificate in the file too, so that the handshake
    // sends the whole chain.
    SSL_CTX_use_certificate_chain_file(context, identity.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(context, identity.keyFile.c_str(), SSL_FILETYPE_PEM);
    // TLS 1.3 has no renegotiation, so a session on which Renegotiate is to work needs this cap.
    if (identity.onlyTls12) SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    state->tls.reset(SSL_new(context));
    // SSL_set_fd does not pass ownership: freeing the session leaves the socket open.
    SSL_set_fd(state->tls.get(), fd);
    // Only 1 means success. On failure state frees the session and its context.
    if (SSL_accept(state->tls.get()) != 1) return nullptr;
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<TlsServerSession>(new TlsServerSession(std::move(state)));
}

long TlsServerSession::Read(char* into, int size) { return SSL_read(state_->tls.get(), into, size); }

bool TlsServerSession::Write(const std::string& bytes) {
    return SSL_write(state_->tls.get(), bytes.data(), static_cast<int>(bytes.size())) > 0;
}

// Counts bytes already decrypted inside OpenSSL, not records still waiting in the socket.
bool TlsServerSession::Pending() { return SSL_pending(state_->tls.get()) > 0; }

bool TlsServerSession::Renegotiate() {
    // SSL_renegotiate only marks the request as due; SSL_do_handshake sends it. The client's
    // answer is dealt with during a later Read.
    return SSL_renegotiate(state_->tls.get()) == 1 && SSL_do_handshake(state_->tls.get()) == 1;
}

// A single call sends our close_notify and does not wait for the client's.
void TlsServerSession::Shutdown() { SSL_shutdown(state_->tls.get()); }

std::string TlsServerSession::ServerName() {
    const char* name = SSL_get_servername(state_->tls.get(), TLSEXT_NAMETYPE_host_name);
    // The name is null when the client sent none, and a std::string must not be made from null.
    return name != nullptr ? name : "";
}
