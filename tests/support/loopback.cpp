#include "support/loopback.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Binds fd to 127.0.0.1 on a port of the system's choice; that port, or 0.
int BindAnyLoopbackPort(int fd) {
    sockaddr_in address = LoopbackAddress(0);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

}   // namespace

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

LoopbackListener::LoopbackListener(const char* who, int backlog) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    port_ = BindAnyLoopbackPort(fd_);
    if (port_ == 0 || listen(fd_, backlog) != 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error(std::string(who) + ": cannot listen on 127.0.0.1");
    }
}

LoopbackListener::~LoopbackListener() { close(fd_); }

ReservedLoopbackPort::ReservedLoopbackPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    port_ = fd_ < 0 || setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ? 0 : BindAnyLoopbackPort(fd_);
    if (port_ == 0) {
        if (fd_ >= 0) close(fd_);
        throw std::runtime_error("cannot reserve a port on 127.0.0.1");
    }
}

ReservedLoopbackPort::~ReservedLoopbackPort() { close(fd_); }

WakeUp::WakeUp() : fd_(eventfd(0, EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot create an eventfd");
}

WakeUp::~WakeUp() { close(fd_); }

void WakeUp::Fire() {
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
    }   // a counter at its limit has fired already
}

bool AwaitEvents(int fd, short events, const WakeUp& wakeUp, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeUp.Fd(), POLLIN, 0}};
    int ready;
    while ((ready = poll(fds, 2, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

bool AwaitReadable(int fd, const WakeUp& wakeUp, int timeoutMs) { return AwaitEvents(fd, POLLIN, wakeUp, timeoutMs); }

void BlockSigpipeInThisThread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

bool Greeted(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    bool greeted = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        pollfd readable{fd, POLLIN, 0};
        char byte = 0;
        greeted = poll(&readable, 1, 10000) == 1 && recv(fd, &byte, 1, 0) == 1;
    }
    close(fd);
    return greeted;
}
