// The exported Winsock names. This unit must not see the C library's own
// declarations of socket(), select(), gethostname() ...: the Winsock forms
// differ and would clash. It includes only our declarations and hands every
// call to the POSIX side.
#include "ws2/FaultInjection.h"
#include "ws2/PosixSockets.h"

// Gives callers the Winsock entry points under plain C names with default visibility, so they can
// be looked up by name in the built library. Most calls pass through Counted, which asks a named
// fault point whether to fail and only then runs the ws2posix function with the same arguments.
// closesocket and getaddrinfo consult their fault point by hand because their failures follow
// other rules. Option numbers, flags and unsupported arguments are sorted out here before the
// POSIX side sees them. Failure codes travel through the last error, which WSAGetLastError reads,
// while the byte-order functions are computed here and touch no shared state.
#define WS2_EXPORT extern "C" __attribute__((visibility("default")))

using ws2posix::TSocketOption;

namespace {

// Winsock option names differ from the OS's; unknown ones fail on use.
TSocketOption OptionOf(int level, int name) {
    // The level is tested before the name because option numbers are only unique within a level.
    // One mapping serves setsockopt and getsockopt, so a case added here opens the option to both.
    if (level == ws2::SOL_SOCKET) {
        switch (name) {
        case ws2::SO_REUSEADDR: return TSocketOption::ReuseAddress;
        case ws2::SO_KEEPALIVE: return TSocketOption::KeepAlive;
        case ws2::SO_BROADCAST: return TSocketOption::Broadcast;
        case ws2::SO_SNDBUF: return TSocketOption::SendBuffer;
        case ws2::SO_RCVBUF: return TSocketOption::ReceiveBuffer;
        case ws2::SO_SNDTIMEO: return TSocketOption::SendTimeout;
        case ws2::SO_ERROR: return TSocketOption::Error;
        case ws2::SO_TYPE: return TSocketOption::Type;
        default: return TSocketOption::Unknown;
        }
    }
    if (level == ws2::IPPROTO_TCP) {
        switch (name) {
        case ws2::TCP_NODELAY: return TSocketOption::NoDelay;
        case ws2::TCP_NOTSENT_LOWAT: return TSocketOption::UnsentLimit;
        default: return TSocketOption::Unknown;
        }
    }
    // Any other level ends here whatever the name. Nothing fails yet: Unknown travels on to
    // SetOption or GetOption, which report the error.
    return TSocketOption::Unknown;
}

// Known at compile time, so the choice in the swaps below costs nothing at run time.
constexpr bool LittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Swapping is its own inverse, so one function serves both directions. On a little-endian machine
// port 80, 0x0050, becomes 0x5000, and a second swap gives 0x0050 back; a big-endian machine
// already holds network order.
constexpr ws2::u_short Swap16(ws2::u_short value) { return LittleEndian ? __builtin_bswap16(value) : value; }
// The builtin works on exactly 32 bits, so u_long must not be wider or its upper half would be
// lost. 0x7F000001 becomes 0x0100007F on a little-endian machine.
constexpr ws2::u_long Swap32(ws2::u_long value) { return LittleEndian ? __builtin_bswap32(value) : value; }

// The one WSASocketA flag that is accepted; it is masked out of the check there and has no further
// effect.
constexpr ws2::DWORD WSA_FLAG_OVERLAPPED = 0x01;

// A call the fault plan counts: it gives `failure` when the plan fails it.
template <typename R, typename Call>
R Counted(const char* name, R failure, Call call) {
    // R is deduced from the failure argument alone, so callers whose failure is a bare nullptr
    // must name the type.
    const ws2faults::TFaultPoint point(name);
    // A planned failure returns before the call runs, so nothing is opened, sent or received and
    // output arguments keep their old contents.
    if (point.Fails()) return failure;
    return call();
}

}   // namespace

WS2_EXPORT int WSAStartup(ws2::WORD versionRequested, ws2::WSADATA* data) {
    return ws2posix::Startup(versionRequested, data);
}
WS2_EXPORT int WSACleanup() { return ws2posix::Cleanup(); }
WS2_EXPORT int WSAGetLastError() { return ws2posix::LastError(); }
WS2_EXPORT void WSASetLastError(int error) { ws2posix::SetLastError(error); }

WS2_EXPORT ws2::SOCKET socket(int af, int type, int protocol) {
    // Capturing by reference is sound here and in the wrappers below, because Counted runs the
    // lambda before it returns.
    return Counted("socket", ws2::INVALID_SOCKET, [&] { return ws2posix::OpenSocket(af, type, protocol); });
}

// Only the plain form of socket() is offered; overlapped use is the caller's
// business and changes nothing for blocking calls.
WS2_EXPORT ws2::SOCKET WSASocketA(int af, int type, int protocol, void* protocolInfo, ws2::u_int group,
                                  ws2::DWORD flags) {
    return Counted("WSASocketA", ws2::INVALID_SOCKET, [&] {
        // Flags 0x01 leave 0 after the mask and pass; 0x81 leaves 0x80 and is refused. The check
        // sits inside the lambda, so a refused request has still gone through the fault point.
        if (protocolInfo != nullptr || group != 0 || (flags & ~WSA_FLAG_OVERLAPPED) != 0)
            return ws2posix::RefuseSocket(ws2::WSAEINVAL);
        return ws2posix::OpenSocket(af, type, protocol);
    });
}

// A failed close has still released the socket, as on Linux: a caller
// cannot retry it without closing a descriptor someone else now holds.
WS2_EXPORT int closesocket(ws2::SOCKET s) {
    // Counted would skip the close on a planned failure and leak the descriptor, so the point is
    // asked by hand.
    const ws2faults::TFaultPoint point("closesocket");
    const int result = ws2posix::CloseSocket(s);
    // Asked only after the close has run, so a planned failure changes the reported result and not
    // the release. Without one, the real result goes back, errors included.
    return point.Fails() ? ws2::SOCKET_ERROR : result;
}
WS2_EXPORT int bind(ws2::SOCKET s, const ws2::sockaddr* name, int namelen) {
    return Counted("bind", ws2::SOCKET_ERROR, [&] { return ws2posix::Bind(s, name, namelen); });
}
WS2_EXPORT int connect(ws2::SOCKET s, const ws2::sockaddr* name, int namelen) {
    return Counted("connect", ws2::SOCKET_ERROR, [&] { return ws2posix::Connect(s, name, namelen); });
}
WS2_EXPORT int listen(ws2::SOCKET s, int backlog) {
    return Counted("listen", ws2::SOCKET_ERROR, [&] { return ws2posix::Listen(s, backlog); });
}
WS2_EXPORT ws2::SOCKET accept(ws2::SOCKET s, ws2::sockaddr* addr, int* addrlen) {
    return Counted("accept", ws2::INVALID_SOCKET, [&] { return ws2posix::Accept(s, addr, addrlen); });
}
WS2_EXPORT int recv(ws2::SOCKET s, char* buf, int len, int flags) {
    return Counted("recv", ws2::SOCKET_ERROR, [&] { return ws2posix::Receive(s, buf, len, flags); });
}
WS2_EXPORT int recvfrom(ws2::SOCKET s, char* buf, int len, int flags, ws2::sockaddr* from, int* fromlen) {
    return Counted("recvfrom", ws2::SOCKET_ERROR,
                   [&] { return ws2posix::ReceiveFrom(s, buf, len, flags, from, fromlen); });
}
WS2_EXPORT int send(ws2::SOCKET s, const char* buf, int len, int flags) {
    return Counted("send", ws2::SOCKET_ERROR, [&] { return ws2posix::Send(s, buf, len, flags); });
}
WS2_EXPORT int sendto(ws2::SOCKET s, const char* buf, int len, int flags, const ws2::sockaddr* to, int tolen) {
    return Counted("sendto", ws2::SOCKET_ERROR, [&] { return ws2posix::SendTo(s, buf, len, flags, to, tolen); });
}
WS2_EXPORT int shutdown(ws2::SOCKET s, int how) {
    return Counted("shutdown", ws2::SOCKET_ERROR, [&] { return ws2posix::Shutdown(s, how); });
}
WS2_EXPORT int getpeername(ws2::SOCKET s, ws2::sockaddr* name, int* namelen) {
    return Counted("getpeername", ws2::SOCKET_ERROR, [&] { return ws2posix::PeerName(s, name, namelen); });
}
WS2_EXPORT int getsockname(ws2::SOCKET s, ws2::sockaddr* name, int* namelen) {
    return Counted("getsockname", ws2::SOCKET_ERROR, [&] { return ws2posix::SocketName(s, name, namelen); });
}
WS2_EXPORT int setsockopt(ws2::SOCKET s, int level, int optname, const char* optval, int optlen) {
    return Counted("setsockopt", ws2::SOCKET_ERROR,
                   [&] { return ws2posix::SetOption(s, OptionOf(level, optname), optval, optlen); });
}
// FIONBIO is the one command offered.
WS2_EXPORT int ioctlsocket(ws2::SOCKET s, std::int32_t cmd, ws2::u_long* argp) {
    return Counted("ioctlsocket", ws2::SOCKET_ERROR, [&] {
        if (cmd != ws2::FIONBIO || argp == nullptr) {
            // The command is judged first: a wrong command with a null argp gives WSAEINVAL, and
            // WSAEFAULT is left for FIONBIO with a null argp.
            ws2posix::SetLastError(cmd != ws2::FIONBIO ? ws2::WSAEINVAL : ws2::WSAEFAULT);
            return ws2::SOCKET_ERROR;
        }
        // Any nonzero value turns blocking off and zero turns it back on. The test above has
        // already ruled out a null argp.
        return ws2posix::SetNonBlocking(s, *argp != 0);
    });
}
WS2_EXPORT int getsockopt(ws2::SOCKET s, int level, int optname, char* optval, int* optlen) {
    return Counted("getsockopt", ws2::SOCKET_ERROR,
                   [&] { return ws2posix::GetOption(s, OptionOf(level, optname), optval, optlen); });
}

// The first argument is ignored, as in Winsock.
WS2_EXPORT int select(int, ws2::fd_set* readfds, ws2::fd_set* writefds, ws2::fd_set* exceptfds,
                      const ws2::timeval* timeout) {
    // On a planned failure the three sets still hold what the caller put in, not a list of ready
    // sockets, so the result must be checked before they are read.
    return Counted("select", ws2::SOCKET_ERROR,
                   [&] { return ws2posix::Select(readfds, writefds, exceptfds, timeout); });
}

WS2_EXPORT ws2::u_short htons(ws2::u_short hostshort) { return Swap16(hostshort); }
WS2_EXPORT ws2::u_short ntohs(ws2::u_short netshort) { return Swap16(netshort); }
WS2_EXPORT ws2::u_long htonl(ws2::u_long hostlong) { return Swap32(hostlong); }
WS2_EXPORT ws2::u_long ntohl(ws2::u_long netlong) { return Swap32(netlong); }

WS2_EXPORT ws2::u_long inet_addr(const char* cp) { return ws2posix::ParseAddress(cp); }
WS2_EXPORT char* inet_ntoa(ws2::in_addr in) { return ws2posix::AddressText(in); }
WS2_EXPORT int inet_pton(int family, const char* text, void* address) {
    return ws2posix::TextToNetworkAddress(family, text, address);
}
WS2_EXPORT const char* inet_ntop(int family, const void* address, char* text, std::size_t size) {
    return ws2posix::NetworkAddressText(family, address, text, size);
}

WS2_EXPORT int gethostname(char* name, int namelen) {
    return Counted("gethostname", ws2::SOCKET_ERROR, [&] { return ws2posix::HostName(name, namelen); });
}
WS2_EXPORT ws2::hostent* gethostbyname(const char* name) {
    // The type is spelled out because a bare nullptr would make R std::nullptr_t, which cannot
    // carry the lookup's pointer.
    return Counted<ws2::hostent*>("gethostbyname", nullptr, [&] { return ws2posix::HostByName(name); });
}
WS2_EXPORT ws2::hostent* gethostbyaddr(const char* addr, int len, int type) {
    return Counted<ws2::hostent*>("gethostbyaddr", nullptr, [&] { return ws2posix::HostByAddress(addr, len, type); });
}
// A failed lookup answers with its code, which a fault gives as well.
WS2_EXPORT int getaddrinfo(const char* node, const char* service, const ws2::addrinfo* hints, ws2::addrinfo** result) {
    // Counted does not fit: its failure value is evaluated before the fault point exists, so a
    // LastError() passed to it would be read too early.
    const ws2faults::TFaultPoint point("getaddrinfo");
    // Relies on the last error holding the planned code by now, since a 0 would read as success.
    // The result pointer is not written on this path.
    if (point.Fails()) return ws2posix::LastError();
    return ws2posix::AddressInfo(node, service, hints, result);
}
WS2_EXPORT void freeaddrinfo(ws2::addrinfo* info) { ws2posix::FreeAddressInfo(info); }
WS2_EXPORT ws2::servent* getservbyname(const char* name, const char* proto) {
    return Counted<ws2::servent*>("getservbyname", nullptr, [&] { return ws2posix::ServiceByName(name, proto); });
}
WS2_EXPORT ws2::servent* getservbyport(int port, const char* proto) {
    return Counted<ws2::servent*>("getservbyport", nullptr, [&] { return ws2posix::ServiceByPort(port, proto); });
}

// No head/tail buffers or flags; an overlapped record only for its offset
// (the send is blocking all the same, so it has no event).
WS2_EXPORT ws2::BOOL TransmitFile(ws2::SOCKET s, ws2::HANDLE file, ws2::DWORD bytesToWrite, ws2::DWORD,
                                  ws2::OVERLAPPED* overlapped, void* buffers, ws2::DWORD flags) {
    // Zero means failure here, unlike in the int calls above, where failure is SOCKET_ERROR. The
    // lambda states its return type so that the literal 0 and the BOOL results agree.
    return Counted<ws2::BOOL>("TransmitFile", 0, [&]() -> ws2::BOOL {
        // The unnamed DWORD parameter is accepted with any value and ignored, while buffers, flags
        // or an event are refused before any byte is sent.
        if (buffers != nullptr || flags != 0 || (overlapped != nullptr && overlapped->hEvent != 0)) {
            ws2posix::SetLastError(ws2::WSAEINVAL);
            return 0;
        }
        // The record goes on by reference, so TransmitFileAt is only reached with one present; a
        // null overlapped takes the plain form below.
        if (overlapped != nullptr) return ws2posix::TransmitFileAt(s, file, bytesToWrite, *overlapped);
        return ws2posix::TransmitWholeFile(s, file, bytesToWrite);
    });
}

// Both pointers are handed on as given, so Control alone decides what a null plan or report means.
WS2_EXPORT void TovrenzaTestFaults(const ws2::TFaultPlan* plan, ws2::TFaultReport* report) {
    ws2faults::Control(plan, report);
}
