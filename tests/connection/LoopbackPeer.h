#pragma once
// The far end of a connection under test: a plain POSIX socket on 127.0.0.1
// (port 0) that the test drives step by step from its own thread. Every wait
// has a deadline.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/loopback.h"

class LoopbackPeer {
public:
    static constexpr int DeadlineMs = 10000;

    ~LoopbackPeer() { CloseConnection(); }

    int Port() const { return listener_.Port(); }

    // Takes the connection the client has made (or is making).
    bool Accept() {
        CloseConnection();
        if (!WaitFor(listener_.Fd(), POLLIN)) return false;
        connection_ = accept(listener_.Fd(), nullptr, nullptr);
        return connection_ >= 0;
    }

    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                ADD_FAILURE() << "peer send: " << std::strerror(errno);
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Exactly `count` bytes, or what arrived before the peer closed or the deadline.
    std::string Receive(std::size_t count) {
        std::string bytes;
        char block[65536];
        while (bytes.size() < count && WaitFor(connection_, POLLIN)) {
            const ssize_t n = recv(connection_, block, std::min(sizeof block, count - bytes.size()), 0);
            if (n <= 0) break;
            bytes.append(block, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    // Everything until the client closes (or the deadline).
    std::string ReceiveUntilClosed() { return Receive(std::string::npos); }

    // Orderly close (FIN).
    void CloseConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }
    // Abortive close (RST).
    void ResetConnection() {
        linger abort{1, 0};
        setsockopt(connection_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        CloseConnection();
    }

private:
    static bool WaitFor(int fd, short events) {
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, DeadlineMs);
        if (ready <= 0) ADD_FAILURE() << "peer: nothing happened within " << DeadlineMs << " ms";
        return ready > 0;
    }

    LoopbackListener listener_{"loopback peer", 4};
    int connection_ = -1;
};
