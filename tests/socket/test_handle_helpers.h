#pragma once
// Shared by the socket handle, I/O handler and SOCKS tests: plain system
// sockets on 127.0.0.1, a stack that records what reaches it, and an anti-freeze with
// a pump that counts.
//
// Include this first: no POSIX socket header may come before the stack's
// (ws2/ws2_32.h).
#include "socket/IdStackWindows.h"

#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "core/IdComponent.h"
#include "socket/IdIOHandler.h"
#include "support/loopback.h"
#include "support/thread_count.h"

// SocketStack exists while a network component does.
struct StackInUse {
    TIdComponent keepAlive{nullptr};
};

// The lowest port the system hands out for a bind to port 0.
inline int EphemeralPortLow() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 32768;   // Linux's default; a test under wine binds on Linux too
    range >> low;
    return low;
}

// A run of free ports below the ephemeral range: a test may let one of them go
// and bind it again without another test's bind to port 0 taking it meanwhile.
inline std::vector<std::unique_ptr<BoundSocket>> HoldConsecutivePorts(int count) {
    const int top = EphemeralPortLow() - count;
    if (top <= 1024) throw std::runtime_error("no ports below the ephemeral range");
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> start(1024, top);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = start(random);
        std::vector<std::unique_ptr<BoundSocket>> held;
        while (static_cast<int>(held.size()) < count) {
            auto next = std::make_unique<BoundSocket>(first + static_cast<int>(held.size()), true);
            if (!next->Bound()) break;
            held.push_back(std::move(next));
        }
        if (static_cast<int>(held.size()) == count) return held;
    }
    throw std::runtime_error("no run of free consecutive ports");
}

// The real stack, standing in for SocketStack while it exists, that records
// binds, select limits and the connecting thread.
class RecordingStack : public TIdStackWindows {
public:
    RecordingStack() : replaced_(SocketStack) { SocketStack = this; }
    ~RecordingStack() override { SocketStack = replaced_; }

    std::vector<std::int32_t> BoundPorts;
    std::vector<std::int32_t> SelectTimeouts;
    std::thread::id ConnectingThread;

    std::int32_t BindSocket(TSocket s, int family, std::int32_t port, const std::string& ip) override {
        BoundPorts.push_back(port);
        return TIdStackWindows::BindSocket(s, family, port, ip);
    }
    std::int32_t SelectSockets(std::vector<TSocket>* r, std::vector<TSocket>* w, std::vector<TSocket>* e,
                               std::int32_t timeout) override {
        SelectTimeouts.push_back(timeout);
        return TIdStackWindows::SelectSockets(r, w, e, timeout);
    }
    std::int32_t ConnectSocket(TSocket s, int family, std::int32_t port, const std::string& ip) override {
        ConnectingThread = std::this_thread::get_id();
        return TIdStackWindows::ConnectSocket(s, family, port, ip);
    }

private:
    TIdStack* replaced_;
};

// `count` bytes the peer sends, read through the handler; the rest stays
// zero when the peer goes quiet for 10 s or closes first.
inline std::string Read(TIdIOHandler& handler, std::size_t count) {
    std::string got(count, '\0');
    for (std::size_t have = 0; have < count && handler.WaitReadable(10000);) {
        const std::int32_t n = handler.ReceiveInto(got.data() + have, static_cast<std::int32_t>(count - have));
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    return got;
}

struct CountingPump : TMessagePump {
    int AllPending = 0;
    void ProcessAllPending() override { ++AllPending; }
    bool MessagePending() override { return false; }
    void ProcessOneMessage() override {}
};

// An active anti-freeze on this (the main) thread with a pump that counts.
struct AntiFreezeOn {
    explicit AntiFreezeOn(std::int32_t idleTimeOut = 250) {
        antiFreeze.IdleTimeOut = idleTimeOut;
        InstallMessagePump(&pump);
    }
    ~AntiFreezeOn() { InstallMessagePump(nullptr); }
    CountingPump pump;
    TIdAntiFreeze antiFreeze{nullptr};
};
