// A loopback connect through the socket I/O handler while an anti-freeze is
// active on the main thread (the connect runs on its own thread and is polled)
// against a plain blocking POSIX connect, measured side by side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "socket/IdIOHandlerSocket.h"

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Accepts and drops every connection until destroyed.
class DrainingListener {
public:
    DrainingListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), wakeup_(eventfd(0, EFD_CLOEXEC)) {
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 128) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup_, POLLIN, 0}};
            while (poll(fds, 2, -1) > 0 && fds[1].revents == 0) {
                const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) close(client);
            }
        });
    }
    ~DrainingListener() {
        const std::uint64_t one = 1;
        if (write(wakeup_, &one, sizeof one) < 0) {}
        thread_.join();
        close(fd_);
        close(wakeup_);
    }
    int Port() const { return port_; }

private:
    int fd_;
    int wakeup_;
    int port_ = 0;
    std::thread thread_;
};

struct IdlePump : TMessagePump {
    void ProcessAllPending() override {}
    bool MessagePending() override { return false; }
    void ProcessOneMessage() override {}
};

double MedianMicroseconds(const std::function<void()>& connectOnce, int rounds) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        connectOnce();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

}  // namespace

int main() {
    DrainingListener listener;
    IdlePump pump;
    InstallMessagePump(&pump);
    TIdAntiFreeze antiFreeze(nullptr);
    TIdIOHandlerSocket handler(nullptr);
    handler.OpenChannel();

    auto throughHandler = [&] {
        handler.ConnectToHost("127.0.0.1", listener.Port(), "", 0, 0, 0, 0);
        handler.CloseChannel();
    };
    auto plain = [&] {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(listener.Port());
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("plain connect failed");
        close(fd);
    };

    // Rounds alternate the two so that both see the same machine state.
    std::vector<double> ratios;
    for (int round = 0; round < 9; ++round) {
        const double ours = MedianMicroseconds(throughHandler, 101);
        const double theirs = MedianMicroseconds(plain, 101);
        ratios.push_back(ours / theirs);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    std::printf("ConnectWithAntiFreeze: %.2f (target <= 5)\n", ratios[ratios.size() / 2]);
    InstallMessagePump(nullptr);
    return 0;
}
