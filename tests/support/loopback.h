#pragma once
// Plain POSIX pieces shared by the loopback peers of the tests and benchmarks:
// an address on 127.0.0.1, a listener on a port the system chooses, a port
// held for a server or a refused connect, and a wake-up that ends a peer
// thread's waits.
#include <netinet/in.h>

sockaddr_in LoopbackAddress(int port);

// A listening socket on 127.0.0.1, port 0; closed with the object. Throws
// std::runtime_error naming `who` when it cannot listen.
class LoopbackListener {
public:
    LoopbackListener(const char* who, int backlog);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int Fd() const { return fd_; }
    int Port() const { return port_; }

private:
    int fd_ = -1;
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
    int fd_;
    int port_;
};

// True once a new connection to the FTP server on `port` is greeted (its
// first byte within 10 s): a server that serves one connection at a time has
// by then finished with the one before, and a stalled one has recovered.
bool Greeted(int port);

// An eventfd that a peer's destructor fires so that its thread stops waiting.
class WakeUp {
public:
    WakeUp();
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    int Fd() const { return fd_; }
    void Fire();

private:
    int fd_;
};

// True when fd shows one of `events` (POLLIN, POLLOUT) within timeoutMs
// (-1: no limit); false at the deadline or once the wake-up has fired.
bool AwaitEvents(int fd, short events, const WakeUp& wakeUp, int timeoutMs);
// The same for readability.
bool AwaitReadable(int fd, const WakeUp& wakeUp, int timeoutMs = -1);

// A peer thread that writes through OpenSSL (plain write(), no MSG_NOSIGNAL)
// calls this first: a client gone away then costs that write, not the process.
void BlockSigpipeInThisThread();
