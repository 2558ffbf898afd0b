#pragma once
// Debian's vsftpd on 127.0.0.1 for tests and benchmarks, from a configuration
// of its own: standalone, as the launching user (so root is not needed), on a
// free port, anonymous uploads into a fresh directory, active and passive
// data. That allows only the anonymous account (any password). vsftpd runs
// in a jail of its own mounts: the account starts in Root(), and "/" holds
// only the system's program folders (read-only) and the server's own. Its ports are held for it (ReservedLoopbackPort)
// so that no other test takes them before it binds. With TLS it is forced for the sign-in and
// every data connection, data connections must reuse the control session,
// and uploads must end with TLS's close_notify. Started by the constructor
// (which waits for its greeting), stopped by the destructor.
#include <string>
#include <sys/types.h>

#include "support/loopback.h"
#include "support/temporary_file.h"

struct VsftpdOptions {
    bool tls = true;        // false: plain FTP, no AUTH TLS at all
    std::string certFile;   // with tls
    std::string keyFile;
    bool requireReuse = true;       // require_ssl_reuse
    int passivePort = 0;            // the first passive data port (keep it reserved); 0: any
    int passivePorts = 1;           // how many from passivePort on
    bool askPassword = true;        // false: the anonymous account signs in with USER alone
    bool protocolLog = true;        // every command and reply in Log()
    bool renameAndDelete = false;   // anonymous RNFR/RNTO and DELE (refused otherwise)
    // An anonymous drop folder: uploads go in, but the account may neither
    // list the folder nor ask the size of what it stored.
    bool dropFolder = false;
    bool ipv6 = false;   // on ::1 (listen_ipv6=YES) instead of 127.0.0.1
    // Where the configuration and the account's home are made; empty: the
    // system's temporary directory.
    std::string parentDirectory;
};

class VsftpdServer {
public:
    explicit VsftpdServer(VsftpdOptions options);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    int Port() const { return port_.Port(); }
    std::string Host() const { return options_.ipv6 ? "::1" : "127.0.0.1"; }
    std::string User() const { return "anonymous"; }
    std::string Password() const { return "bench"; }   // anything goes; kept URL-safe for curl
    const std::string& Root() const { return root_.Path(); }
    std::string ReadFile(const std::string& name) const;   // throws when missing
    bool HasFile(const std::string& name) const;
    // The protocol log: every command and reply, and with TLS one line per
    // TLS connection ("SSL version: TLSv1.3, ..., reused" or "not reused").
    std::string Log() const;

private:
    void WriteConfiguration() const;
    void WriteJailAccounts() const;
    void EnterJail() const;
    void Start();
    void Stop();

    VsftpdOptions options_;
    TemporaryDirectory home_;   // the configuration, the log and the empty directory vsftpd insists on
    TemporaryDirectory root_;
    TemporaryDirectory jail_;   // vsftpd's "/": mount points only, outside its mount namespace
    ReservedLoopbackPort port_;
    pid_t pid_ = -1;
};
