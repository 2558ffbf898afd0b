#include "support/socks_echo_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace {

// Blocks until fd is readable; false when the wake-up fired instead.
bool AwaitReadable(int fd, int wakeup) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeup, POLLIN, 0}};
    return poll(fds, 2, -1) > 0 && fds[1].revents == 0;
}

}  // namespace

SocksEchoServer::SocksEchoServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("echo server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    wakeup_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

SocksEchoServer::~SocksEchoServer() {
    const std::uint64_t one = 1;
    if (write(wakeup_, &one, sizeof one) < 0) {}
    thread_.join();
    close(wakeup_);
    close(listener_);
}

void SocksEchoServer::Run() {
    while (AwaitReadable(listener_, wakeup_)) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Echo(client);
        close(client);
    }
}

void SocksEchoServer::Echo(int client) {
    char buffer[4096];
    while (AwaitReadable(client, wakeup_)) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0 || send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) return;
    }
}
