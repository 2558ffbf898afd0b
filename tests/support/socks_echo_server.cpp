/*
 * One background thread accepts clients and echoes to each in turn. Both of its waits also watch
 * wakeUp_, which the destructor fires before it joins the thread.
 */
#include "support/socks_echo_server.h"

#include <sys/socket.h>
#include <unistd.h>

SocksEchoServer::SocksEchoServer() : thread_([this] { Run(); }) {}

SocksEchoServer::~SocksEchoServer() {
    wakeUp_.Fire();
    thread_.join();
}

void SocksEchoServer::Run() {
    while (AwaitReadable(listener_.Fd(), wakeUp_)) {
        const int client = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Echo(client);
        close(client);
    }
}

void SocksEchoServer::Echo(int client) {
    char buffer[4096];
    while (AwaitReadable(client, wakeUp_)) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        // Zero means the client closed. A short send ends the connection too.
        if (got <= 0 || send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
    }
}
