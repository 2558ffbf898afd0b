#include "socket/IdStackWindows.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "socket/IdWinsock2.h"

namespace {

constexpr std::uint16_t SocketLibraryVersion = 0x0202;   // 2.2

std::unique_ptr<TIdStack> NewStackWindows() { return std::make_unique<TIdStackWindows>(); }

TIdAddressBytes BytesOf(std::uint32_t address) {
    TIdAddressBytes bytes;
    std::memcpy(bytes.data(), &address, bytes.size());
    return bytes;
}

struct TFreeAddressInfo {
    void operator()(ws2::addrinfo* info) const { ws2::freeaddrinfo(info); }
};

// An absent list becomes an empty set, since the count is cleared first. The size is tested before
// the copy because the set's array is fixed; a longer list would be written past its end.
void FillSet(ws2::fd_set& set, const std::vector<TSocket>* list) {
    set.fd_count = 0;
    if (list == nullptr) return;
    if (list->size() > static_cast<size_t>(ws2::SocketSetCapacity))
        throw EIdStackSetSizeExceeded(RSStackSetSizeExceeded);
    std::copy(list->begin(), list->end(), set.fd_array);
    set.fd_count = static_cast<ws2::u_int>(list->size());
}

// select() has cut the set down to the ready sockets, so the list's former content is replaced;
// callers that wait in a loop must fill their lists anew each time.
void RefillList(std::vector<TSocket>* list, const ws2::fd_set& set) {
    if (list == nullptr) return;
    list->assign(set.fd_array, set.fd_array + set.fd_count);
}

// At process end: "WSACleanup" once if the library was ever started, then
// the library is unloaded.
struct TSocketLibraryShutdown {
    // The cleanup goes through a bound entry, so it must come before the unload, which closes the
    // library and unbinds the entries. With no library loaded the entry lookup would throw, hence
    // the second test.
    ~TSocketLibraryShutdown() {
        if (SocketLibraryStarted && SocketLibraryLoaded()) ws2::WSACleanup();
        UnloadSocketLibrary();
    }
} SocketLibraryShutdown;

}   // namespace

TIdStackClass SocketStackClass = &NewStackWindows;
// Linux sends whole files (sendfile), like the NT family.
TTransmitFileProc TransmitFileProc = &SendWholeFile;

// The flag spans stacks: one created after another was destroyed reuses the running library, so a
// single WSACleanup at process end balances the single start.
TIdStackWindows::TIdStackWindows() {
    if (!SocketLibraryStarted) StartSocketLibraryForStack(SocketLibraryVersion);
}

// A library left loaded after a failed start-up would make the next
// StartSocketLibrary return 0 without starting anything, and every later call
// fail with 10093; unloading it lets the next stack really try again.
void StartSocketLibraryForStack(std::uint16_t version) {
    ws2::WSADATA startupInfo{};   // filled by the library, not used
    if (StartSocketLibrary(version, &startupInfo) != 0) {
        UnloadSocketLibrary();
        throw EIdStackInitializationFailed(RSStackInitializationFailed);
    }
    // Reached only after a successful start. Both failures, a non-zero result and an exception
    // from loading, leave the flag false, so the next constructor tries again.
    SocketLibraryStarted = true;
}

void TIdStackWindows::FillLocalAddresses() {
    // The list object is created once and then reused, so a reference from LocalAddresses stays
    // valid across refills although its content changes.
    if (!LocalAddressList) LocalAddressList = std::make_unique<TStringList>();
    // Cleared before the lookup: if that raises, the list is empty rather than holding old
    // addresses.
    LocalAddressList->Clear();
    ws2::hostent* host = ws2::gethostbyname(LocalHostName().c_str());
    if (host == nullptr) RaiseLastSocketError();
    // The address array ends with a null pointer; each entry points to four bytes in network
    // order.
    for (char** address = host->h_addr_list; *address != nullptr; ++address) {
        TIdAddressBytes bytes;
        std::memcpy(bytes.data(), *address, bytes.size());
        LocalAddressList->Add(AddressToText(bytes));
    }
}

std::string TIdStackWindows::FirstLocalAddress() { return LocalAddresses()[0]; }

// Looks the addresses up again on every call, so FirstLocalAddress costs a full lookup too.
TStringList& TIdStackWindows::LocalAddresses() {
    FillLocalAddresses();
    return *LocalAddressList;
}

TSocket TIdStackWindows::AcceptConnection(TSocket socket, std::string& ip, std::int32_t& port) {
    TAddressRecord peer;
    TSocket accepted = ws2::accept(socket, peer.Name(), &peer.length);
    int family = 0;
    ReadAddressRecord(peer, family, ip, port);
    return accepted;
}

std::int32_t TIdStackWindows::BindSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) {
    const TAddressRecord local = AddressRecord(family, port, ip);
    return ws2::bind(socket, local.Name(), local.length);
}

std::int32_t TIdStackWindows::CloseSocketHandle(TSocket socket) { return ws2::closesocket(socket); }

std::int32_t TIdStackWindows::ConnectSocket(TSocket socket, int family, std::int32_t port, const std::string& ip) {
    const TAddressRecord peer = AddressRecord(family, port, ip);
    return ws2::connect(socket, peer.Name(), peer.length);
}

std::string TIdStackWindows::HostNameToAddress(const std::string& host) {
    ws2::hostent* found = ws2::gethostbyname(host.c_str());
    if (found == nullptr) RaiseLastSocketError();
    TIdAddressBytes bytes;
    // The lookup result belongs to the library and a later lookup may overwrite it, so the address
    // is copied out at once.
    std::memcpy(bytes.data(), found->h_addr_list[0], bytes.size());
    return AddressToText(bytes);
}

// A failed lookup answers with its code; the last error may not hold it.
std::vector<std::string> TIdStackWindows::HostNameToAddresses(const std::string& host) {
    ws2::addrinfo hints{};
    hints.ai_family = ws2::AF_UNSPEC;
    hints.ai_socktype = ws2::SOCK_STREAM;
    hints.ai_protocol = ws2::IPPROTO_TCP;
    ws2::addrinfo* found = nullptr;
    const std::int32_t code = ws2::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0) RaiseSocketError(code);
    const std::unique_ptr<ws2::addrinfo, TFreeAddressInfo> list(found);
    std::vector<std::string> addresses;
    for (const ws2::addrinfo* item = found; item != nullptr; item = item->ai_next) {
        TAddressRecord record;
        std::memcpy(&record.storage, item->ai_addr, std::min(item->ai_addrlen, sizeof record.storage));
        int family = 0;
        std::string address;
        std::int32_t port = 0;
        ReadAddressRecord(record, family, address, port);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
    }
    if (addresses.empty()) RaiseSocketError(ws2::WSANO_DATA);
    return addresses;
}

// The result is not checked: a failed call leaves the zeroed buffer, so the
// name is empty.
std::string TIdStackWindows::LocalHostName() {
    char name[250] = {};
    ws2::gethostname(name, sizeof name);
    // The bounded length covers a name that fills the whole buffer and leaves no terminating zero.
    return std::string(name, strnlen(name, sizeof name));
}

std::string TIdStackWindows::AddressToHostName(const std::string& address) {
    // inet_addr already delivers network order, so the four bytes are passed on as they lie in
    // memory.
    const ws2::u_long bytes = ws2::inet_addr(address.c_str());
    ws2::hostent* found = ws2::gethostbyaddr(reinterpret_cast<const char*>(&bytes), 4, ws2::AF_INET);
    if (found == nullptr) RaiseLastSocketError();
    return found->h_name;
}

std::int32_t TIdStackWindows::ServiceNameToPort(const std::string& service) {
    // The service table is asked first, for any protocol (null), and only an unknown name is read
    // as a number. The table's port is in network order: 80 reads as 20480 on a little-endian host
    // until ntohs swaps it.
    if (ws2::servent* found = ws2::getservbyname(service.c_str(), nullptr))
        return ws2::ntohs(static_cast<ws2::u_short>(found->s_port));
    std::int32_t port = 0;
    if (!TryStrToInt(service, port)) throw EIdInvalidServiceName(Format(RSInvalidServiceName, {service}));
    return port;
}

std::unique_ptr<TStringList> TIdStackWindows::PortToServiceNames(std::int32_t port) {
    auto names = std::make_unique<TStringList>();
    ws2::servent* found = ws2::getservbyport(ws2::htons(static_cast<ws2::u_short>(port)), nullptr);
    if (found == nullptr) return names;
    names->Add(found->s_name);
    for (char** alias = found->s_aliases; *alias != nullptr; ++alias) names->Add(*alias);
    return names;
}

std::uint16_t TIdStackWindows::HostToNetShort(std::uint16_t value) { return ws2::htons(value); }
std::uint16_t TIdStackWindows::NetToHostShort(std::uint16_t value) { return ws2::ntohs(value); }
std::uint32_t TIdStackWindows::HostToNetLong(std::uint32_t value) { return ws2::htonl(value); }
std::uint32_t TIdStackWindows::NetToHostLong(std::uint32_t value) { return ws2::ntohl(value); }

std::int32_t TIdStackWindows::ListenSocket(TSocket socket, int backlog) { return ws2::listen(socket, backlog); }

std::int32_t TIdStackWindows::ReceiveBytes(TSocket socket, void* buffer, std::int32_t length, int flags) {
    return ws2::recv(socket, static_cast<char*>(buffer), length, flags);
}

std::int32_t TIdStackWindows::ReceiveDatagram(TSocket socket, void* buffer, std::int32_t length, int flags,
                                              std::string& ip, std::int32_t& port) {
    TAddressRecord sender;
    std::int32_t result =
        ws2::recvfrom(socket, static_cast<char*>(buffer), length, flags, sender.Name(), &sender.length);
    int family = 0;
    ReadAddressRecord(sender, family, ip, port);
    return result;
}

// The three sets live on the stack: a wait allocates nothing of its own.
std::int32_t TIdStackWindows::SelectSockets(std::vector<TSocket>* read, std::vector<TSocket>* write,
                                            std::vector<TSocket>* error, std::int32_t timeout) {
    ws2::fd_set readSet, writeSet, errorSet;
    FillSet(readSet, read);
    FillSet(writeSet, write);
    FillSet(errorSet, error);
    const ws2::timeval limit = SelectTimeLimit(timeout);
    std::int32_t result = ws2::select(0, &readSet, &writeSet, &errorSet, timeout == InfiniteWait ? nullptr : &limit);
    RefillList(read, readSet);
    RefillList(write, writeSet);
    RefillList(error, errorSet);
    return result;
}

std::int32_t TIdStackWindows::SendBytes(TSocket socket, const void* buffer, std::int32_t length, int flags) {
    return ws2::send(socket, static_cast<const char*>(buffer), length, flags);
}

std::int32_t TIdStackWindows::SendDatagram(TSocket socket, const void* buffer, std::int32_t length, int flags,
                                           const std::string& ip, std::int32_t port) {
    const TAddressRecord peer = AddressRecord(AddressFamilyOf(ip), port, ip);
    return ws2::sendto(socket, static_cast<const char*>(buffer), length, flags, peer.Name(), peer.length);
}

std::int32_t TIdStackWindows::SetSocketOption(TSocket socket, int level, int option, const void* value,
                                              std::int32_t length) {
    return ws2::setsockopt(socket, level, option, static_cast<const char*>(value), length);
}

std::int32_t TIdStackWindows::SetSocketBlocking(TSocket socket, bool blocking) {
    ws2::u_long nonBlocking = blocking ? 0 : 1;
    return ws2::ioctlsocket(socket, ws2::FIONBIO, &nonBlocking);
}

TSocket TIdStackWindows::NewSocket(int family, int type, int protocol) { return ws2::socket(family, type, protocol); }

std::int32_t TIdStackWindows::ShutdownSocket(TSocket socket, int how) { return ws2::shutdown(socket, how); }

std::string TIdStackWindows::SocketErrorText(std::int32_t code) {
    if (code == ws2::WSAHOST_NOT_FOUND) return Format(RSSocketErrorFormat, {code, RSStackHOST_NOT_FOUND});
    return TIdStack::SocketErrorText(code);
}

std::int32_t TIdStackWindows::QueryLastError() { return KeptSocketError(); }

void TIdStackWindows::PeerEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) {
    ReadEndpoint(ws2::getpeername, socket, family, ip, port);
}

void TIdStackWindows::LocalEndpoint(TSocket socket, int& family, std::string& ip, std::int32_t& port) {
    ReadEndpoint(ws2::getsockname, socket, family, ip, port);
}

template <typename NameCall>
void TIdStackWindows::ReadEndpoint(const NameCall& nameOf, TSocket socket, int& family, std::string& ip,
                                   std::int32_t& port) {
    TAddressRecord record;
    CheckSocketResult(nameOf(socket, record.Name(), &record.length));
    ReadAddressRecord(record, family, ip, port);
}

std::int32_t TIdStackWindows::GetSocketOption(TSocket socket, int level, int option, void* value,
                                              std::int32_t& length) {
    // In and out: the buffer's capacity goes in, the size of the option value comes back.
    int size = length;
    std::int32_t result = ws2::getsockopt(socket, level, option, static_cast<char*>(value), &size);
    length = size;
    return result;
}

std::string TIdStackWindows::AddressToText(const TIdAddressBytes& bytes) {
    return Format("%d.%d.%d.%d",
                  {std::int64_t{bytes[0]}, std::int64_t{bytes[1]}, std::int64_t{bytes[2]}, std::int64_t{bytes[3]}});
}

std::string TIdStackWindows::IPv6AddressToText(const TIdIPv6AddressBytes& bytes) {
    char text[ws2::INET6_ADDRSTRLEN] = {};
    if (ws2::inet_ntop(ws2::AF_INET6, bytes.data(), text, sizeof text) == nullptr) RaiseLastSocketError();
    return text;
}

// No range check: only the low eight bits of each part are kept.
TIdAddressBytes TIdStackWindows::TextToAddressBytes(std::string_view text) {
    std::string rest(text);
    TIdAddressBytes bytes;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(StrToInt(SplitFirst(rest, ".")) & 0xFF);
    return bytes;
}

TIdIPv6AddressBytes TIdStackWindows::TextToIPv6AddressBytes(std::string_view text) {
    TIdIPv6AddressBytes bytes{};
    const std::string terminated(text);
    const std::int32_t result = ws2::inet_pton(ws2::AF_INET6, terminated.c_str(), bytes.data());
    CheckSocketResult(result);
    if (result != 1) throw EConvertError(Format(RSInvalidIPv6Address, {terminated}));
    return bytes;
}

TIdStackWindows::TAddressRecord TIdStackWindows::AddressRecord(int family, std::int32_t port, const std::string& ip) {
    TAddressRecord record;
    const auto networkPort = HostToNetShort(static_cast<std::uint16_t>(port));
    if (family == Id_PF_INET6) {
        auto& v6 = reinterpret_cast<ws2::sockaddr_in6&>(record.storage);
        v6.sin6_family = static_cast<std::int16_t>(family);
        v6.sin6_port = networkPort;
        if (!ip.empty()) {
            const TIdIPv6AddressBytes bytes = TextToIPv6AddressBytes(ip);
            std::copy(bytes.begin(), bytes.end(), v6.sin6_addr.s6_addr);
        }
        record.length = sizeof v6;
    } else {
        auto& v4 = reinterpret_cast<ws2::sockaddr_in&>(record.storage);
        v4.sin_family = static_cast<std::int16_t>(family);
        v4.sin_port = networkPort;
        v4.sin_addr.s_addr = ip.empty() ? 0 : TextToAddress(ip);
        record.length = sizeof v4;
    }
    return record;
}

void TIdStackWindows::ReadAddressRecord(const TAddressRecord& record, int& family, std::string& ip,
                                        std::int32_t& port) {
    family = record.storage.ss_family;
    if (family == Id_PF_INET6) {
        const auto& v6 = reinterpret_cast<const ws2::sockaddr_in6&>(record.storage);
        TIdIPv6AddressBytes bytes;
        std::copy(std::begin(v6.sin6_addr.s6_addr), std::end(v6.sin6_addr.s6_addr), bytes.begin());
        ip = IPv6AddressToText(bytes);
        port = NetToHostShort(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const ws2::sockaddr_in&>(record.storage);
        ip = AddressToText(BytesOf(v4.sin_addr.s_addr));
        port = NetToHostShort(v4.sin_port);
    }
}

ws2::timeval SelectTimeLimit(std::int32_t timeout) { return ws2::timeval{timeout / 1000, (timeout % 1000) * 1000}; }

std::int64_t SendWholeFile(TSocket socket, const std::string& fileName) {
    // Denying writes keeps the size steady during the transfer, so the size returned at the end
    // matches what was sent. The file closes on every way out, the raise included.
    TFileStream file(fileName, TFileMode::ReadDenyWrite);   // others may read, not write
    // Length 0 means up to the end of the file, and without a record the transfer starts at the
    // current position, here the start of the newly opened file.
    if (!ws2::TransmitFile(socket, file.Handle(), 0, 0, nullptr, nullptr, 0))
        SocketStack->CheckSocketResult(Id_SOCKET_ERROR);   // raises with the library's code
    return file.Size();
}
