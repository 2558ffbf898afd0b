#pragma once
// Declarations of our Windows Sockets 2 compatible library (libws2_32.so):
// the types, constants and function shapes it exports under the Winsock names.
// The library lays its values and records out as 64-bit Winsock does (socket
// values, handles, WSADATA, servent), so on Windows the same declarations
// describe the system's ws2_32.dll.
//
// Everything lives in namespace ws2: glibc's <cstdlib> already declares
// ::fd_set, ::timeval and ::select, whose Winsock forms differ. The exported
// functions themselves are extern "C" with the plain Winsock names; callers
// reach them through the run-time binding (socket/IdWinsock2.h), never by
// linking, so only their pointer types are declared here.
//
// No POSIX socket header may be included before this one: its macros
// (AF_INET, SOL_SOCKET, ...) would rewrite the constants below.
#include <cstddef>
#include <cstdint>

#include "ws2/ws2_constants.h"
#include "ws2/ws2_errors.h"

namespace ws2 {

using u_char = std::uint8_t;
using u_short = std::uint16_t;
using u_int = std::uint32_t;
using u_long = std::uint32_t;   // 32 bits, as in Winsock
using BOOL = std::int32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
// A file: the value of its HANDLE (pointer-sized, as Winsock passes it), on
// Linux its descriptor.
using HANDLE = std::intptr_t;
// Socket values are pointer-sized; the invalid socket has all bits set.
using SOCKET = std::uintptr_t;
inline constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
inline constexpr int SOCKET_ERROR = -1;
// Winsock calls this FD_SETSIZE; glibc already defines that name as a macro.
inline constexpr int SocketSetCapacity = 64;

inline constexpr int AF_UNSPEC = 0;
inline constexpr int AF_INET = Id_PF_INET;
inline constexpr int PF_INET = AF_INET;
inline constexpr int AF_INET6 = Id_PF_INET6;
inline constexpr int PF_INET6 = AF_INET6;
inline constexpr int SOCK_STREAM = Id_SOCK_STREAM;
inline constexpr int SOCK_DGRAM = Id_SOCK_DGRAM;
inline constexpr int IPPROTO_IP = Id_IPPROTO_IP;
inline constexpr int IPPROTO_TCP = Id_IPPROTO_TCP;
inline constexpr int IPPROTO_UDP = 17;

inline constexpr u_long INADDR_ANY = 0x00000000u;
inline constexpr u_long INADDR_NONE = 0xFFFFFFFFu;

// Socket options the library understands; any other gives WSAENOPROTOOPT.
// Values are int-sized (4 bytes).
inline constexpr int SOL_SOCKET = Id_SOL_SOCKET;
inline constexpr int SO_REUSEADDR = Id_SO_REUSEADDR;
inline constexpr int SO_KEEPALIVE = Id_SO_KEEPALIVE;
inline constexpr int SO_BROADCAST = 0x0020;
inline constexpr int SO_SNDBUF = 0x1001;
inline constexpr int SO_RCVBUF = 0x1002;
// A DWORD of milliseconds (0: no limit): a blocking send waits for room at
// most this long, then returns the bytes it took, or fails with WSAETIMEDOUT
// when it took none.
inline constexpr int SO_SNDTIMEO = Id_SO_SNDTIMEO;
inline constexpr int SO_ERROR = Id_SO_ERROR;
inline constexpr int SO_TYPE = 0x1008;
inline constexpr int TCP_NODELAY = Id_TCP_NODELAY;   // level IPPROTO_TCP
// A DWORD of bytes; a send waits while more than this many bytes are queued
// and not yet sent.
inline constexpr int TCP_NOTSENT_LOWAT = Id_TCP_NOTSENT_LOWAT;

// ioctlsocket's command that switches a socket between blocking (argument
// 0) and not blocking (non-zero). A connect on a socket that does not block
// fails with WSAEWOULDBLOCK while it is under way; select() then reports it
// in the write set once connected, in the error set once failed (SO_ERROR
// gives the code).
inline constexpr std::int32_t FIONBIO = static_cast<std::int32_t>(0x8004667Eu);

inline constexpr int MSG_OOB = 0x1;
inline constexpr int MSG_PEEK = Id_MSG_PEEK;

inline constexpr int SD_RECEIVE = Id_SD_Recv;
inline constexpr int SD_SEND = Id_SD_Send;
inline constexpr int SD_BOTH = Id_SD_Both;

struct in_addr {
    u_long s_addr;   // network byte order
};

struct sockaddr {
    u_short sa_family;
    char sa_data[14];
};

// The 16-byte IPv4 address record.
struct sockaddr_in {
    std::int16_t sin_family;
    u_short sin_port;   // network byte order
    in_addr sin_addr;
    char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct in6_addr {
    u_char s6_addr[16];   // network byte order
};

// The 28-byte IPv6 address record. The address-taking calls take either
// record, as its family says, with at least its length; the ones that fill
// one fail with WSAEFAULT when the caller's length is too short for it.
struct sockaddr_in6 {
    std::int16_t sin6_family;
    u_short sin6_port;   // network byte order
    u_long sin6_flowinfo;
    in6_addr sin6_addr;
    u_long sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == 28);

// Room for any address record (Winsock's SOCKADDR_STORAGE).
struct sockaddr_storage {
    std::int16_t ss_family;
    char ss_pad1[6];
    std::int64_t ss_align;
    char ss_pad2[112];
};
static_assert(sizeof(sockaddr_storage) == 128);

// Longest address texts, with their zero byte (Winsock's sizes).
inline constexpr int INET_ADDRSTRLEN = 22;
inline constexpr int INET6_ADDRSTRLEN = 65;

// getaddrinfo's hint flags the library understands; any other gives WSAEINVAL.
inline constexpr int AI_PASSIVE = 0x01;
inline constexpr int AI_CANONNAME = 0x02;
inline constexpr int AI_NUMERICHOST = 0x04;

// One address of a lookup (Winsock's layout: the length before the name).
struct addrinfo {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    std::size_t ai_addrlen;
    char* ai_canonname;
    sockaddr* ai_addr;
    addrinfo* ai_next;
};

// A socket set: a count and at most 64 sockets.
struct fd_set {
    u_int fd_count;
    SOCKET fd_array[SocketSetCapacity];
};

struct timeval {
    std::int32_t tv_sec;
    std::int32_t tv_usec;
};

// Lookup results live in per-thread storage of the library, valid until the
// same thread's next lookup of the same kind.
struct hostent {
    char* h_name;
    char** h_aliases;
    std::int16_t h_addrtype;
    std::int16_t h_length;
    char** h_addr_list;   // null-terminated; each entry h_length bytes
};

struct servent {
    char* s_name;
    char** s_aliases;
    char* s_proto;
    std::int16_t s_port;   // network byte order
};

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    u_short iMaxSockets;
    u_short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
};

// Shapes of the exported functions.
using TWSAStartupProc = int (*)(WORD versionRequested, WSADATA* data);
using TWSACleanupProc = int (*)();
using TWSAGetLastErrorProc = int (*)();
using TWSASetLastErrorProc = void (*)(int error);
using TacceptProc = SOCKET (*)(SOCKET s, sockaddr* addr, int* addrlen);
using TbindProc = int (*)(SOCKET s, const sockaddr* name, int namelen);
using TclosesocketProc = int (*)(SOCKET s);
using TconnectProc = int (*)(SOCKET s, const sockaddr* name, int namelen);
using TgetpeernameProc = int (*)(SOCKET s, sockaddr* name, int* namelen);
using TgetsocknameProc = int (*)(SOCKET s, sockaddr* name, int* namelen);
using TgetsockoptProc = int (*)(SOCKET s, int level, int optname, char* optval, int* optlen);
using ThtonlProc = u_long (*)(u_long hostlong);
using ThtonsProc = u_short (*)(u_short hostshort);
using Tinet_addrProc = u_long (*)(const char* cp);
using Tinet_ntoaProc = char* (*)(in_addr in);
// Only FIONBIO; any other command fails with WSAEINVAL.
using TioctlsocketProc = int (*)(SOCKET s, std::int32_t cmd, u_long* argp);
using TlistenProc = int (*)(SOCKET s, int backlog);
using TntohlProc = u_long (*)(u_long netlong);
using TntohsProc = u_short (*)(u_short netshort);
using TrecvProc = int (*)(SOCKET s, char* buf, int len, int flags);
using TrecvfromProc = int (*)(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
using TselectProc = int (*)(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                            const timeval* timeout);   // null timeout: no limit
using TsendProc = int (*)(SOCKET s, const char* buf, int len, int flags);
using TsendtoProc = int (*)(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
using TsetsockoptProc = int (*)(SOCKET s, int level, int optname, const char* optval, int optlen);
using TshutdownProc = int (*)(SOCKET s, int how);
using TsocketProc = SOCKET (*)(int af, int type, int protocol);
using TgethostbyaddrProc = hostent* (*)(const char* addr, int len, int type);
using TgethostbynameProc = hostent* (*)(const char* name);
using TgethostnameProc = int (*)(char* name, int namelen);
using TgetservbyportProc = servent* (*)(int port, const char* proto);
using TgetservbynameProc = servent* (*)(const char* name, const char* proto);
// Every address of a host (or of a numeric address text), in the system's
// order of preference, as a list that freeaddrinfo releases. Returns 0, or the
// WSA code (also the last error): WSAHOST_NOT_FOUND for a name that does not
// exist, WSANO_DATA for one without an address of the family asked for,
// WSATRY_AGAIN when the resolver did not answer, WSAEAFNOSUPPORT for a family
// other than AF_UNSPEC, AF_INET and AF_INET6.
using TgetaddrinfoProc = int (*)(const char* node, const char* service, const addrinfo* hints, addrinfo** result);
using TfreeaddrinfoProc = void (*)(addrinfo* info);
// Address text to its bytes (4 for AF_INET, 16 for AF_INET6): 1, or 0 for a
// text that is no address of the family; SOCKET_ERROR with WSAEAFNOSUPPORT
// for another family, WSAEFAULT for a null pointer.
using Tinet_ptonProc = int (*)(int family, const char* text, void* address);
// The address's text into `text`; null with WSAEAFNOSUPPORT for another
// family, WSA_INVALID_PARAMETER when `size` is too small for it.
using Tinet_ntopProc = const char* (*)(int family, const void* address, char* text, std::size_t size);
// Only a null protocol-info pointer, group 0 and flags 0 or WSA_FLAG_OVERLAPPED
// (0x01) are supported; the overlapped flag changes nothing for blocking calls.
using TWSASocketAProc = SOCKET (*)(int af, int type, int protocol, void* protocolInfo, u_int group, DWORD flags);
// Where TransmitFile starts in the file and what it sent. hEvent must be 0.
struct OVERLAPPED {
    std::uintptr_t Internal = 0;
    std::uintptr_t InternalHigh = 0;   // bytes sent
    DWORD Offset = 0;                  // low and high halves of the file offset
    DWORD OffsetHigh = 0;
    HANDLE hEvent = 0;
};
// Without an overlapped record: sends the whole file from its current start
// (bytesToWrite 0) in one call, whatever the socket's send time limit.
// With one: one blocking send of at most bytesToWrite bytes of the file from
// the record's offset (the file's position is not used or moved), within the
// send time limit like send(): it may take fewer, none at the file's end, and
// fails with WSAETIMEDOUT when it took none; InternalHigh := the bytes sent.
// buffers and flags must be null/0. TRUE on success.
using TTransmitFileProc = BOOL (*)(SOCKET s, HANDLE file, DWORD bytesToWrite, DWORD bytesPerSend,
                                   OVERLAPPED* overlapped, void* buffers, DWORD flags);

// --- For tests only: the fault control (entry TovrenzaTestFaults) ---
//
// Nothing in the program calls it, and until it is called the library makes
// no fault. Once armed, the library counts every call that can fail (all
// exports but WSAStartup, WSACleanup, the last-error pair and the byte-order
// and address-text conversions), or only the calls of one named export, and
// gives the nth counted call its fault. Counting starts at 0 when a plan is
// set.
enum class TFaultKind : std::int32_t {
    None,           // count only
    Error,          // fail with `error`, doing nothing (closesocket still closes)
    ShortCount,     // the first send, receive or file send of the call moves one byte
    Interruption,   // the first blocking system call of the call meets a signal
};

struct TFaultPlan {
    TFaultKind kind = TFaultKind::None;
    u_int nth = 0;                // 1-based among the counted calls; 0: none
    const char* call = nullptr;   // count only this export; null: every one
    int error = 0;                // the WSA code for TFaultKind::Error
};

inline constexpr int FaultTraceCapacity = 256;

struct TFaultReport {
    u_int calls = 0;       // counted since the plan was set
    u_int delivered = 0;   // faults actually made (a short count needs a send or receive)
    // The export names of the first counted calls, in order.
    const char* names[FaultTraceCapacity] = {};
};

// Reports on the plan in force (when `report` is not null), then puts `plan`
// in its place when there is one; both null switch counting and faults off.
using TTovrenzaTestFaultsProc = void (*)(const TFaultPlan* plan, TFaultReport* report);

}   // namespace ws2
