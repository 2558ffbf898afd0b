/*
 * One thread accepts clients in turn and returns their bytes. The destructor fires wakeUp_, which
 * both waiting loops watch, and then joins the thread.
 */
#include "support/socks_echo_server.h"

#include "support/plain_sockets.h"

// thread_ is declared last, so Run starts with listener_ and wakeUp_ already built.
SocksEchoServer::SocksEchoServer(const std::string& ip) : listener_("echo server", 8, ip), thread_([this] { Run(); }) {}

SocksEchoServer::~SocksEchoServer() {
    wakeUp_.Fire();
    thread_.join();
}

void SocksEchoServer::Run() {
    while (AwaitReadable(listener_.Fd(), wakeUp_)) {
        const PlainSocket client = AcceptOn(listener_.Fd());
        if (client == kNoSocket) continue;
        Echo(client);
        CloseSocket(client);
    }
}

void SocksEchoServer::Echo(PlainSocket client) {
    char buffer[4096];
    while (AwaitReadable(client, wakeUp_)) {
        const long got = ReceiveSome(client, buffer, sizeof buffer);
        if (got <= 0 || SendSome(client, buffer, static_cast<std::size_t>(got)) != got) return;
    }
}
