#pragma once
// Real SOCKS proxies started on 127.0.0.1 for one test and stopped with it:
// dante (SOCKS 4 and 5 without authentication; it refuses 4A requests) and
// microsocks (SOCKS 5 with user name and password). Both only ever reach
// 127.0.0.1. The constructor returns once the proxy accepts connections, or
// throws at its deadline.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/temporary_file.h"

class SocksProxyProcess {
public:
    SocksProxyProcess(const SocksProxyProcess&) = delete;
    SocksProxyProcess& operator=(const SocksProxyProcess&) = delete;
    virtual ~SocksProxyProcess();   // stops the proxy's whole process group

    int Port() const { return port_; }

protected:
    SocksProxyProcess() = default;
    using CommandForPort = std::function<std::vector<std::string>(int port)>;
    // Starts the command on a free port, retried when the port was taken
    // meanwhile, and waits until it listens.
    void Launch(const CommandForPort& command);
    const TemporaryDirectory& Directory() const { return directory_; }

private:
    bool StartOn(const std::vector<std::string>& command, int port);
    void Spawn(const std::vector<std::string>& command);
    std::string LogPath() const;
    void Stop();

    pid_t pid_ = -1;
    int port_ = 0;
    TemporaryDirectory directory_{"tovrenza-socks"};
};

class DanteProxy : public SocksProxyProcess {
public:
    DanteProxy();
};

class MicrosocksProxy : public SocksProxyProcess {
public:
    MicrosocksProxy(const std::string& user, const std::string& password);
};

inline constexpr char DantePath[] = "/usr/sbin/danted";
inline constexpr char MicrosocksPath[] = "/usr/bin/microsocks";
// True when the program is installed, so that a test can say why it skips.
bool ProxyProgramAvailable(const char* path);
