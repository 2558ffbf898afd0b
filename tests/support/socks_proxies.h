#pragma once
// Real SOCKS proxies started on 127.0.0.1 for one test and stopped with it:
// dante (SOCKS 4 and 5 without authentication; it refuses 4A requests) and
// microsocks (SOCKS 5 with user name and password). Both only ever reach
// 127.0.0.1 (dante, when asked, ::1 as well). The constructor returns once the proxy accepts connections, or
// throws at its deadline.
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/loopback.h"
#include "support/temporary_file.h"

class SocksProxyProcess {
public:
    SocksProxyProcess(const SocksProxyProcess&) = delete;
    SocksProxyProcess& operator=(const SocksProxyProcess&) = delete;
    virtual ~SocksProxyProcess();   // stops the proxy's whole process group

    int Port() const { return port_.Port(); }

protected:
    SocksProxyProcess() = default;
    using CommandForPort = std::function<std::vector<std::string>(int port)>;
    // Starts the command on the port held for the proxy and waits until it listens.
    void Launch(const CommandForPort& command);
    const TemporaryDirectory& Directory() const { return directory_; }

private:
    void Spawn(const std::vector<std::string>& command);
    std::string LogPath() const;
    void Stop();

    ReservedLoopbackPort port_;
    pid_t pid_ = -1;
    TemporaryDirectory directory_{"tovrenza-socks"};
};

class DanteProxy : public SocksProxyProcess {
public:
    // With `toIPv6`, it also connects to ::1 (from ::1): only where the
    // network namespace has it.
    explicit DanteProxy(bool toIPv6 = false);
};

class MicrosocksProxy : public SocksProxyProcess {
public:
    MicrosocksProxy(const std::string& user, const std::string& password);
};

inline constexpr char DantePath[] = "/usr/sbin/danted";
inline constexpr char MicrosocksPath[] = "/usr/bin/microsocks";
// True when the program is installed, so that a test can say why it skips.
bool ProxyProgramAvailable(const char* path);
