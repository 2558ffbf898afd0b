#pragma once
// The process-wide socket stack: every socket call of the system goes through
// SocketStack. Addresses are text, IPv4 dotted ("127.0.0.1") or IPv6 ("::1",
// the system's form when it made the text); ports are host byte order.
//
// Raw operations return the OS result unchecked (-1 = failure, the code then
// in QueryLastError); callers judge it with CheckSocketResult, the one place
// where OS results turn into errors.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"
#include "ws2/ws2_constants.h"   // the values the layers above pass through the stack
#include "ws2/ws2_errors.h"

class TFileStream;

using TSocket = std::uint32_t;
inline constexpr TSocket Id_INVALID_SOCKET = 0xFFFFFFFF;
inline constexpr std::int32_t Id_SOCKET_ERROR = -1;

// Socket error codes are the socket library's own (ws2::WSAECONNREFUSED, ...).
// What one means to whoever must act on it; codes not sorted here are Other.
enum class TIdSocketFailure {
    Other,
    Refused,           // nobody listens on the port
    Unreachable,       // no route to the host or its network
    NameNotFound,      // no such host name, now or for a while
    NoUsableAddress,   // the host has no address of a family this machine can use
    TimedOut,
    ResetOrLost,     // the peer or the network ended the connection
    NoResources,     // no descriptor or buffer left on this machine
    ClosedUnderUs,   // our own socket was closed while the call ran
};
TIdSocketFailure SocketFailureOf(std::int32_t code);

// Most sockets one SelectSockets list may hold.
inline constexpr int Id_SocketSetSize = 64;

using TIdAddressBytes = std::array<std::uint8_t, 4>;        // network order
using TIdIPv6AddressBytes = std::array<std::uint8_t, 16>;   // network order

class TIdStack {
public:
    TIdStack();
    virtual ~TIdStack();
    TIdStack(const TIdStack&) = delete;
    TIdStack& operator=(const TIdStack&) = delete;

    // The code read by the most recent failed CheckSocketResult; 0 at start.
    std::int32_t LastSocketError = 0;

    // Local addresses of this host (lookup of LocalHostName), in reply order.
    // Raises EIdSocketError when the lookup finds nothing.
    virtual void FillLocalAddresses() = 0;
    virtual std::string FirstLocalAddress() = 0;   // EListError when there is none
    virtual TStringList& LocalAddresses() = 0;     // owned by the stack

    // "accept"; ip/port are taken from the peer record even when it failed.
    virtual TSocket AcceptConnection(TSocket socket, std::string& ip, std::int32_t& port) = 0;
    // "bind" to an address of the family (Id_PF_INET or Id_PF_INET6); an
    // empty ip means any local address of it.
    virtual std::int32_t BindSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) = 0;
    virtual std::int32_t CloseSocketHandle(TSocket socket) = 0;
    virtual std::int32_t ConnectSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) = 0;
    // First IPv4 address of the lookup; raises EIdSocketError (e.g. 11001) when none.
    virtual std::string HostNameToAddress(const std::string& host) = 0;
    // Every address of the host ("getaddrinfo"), IPv6 and IPv4, in the order
    // the system prefers them, each once; raises EIdSocketError when there is
    // none (11001: no such name, 11004: no address of a family we can use).
    virtual std::vector<std::string> HostNameToAddresses(const std::string& host) = 0;
    virtual std::string LocalHostName() = 0;
    // Official name of the address; raises EIdSocketError when none.
    virtual std::string AddressToHostName(const std::string& address) = 0;
    // Port of the service, else the name as an integer (no range check);
    // raises EIdInvalidServiceName when it is neither.
    virtual std::int32_t ServiceNameToPort(const std::string& service) = 0;
    // Official name and aliases of the port's service; empty when unknown.
    virtual std::unique_ptr<TStringList> PortToServiceNames(std::int32_t port) = 0;
    virtual std::uint16_t HostToNetShort(std::uint16_t value) = 0;
    virtual std::int32_t ListenSocket(TSocket socket, int backlog) = 0;
    virtual std::uint16_t NetToHostShort(std::uint16_t value) = 0;
    virtual std::uint32_t HostToNetLong(std::uint32_t value) = 0;
    virtual std::uint32_t NetToHostLong(std::uint32_t value) = 0;
    virtual std::int32_t ReceiveBytes(TSocket socket, void* buffer, std::int32_t length, int flags) = 0;
    virtual std::int32_t ReceiveDatagram(TSocket socket, void* buffer, std::int32_t length, int flags, std::string& ip,
                                         std::int32_t& port) = 0;
    // Waits until a socket of a list is ready; each present list is refilled
    // with its ready sockets. timeout in ms, InfiniteWait = no limit, 0 = poll.
    // Returns the ready count, 0 on time-out, -1 on failure. A list of more than
    // Id_SocketSetSize sockets raises EIdStackSetSizeExceeded before any OS call.
    virtual std::int32_t SelectSockets(std::vector<TSocket>* read, std::vector<TSocket>* write,
                                       std::vector<TSocket>* error, std::int32_t timeout) = 0;
    virtual std::int32_t SendBytes(TSocket socket, const void* buffer, std::int32_t length, int flags) = 0;
    virtual std::int32_t SendDatagram(TSocket socket, const void* buffer, std::int32_t length, int flags,
                                      const std::string& ip, std::int32_t port) = 0;
    // Like SendBytes, with the bytes taken from the file at `offset` (0 at
    // its end) without passing through this process (on Windows through a
    // buffer of its own); the file's position stays. length must be at least 1.
    virtual std::int32_t SendFromFile(TSocket socket, const TFileStream& file, std::int64_t offset,
                                      std::int32_t length) = 0;
    virtual std::int32_t SetSocketOption(TSocket socket, int level, int option, const void* value,
                                         std::int32_t length) = 0;
    // "ioctlsocket" with FIONBIO: a socket that does not block has its
    // connect fail with WSAEWOULDBLOCK while under way.
    virtual std::int32_t SetSocketBlocking(TSocket socket, bool blocking) = 0;
    virtual TSocket NewSocket(int family, int type, int protocol) = 0;
    virtual std::int32_t ShutdownSocket(TSocket socket, int how) = 0;
    // "Socket Error # <code>\r\n<text>"; unknown codes have an empty text.
    virtual std::string SocketErrorText(std::int32_t code);
    virtual std::int32_t QueryLastError() = 0;
    // Both raise EIdSocketError when the OS call fails.
    virtual void PeerEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) = 0;
    virtual void LocalEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) = 0;
    virtual std::int32_t GetSocketOption(TSocket socket, int level, int option, void* value, std::int32_t& length) = 0;
    virtual std::string AddressToText(const TIdAddressBytes& bytes) = 0;
    // The system's text for the address ("inet_ntop": "::1", "2001:db8::5").
    virtual std::string IPv6AddressToText(const TIdIPv6AddressBytes& bytes) = 0;
    // Low eight bits of the first four dot-separated integers; text after them
    // is ignored; a part that is no integer raises EConvertError.
    virtual TIdAddressBytes TextToAddressBytes(std::string_view text) = 0;
    // The bytes of IPv6 text ("inet_pton"); EConvertError when it is none.
    virtual TIdIPv6AddressBytes TextToIPv6AddressBytes(std::string_view text) = 0;

    // False when result is not -1. Otherwise LastSocketError := the OS code;
    // true when it is tolerated, else RaiseSocketFailure.
    bool CheckSocketResult(std::int32_t result, std::initializer_list<std::int32_t> tolerated = {});
    // Raises EIdSocketError(code, SocketErrorText(code)).
    [[noreturn]] void RaiseSocketFailure(std::int32_t code);
    // A socket of the family (IPv4 unless asked); EIdInvalidSocket ("Cannot
    // allocate socket.") on failure, but EIdSocketError with the code when
    // this machine has no such family (10047, 10046).
    TSocket CreateCheckedSocket(int type, int protocol, int family = Id_PF_INET);
    // "localhost" (any case) -> 127.0.0.1; dotted text unchanged; IPv6 text,
    // plain or in brackets, in the system's form; else the first IPv4
    // address of a lookup.
    std::string ResolveToAddress(const std::string& host);
    // Every address to try for a host: the one ResolveToAddress gives without
    // a lookup, else every address of HostNameToAddresses.
    std::vector<std::string> ResolveToAddresses(const std::string& host);
    // False for the hosts ResolveToAddress answers without a lookup.
    static bool NeedsLookup(std::string_view host);
    // Four dot-separated integers 0..255, nothing more.
    static bool IsDottedAddress(std::string_view text);
    // IPv6 text as addresses are written (RFC 4291): eight groups of one to
    // four hex digits separated by ":", a run of zero groups written "::"
    // once, the last two groups maybe as dotted IPv4; no zone, no brackets.
    static bool IsIPv6Address(std::string_view text);
    // A host written with an IPv6 address in brackets ("[::1]", as in URLs)
    // without them; anything else as it is.
    static std::string_view WithoutBrackets(std::string_view host);
    // Id_PF_INET6 for IPv6 text (plain or in brackets), else Id_PF_INET.
    static int AddressFamilyOf(std::string_view address);
    // TextToAddressBytes read as one 32-bit value in memory order.
    std::uint32_t TextToAddress(std::string_view text);

    // A new instance of SocketStackClass.
    static std::unique_ptr<TIdStack> CreateSocketStack();

protected:
    // The error check of a call that failed without a result to check (a
    // lookup that found nothing): raises EIdSocketError with the OS's code.
    [[noreturn]] void RaiseLastSocketError();
    // The same for a call that answers with its code instead (getaddrinfo).
    [[noreturn]] void RaiseSocketError(std::int32_t code);

    std::unique_ptr<TStringList> LocalAddressList;   // created on first request
};

using TIdStackClass = std::unique_ptr<TIdStack> (*)();

// The one stack; exists exactly while a TIdComponent exists (core creates and
// destroys it under StackLock through the registration this layer makes).
extern TIdStack* SocketStack;
extern TIdStackClass SocketStackClass;
// Set once the OS library has started; never cleared while the process runs.
extern bool SocketLibraryStarted;

// Sends a whole file over a connected socket; returns the bytes sent. A file that
// cannot be opened raises the platform's file error, a failed send EIdSocketError.
using TTransmitFileProc = std::int64_t (*)(TSocket socket, const std::string& fileName);
// Null where the OS cannot send whole files.
extern TTransmitFileProc TransmitFileProc;
