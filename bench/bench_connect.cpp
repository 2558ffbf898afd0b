// A loopback connect through the socket I/O handler while an anti-freeze is
// active on the main thread (a connect that does not block, its outcome
// awaited in steps) against a plain blocking POSIX connect, side by side.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/loopback.h"

#include "measure.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts and drops every connection until destroyed.
class DrainingListener {
public:
    DrainingListener() : thread_([this] { Drain(); }) {}
    ~DrainingListener() {
        // Ends the wait in Drain so that its loop finishes; without it the join would block.
        wakeUp_.Fire();
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Drain() {
        while (AwaitReadable(listener_.Fd(), wakeUp_)) {
            const int client = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) close(client);
        }
    }

    LoopbackListener listener_{"bench_connect", 128};
    WakeUp wakeUp_;
    // Declared last: members are built in this order, so the listener and the wake-up exist before
    // the thread starts using them.
    std::thread thread_;
};

// Never has a message to handle, so no message work is added to the measured connects.
struct IdlePump : TMessagePump {
    void ProcessAllPending() override {}
    bool MessagePending() override { return false; }
    void ProcessOneMessage() override {}
};

// Times each call on its own and takes the median, so a few stalled connects do not decide the
// result.
double MedianMicroseconds(const std::function<void()>& connectOnce, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        connectOnce();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return Median(times);
}

}   // namespace

int main() {
    DrainingListener listener;
    IdlePump pump;
    InstallMessagePump(&pump);
    TIdAntiFreeze antiFreeze(nullptr);
    TIdIOHandlerSocket handler(nullptr);
    handler.OpenChannel();

    auto throughHandler = [&] {
        handler.ConnectToHost("127.0.0.1", listener.Port(), {}, 0);
        // Closing is inside the timed call on both sides, so each sample covers a connect and its
        // close.
        handler.CloseChannel();
    };
    auto plain = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = LoopbackAddress(listener.Port());
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("plain connect failed");
        close(fd);
    };

    // Each callback returns the median of 101 connects in microseconds; the unit cancels out in
    // the ratio.
    const double ratio = AlternatingRatio(
        9, [&] { return MedianMicroseconds(throughHandler, 101); }, [&] { return MedianMicroseconds(plain, 101); });
    std::printf("ConnectWithAntiFreeze: %.2f (target <= 5)\n", ratio);
    // The pump is a local of main, so the installed pointer is withdrawn before it goes out of
    // scope.
    InstallMessagePump(nullptr);
    // The target is only printed: a ratio above 5 still exits with 0.
    return 0;
}
