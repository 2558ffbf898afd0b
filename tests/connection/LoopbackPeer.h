#pragma once
// The far end of a connection under test: a plain system socket on 127.0.0.1
// (port 0) that the test drives step by step from its own thread. Every wait
// has a deadline.
#include <algorithm>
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
        if (!WaitFor(listener_.Fd())) return false;
        connection_ = AcceptOn(listener_.Fd());
        return connection_ != kNoSocket;
    }

    void Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const long n = SendSome(connection_, bytes.data(), bytes.size());
            if (n <= 0) {
                ADD_FAILURE() << "peer send: " << LastSocketErrorText();
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Exactly `count` bytes, or what arrived before the peer closed or the deadline.
    std::string Receive(std::size_t count) {
        std::string bytes;
        char block[65536];
        while (bytes.size() < count && WaitFor(connection_)) {
            const long n = ReceiveSome(connection_, block, std::min(sizeof block, count - bytes.size()));
            if (n <= 0) break;
            bytes.append(block, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    // Everything until the client closes (or the deadline).
    std::string ReceiveUntilClosed() { return Receive(std::string::npos); }

    // Orderly close (FIN).
    void CloseConnection() {
        if (connection_ != kNoSocket) CloseSocket(connection_);
        connection_ = kNoSocket;
    }
    // Abortive close (RST).
    void ResetConnection() {
        if (connection_ != kNoSocket) ResetSocket(connection_);
        connection_ = kNoSocket;
    }

private:
    static bool WaitFor(PlainSocket fd) {
        const bool ready = AwaitReadable(fd, DeadlineMs);
        if (!ready) ADD_FAILURE() << "peer: nothing happened within " << DeadlineMs << " ms";
        return ready;
    }

    LoopbackListener listener_{"loopback peer", 4};
    PlainSocket connection_ = kNoSocket;
};
