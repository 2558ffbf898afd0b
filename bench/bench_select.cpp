// One SelectSockets readiness check of a single readable socket against a
// bare poll() on the same socket, side by side in alternating rounds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/IdComponent.h"
#include "socket/IdStack.h"

#include "measure.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each timing makes this many calls between two clock readings, so the cost of reading the clock
// vanishes in the total.
constexpr int Checks = 200000;
// Odd, so the median is one real round: of nine sorted ratios, the fifth.
constexpr int Rounds = 9;

// A socket with a byte waiting, so every check finds it ready.
class ReadableSocket {
public:
    ReadableSocket() {
        // The byte goes in at one end and is never read from the other, so fds_[0] stays readable
        // through all the checks.
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()) != 0 || write(fds_[1], "x", 1) != 1)
            throw std::runtime_error("cannot make a socket pair");
    }
    ~ReadableSocket() {
        close(fds_[0]);
        close(fds_[1]);
    }
    // A copy would close the same two descriptors a second time.
    ReadableSocket(const ReadableSocket&) = delete;
    ReadableSocket& operator=(const ReadableSocket&) = delete;
    int Fd() const { return fds_[0]; }

private:
    std::array<int, 2> fds_{};
};

// Taking the callable as a template parameter lets both checks be called directly, with no
// std::function in between. Any result other than 1 throws, so a wrong answer can't pass as a fast
// one.
template <typename Check>
double SecondsFor(Check check) {
    const auto start = Clock::now();
    for (int i = 0; i < Checks; ++i)
        if (check() != 1) throw std::runtime_error("socket not reported ready");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}   // namespace

int main() {
    try {
        TIdComponent keepStack(nullptr);
        ReadableSocket readable;
        const auto socket = static_cast<TSocket>(readable.Fd());
        std::vector<TSocket> list;
        list.reserve(1);

        auto stackCheck = [&] {
            // The list is refilled before each call, since SelectSockets gets a pointer it may
            // write through. The space reserved above keeps this from allocating, but the refill
            // itself counts in our time.
            list.assign(1, socket);
            return SocketStack->SelectSockets(&list, nullptr, nullptr, 0);
        };
        auto pollCheck = [&] {
            pollfd entry{readable.Fd(), POLLIN, 0};
            return poll(&entry, 1, 0);
        };
        SecondsFor(stackCheck);   // warm up: binds the entries
        SecondsFor(pollCheck);

        // Above 1 means SelectSockets is the slower: 0.03 s against 0.02 s gives 1.50. The target
        // is only printed and does not change the exit code.
        const double ratio = AlternatingRatio(
            Rounds, [&] { return SecondsFor(stackCheck); }, [&] { return SecondsFor(pollCheck); });
        std::printf("SelectSockets: %.2f (target <= 2)\n", ratio);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_select: %s\n", error.what());
        return 1;
    }
}
