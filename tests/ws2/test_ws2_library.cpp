// The socket library as a program loads it: dlopen'ed, its functions found by
// their Winsock names, driven over real loopback sockets.
#include "ws2/ws2_32.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/signal_timer.h"
#include "support/socket_faults.h"
#include "support/temporary_file.h"

namespace {

class Ws2Library {
public:
    // By full path: sanitizer builds lose the executable's RUNPATH in dlopen.
    Ws2Library()
        : handle_(dlopen((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libws2_32.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL)) {}
    ~Ws2Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Ws2Library(const Ws2Library&) = delete;
    Ws2Library& operator=(const Ws2Library&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    template <typename Proc>
    Proc Get(const char* name) const {
        return reinterpret_cast<Proc>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

const Ws2Library& Library() {
    static const Ws2Library library;
    return library;
}

// The library's functions, apart from the C library's own of the same names.
namespace lib {
#define WS2_FUNCTION(name) const auto name = Library().Get<ws2::T##name##Proc>(#name)
WS2_FUNCTION(WSAStartup);
WS2_FUNCTION(WSACleanup);
WS2_FUNCTION(WSAGetLastError);
WS2_FUNCTION(WSASetLastError);
WS2_FUNCTION(socket);
WS2_FUNCTION(closesocket);
WS2_FUNCTION(bind);
WS2_FUNCTION(listen);
WS2_FUNCTION(connect);
WS2_FUNCTION(accept);
WS2_FUNCTION(send);
WS2_FUNCTION(recv);
WS2_FUNCTION(shutdown);
WS2_FUNCTION(select);
WS2_FUNCTION(getsockname);
WS2_FUNCTION(getpeername);
WS2_FUNCTION(setsockopt);
WS2_FUNCTION(getsockopt);
WS2_FUNCTION(htons);
WS2_FUNCTION(ntohs);
WS2_FUNCTION(htonl);
WS2_FUNCTION(inet_addr);
WS2_FUNCTION(inet_ntoa);
WS2_FUNCTION(gethostbyname);
WS2_FUNCTION(gethostbyaddr);
WS2_FUNCTION(getservbyname);
WS2_FUNCTION(getservbyport);
WS2_FUNCTION(TransmitFile);
#undef WS2_FUNCTION
}   // namespace lib

ws2::sockaddr_in Loopback(ws2::u_short port) {
    ws2::sockaddr_in address{};
    address.sin_family = ws2::AF_INET;
    address.sin_port = lib::htons(port);
    address.sin_addr.s_addr = lib::inet_addr("127.0.0.1");
    return address;
}

ws2::sockaddr* Record(ws2::sockaddr_in& address) { return reinterpret_cast<ws2::sockaddr*>(&address); }

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A socket of the library, closed with it.
class Socket {
public:
    Socket() : s_(lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, ws2::IPPROTO_TCP)) {}
    explicit Socket(ws2::SOCKET s) : s_(s) {}
    ~Socket() {
        if (s_ != ws2::INVALID_SOCKET) lib::closesocket(s_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ws2::SOCKET operator*() const { return s_; }

    // Bound to 127.0.0.1 on a free port; returns the port.
    ws2::u_short BindLoopback() {
        ws2::sockaddr_in address = Loopback(0);
        EXPECT_EQ(lib::bind(s_, Record(address), 16), 0) << lib::WSAGetLastError();
        int length = 16;
        EXPECT_EQ(lib::getsockname(s_, Record(address), &length), 0);
        return lib::ntohs(address.sin_port);
    }
    int ConnectTo(ws2::u_short port) {
        ws2::sockaddr_in address = Loopback(port);
        return lib::connect(s_, Record(address), 16);
    }

private:
    ws2::SOCKET s_;
};

// A connected pair: client and the accepted server side.
struct Connection {
    Socket listener;
    Socket client;
    std::unique_ptr<Socket> server;

    Connection() {
        const ws2::u_short port = listener.BindLoopback();
        EXPECT_EQ(lib::listen(*listener, 1), 0);
        EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
        server = std::make_unique<Socket>(lib::accept(*listener, nullptr, nullptr));
    }
};

class Ws2LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Library().Loaded()) << dlerror();
        ws2::WSADATA data{};
        ASSERT_EQ(lib::WSAStartup(0x0202, &data), 0);
    }
    void TearDown() override {
        if (Library().Loaded()) lib::WSACleanup();
    }
};

TEST(Ws2LibraryStartup, CallsBeforeStartupFailWithNotInitialised) {
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    EXPECT_EQ(lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, 0), ws2::INVALID_SOCKET);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSANOTINITIALISED);
    lib::WSASetLastError(0);
    EXPECT_EQ(lib::WSACleanup(), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSANOTINITIALISED);
}

TEST(Ws2LibraryStartup, NegotiatesAtMostVersionTwoTwoAndCountsCleanups) {
    ASSERT_TRUE(Library().Loaded()) << dlerror();
    ws2::WSADATA data{};
    EXPECT_EQ(lib::WSAStartup(0x0000, &data), ws2::WSAVERNOTSUPPORTED);
    EXPECT_EQ(lib::WSAStartup(0x0303, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    EXPECT_EQ(lib::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    EXPECT_EQ(lib::WSACleanup(), 0);
    EXPECT_EQ(lib::WSACleanup(), 0);
    EXPECT_EQ(lib::WSACleanup(), ws2::SOCKET_ERROR);
}

TEST_F(Ws2LibraryTest, RefusedConnectGives10061) {
    Socket closedPort;
    const ws2::u_short port = closedPort.BindLoopback();   // bound, never listening
    Socket client;
    EXPECT_EQ(client.ConnectTo(port), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAECONNREFUSED);
}

TEST_F(Ws2LibraryTest, BindingAPortInUseGives10048) {
    Socket first;
    const ws2::u_short port = first.BindLoopback();
    ASSERT_EQ(lib::listen(*first, 1), 0);
    Socket second;
    ws2::sockaddr_in address = Loopback(port);
    EXPECT_EQ(lib::bind(*second, Record(address), 16), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEADDRINUSE);
}

TEST_F(Ws2LibraryTest, CallsOnNoSocketGive10038) {
    char byte = 0;
    EXPECT_EQ(lib::recv(ws2::INVALID_SOCKET, &byte, 1, 0), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOTSOCK);
    EXPECT_EQ(lib::closesocket(ws2::INVALID_SOCKET), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOTSOCK);
}

// The library's own lib::socket(), lib::connect() ... must reach the C library, not
// themselves: a real exchange proves it.
TEST_F(Ws2LibraryTest, ConnectedSocketsExchangeBytesAndKnowTheirEndpoints) {
    Connection pair;
    ASSERT_NE(**pair.server, ws2::INVALID_SOCKET);
    EXPECT_EQ(lib::send(*pair.client, "ping", 4, 0), 4);
    char buffer[8] = {};
    EXPECT_EQ(lib::recv(**pair.server, buffer, sizeof buffer, 0), 4);
    EXPECT_STREQ(buffer, "ping");

    ws2::sockaddr_in local{}, peer{};
    int localLength = 16, peerLength = 16;
    ASSERT_EQ(lib::getsockname(*pair.client, Record(local), &localLength), 0);
    ASSERT_EQ(lib::getpeername(**pair.server, Record(peer), &peerLength), 0);
    EXPECT_EQ(peer.sin_family, ws2::AF_INET);
    EXPECT_EQ(peer.sin_port, local.sin_port);
    EXPECT_STREQ(lib::inet_ntoa(peer.sin_addr), "127.0.0.1");
}

TEST_F(Ws2LibraryTest, SendingToAClosedPeerIsAnErrorNotASignal) {
    Connection pair;
    pair.server.reset();
    const std::string block(65536, 'x');
    int result = 0;
    for (int attempt = 0; attempt < 100 && result != ws2::SOCKET_ERROR; ++attempt)
        result = lib::send(*pair.client, block.data(), static_cast<int>(block.size()), 0);
    ASSERT_EQ(result, ws2::SOCKET_ERROR);
    EXPECT_TRUE(lib::WSAGetLastError() == ws2::WSAESHUTDOWN || lib::WSAGetLastError() == ws2::WSAECONNRESET)
        << lib::WSAGetLastError();
}

TEST_F(Ws2LibraryTest, SelectKeepsOnlyReadySocketsInSetOrder) {
    Connection pair;
    Socket idleListener;
    idleListener.BindLoopback();
    ASSERT_EQ(lib::listen(*idleListener, 1), 0);
    ASSERT_EQ(lib::send(*pair.client, "x", 1, 0), 1);

    ws2::fd_set read{};
    read.fd_count = 3;
    read.fd_array[0] = *idleListener;
    read.fd_array[1] = **pair.server;   // has a byte waiting
    read.fd_array[2] = *pair.client;
    ws2::fd_set write{};
    write.fd_count = 1;
    write.fd_array[0] = *pair.client;
    const ws2::timeval limit{5, 0};
    EXPECT_EQ(lib::select(0, &read, &write, nullptr, &limit), 2);
    ASSERT_EQ(read.fd_count, 1u);
    EXPECT_EQ(read.fd_array[0], **pair.server);
    EXPECT_EQ(write.fd_count, 1u);
}

TEST_F(Ws2LibraryTest, SelectTimesOutWithEmptiedSets) {
    Socket listener;
    listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = *listener;
    const ws2::timeval immediately{0, 0};
    EXPECT_EQ(lib::select(0, &read, nullptr, nullptr, &immediately), 0);
    EXPECT_EQ(read.fd_count, 0u);
}

// At once, whatever the limit: values that are no descriptor at all
// (INVALID_SOCKET, above INT_MAX) included, beside a real socket.
TEST_F(Ws2LibraryTest, SelectRefusesWhatWinsockRefuses) {
    Socket open;
    ws2::fd_set tooMany{};
    tooMany.fd_count = 65;
    ws2::fd_set empty{};
    auto setOf = [&](ws2::SOCKET s) {
        ws2::fd_set set{};
        set.fd_count = 2;
        set.fd_array[0] = *open;
        set.fd_array[1] = s;
        return set;
    };
    ws2::fd_set closedNumber = setOf(0x7FFFFFF0);
    ws2::fd_set invalid = setOf(ws2::INVALID_SOCKET);
    ws2::fd_set aboveIntMax = setOf(0x80000000u);
    const ws2::timeval fiveSeconds{5, 0};
    struct Case {
        ws2::fd_set* read;
        int code;
    } cases[] = {{&tooMany, ws2::WSAEINVAL},
                 {&empty, ws2::WSAEINVAL},
                 {&closedNumber, ws2::WSAENOTSOCK},
                 {&invalid, ws2::WSAENOTSOCK},
                 {&aboveIntMax, ws2::WSAENOTSOCK}};
    for (const Case& c : cases) {
        const ws2::SOCKET last = c.read->fd_array[1];
        const auto start = Clock::now();
        EXPECT_EQ(lib::select(0, c.read, nullptr, nullptr, &fiveSeconds), ws2::SOCKET_ERROR) << last;
        EXPECT_EQ(lib::WSAGetLastError(), c.code) << last;
        EXPECT_LT(MillisecondsSince(start), 2000) << last;
    }
}

// A signal every 40 ms neither ends a 300 ms wait early nor starts it afresh.
TEST_F(Ws2LibraryTest, SignalsNeitherEndASelectEarlyNorStretchIt) {
    Socket listener;
    listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = *listener;
    const ws2::timeval limit{0, 300000};
    SignalTimer signals(40);
    const auto start = Clock::now();
    EXPECT_EQ(lib::select(0, &read, nullptr, nullptr, &limit), 0);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 2000);
    EXPECT_GT(signals.Delivered(), 0);
}

// Interrupted, the OS connect goes on in the background; the library waits
// for its outcome as Winsock's blocking connect would. The listener's
// one-place queue is full, so the SYN is dropped and sent again after about
// a second, by which time the queue has room again.
TEST_F(Ws2LibraryTest, InterruptedConnectIsWaitedForAndSucceeds) {
    Socket listener;
    const ws2::u_short port = listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 0), 0);
    Socket filler;
    ASSERT_EQ(filler.ConnectTo(port), 0);
    std::thread acceptor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Socket taken(lib::accept(*listener, nullptr, nullptr));
    });
    Socket client;
    {
        SignalTimer signals(40);
        EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
        EXPECT_GT(signals.Delivered(), 0);
    }
    acceptor.join();
}

// SO_SNDTIMEO in Winsock's milliseconds: a send to a peer that stopped
// reading takes what fits, returns by the limit, and once nothing fits fails
// with 10060; signals stretch none of these waits.
TEST_F(Ws2LibraryTest, SendTimeLimitEndsSendsToAPeerThatStoppedReading) {
    Connection pair;
    const ws2::DWORD limit = 300;
    ASSERT_EQ(lib::setsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                              4),
              0);
    ws2::DWORD readBack = 0;
    int length = 4;
    ASSERT_EQ(lib::getsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<char*>(&readBack),
                              &length),
              0);
    EXPECT_EQ(readBack, limit);

    SignalTimer signals(40);
    const std::string block(1 << 20, 'x');
    int result = 0;
    long long longest = 0;
    for (int attempt = 0; attempt < 64 && result != ws2::SOCKET_ERROR; ++attempt) {
        const auto start = Clock::now();
        result = lib::send(*pair.client, block.data(), static_cast<int>(block.size()), 0);
        longest = std::max(longest, MillisecondsSince(start));
    }
    ASSERT_EQ(result, ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAETIMEDOUT);
    EXPECT_GE(longest, 300);
    EXPECT_LT(longest, 2000);
    EXPECT_GT(signals.Delivered(), 0);
}

TEST_F(Ws2LibraryTest, OptionsUseWinsockNames) {
    Socket s;
    const int on = 1;
    EXPECT_EQ(lib::setsockopt(*s, ws2::IPPROTO_TCP, ws2::TCP_NODELAY, reinterpret_cast<const char*>(&on), 4), 0);
    int value = 0, length = 4;
    EXPECT_EQ(lib::getsockopt(*s, ws2::IPPROTO_TCP, ws2::TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_NE(value, 0);
    EXPECT_EQ(lib::getsockopt(*s, ws2::SOL_SOCKET, ws2::SO_TYPE, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_EQ(value, ws2::SOCK_STREAM);
    EXPECT_EQ(lib::setsockopt(*s, ws2::SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&on), 4), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOPROTOOPT);
}

TEST_F(Ws2LibraryTest, LooksUpNamesAndServicesWithoutTheNetwork) {
    ws2::hostent* host = lib::gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_length, 4);
    ws2::in_addr first{};
    std::memcpy(&first.s_addr, host->h_addr_list[0], 4);
    EXPECT_STREQ(lib::inet_ntoa(first), "127.0.0.1");

    const ws2::u_long loopback = lib::inet_addr("127.0.0.1");
    host = lib::gethostbyaddr(reinterpret_cast<const char*>(&loopback), 4, ws2::AF_INET);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "localhost");

    ws2::servent* service = lib::getservbyname("ftp", nullptr);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(lib::ntohs(static_cast<ws2::u_short>(service->s_port)), 21);
    service = lib::getservbyport(lib::htons(21), "tcp");
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->s_name, "ftp");
    EXPECT_EQ(lib::getservbyname("no-such-service-here", nullptr), nullptr);
    EXPECT_EQ(lib::inet_addr("not an address"), ws2::INADDR_NONE);
}

// Each thread sees the last error of its own calls.
TEST_F(Ws2LibraryTest, LastErrorIsPerThread) {
    lib::WSASetLastError(ws2::WSAEINTR);
    int otherThread = -1;
    std::thread([&] {
        lib::WSASetLastError(ws2::WSAETIMEDOUT);
        otherThread = lib::WSAGetLastError();
    }).join();
    EXPECT_EQ(otherThread, ws2::WSAETIMEDOUT);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINTR);
}

class OpenFile {
public:
    explicit OpenFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ws2::HANDLE Handle() const { return fd_; }

private:
    int fd_;
};

std::string ReceiveAll(ws2::SOCKET s) {
    std::string received;
    char buffer[65536];
    for (int n; (n = lib::recv(s, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
    return received;
}

TEST_F(Ws2LibraryTest, TransmitFileSendsTheWholeFile) {
    std::string content(3 * 1024 * 1024 + 7, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    TemporaryFile file("ws2-transmit", content);
    OpenFile open(file.Path());
    Connection pair;

    std::string received;
    std::thread reader([&] { received = ReceiveAll(**pair.server); });
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1) << lib::WSAGetLastError();
    lib::shutdown(*pair.client, ws2::SD_SEND);
    reader.join();
    EXPECT_EQ(received.size(), content.size());
    EXPECT_TRUE(received == content);
}

TEST_F(Ws2LibraryTest, TransmitFileToAClosedPeerFailsWithoutASignal) {
    TemporaryFile file("ws2-transmit", std::string(8 * 1024 * 1024, 'z'));
    OpenFile open(file.Path());
    Connection pair;
    pair.server.reset();
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(lib::WSAGetLastError() == ws2::WSAESHUTDOWN || lib::WSAGetLastError() == ws2::WSAECONNRESET)
        << lib::WSAGetLastError();
}

// With an overlapped record TransmitFile is one send from the record's
// offset that counts what went in InternalHigh and leaves the file's
// position alone; past the end it sends nothing, and an event is refused.
TEST_F(Ws2LibraryTest, TransmitFileFromAnOffsetSendsOnePartAndCountsIt) {
    TemporaryFile file("ws2-transmit", "0123456789");
    OpenFile open(file.Path());
    Connection pair;
    struct Part {
        ws2::DWORD offset, count;
        std::uintptr_t sent;
    };
    for (const Part part : {Part{3, 4, 4}, Part{8, 5, 2}, Part{10, 5, 0}}) {
        ws2::OVERLAPPED record;
        record.Offset = part.offset;
        EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), part.count, 0, &record, nullptr, 0), 1)
            << lib::WSAGetLastError();
        EXPECT_EQ(record.InternalHigh, part.sent) << part.offset;
    }
    EXPECT_EQ(::lseek(static_cast<int>(open.Handle()), 0, SEEK_CUR), 0);
    ws2::OVERLAPPED withEvent;
    withEvent.hEvent = 1;
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 1, 0, &withEvent, nullptr, 0), 0);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINVAL);
    lib::shutdown(*pair.client, ws2::SD_SEND);
    EXPECT_EQ(ReceiveAll(**pair.server), "345689");
}

// A part keeps to the send time limit like send(): to a peer that stopped
// reading it takes what fits, then fails with 10060 by the limit.
TEST_F(Ws2LibraryTest, TransmitFilePartKeepsToTheSendTimeLimit) {
    TemporaryFile file("ws2-transmit", std::string(1 << 20, 'p'));
    OpenFile open(file.Path());
    Connection pair;
    const ws2::DWORD limit = 150;
    ASSERT_EQ(lib::setsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                              4),
              0);
    ws2::BOOL result = 1;
    long long longest = 0;
    for (int attempt = 0; attempt < 256 && result == 1; ++attempt) {
        ws2::OVERLAPPED record;
        const auto start = Clock::now();
        result = lib::TransmitFile(*pair.client, open.Handle(), 1 << 20, 0, &record, nullptr, 0);
        longest = std::max(longest, MillisecondsSince(start));
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAETIMEDOUT);
    EXPECT_GE(longest, 150);
    EXPECT_LT(longest, 2000);
}

// --- Faults made on request, for the tests of the layers above ---

bool IsOpenDescriptor(ws2::SOCKET s) { return ::fcntl(static_cast<int>(s), F_GETFD) != -1; }

bool Readable(ws2::SOCKET s, long microseconds) {
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = s;
    const ws2::timeval limit{static_cast<std::int32_t>(microseconds / 1000000),
                             static_cast<std::int32_t>(microseconds % 1000000)};
    return lib::select(0, &read, nullptr, nullptr, &limit) == 1;
}

// Up to `count` bytes, however the segments arrive; fewer when the peer is
// quiet for 5 s.
std::string ReceiveUpTo(ws2::SOCKET s, std::size_t count) {
    std::string received(count, '\0');
    std::size_t have = 0;
    for (int n; have < count && Readable(s, 5000000) &&
                (n = lib::recv(s, received.data() + have, static_cast<int>(count - have), 0)) > 0;)
        have += static_cast<std::size_t>(n);
    received.resize(have);
    return received;
}

TEST_F(Ws2LibraryTest, FaultPlanCountsEveryCallThatCanFailInOrderAndNothingOnceDisarmed) {
    SocketFaults faults;
    faults.Arm(SocketFaults::CountOnly());
    {
        Connection pair;
        char byte = 0;
        lib::send(*pair.client, "x", 1, 0);
        lib::recv(**pair.server, &byte, 1, 0);
        lib::WSAGetLastError();
    }
    ws2::TFaultReport report = faults.Disarm();
    const std::vector<std::string> expected = {"socket", "socket", "bind", "getsockname", "listen",      "connect",
                                               "accept", "send",   "recv", "closesocket", "closesocket", "closesocket"};
    EXPECT_EQ(SocketFaults::Names(report), expected);
    EXPECT_EQ(report.calls, expected.size());
    EXPECT_EQ(report.delivered, 0u);
    { Socket unseen; }
    report = faults.Disarm();
    EXPECT_EQ(report.calls, expected.size()) << "counted while disarmed";
}

// The chosen call fails with the chosen code and does nothing; the calls
// around it are untouched.
TEST_F(Ws2LibraryTest, FailedCallReportsItsCodeAndDoesNothing) {
    Connection pair;
    SocketFaults faults;
    faults.Arm(SocketFaults::Failing(2, ws2::WSAECONNRESET, "send"));
    EXPECT_EQ(lib::send(*pair.client, "a", 1, 0), 1);
    EXPECT_EQ(lib::send(*pair.client, "b", 1, 0), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAECONNRESET);
    EXPECT_EQ(lib::send(*pair.client, "c", 1, 0), 1);
    EXPECT_EQ(ReceiveUpTo(**pair.server, 2), "ac");   // in order: a "b" sent would come second

    // Counted over every export: bind, getsockname, listen, socket, connect.
    Socket listener;
    faults.Arm(SocketFaults::Failing(5, ws2::WSAETIMEDOUT));
    const ws2::u_short port = listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    Socket client;
    EXPECT_EQ(client.ConnectTo(port), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAETIMEDOUT);
    EXPECT_FALSE(Readable(*listener, 100000)) << "the connect went out anyway";
    EXPECT_EQ(faults.Disarm().delivered, 1u);
}

TEST_F(Ws2LibraryTest, FailedCloseStillReleasesTheDescriptor) {
    const ws2::SOCKET s = lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, ws2::IPPROTO_TCP);
    SocketFaults faults;
    faults.Arm(SocketFaults::Failing(1, ws2::WSAENOBUFS, "closesocket"));
    EXPECT_EQ(lib::closesocket(s), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOBUFS);
    EXPECT_FALSE(IsOpenDescriptor(s));
}

// Short counts reach the caller of send and recv; a file send carries on
// by itself until the file is out.
TEST_F(Ws2LibraryTest, ShortCountsMoveOneByte) {
    Connection pair;
    SocketFaults faults;
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "send"));
    EXPECT_EQ(lib::send(*pair.client, "abcd", 4, 0), 1);
    EXPECT_EQ(lib::send(*pair.client, "bcd", 3, 0), 3);
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "recv"));
    char buffer[8] = {};
    ASSERT_TRUE(Readable(**pair.server, 500000));
    EXPECT_EQ(lib::recv(**pair.server, buffer, sizeof buffer, 0), 1);
    EXPECT_EQ(faults.Disarm().delivered, 1u);

    const std::string content(100000, 'q');
    TemporaryFile file("ws2-short", content);
    OpenFile open(file.Path());
    Connection filePair;
    std::string received;
    std::thread reader([&] { received = ReceiveAll(**filePair.server); });
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "TransmitFile"));
    EXPECT_EQ(lib::TransmitFile(*filePair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(faults.Disarm().delivered, 1u);
    lib::shutdown(*filePair.client, ws2::SD_SEND);
    reader.join();
    EXPECT_TRUE(received == content);
}

// A signal at the system layer is the library's business: each blocking
// call meets one and still does exactly its work.
TEST_F(Ws2LibraryTest, InterruptionsAtTheSystemLayerAreInvisible) {
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"connect",
         [] {
             Socket listener;
             const ws2::u_short port = listener.BindLoopback();
             ASSERT_EQ(lib::listen(*listener, 1), 0);
             Socket client;
             EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
             Socket taken(lib::accept(*listener, nullptr, nullptr));
             EXPECT_EQ(lib::send(*client, "hi", 2, 0), 2);
             char buffer[2];
             EXPECT_EQ(lib::recv(*taken, buffer, 2, 0), 2);
         }},
        {"accept",
         [] {
             Connection pair;
             EXPECT_NE(**pair.server, ws2::INVALID_SOCKET);
         }},
        {"send",
         [] {
             Connection pair;
             EXPECT_EQ(lib::send(*pair.client, "abc", 3, 0), 3);
         }},
        {"recv",
         [] {
             Connection pair;
             lib::send(*pair.client, "abc", 3, 0);
             char buffer[3];
             EXPECT_EQ(lib::recv(**pair.server, buffer, 3, 0), 3);
         }},
        {"select",
         [] {
             Socket listener;
             listener.BindLoopback();
             ASSERT_EQ(lib::listen(*listener, 1), 0);
             const auto start = Clock::now();
             EXPECT_FALSE(Readable(*listener, 200000));
             EXPECT_GE(MillisecondsSince(start), 200) << "the wait ended early";
         }},
        {"TransmitFile",
         [] {
             TemporaryFile file("ws2-interrupted", std::string(5000, 'i'));
             OpenFile open(file.Path());
             Connection pair;
             EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1);
             lib::shutdown(*pair.client, ws2::SD_SEND);
             EXPECT_EQ(ReceiveAll(**pair.server).size(), 5000u);
         }},
    };
    SocketFaults faults;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        faults.Arm(SocketFaults::Of(ws2::TFaultKind::Interruption, 1, c.call));
        c.run();
        EXPECT_EQ(faults.Disarm().delivered, 1u);
    }
}

}   // namespace
