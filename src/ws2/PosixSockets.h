#pragma once
// Winsock behaviour over POSIX sockets, behind the exported names.
//
// Kept in its own translation unit: that one includes the POSIX headers, and
// its calls to socket(), connect() ... must reach the C library, which they do
// because a library loaded RTLD_LOCAL resolves its own references through the
// global scope first. The exporting unit includes nothing that declares them.
//
// Every function reports failure the Winsock way: a SOCKET_ERROR / null /
// INVALID_SOCKET result and the WSA code in the calling thread's last error.
// Before a successful Startup every socket call fails with WSANOTINITIALISED.
//
// As with Winsock, signals cut no blocking call short: an interrupted wait
// goes on with the time it has left, and an interrupted connect is waited
// for until the OS has finished it.
#include "ws2/ws2_32.h"

namespace ws2posix {

// Winsock's numbers under names of their own: in the unit that implements
// these, the POSIX headers' macros take over the Winsock names.
inline constexpr int WinsockUnspecified = ws2::AF_UNSPEC;
inline constexpr int WinsockIPv4 = ws2::AF_INET;
inline constexpr int WinsockIPv6 = ws2::AF_INET6;
inline constexpr int WinsockHintFlags = ws2::AI_PASSIVE | ws2::AI_CANONNAME | ws2::AI_NUMERICHOST;

// Socket options the library maps onto the OS's own.
enum class TSocketOption {
    ReuseAddress,
    KeepAlive,
    Broadcast,
    SendBuffer,
    ReceiveBuffer,
    SendTimeout,
    Error,
    Type,
    NoDelay,
    UnsentLimit,
    Unknown   // fails with WSAENOPROTOOPT
};

int LastError();
void SetLastError(int error);
// Returns the code (0 when started), like WSAStartup.
int Startup(ws2::WORD version, ws2::WSADATA* data);
int Cleanup();

ws2::SOCKET OpenSocket(int family, int type, int protocol);
// Records the code and gives INVALID_SOCKET (a request the library refuses).
ws2::SOCKET RefuseSocket(int error);
int CloseSocket(ws2::SOCKET s);
int Bind(ws2::SOCKET s, const ws2::sockaddr* name, int length);
// On a socket that does not block: WSAEWOULDBLOCK while under way.
int Connect(ws2::SOCKET s, const ws2::sockaddr* name, int length);
int Listen(ws2::SOCKET s, int backlog);
ws2::SOCKET Accept(ws2::SOCKET s, ws2::sockaddr* address, int* length);
int Receive(ws2::SOCKET s, char* buffer, int length, int flags);
int ReceiveFrom(ws2::SOCKET s, char* buffer, int length, int flags, ws2::sockaddr* from, int* fromLength);
int Send(ws2::SOCKET s, const char* buffer, int length, int flags);
int SendTo(ws2::SOCKET s, const char* buffer, int length, int flags, const ws2::sockaddr* to, int toLength);
int Shutdown(ws2::SOCKET s, int how);
int PeerName(ws2::SOCKET s, ws2::sockaddr* name, int* length);
int SocketName(ws2::SOCKET s, ws2::sockaddr* name, int* length);
int SetOption(ws2::SOCKET s, TSocketOption option, const char* value, int length);
// ioctlsocket's FIONBIO.
int SetNonBlocking(ws2::SOCKET s, bool nonBlocking);
int GetOption(ws2::SOCKET s, TSocketOption option, char* value, int* length);

int Select(ws2::fd_set* read, ws2::fd_set* write, ws2::fd_set* error, const ws2::timeval* timeout);

int HostName(char* name, int length);
ws2::hostent* HostByName(const char* name);
ws2::hostent* HostByAddress(const char* address, int length, int type);
ws2::servent* ServiceByName(const char* name, const char* protocol);
ws2::servent* ServiceByPort(int port, const char* protocol);
ws2::u_long ParseAddress(const char* text);
char* AddressText(ws2::in_addr address);
// getaddrinfo's result is its code (0 when found), also the last error.
int AddressInfo(const char* node, const char* service, const ws2::addrinfo* hints, ws2::addrinfo** result);
void FreeAddressInfo(ws2::addrinfo* info);
// inet_pton and inet_ntop: neither needs the library started.
int TextToNetworkAddress(int family, const char* text, void* address);
const char* NetworkAddressText(int family, const void* address, char* text, std::size_t size);

ws2::BOOL TransmitWholeFile(ws2::SOCKET s, ws2::HANDLE file, ws2::DWORD bytesToWrite);
ws2::BOOL TransmitFileAt(ws2::SOCKET s, ws2::HANDLE file, ws2::DWORD bytesToWrite, ws2::OVERLAPPED& record);

}   // namespace ws2posix
