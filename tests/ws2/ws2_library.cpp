#include "ws2_library.h"

#include <algorithm>

ws2::sockaddr_in Loopback(ws2::u_short port) {
    ws2::sockaddr_in address{};
    address.sin_family = ws2::AF_INET;
    address.sin_port = lib::htons(port);
    address.sin_addr.s_addr = lib::inet_addr("127.0.0.1");
    return address;
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

Socket::Socket() : s_(lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, ws2::IPPROTO_TCP)) {}

Socket::~Socket() {
    if (s_ != ws2::INVALID_SOCKET) lib::closesocket(s_);
}

ws2::u_short Socket::BindLoopback() {
    ws2::sockaddr_in address = Loopback(0);
    EXPECT_EQ(lib::bind(s_, Record(address), 16), 0) << lib::WSAGetLastError();
    int length = 16;
    EXPECT_EQ(lib::getsockname(s_, Record(address), &length), 0);
    return lib::ntohs(address.sin_port);
}

int Socket::ConnectTo(ws2::u_short port) {
    ws2::sockaddr_in address = Loopback(port);
    return lib::connect(s_, Record(address), 16);
}

Connection::Connection() {
    const ws2::u_short port = listener.BindLoopback();
    EXPECT_EQ(lib::listen(*listener, 1), 0);
    EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
    server = std::make_unique<Socket>(lib::accept(*listener, nullptr, nullptr));
}

void Ws2LibraryTest::SetUp() {
    ASSERT_TRUE(LibraryLoaded()) << LibraryLoadError();
    ws2::WSADATA data{};
    ASSERT_EQ(lib::WSAStartup(0x0202, &data), 0);
}

void Ws2LibraryTest::TearDown() {
    if (LibraryLoaded()) lib::WSACleanup();
}

bool Readable(ws2::SOCKET s, long microseconds) {
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = s;
    const ws2::timeval limit{static_cast<std::int32_t>(microseconds / 1000000),
                             static_cast<std::int32_t>(microseconds % 1000000)};
    return lib::select(0, &read, nullptr, nullptr, &limit) == 1;
}

std::string ReceiveAll(ws2::SOCKET s) {
    std::string received;
    char buffer[65536];
    for (int n; (n = lib::recv(s, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, static_cast<size_t>(n));
    return received;
}

std::string ReceiveUpTo(ws2::SOCKET s, std::size_t count) {
    std::string received(count, '\0');
    std::size_t have = 0;
    for (int n; have < count && Readable(s, 5000000) &&
                (n = lib::recv(s, received.data() + have, static_cast<int>(count - have), 0)) > 0;)
        have += static_cast<std::size_t>(n);
    received.resize(have);
    return received;
}

TSendsUntilFull SendUntilNoRoom(ws2::SOCKET s) {
    const std::string block(1 << 20, 'x');
    TSendsUntilFull outcome;
    int result = 0;
    for (int attempt = 0; attempt < 64 && result != ws2::SOCKET_ERROR; ++attempt) {
        const auto start = Clock::now();
        result = lib::send(s, block.data(), static_cast<int>(block.size()), 0);
        outcome.code = result == ws2::SOCKET_ERROR ? lib::WSAGetLastError() : 0;
        outcome.longestMs = std::max(outcome.longestMs, MillisecondsSince(start));
    }
    return outcome;
}
