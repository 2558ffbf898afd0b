#pragma once
// Debian's vsftpd on 127.0.0.1 for the upload benchmark, with a configuration
// of its own: standalone, as the launching user, on a free unprivileged port,
// anonymous uploads into a fresh directory, active and passive data. Without
// root there is no chroot: the account starts in Root(), but "/" is the
// machine's own, so clients must stay in Root(). Started by the constructor
// (which waits for its greeting), stopped by the destructor.
#include <sys/types.h>

#include <string>

#include "support/temporary_file.h"

class VsftpdServer {
public:
    // The account's home and the configuration are made in `parentDirectory`.
    explicit VsftpdServer(const std::string& parentDirectory);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    int Port() const { return port_; }
    std::string User() const { return "anonymous"; }
    std::string Password() const { return "bench"; }   // anything goes; kept URL-safe for curl
    const std::string& Root() const { return root_.Path(); }

private:
    bool TryStart();
    void WriteConfiguration() const;
    void Stop();

    TemporaryDirectory home_;   // the configuration and the empty directory vsftpd insists on
    TemporaryDirectory root_;
    pid_t pid_ = -1;
    int port_ = 0;
};
