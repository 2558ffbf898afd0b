#pragma once
// An echo server on 127.0.0.1 (port 0): the destination behind a SOCKS proxy
// in tests. Serves one connection at a time, echoing until the client closes.
#include <thread>

class SocksEchoServer {
public:
    SocksEchoServer();
    ~SocksEchoServer();
    SocksEchoServer(const SocksEchoServer&) = delete;
    SocksEchoServer& operator=(const SocksEchoServer&) = delete;

    int Port() const { return port_; }

private:
    void Run();
    void Echo(int client);

    int listener_ = -1;
    int wakeup_ = -1;
    int port_ = 0;
    std::thread thread_;
};
