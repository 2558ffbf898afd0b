#pragma once
// The socket stack over the Windows Sockets 2 interface, reached through the
// lazily bound entries of IdWinsock2.h (our libws2_32.so on Linux).
#include <cstdint>
#include <string>

#include "socket/IdStack.h"
#include "ws2/ws2_32.h"

class TIdStackWindows : public TIdStack {
public:
    // Starts the socket library with version 2.2 unless SocketLibraryStarted
    // (StartSocketLibraryForStack). A non-zero start-up result raises
    // EIdStackInitializationFailed ("Winsock Initialization Error."); an
    // EIdWS2StubError from loading passes through.
    TIdStackWindows();

    void FillLocalAddresses() override;
    std::string FirstLocalAddress() override;
    TStringList& LocalAddresses() override;
    TSocket AcceptConnection(TSocket socket, std::string& ip, std::int32_t& port) override;
    std::int32_t BindSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) override;
    std::int32_t CloseSocketHandle(TSocket socket) override;
    std::int32_t ConnectSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) override;
    std::string HostNameToAddress(const std::string& host) override;
    std::vector<std::string> HostNameToAddresses(const std::string& host) override;
    std::string LocalHostName() override;
    std::string AddressToHostName(const std::string& address) override;
    std::int32_t ServiceNameToPort(const std::string& service) override;
    std::unique_ptr<TStringList> PortToServiceNames(std::int32_t port) override;
    std::uint16_t HostToNetShort(std::uint16_t value) override;
    std::int32_t ListenSocket(TSocket socket, int backlog) override;
    std::uint16_t NetToHostShort(std::uint16_t value) override;
    std::uint32_t HostToNetLong(std::uint32_t value) override;
    std::uint32_t NetToHostLong(std::uint32_t value) override;
    std::int32_t ReceiveBytes(TSocket socket, void* buffer, std::int32_t length, int flags) override;
    std::int32_t ReceiveDatagram(TSocket socket, void* buffer, std::int32_t length, int flags, std::string& ip,
                                 std::int32_t& port) override;
    std::int32_t SelectSockets(std::vector<TSocket>* read, std::vector<TSocket>* write, std::vector<TSocket>* error,
                               std::int32_t timeout) override;
    std::int32_t SendBytes(TSocket socket, const void* buffer, std::int32_t length, int flags) override;
    std::int32_t SendDatagram(TSocket socket, const void* buffer, std::int32_t length, int flags, const std::string& ip,
                              std::int32_t port) override;
    // "TransmitFile" with an overlapped record for the offset and the count;
    // on Windows one "send" of a piece read at the offset.
    std::int32_t SendFromFile(TSocket socket, const TFileStream& file, std::int64_t offset,
                              std::int32_t length) override;
    std::int32_t SetSocketOption(TSocket socket, int level, int option, const void* value,
                                 std::int32_t length) override;
    std::int32_t SetSocketBlocking(TSocket socket, bool blocking) override;
    TSocket NewSocket(int family, int type, int protocol) override;
    std::int32_t ShutdownSocket(TSocket socket, int how) override;
    // Adds 11001, "Host not found.", to the base table.
    std::string SocketErrorText(std::int32_t code) override;
    std::int32_t QueryLastError() override;
    void PeerEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) override;
    void LocalEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) override;
    std::int32_t GetSocketOption(TSocket socket, int level, int option, void* value, std::int32_t& length) override;
    std::string AddressToText(const TIdAddressBytes& bytes) override;
    std::string IPv6AddressToText(const TIdIPv6AddressBytes& bytes) override;
    TIdAddressBytes TextToAddressBytes(std::string_view text) override;
    TIdIPv6AddressBytes TextToIPv6AddressBytes(std::string_view text) override;

private:
    // An address record of either family: sockaddr_in, or sockaddr_in6 for
    // Id_PF_INET6; every call that takes or fills one passes its length.
    struct TAddressRecord {
        ws2::sockaddr_storage storage{};
        int length = sizeof storage;
        ws2::sockaddr* Name() { return reinterpret_cast<ws2::sockaddr*>(&storage); }
        const ws2::sockaddr* Name() const { return reinterpret_cast<const ws2::sockaddr*>(&storage); }
    };
    // An empty ip: any local address of the family.
    TAddressRecord AddressRecord(int family, std::int32_t port, const std::string& ip);
    void ReadAddressRecord(const TAddressRecord& record, int& family, std::string& ip, std::int32_t& port);
    // "getpeername" or "getsockname" into a record, checked; raises on failure.
    template <typename NameCall>
    void ReadEndpoint(const NameCall& nameOf, TSocket socket, int& family, std::string& ip, std::int32_t& port);
};

// Starts the socket library at `version` and sets SocketLibraryStarted. A
// non-zero start-up result unloads the library again and raises
// EIdStackInitializationFailed, leaving the flag false.
void StartSocketLibraryForStack(std::uint16_t version);

// The time limit select() receives for a timeout in ms: seconds and
// microseconds, truncated toward zero.
ws2::timeval SelectTimeLimit(std::int32_t timeout);

// Sends the whole file over the socket with "TransmitFile" and returns its
// size. A failed transmission raises EIdSocketError with the library's code
// (rather than a count of 0 that a caller could take for an empty file); a
// file that cannot be opened raises EFOpenError.
std::int64_t SendWholeFile(TSocket socket, const std::string& fileName);
