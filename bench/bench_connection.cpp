// The command connection against plain POSIX loops doing the same work on
// loopback, side by side: reading 80-byte lines with ReadLine against the
// recv() loop that finds each terminator and builds each line's string (what
// any reader returning lines must at least do), and sending a memory stream with WriteFromStream against
// a send() loop in the same chunk size. Each round runs every contender once,
// in an order that rotates from round to round, and the median of the
// rounds' ratios is printed, so that a busy machine slowing one run down does
// not decide it. The sending and the reading thread are pinned to two fixed
// CPUs for all contenders alike, since how the scheduler places them
// otherwise swings the wall times twofold; an untimed round first warms
// caches and the allocator.
//
// A reference line goes with ReadLine: ReadLine against the recv() + memchr
// loop that only finds the line ends and builds nothing, which shows how
// much of a line's cost is its string on this machine.
#include <pthread.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection/IdTCPClient.h"
#include "platform/Streams.h"
#include "support/loopback.h"

#include "measure.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int LineLength = 80;
constexpr std::int64_t LineBytes = 100LL << 20;   // 1310720 lines
constexpr std::int64_t StreamBytes = 1LL << 30;
constexpr int ChunkSize = 32768;   // the connection's default buffer sizes
constexpr int Rounds = 21;         // pairs of runs; odd, for the median
constexpr int SenderCpu = 2;
constexpr int ReaderCpu = 3;

// Pins the calling thread to one CPU; left unpinned where that CPU is not
// available to this process, so a small machine still runs the benchmark.
// The process's CPUs are read at the first call, before any thread is pinned.
void PinToCpu(int cpu) {
    static const cpu_set_t allowed = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_ZERO(&set);
        return set;
    }();
    if (!CPU_ISSET(cpu, &allowed)) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Accepts one connection and runs `serve` on it in its own thread.
class OneShotPeer {
public:
    explicit OneShotPeer(std::function<void(int)> serve) : listener_("bench_connection", 1) {
        thread_ = std::thread([this, serve] {
            PinToCpu(SenderCpu);
            const int connection = accept(listener_.Fd(), nullptr, nullptr);
            if (connection < 0) return;
            serve(connection);
            close(connection);
        });
    }
    ~OneShotPeer() {
        shutdown(listener_.Fd(), SHUT_RDWR);   // wakes an accept that nobody will satisfy
        Join();
    }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    LoopbackListener listener_;
    std::thread thread_;
};

// 80-byte lines, sent from a doubled block so that any partial send can go
// on from where it stopped without copying.
void SendLines(int connection) {
    std::string block;
    for (int i = 0; i < 819; ++i) block += std::string(LineLength - 1, static_cast<char>('a' + i % 26)) + "\n";
    const std::size_t period = block.size();
    block += block;
    std::size_t offset = 0;
    for (std::int64_t sent = 0; sent < LineBytes;) {
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(period, LineBytes - sent));
        const ssize_t n = send(connection, block.data() + offset, size, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += n;
        offset = (offset + static_cast<std::size_t>(n)) % period;
    }
}

void Discard(int connection) {
    static thread_local char block[1 << 16];
    while (recv(connection, block, sizeof block, 0) > 0) {
    }
}

int ConnectPlain(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    return fd;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Reads the lines with recv() into one block of the connection's receive
// size; `lineEnds` counts the line ends in each block received.
template <class LineEnds>
double PlainReadRate(LineEnds lineEnds) {
    OneShotPeer peer(SendLines);
    const int fd = ConnectPlain(peer.Port());
    const auto start = Clock::now();
    static char block[ChunkSize];
    std::int64_t lines = 0;
    for (ssize_t n; (n = recv(fd, block, sizeof block, 0)) > 0;) lines += lineEnds(block, block + n);
    const double seconds = Seconds(start);
    close(fd);
    if (lines != LineBytes / LineLength) throw std::runtime_error("plain reader lost lines");
    return static_cast<double>(LineBytes) / seconds;
}

const char* FindLineEnd(const char* from, const char* end) {
    return static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
}

double PlainLineRate() {
    return PlainReadRate([](const char* block, const char* end) {
        std::int64_t lines = 0;
        for (const char* at = block; (at = FindLineEnd(at, end)); ++at) ++lines;
        return lines;
    });
}

// The line split between two receives becomes two strings, once per block.
double PlainStringLineRate() {
    return PlainReadRate([](const char* block, const char* end) {
        std::int64_t lines = 0;
        for (const char *line = block, *at; (at = FindLineEnd(line, end)); line = at + 1) {
            const std::string text(line, at);
            lines += text.size() < static_cast<std::size_t>(LineLength);   // always 1; keeps the string
        }
        return lines;
    });
}

double OurLineRate() {
    OneShotPeer peer(SendLines);
    TIdTCPClient client(nullptr);
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection();
    const auto start = Clock::now();
    std::int64_t bytes = 0;
    for (std::int64_t line = 0; line < LineBytes / LineLength; ++line) bytes += client.ReadLine().size() + 1;
    const double seconds = Seconds(start);
    if (bytes != LineBytes) throw std::runtime_error("ReadLine lost bytes");
    return static_cast<double>(LineBytes) / seconds;
}

double PlainSendRate(const char* bytes) {
    OneShotPeer peer(Discard);
    const int fd = ConnectPlain(peer.Port());
    const auto start = Clock::now();
    for (std::int64_t sent = 0; sent < StreamBytes;) {
        const ssize_t n = send(fd, bytes + sent, std::min<std::int64_t>(ChunkSize, StreamBytes - sent), MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("plain send failed");
        sent += n;
    }
    close(fd);
    peer.Join();   // until the sink has seen every byte
    return static_cast<double>(StreamBytes) / Seconds(start);
}

double OurSendRate(TMemoryStream& stream) {
    OneShotPeer peer(Discard);
    TIdTCPClient client(nullptr);
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection();
    const auto start = Clock::now();
    client.WriteFromStream(stream, true, false, 0);
    client.CloseConnection();
    peer.Join();
    return static_cast<double>(StreamBytes) / Seconds(start);
}

using Contender = std::function<double()>;

// The rates of every contender, Rounds times; round r starts with contender
// r modulo their number and goes on in order.
std::vector<std::vector<double>> RatesByRound(const std::vector<Contender>& contenders) {
    for (const Contender& contender : contenders) contender();
    std::vector<std::vector<double>> rounds(Rounds, std::vector<double>(contenders.size()));
    for (int round = 0; round < Rounds; ++round) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            const std::size_t which = (round + k) % contenders.size();
            rounds[round][which] = contenders[which]();
        }
    }
    return rounds;
}

// The median over the rounds of contender `ours` against contender `plain`.
double MedianRatio(const std::vector<std::vector<double>>& rounds, std::size_t ours, std::size_t plain) {
    std::vector<double> ratios;
    for (const std::vector<double>& rates : rounds) ratios.push_back(rates[ours] / rates[plain]);
    return Median(ratios);
}

}   // namespace

int main() {
    PinToCpu(ReaderCpu);
    try {
        const auto lines = RatesByRound({PlainLineRate, PlainStringLineRate, OurLineRate});
        std::printf("ReadLine: %.2f (target >= 0.65)\n", MedianRatio(lines, 2, 1));
        std::printf("ReadLine against recv()+memchr: %.2f (reference: the loop that builds no strings)\n",
                    MedianRatio(lines, 2, 0));

        TMemoryStream stream;
        stream.SetSize(StreamBytes);
        std::memset(stream.Memory(), 'w', static_cast<std::size_t>(StreamBytes));
        const auto sends =
            RatesByRound({[&] { return PlainSendRate(stream.Memory()); }, [&] { return OurSendRate(stream); }});
        std::printf("WriteFromStream: %.2f (target >= 0.9)\n", MedianRatio(sends, 1, 0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_connection: %s\n", error.what());
        return 1;
    }
    return 0;
}
