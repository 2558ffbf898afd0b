// The scripted server's TLS, through a TLS server session of the support's.
#include "support/ftp_scripted_server.h"
#include "support/plain_sockets.h"
#include "support/tls_certificates.h"

bool FtpScriptedServer::TlsPending() { return controlTls_ && controlTls_->Pending(); }

long FtpScriptedServer::TlsRead(char* into, int size) { return controlTls_->Read(into, size); }

bool FtpScriptedServer::TlsWrite(const std::string& bytes) { return controlTls_->Write(bytes); }

bool FtpScriptedServer::RenegotiateTls() { return controlTls_ && controlTls_->Renegotiate(); }

bool FtpScriptedServer::AcceptControlTls(PlainSocket control) {
    controlTls_ = AcceptTlsOn(control);
    return controlTls_ != nullptr;
}

// The server's handshake, bounded by the step time-out; none when it failed
// (the client refused the certificate, say).
std::unique_ptr<TlsServerSession> FtpScriptedServer::AcceptTlsOn(PlainSocket fd) {
    TlsServerIdentity identity;
    {
        std::lock_guard lock(mutex_);
        if (tlsCertFile_.empty()) {
            tlsCertFile_ = RunCertificates().good.certFile;
            tlsKeyFile_ = RunCertificates().good.keyFile;
        }
        identity = {tlsCertFile_, tlsKeyFile_, onlyTls12_};
    }
    return TlsServerSession::Accept(fd, identity, stepTimeoutMs_);
}

// Reads up to the client's close_notify (or its close) and answers it.
bool FtpScriptedServer::ReceiveTlsData(PlainSocket data, std::string& bytes, bool reset) {
    const std::unique_ptr<TlsServerSession> tls = AcceptTlsOn(data);
    if (!tls) {
        Fail("the data connection's TLS handshake failed");
        return false;
    }
    char buffer[65536];
    for (long n; (n = tls->Read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    if (reset) {
        const linger abortive{1, 0};
        setsockopt(data, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
        return true;
    }
    tls->Shutdown();
    return true;
}
