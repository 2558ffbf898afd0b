/*
 * Gives the test peers one set of socket helpers over POSIX and Winsock: the calls that differ are
 * defined twice in the #ifdef block, and the code below it is shared. The classes get their port
 * from BindPort, where 0 stands for failure, and close their socket when destroyed. Waits go
 * through Poll, either on one socket alone or together with a WakeUp that cuts them short. On
 * Windows, Winsock has to be started before the first socket is made, so the functions that make
 * one call StartWinsock or NewTcpSocket first; the others rely on being given a socket that
 * exists.
 */
#include "support/plain_sockets.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <cstring>
#endif

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>

namespace {

#ifdef _WIN32
// Winsock started for the support code itself, once, for the whole process:
// never through the library under test, whose own start and end the tests watch.
void StartWinsock() {
    // If the start throws, the flag stays unset and the next caller tries again.
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("test support: WSAStartup failed");
    });
}

int Poll(pollfd* fds, unsigned long count, int timeoutMs) { return WSAPoll(fds, count, timeoutMs); }
#else
// A signal that interrupts the wait restarts it, with the full timeoutMs again.
int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    int ready;
    while ((ready = poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
    }
    return ready;
}
#endif

// A colon occurs in every IPv6 text and in no dotted IPv4 one: "::1" gives AF_INET6.
int FamilyOf(const std::string& ip) { return ip.find(':') != std::string::npos ? AF_INET6 : AF_INET; }

// The record of ip:port, IPv4 or IPv6; its length.
socklen_t RecordOf(const std::string& ip, int port, sockaddr_storage& record) {
    record = {};
    if (FamilyOf(ip) == AF_INET) {
        reinterpret_cast<sockaddr_in&>(record) = AddressOf(ip, port);
        return sizeof(sockaddr_in);
    }
    auto& v6 = reinterpret_cast<sockaddr_in6&>(record);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr);
    return sizeof v6;
}

// Binds fd to ip on `port` (0: of the system's choice); that port, or 0.
// The port stands at the same place in both families' records.
int BindPort(PlainSocket fd, const std::string& ip, int port) {
    // The length is the family's own on the way into bind, and getsockname needs it as the room
    // available. Reading the address back turns a requested port 0 into the one the system chose.
    // A bound socket has a nonzero port, so 0 can mean failure, and kNoSocket may be passed
    // straight in.
    sockaddr_storage address;
    socklen_t length = RecordOf(ip, port, address);
    if (fd == kNoSocket || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

}   // namespace

sockaddr_in AddressOf(const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

sockaddr_in LoopbackAddress(int port) { return AddressOf("127.0.0.1", port); }

#ifdef _WIN32
PlainSocket NewTcpSocket(int family) {
    StartWinsock();
    return socket(family, SOCK_STREAM, IPPROTO_TCP);
}

PlainSocket AcceptOn(PlainSocket listener) { return accept(listener, nullptr, nullptr); }

void CloseSocket(PlainSocket fd) { closesocket(fd); }

void SetBlocking(PlainSocket fd, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(fd, FIONBIO, &nonBlocking);
}

// The socket must be non-blocking before the connect, or the call would wait for its outcome.
// Winsock reports a connect under way as WSAEWOULDBLOCK. The record is an IPv4 one, so fd has to
// be an AF_INET socket.
bool StartConnect(PlainSocket fd, const std::string& ip, int port) {
    SetBlocking(fd, false);
    const sockaddr_in target = AddressOf(ip, port);
    return connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 ||
           WSAGetLastError() == WSAEWOULDBLOCK;
}

// Reads the thread's last error, so it must be asked right after the failed receive, before
// another socket call replaces it.
bool LastReceiveWasReset() { return WSAGetLastError() == WSAECONNRESET; }

std::string LastSocketErrorText() { return "Winsock error " + std::to_string(WSAGetLastError()); }

void BlockSigpipeInThisThread() {}

WakeUp::WakeUp() {
    StartWinsock();
    fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const sockaddr_in self = LoopbackAddress(BindPort(fd_, "127.0.0.1", 0));
    if (self.sin_port == 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        if (fd_ != kNoSocket) closesocket(fd_);
        throw std::runtime_error("cannot make a wake-up socket");
    }
}

WakeUp::~WakeUp() { closesocket(fd_); }

// Nothing here reads the byte back, so the socket stays readable and later waits end at once too.
void WakeUp::Fire() {
    const char one = 1;
    send(fd_, &one, 1, 0);
}
#else
PlainSocket NewTcpSocket(int family) { return socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0); }

PlainSocket AcceptOn(PlainSocket listener) { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

void CloseSocket(PlainSocket fd) { close(fd); }

void SetBlocking(PlainSocket fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    // The current flags are read first so that only O_NONBLOCK changes.
    fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

bool StartConnect(PlainSocket fd, const std::string& ip, int port) {
    SetBlocking(fd, false);
    const sockaddr_in target = AddressOf(ip, port);
    // POSIX reports a connect under way as EINPROGRESS.
    return connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0 || errno == EINPROGRESS;
}

bool LastReceiveWasReset() { return errno == ECONNRESET; }

std::string LastSocketErrorText() { return std::strerror(errno); }

void BlockSigpipeInThisThread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// The counter starts at 0, which is not readable; Fire makes it positive, and as nothing here
// reads it, it stays so.
WakeUp::WakeUp() : fd_(eventfd(0, EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("cannot create an eventfd");
}

WakeUp::~WakeUp() { close(fd_); }

void WakeUp::Fire() {
    // An eventfd takes writes of eight bytes, hence the 64-bit value.
    const std::uint64_t one = 1;
    if (write(fd_, &one, sizeof one) < 0) {
    }   // a counter at its limit has fired already
}
#endif

// May send less than asked: the result is the count taken, or negative on failure, and the caller
// sends the rest. The size passes through an int, which Winsock's call takes.
long SendSome(PlainSocket fd, const char* bytes, std::size_t size) {
    return static_cast<long>(send(fd, bytes, static_cast<int>(size), MSG_NOSIGNAL));
}

long ReceiveSome(PlainSocket fd, char* into, std::size_t size) {
    return static_cast<long>(recv(fd, into, static_cast<int>(size), 0));
}

void ResetSocket(PlainSocket fd) {
    // Lingering switched on with zero seconds makes the close drop unsent data and send a RST
    // instead of the orderly FIN.
    const linger abortive{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive), sizeof abortive);
    CloseSocket(fd);
}

LoopbackListener::LoopbackListener(const char* who, int backlog, const std::string& ip, int port)
    : fd_(NewTcpSocket(FamilyOf(ip))) {
    // Any failure leaves through the one throw below, which closes the socket itself because the
    // destructor of an unfinished object does not run.
    port_ = BindPort(fd_, ip, port);
    if (port_ == 0 || listen(fd_, backlog) != 0) {
        if (fd_ != kNoSocket) CloseSocket(fd_);
        throw std::runtime_error(std::string(who) + ": cannot listen on " + ip);
    }
}

LoopbackListener::~LoopbackListener() { CloseSocket(fd_); }

ReservedLoopbackPort::ReservedLoopbackPort() : fd_(NewTcpSocket()) {
    const int on = 1;
    // The option must be set before the bind to count for it. No socket, a refused option and a
    // failed bind all end as port 0.
    port_ = fd_ == kNoSocket ||
                    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0
                ? 0
                : BindPort(fd_, "127.0.0.1", 0);
    if (port_ == 0) {
        if (fd_ != kNoSocket) CloseSocket(fd_);
        throw std::runtime_error("cannot reserve a port on 127.0.0.1");
    }
}

ReservedLoopbackPort::~ReservedLoopbackPort() { CloseSocket(fd_); }

// Unlike the listener, this does not throw: a failure leaves bound_ false and port_ 0. The socket
// is an IPv4 one, so `ip` must be IPv4 text; `any` overrides it.
BoundSocket::BoundSocket(int port, bool any, const std::string& ip) : fd_(NewTcpSocket()) {
    port_ = BindPort(fd_, any ? "0.0.0.0" : ip, port);
    bound_ = port_ != 0;
}

BoundSocket::~BoundSocket() {
    if (fd_ != kNoSocket) CloseSocket(fd_);
}

bool BoundSocket::ConnectTo(int port) {
    const sockaddr_in address = LoopbackAddress(port);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// The timeout starts again with each piece received, and "<timeout>" replaces whatever had come
// before it. A receive error ends the text just as an orderly close does.
std::string BoundSocket::ReadUntilClosed(int timeoutMs) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        if (!AwaitReadable(fd_, timeoutMs)) return "<timeout>";
        const long n = ReceiveSome(fd_, buffer, sizeof buffer);
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool AwaitEvents(PlainSocket fd, short events, const WakeUp& wakeUp, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wakeUp.Fd(), POLLIN, 0}};
    const int ready = Poll(fds, 2, timeoutMs);
    // The wake-up outranks the socket: when both are ready the answer is false. Any event on fd
    // counts, also an error or hang-up that was not asked for, so that the caller's next call on
    // it meets the failure instead of waiting on.
    return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
}

bool AwaitReadable(PlainSocket fd, const WakeUp& wakeUp, int timeoutMs) {
    return AwaitEvents(fd, POLLIN, wakeUp, timeoutMs);
}

bool AwaitReadable(PlainSocket fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    // A closed or broken connection counts as readable too; the receive that follows then returns
    // 0 or a negative value.
    return Poll(&entry, 1, timeoutMs) > 0;
}

bool Greeted(int port, const std::string& ip) {
    const PlainSocket fd = ConnectedTo(ip, port);
    char byte = 0;
    const bool greeted = fd != kNoSocket && AwaitReadable(fd, 10000) && ReceiveSome(fd, &byte, 1) == 1;
    if (fd != kNoSocket) CloseSocket(fd);
    return greeted;
}

PlainSocket ConnectedTo(const std::string& ip, int port) {
#ifdef _WIN32
    StartWinsock();
#endif
    addrinfo hints{};
    // The address must be numeric, so no name is looked up, and getaddrinfo picks the family from
    // the text.
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(ip.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return kNoSocket;
    PlainSocket fd = socket(found->ai_family, SOCK_STREAM, 0);
    if (fd != kNoSocket && connect(fd, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        CloseSocket(fd);
        fd = kNoSocket;
    }
    // Freed only after the connect, since the address used there lives in this list.
    freeaddrinfo(found);
    return fd;
}

bool HasIPv6Loopback() {
#ifdef _WIN32
    StartWinsock();
#endif
    const PlainSocket fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd == kNoSocket) return false;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    // A system may grant IPv6 sockets and still have no ::1, so the bind to it decides; port 0
    // avoids a clash with a port in use.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    CloseSocket(fd);
    return bound;
}
