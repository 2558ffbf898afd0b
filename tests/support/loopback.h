#pragma once
// Plain system sockets shared by the loopback peers of the tests and
// benchmarks (POSIX on Linux, Winsock linked directly on Windows; never the
// library under test): a listener on 127.0.0.1 at a port the system chooses,
// a port held for a server or a refused connect, and a wake-up that ends a
// peer thread's waits. No system socket header is included here on Windows:
// its macros would rewrite the socket library's declarations (ws2/ws2_32.h).
#include <cstdint>
#include <string>

#include "support/ipv6_fixtures.h"

#ifdef _WIN32
using PlainSocket = std::uintptr_t;   // a Winsock SOCKET
#else
#include <netinet/in.h>

using PlainSocket = int;
sockaddr_in LoopbackAddress(int port);
#endif
inline constexpr PlainSocket kNoSocket = static_cast<PlainSocket>(-1);

// A listening socket on 127.0.0.1 (or `ip`, "::1" say), port 0 (or `port`);
// closed with the object. Throws std::runtime_error naming `who` when it
// cannot listen.
class LoopbackListener {
public:
    LoopbackListener(const char* who, int backlog, const std::string& ip = "127.0.0.1", int port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    PlainSocket Fd() const { return fd_; }
    int Port() const { return port_; }

private:
    PlainSocket fd_ = kNoSocket;
    int port_ = 0;
};

// A port of 127.0.0.1 held while the object lives: bound with SO_REUSEADDR,
// never listening. A connect to it is refused, and no bind to port 0 is given
// it, yet a program told to listen on it can (with SO_REUSEADDR, as vsftpd,
// dante and microsocks bind). For programs that cannot take port 0, and for
// refused connects. A port released instead could be taken meanwhile.
class ReservedLoopbackPort {
public:
    ReservedLoopbackPort();
    ~ReservedLoopbackPort();
    ReservedLoopbackPort(const ReservedLoopbackPort&) = delete;
    ReservedLoopbackPort& operator=(const ReservedLoopbackPort&) = delete;

    int Port() const { return port_; }

private:
    PlainSocket fd_;
    int port_;
};

// A TCP socket bound to a port of 127.0.0.1 (0: any free one; `any`: of the
// any-address instead), closed with the object; Bound() says whether the bind
// succeeded.
class BoundSocket {
public:
    explicit BoundSocket(int port = 0, bool any = false, const std::string& ip = "127.0.0.1");
    ~BoundSocket();
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

    bool Bound() const { return bound_; }
    int Port() const { return port_; }
    // A blocking connect to 127.0.0.1:port; true once connected.
    bool ConnectTo(int port);
    // Everything until the other side closes, or "<timeout>" after timeoutMs of silence.
    std::string ReadUntilClosed(int timeoutMs);

private:
    PlainSocket fd_;
    bool bound_ = false;
    int port_ = 0;
};

// True once a new connection to the FTP server on `port` is greeted (its
// first byte within 10 s): a server that serves one connection at a time has
// by then finished with the one before, and a stalled one has recovered.
bool Greeted(int port, const std::string& ip = "127.0.0.1");

// A blocking connect to ip:port (IPv4 or IPv6 text); kNoSocket when it fails.
PlainSocket ConnectedTo(const std::string& ip, int port);

// Fired by a peer's destructor so that its thread stops waiting: an eventfd
// on Linux; on Windows, whose socket wait takes only sockets, a datagram
// socket on 127.0.0.1 that sends itself a byte.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    PlainSocket Fd() const { return fd_; }
    void Fire();

private:
    PlainSocket fd_;
};

// True when fd is readable within timeoutMs (-1: no limit); false at the
// deadline or once the wake-up has fired.
bool AwaitReadable(PlainSocket fd, const WakeUp& wakeUp, int timeoutMs = -1);

// A peer thread that writes through OpenSSL (plain write(), no MSG_NOSIGNAL)
// calls this first: a client gone away then costs that write, not the process.
void BlockSigpipeInThisThread();

// The far end's plain calls, for peers driven by a test: a blocking accept
// (kNoSocket when it fails), a send that raises no signal, a receive
// (negative on failure), an orderly close and an abortive one (RST), and a
// wait for readability or room with a deadline.
PlainSocket AcceptOn(PlainSocket listener);
long SendSome(PlainSocket fd, const char* bytes, std::size_t size);
long ReceiveSome(PlainSocket fd, char* into, std::size_t size);
void CloseSocket(PlainSocket fd);
void ResetSocket(PlainSocket fd);
bool AwaitReadable(PlainSocket fd, int timeoutMs);
// The system's text for the last failed socket call.
std::string LastSocketErrorText();
