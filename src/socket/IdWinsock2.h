#pragma once
// Run-time binding of the socket library. Nothing links it: it is loaded by
// StartSocketLibrary, and every function is reached through an entry of
// SocketEntryTable, called by its OS name (ws2::connect(s, &address, 16)).
//
// Each entry starts out at a resolver of its own; the first call looks the
// name up in the loaded library, rebinds the entry and carries the call on.
// Later calls cost one indirect call. An entry called while the library is not
// loaded raises EIdWS2StubError("Error on call Winsock2 library function
// <name>", 10093); one whose name the library does not export raises the same
// title with ENOSYS (Windows: ERROR_PROC_NOT_FOUND, 127). Both leave the entry
// unbound. On Windows the library is the system's ws2_32.dll, with mswsock.dll
// for the extension functions; both stay mapped for the life of the process.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "ws2/ws2_32.h"

// Every entry call keeps the error code it left the moment it returns, and
// the stack reads the kept one: on Windows Winsock's last error is the
// thread's system error, which later calls clear before the stack gets to
// read it (even asking for the thread's id or reading a thread-local value
// does). Our library keeps its own per thread, so there is nothing to keep.
void KeepSocketError() noexcept;
std::int32_t KeptSocketError() noexcept;   // of the latest entry call on this thread

// The part of an entry that does not depend on the function's signature. Entries of different
// shapes are unrelated template instances, so code that walks the whole table, for instance to
// unbind it, needs this common base. The call itself stays in the derived template, since its
// parameter types differ from entry to entry.
class TSocketEntry {
public:
    // An entry must stay the one object its resolver was made for. The resolver names that object
    // as a template argument, so a copy's first call would bind the original and leave the copy at
    // the resolver, looking the name up again on every call.
    TSocketEntry(const TSocketEntry&) = delete;
    TSocketEntry& operator=(const TSocketEntry&) = delete;

    const char* Name() const noexcept { return name_; }   // looked up exactly as stored
    // Tells only whether a lookup has succeeded since the last Unbind. A false result does not
    // mean the function is absent, since an entry that was never called is unbound too.
    virtual bool IsBound() const noexcept = 0;
    // Puts the entry back to its starting state, so that the next call looks the name up again. On
    // an entry that is not bound it changes nothing.
    virtual void Unbind() noexcept = 0;

protected:
    // Being constexpr, it allows entries with static storage to be initialized at compile time, so
    // that they can be ready before run-time initializers in other translation units use them.
    constexpr explicit TSocketEntry(const char* name) noexcept : name_(name) {}
    // Protected and not virtual: nobody can delete an entry through the base. It also stays
    // trivial, so a static entry has no destructor to run at exit and remains callable while other
    // static objects are being destroyed.
    ~TSocketEntry() = default;
    // The library's address for Name(); raises as described above.
    void* ResolveSocketEntry() const;

private:
    // The pointer is kept, not the text, so the string must outlive the entry; the table passes
    // literals, which do. It can differ from the C++ name: the entry WSAFDIsSet holds
    // "__WSAFDIsSet", and WSASocket holds "WSASocketA".
    const char* name_;
};

// Left undefined on purpose of use with function types only: any argument the specialization below
// does not match, such as a pointer type, stops the build where an entry is created.
template <typename Signature>
class TSocketEntryOf;

template <typename R, typename... A>
class TSocketEntryOf<R(A...)> final : public TSocketEntry {
public:
    using TProc = R (*)(A...);

    constexpr TSocketEntryOf(const char* name, TProc resolver) noexcept
        : TSocketEntry(name),
          resolver_(resolver),
          target_(resolver) {}

    R operator()(A... args) const {
        if constexpr (std::is_void_v<R>) {
            target_.load(std::memory_order_relaxed)(args...);
            KeepSocketError();
        } else {
            R result = target_.load(std::memory_order_relaxed)(args...);
            KeepSocketError();
            return result;
        }
    }
    bool IsBound() const noexcept override { return target_.load(std::memory_order_relaxed) != resolver_; }
    void Unbind() noexcept override { target_.store(resolver_, std::memory_order_relaxed); }

    // The resolver of entry Self. Two threads binding at once store the same
    // address, so no lock is needed.
    template <TSocketEntryOf* Self>
    static R BindAndCall(A... args) {
        TProc target = reinterpret_cast<TProc>(Self->ResolveSocketEntry());
        Self->target_.store(target, std::memory_order_relaxed);
        return target(args...);
    }

private:
    TProc resolver_;
    std::atomic<TProc> target_;
};

// The table names pointer types while the entry template takes function types, so the pointer is
// stripped first. TGenericProc, int (*)(), becomes int(), which gives R = int, an empty A and a
// TProc that is int (*)() again.
template <typename Proc>
using TSocketEntryFor = TSocketEntryOf<std::remove_pointer_t<Proc>>;

namespace ws2 {
// Entries nothing in the system calls: a generic shape.
using TGenericProc = int (*)();
}   // namespace ws2

// The table, in its fixed order: (entry, name looked up, shape). The twelve
// character-set-neutral entries have targets of their own but the ANSI names.
// The last four are what IPv6 needs (every address of a host, address text
// of either family).
#define TOVRENZA_SOCKET_ENTRIES(X)                                                        \
    X(WSACleanup, "WSACleanup", TWSACleanupProc)                                          \
    X(accept, "accept", TacceptProc)                                                      \
    X(bind, "bind", TbindProc)                                                            \
    X(closesocket, "closesocket", TclosesocketProc)                                       \
    X(connect, "connect", TconnectProc)                                                   \
    X(ioctlsocket, "ioctlsocket", TioctlsocketProc)                                       \
    X(getpeername, "getpeername", TgetpeernameProc)                                       \
    X(getsockname, "getsockname", TgetsocknameProc)                                       \
    X(getsockopt, "getsockopt", TgetsockoptProc)                                          \
    X(htonl, "htonl", ThtonlProc)                                                         \
    X(htons, "htons", ThtonsProc)                                                         \
    X(inet_addr, "inet_addr", Tinet_addrProc)                                             \
    X(inet_ntoa, "inet_ntoa", Tinet_ntoaProc)                                             \
    X(listen, "listen", TlistenProc)                                                      \
    X(ntohl, "ntohl", TntohlProc)                                                         \
    X(ntohs, "ntohs", TntohsProc)                                                         \
    X(recv, "recv", TrecvProc)                                                            \
    X(recvfrom, "recvfrom", TrecvfromProc)                                                \
    X(select, "select", TselectProc)                                                      \
    X(send, "send", TsendProc)                                                            \
    X(sendto, "sendto", TsendtoProc)                                                      \
    X(setsockopt, "setsockopt", TsetsockoptProc)                                          \
    X(shutdown, "shutdown", TshutdownProc)                                                \
    X(socket, "socket", TsocketProc)                                                      \
    X(gethostbyaddr, "gethostbyaddr", TgethostbyaddrProc)                                 \
    X(gethostbyname, "gethostbyname", TgethostbynameProc)                                 \
    X(gethostname, "gethostname", TgethostnameProc)                                       \
    X(getservbyport, "getservbyport", TgetservbyportProc)                                 \
    X(getservbyname, "getservbyname", TgetservbynameProc)                                 \
    X(getprotobynumber, "getprotobynumber", TGenericProc)                                 \
    X(getprotobyname, "getprotobyname", TGenericProc)                                     \
    X(WSASetLastError, "WSASetLastError", TWSASetLastErrorProc)                           \
    X(WSAGetLastError, "WSAGetLastError", TWSAGetLastErrorProc)                           \
    X(WSAIsBlocking, "WSAIsBlocking", TGenericProc)                                       \
    X(WSAUnhookBlockingHook, "WSAUnhookBlockingHook", TGenericProc)                       \
    X(WSASetBlockingHook, "WSASetBlockingHook", TGenericProc)                             \
    X(WSACancelBlockingCall, "WSACancelBlockingCall", TGenericProc)                       \
    X(WSAAsyncGetServByName, "WSAAsyncGetServByName", TGenericProc)                       \
    X(WSAAsyncGetServByPort, "WSAAsyncGetServByPort", TGenericProc)                       \
    X(WSAAsyncGetProtoByName, "WSAAsyncGetProtoByName", TGenericProc)                     \
    X(WSAAsyncGetProtoByNumber, "WSAAsyncGetProtoByNumber", TGenericProc)                 \
    X(WSAAsyncGetHostByName, "WSAAsyncGetHostByName", TGenericProc)                       \
    X(WSAAsyncGetHostByAddr, "WSAAsyncGetHostByAddr", TGenericProc)                       \
    X(WSACancelAsyncRequest, "WSACancelAsyncRequest", TGenericProc)                       \
    X(WSAAsyncSelect, "WSAAsyncSelect", TGenericProc)                                     \
    X(WSAFDIsSet, "__WSAFDIsSet", TGenericProc)                                           \
    X(WSAAccept, "WSAAccept", TGenericProc)                                               \
    X(WSACloseEvent, "WSACloseEvent", TGenericProc)                                       \
    X(WSAConnect, "WSAConnect", TGenericProc)                                             \
    X(WSACreateEvent, "WSACreateEvent", TGenericProc)                                     \
    X(WSADuplicateSocketA, "WSADuplicateSocketA", TGenericProc)                           \
    X(WSADuplicateSocketW, "WSADuplicateSocketW", TGenericProc)                           \
    X(WSAEnumNetworkEvents, "WSAEnumNetworkEvents", TGenericProc)                         \
    X(WSAEnumProtocolsA, "WSAEnumProtocolsA", TGenericProc)                               \
    X(WSAEnumProtocolsW, "WSAEnumProtocolsW", TGenericProc)                               \
    X(WSAEventSelect, "WSAEventSelect", TGenericProc)                                     \
    X(WSAGetOverlappedResult, "WSAGetOverlappedResult", TGenericProc)                     \
    X(WSAGetQosByName, "WSAGetQosByName", TGenericProc)                                   \
    X(WSAHtonl, "WSAHtonl", TGenericProc)                                                 \
    X(WSAHtons, "WSAHtons", TGenericProc)                                                 \
    X(WSAIoctl, "WSAIoctl", TGenericProc)                                                 \
    X(WSAJoinLeaf, "WSAJoinLeaf", TGenericProc)                                           \
    X(WSANtohl, "WSANtohl", TGenericProc)                                                 \
    X(WSANtohs, "WSANtohs", TGenericProc)                                                 \
    X(WSARecv, "WSARecv", TGenericProc)                                                   \
    X(WSARecvDisconnect, "WSARecvDisconnect", TGenericProc)                               \
    X(WSARecvFrom, "WSARecvFrom", TGenericProc)                                           \
    X(WSAResetEvent, "WSAResetEvent", TGenericProc)                                       \
    X(WSASend, "WSASend", TGenericProc)                                                   \
    X(WSASendDisconnect, "WSASendDisconnect", TGenericProc)                               \
    X(WSASendTo, "WSASendTo", TGenericProc)                                               \
    X(WSASetEvent, "WSASetEvent", TGenericProc)                                           \
    X(WSASocketA, "WSASocketA", TWSASocketAProc)                                          \
    X(WSASocketW, "WSASocketW", TGenericProc)                                             \
    X(WSAWaitForMultipleEvents, "WSAWaitForMultipleEvents", TGenericProc)                 \
    X(WSAAddressToStringA, "WSAAddressToStringA", TGenericProc)                           \
    X(WSAAddressToStringW, "WSAAddressToStringW", TGenericProc)                           \
    X(WSAStringToAddressA, "WSAStringToAddressA", TGenericProc)                           \
    X(WSAStringToAddressW, "WSAStringToAddressW", TGenericProc)                           \
    X(WSALookupServiceBeginA, "WSALookupServiceBeginA", TGenericProc)                     \
    X(WSALookupServiceBeginW, "WSALookupServiceBeginW", TGenericProc)                     \
    X(WSALookupServiceNextA, "WSALookupServiceNextA", TGenericProc)                       \
    X(WSALookupServiceNextW, "WSALookupServiceNextW", TGenericProc)                       \
    X(WSALookupServiceEnd, "WSALookupServiceEnd", TGenericProc)                           \
    X(WSAInstallServiceClassA, "WSAInstallServiceClassA", TGenericProc)                   \
    X(WSAInstallServiceClassW, "WSAInstallServiceClassW", TGenericProc)                   \
    X(WSARemoveServiceClass, "WSARemoveServiceClass", TGenericProc)                       \
    X(WSAGetServiceClassInfoA, "WSAGetServiceClassInfoA", TGenericProc)                   \
    X(WSAGetServiceClassInfoW, "WSAGetServiceClassInfoW", TGenericProc)                   \
    X(WSAEnumNameSpaceProvidersA, "WSAEnumNameSpaceProvidersA", TGenericProc)             \
    X(WSAEnumNameSpaceProvidersW, "WSAEnumNameSpaceProvidersW", TGenericProc)             \
    X(WSAGetServiceClassNameByClassIdA, "WSAGetServiceClassNameByClassIdA", TGenericProc) \
    X(WSAGetServiceClassNameByClassIdW, "WSAGetServiceClassNameByClassIdW", TGenericProc) \
    X(WSASetServiceA, "WSASetServiceA", TGenericProc)                                     \
    X(WSASetServiceW, "WSASetServiceW", TGenericProc)                                     \
    X(WSAProviderConfigChange, "WSAProviderConfigChange", TGenericProc)                   \
    X(WSADuplicateSocket, "WSADuplicateSocketA", TGenericProc)                            \
    X(WSAEnumProtocols, "WSAEnumProtocolsA", TGenericProc)                                \
    X(WSASocket, "WSASocketA", TWSASocketAProc)                                           \
    X(WSAAddressToString, "WSAAddressToStringA", TGenericProc)                            \
    X(WSAStringToAddress, "WSAStringToAddressA", TGenericProc)                            \
    X(WSALookupServiceBegin, "WSALookupServiceBeginA", TGenericProc)                      \
    X(WSALookupServiceNext, "WSALookupServiceNextA", TGenericProc)                        \
    X(WSAInstallServiceClass, "WSAInstallServiceClassA", TGenericProc)                    \
    X(WSAGetServiceClassInfo, "WSAGetServiceClassInfoA", TGenericProc)                    \
    X(WSAEnumNameSpaceProviders, "WSAEnumNameSpaceProvidersA", TGenericProc)              \
    X(WSAGetServiceClassNameByClassId, "WSAGetServiceClassNameByClassIdA", TGenericProc)  \
    X(WSASetService, "WSASetServiceA", TGenericProc)                                      \
    X(TransmitFile, "TransmitFile", TTransmitFileProc)                                    \
    X(AcceptEx, "AcceptEx", TGenericProc)                                                 \
    X(GetAcceptExSockaddrs, "GetAcceptExSockaddrs", TGenericProc)                         \
    X(WSARecvEx, "WSARecvEx", TGenericProc)                                               \
    X(getaddrinfo, "getaddrinfo", TgetaddrinfoProc)                                       \
    X(freeaddrinfo, "freeaddrinfo", TfreeaddrinfoProc)                                    \
    X(inet_pton, "inet_pton", Tinet_ptonProc)                                             \
    X(inet_ntop, "inet_ntop", Tinet_ntopProc)

namespace ws2 {
#define TOVRENZA_DECLARE_SOCKET_ENTRY(entry, name, Proc) extern TSocketEntryFor<Proc> entry;
TOVRENZA_SOCKET_ENTRIES(TOVRENZA_DECLARE_SOCKET_ENTRY)
#undef TOVRENZA_DECLARE_SOCKET_ENTRY
}   // namespace ws2

inline constexpr int SocketEntryCount = 116;
// Entry `index` (0-based) in table order.
TSocketEntry& SocketEntryAt(int index);

// Loads the library and calls its WSAStartup(version, data), returning that
// result unchanged; returns 0 without any call while the library is loaded.
// A load failure raises EIdWS2StubError("Error on loading Winsock2 library
// (WS2_32.DLL)", the system's code) and nothing is retained.
std::int32_t StartSocketLibrary(std::uint16_t version, ws2::WSADATA* data);
// Releases the library if loaded, then every entry is unbound again.
void UnloadSocketLibrary();
// Marks the library not loaded and unbinds every entry.
void ResetSocketEntries();
// Says nothing about single entries: loading binds none of them, so IsBound can still be false for
// an entry while the library is loaded.
bool SocketLibraryLoaded();

// What each system's side of the binding provides to the shared part above.
// The loaded library, never null: a load failure raises EIdWS2StubError
// with the system's code.
void* LoadSocketLibrary();
void* SocketLibraryProcedure(void* library, const char* name);   // null when it lacks the name
void ReleaseSocketLibrary(void* library);
// The code of an EIdWS2StubError for an entry the library lacks.
extern const std::int32_t MissingProcedureCode;
