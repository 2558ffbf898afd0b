#pragma once
// The system's socket headers and the few calls that differ between POSIX
// and Winsock, for the support sources only (tests include loopback.h).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <string>

#include "support/loopback.h"

#ifdef _WIN32
// Winsock raises no signal for a send to a closed connection.
inline constexpr int MSG_NOSIGNAL = 0;
sockaddr_in LoopbackAddress(int port);
#endif

sockaddr_in AddressOf(const std::string& ip, int port);

// A TCP socket (close-on-exec where that exists); kNoSocket when none.
PlainSocket NewTcpSocket(int family = AF_INET);
// A non-blocking connect to ip:port started: true when it is under way or done.
bool StartConnect(PlainSocket fd, const std::string& ip, int port);
void SetBlocking(PlainSocket fd, bool blocking);
// True when the last receive failed because the peer reset the connection.
bool LastReceiveWasReset();

// True when fd shows one of `events` (POLLIN, POLLOUT) within timeoutMs
// (-1: no limit); false at the deadline or once the wake-up has fired.
bool AwaitEvents(PlainSocket fd, short events, const WakeUp& wakeUp, int timeoutMs);
