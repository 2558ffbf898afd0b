#pragma once
// An echo server on 127.0.0.1 (or `ip`, port 0): the destination behind a
// SOCKS proxy in tests. Serves one connection at a time, echoing until the
// client closes.
#include <string>
#include <thread>

#include "support/loopback.h"

class SocksEchoServer {
public:
    explicit SocksEchoServer(const std::string& ip = "127.0.0.1");
    ~SocksEchoServer();
    SocksEchoServer(const SocksEchoServer&) = delete;
    SocksEchoServer& operator=(const SocksEchoServer&) = delete;

    int Port() const { return listener_.Port(); }

private:
    void Run();
    void Echo(PlainSocket client);

    LoopbackListener listener_;
    WakeUp wakeUp_;
    std::thread thread_;
};
