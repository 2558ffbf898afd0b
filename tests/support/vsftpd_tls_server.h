#pragma once
// A real FTP server with TLS (Debian's vsftpd) on 127.0.0.1, started from a
// configuration of its own: TLS forced for the sign-in and every data
// connection, session reuse on data connections required, orderly TLS ends
// of uploads required. It runs as whoever starts it, so root is not needed;
// that allows only the anonymous account (any password), whose uploads land
// in Root(). Started by the constructor (with a deadline), stopped by the
// destructor.
#include <string>
#include <sys/types.h>

#include "support/temporary_file.h"

struct VsftpdTlsOptions {
    std::string certFile;
    std::string keyFile;
    bool requireReuse = true;   // require_ssl_reuse
    bool tls = true;            // false: plain FTP, no AUTH TLS at all
    int passivePort = 0;        // the one passive data port; 0: any
};

class VsftpdTlsServer {
public:
    explicit VsftpdTlsServer(VsftpdTlsOptions options);
    ~VsftpdTlsServer();
    VsftpdTlsServer(const VsftpdTlsServer&) = delete;
    VsftpdTlsServer& operator=(const VsftpdTlsServer&) = delete;

    int Port() const { return port_; }
    const std::string& Root() const { return root_.Path(); }
    std::string ReadFile(const std::string& name) const;   // throws when missing
    bool HasFile(const std::string& name) const;
    // The server's protocol log: every command and reply, and one line per
    // TLS connection ("SSL version: TLSv1.3, ..., reused" or "not reused").
    std::string Log() const;

private:
    void WriteConfiguration() const;
    bool TryStart();
    void Stop();

    VsftpdTlsOptions options_;
    TemporaryDirectory home_;
    TemporaryDirectory root_;
    pid_t pid_ = -1;
    int port_ = 0;
};
