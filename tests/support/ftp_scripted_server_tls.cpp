// The scripted server's TLS, through OpenSSL.
#include <openssl/ssl.h>
#include <sys/time.h>

#include "support/ftp_scripted_server.h"
#include "support/plain_sockets.h"
#include "support/tls_certificates.h"

namespace {

// Blocking TLS calls end within the step time-out too.
void LimitBlockingCalls(int fd, int timeoutMs) {
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}   // namespace

void FtpScriptedServer::TlsFree::operator()(ssl_st* tls) const { SSL_free(tls); }
void FtpScriptedServer::TlsFree::operator()(ssl_ctx_st* context) const { SSL_CTX_free(context); }

bool FtpScriptedServer::TlsPending() { return controlTls_ && SSL_pending(controlTls_.get()) > 0; }

long FtpScriptedServer::TlsRead(char* into, int size) { return SSL_read(controlTls_.get(), into, size); }

bool FtpScriptedServer::TlsWrite(const std::string& bytes) {
    return SSL_write(controlTls_.get(), bytes.data(), static_cast<int>(bytes.size())) > 0;
}

bool FtpScriptedServer::RenegotiateTls() {
    return controlTls_ && SSL_renegotiate(controlTls_.get()) == 1 && SSL_do_handshake(controlTls_.get()) == 1;
}

bool FtpScriptedServer::AcceptControlTls(PlainSocket control) {
    controlTls_ = AcceptTlsOn(control);
    return controlTls_ != nullptr;
}

// The server's handshake on a blocking socket, bounded by the step time-out;
// none when it failed (the client refused the certificate, say).
std::unique_ptr<ssl_st, FtpScriptedServer::TlsFree> FtpScriptedServer::AcceptTlsOn(PlainSocket fd) {
    if (!tlsContext_) {
        std::lock_guard lock(mutex_);
        if (tlsCertFile_.empty()) {
            tlsCertFile_ = RunCertificates().good.certFile;
            tlsKeyFile_ = RunCertificates().good.keyFile;
        }
        tlsContext_.reset(SSL_CTX_new(TLS_server_method()));
        SSL_CTX_use_certificate_chain_file(tlsContext_.get(), tlsCertFile_.c_str());
        SSL_CTX_use_PrivateKey_file(tlsContext_.get(), tlsKeyFile_.c_str(), SSL_FILETYPE_PEM);
        if (onlyTls12_) SSL_CTX_set_max_proto_version(tlsContext_.get(), TLS1_2_VERSION);
    }
    LimitBlockingCalls(fd, stepTimeoutMs_);
    std::unique_ptr<ssl_st, TlsFree> tls(SSL_new(tlsContext_.get()));
    SSL_set_fd(tls.get(), fd);
    if (SSL_accept(tls.get()) != 1) return nullptr;
    return tls;
}

// Reads up to the client's close_notify (or its close) and answers it.
bool FtpScriptedServer::ReceiveTlsData(PlainSocket data, std::string& bytes, bool reset) {
    const std::unique_ptr<ssl_st, TlsFree> tls = AcceptTlsOn(data);
    if (!tls) {
        Fail("the data connection's TLS handshake failed");
        return false;
    }
    char buffer[65536];
    for (int n; (n = SSL_read(tls.get(), buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    if (reset) {
        const linger abortive{1, 0};
        setsockopt(data, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        return true;
    }
    SSL_shutdown(tls.get());
    return true;
}
