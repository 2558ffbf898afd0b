#pragma once
// The socket library as a program loads it, for the tests of this folder: our
// libws2_32.so beside the executable on Linux, the system's ws2_32.dll (with
// mswsock.dll for TransmitFile) on Windows; each function found by its
// Winsock name, apart from the C library's own of the same names.
#include "ws2/ws2_32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

// The library's address for `name`; null when it is not loaded or lacks it.
void* LibraryProcedure(const char* name);
bool LibraryLoaded();
std::string LibraryLoadError();

namespace lib {
#define WS2_FUNCTION(name) inline const auto name = reinterpret_cast<ws2::T##name##Proc>(LibraryProcedure(#name))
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
WS2_FUNCTION(ioctlsocket);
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
WS2_FUNCTION(getaddrinfo);
WS2_FUNCTION(freeaddrinfo);
WS2_FUNCTION(inet_pton);
WS2_FUNCTION(inet_ntop);
#undef WS2_FUNCTION
}   // namespace lib

ws2::sockaddr_in Loopback(ws2::u_short port);
inline ws2::sockaddr* Record(ws2::sockaddr_in& address) { return reinterpret_cast<ws2::sockaddr*>(&address); }

using Clock = std::chrono::steady_clock;
long long MillisecondsSince(Clock::time_point start);

// A socket of the library, closed with it.
class Socket {
public:
    Socket();
    explicit Socket(ws2::SOCKET s) : s_(s) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ws2::SOCKET operator*() const { return s_; }

    // Bound to 127.0.0.1 on a free port; returns the port.
    ws2::u_short BindLoopback();
    int ConnectTo(ws2::u_short port);

private:
    ws2::SOCKET s_;
};

// A connected pair: client and the accepted server side.
struct Connection {
    Socket listener;
    Socket client;
    std::unique_ptr<Socket> server;

    Connection();
};

class Ws2LibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A file open for reading, as TransmitFile takes it (Linux: a descriptor).
class OpenFile {
public:
    explicit OpenFile(const std::string& path);
    ~OpenFile();
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ws2::HANDLE Handle() const { return handle_; }
    std::int64_t Position() const;   // the file's own position

private:
    ws2::HANDLE handle_;
};

bool Readable(ws2::SOCKET s, long microseconds);
// Everything until the peer closes.
std::string ReceiveAll(ws2::SOCKET s);
// Up to `count` bytes, however the segments arrive; fewer when the peer is
// quiet for 5 s.
std::string ReceiveUpTo(ws2::SOCKET s, std::size_t count);

// Sends of 1 MiB to a peer that takes nothing, until one fails: its code
// and the longest send.
struct TSendsUntilFull {
    int code = 0;
    long long longestMs = 0;
};
TSendsUntilFull SendUntilNoRoom(ws2::SOCKET s);
