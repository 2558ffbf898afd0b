#include "socket/IdSocks.h"

#include <cstddef>
#include <typeinfo>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "socket/IdIOHandler.h"
#include "socket/IdStack.h"

namespace {

constexpr std::size_t LongestField = 255;   // fields that travel with a one-byte length
constexpr char Socks4Granted = 90;
constexpr unsigned char Socks5Version = 5;
constexpr unsigned char MethodNone = 0;
constexpr unsigned char MethodUsernamePassword = 2;
constexpr unsigned char AddressIPv4 = 1;
constexpr unsigned char AddressDomain = 3;
constexpr unsigned char AddressIPv6 = 4;

void RequireFits(const std::string& value, const char* field) {
    if (value.size() > LongestField) throw EArgumentError(Format(RSSocksFieldTooLong, {field}));
}

// SOCKS 4 ends its text fields with a zero byte; an embedded one would end
// the field early and turn the rest into stray request bytes.
void RequireNoZeroByte(const std::string& value, const char* field) {
    if (value.find('\0') != std::string::npos) throw EArgumentError(Format(RSSocksFieldHasZeroByte, {field}));
}

void AppendPort(std::string& message, std::int32_t port) {
    // Network order, low 16 bits only.
    message += static_cast<char>((port >> 8) & 0xFF);
    message += static_cast<char>(port & 0xFF);
}

void AppendCounted(std::string& message, const std::string& field) {
    message += static_cast<char>(field.size());
    message += field;
}

// A SOCKS 5 destination: its address type, then the address.
void AppendDestination(std::string& message, const std::string& host) {
    const std::string_view literal = TIdStack::WithoutBrackets(host);
    if (!TIdStack::IsIPv6Address(literal)) {
        message += static_cast<char>(AddressDomain);
        AppendCounted(message, host);
        return;
    }
    message += static_cast<char>(AddressIPv6);
    for (std::uint8_t byte : SocketStack->TextToIPv6AddressBytes(literal)) message += static_cast<char>(byte);
}

[[noreturn]] void RaiseSocks4Refusal(unsigned char status) {
    switch (status) {
    case 91: throw EIdSocksRequestFailed(RSSocksRequestFailed);
    case 92: throw EIdSocksRequestServerFailed(RSSocksRequestServerFailed);
    case 93: throw EIdSocksRequestIdentFailed(RSSocksRequestIdentFailed);
    default: throw EIdSocksUnknownError(RSSocksUnknownError);
    }
}

[[noreturn]] void RaiseSocks5Refusal(unsigned char code) {
    switch (code) {
    case 1: throw EIdSocksServerGeneralError(RSSocksServerGeneralError);
    case 2: throw EIdSocksServerPermissionError(RSSocksServerPermissionError);
    case 3: throw EIdSocksServerNetUnreachableError(RSSocksServerNetUnreachableError);
    case 4: throw EIdSocksServerHostUnreachableError(RSSocksServerHostUnreachableError);
    case 5: throw EIdSocksServerConnectionRefusedError(RSSocksServerConnectionRefusedError);
    case 6: throw EIdSocksServerTTLExpiredError(RSSocksServerTTLExpiredError);
    case 7: throw EIdSocksServerCommandError(RSSocksServerCommandError);
    case 8: throw EIdSocksServerAddressError(RSSocksServerAddressError);
    default: throw EIdSocksUnknownError(RSSocksUnknownError);
    }
}

// What follows the first 5 bytes of a success reply: the rest of the bound
// address and the bound port. An address type we cannot size would leave
// proxy bytes in front of the destination's data, so it is refused.
std::size_t BoundAddressRest(unsigned char addressType, unsigned char fifthByte) {
    switch (addressType) {
    case AddressIPv4: return 3 + 2;
    case AddressDomain: return fifthByte + 2u;
    case AddressIPv6: return 15 + 2;
    default: throw EIdSocksServerAddressError(RSSocksServerAddressError);
    }
}

// SOCKS 4 has room for an IPv4 address only: the host's first one.
TIdAddressBytes Socks4Address(const std::string& host) {
    for (const std::string& address : SocketStack->ResolveToAddresses(host))
        if (TIdStack::AddressFamilyOf(address) == Id_PF_INET) return SocketStack->TextToAddressBytes(address);
    throw EIdSocksAddressFamilyError(Format(RSSocks4NeedsIPv4, {host}));
}

//  +----+----+----+----+----+----+----+----+------ - - -+----+------ - - -+----+
//  | 4  | 1  | dest port |   dest address    | user id     | 0  | host (4A)  | 0  |
//  +----+----+----+----+----+----+----+----+------ - - -+----+------ - - -+----+
//  4A sends address 0.0.0.1 and lets the proxy resolve the host.
std::string Socks4Request(const std::string& host, std::int32_t port, const std::string& userId, bool proxyResolves) {
    std::string request{4, 1};
    AppendPort(request, port);
    if (proxyResolves) {
        request += std::string{0, 0, 0, 1};
    } else {
        for (std::uint8_t byte : Socks4Address(host)) request += static_cast<char>(byte);
    }
    request += userId;
    request += '\0';
    if (proxyResolves) {
        request += host;
        request += '\0';
    }
    return request;
}

}   // namespace

// The proxy connection of one handshake: whole messages out, reply parts in.
struct TIdSocksInfo::TChannel {
    TIdIOHandler& handler;
    TIdDeadline deadline;

    void Send(const std::string& message) {
        for (std::size_t sent = 0; sent < message.size();) {
            const std::int32_t result =
                handler.SendFrom(message.data() + sent, static_cast<std::int32_t>(message.size() - sent));
            SocketStack->CheckSocketResult(result);
            if (result == 0) throw EIdClosedSocket(RSClosedSocket);
            sent += static_cast<std::size_t>(result);
        }
    }

    // A reply part, completed over short receives, each after a wait for the
    // proxy: a proxy that accepts and then says nothing must not hold the
    // connect past its limit. A proxy that closes first raises
    // EIdConnClosedGracefully, a failed receive EIdSocketError.
    std::string Receive(std::size_t count) {
        std::string part(count, '\0');
        for (std::size_t got = 0; got < count;) {
            if (!handler.WaitReadable(deadline.Remaining()))
                throw EIdSocksServerRespondError(RSSocksServerRespondError);
            const std::int32_t result = handler.ReceiveInto(part.data() + got, static_cast<std::int32_t>(count - got));
            SocketStack->CheckSocketResult(result);
            if (result == 0) throw EIdConnClosedGracefully(RSConnClosedGracefully);
            got += static_cast<std::size_t>(result);
        }
        return part;
    }

    // SOCKS 5 reports every failure to answer alike, whatever the transport said.
    std::string ReceiveSocks5Reply(std::size_t count) {
        try {
            return Receive(count);
        } catch (const Exception&) {
            throw EIdSocksServerRespondError(RSSocksServerRespondError);
        }
    }
};

TIdSocksInfo::TIdSocksInfo(TComponent* owner) : TIdComponent(owner) {}

void TIdSocksInfo::NegotiateSocks(const std::string& host, std::int32_t port, const TIdDeadline& deadline) {
    if (Version == svNoSocks) return;
    if (LinkedIOHandler == nullptr) throw EIdNotConnected(RSNotConnected);
    TChannel proxy{*LinkedIOHandler, deadline};
    if (Version == svSocks5)
        NegotiateSocks5(proxy, host, port);
    else
        NegotiateSocks4(proxy, host, port);
}

// The reply has 8 bytes, of which only the status (byte 1) counts.
void TIdSocksInfo::NegotiateSocks4(TChannel& proxy, const std::string& host, std::int32_t port) {
    const std::string userId = Username.substr(0, LongestField);
    const bool proxyResolves = Version == svSocks4A;
    RequireNoZeroByte(userId, "user id");
    if (proxyResolves) {
        RequireFits(host, "host");
        RequireNoZeroByte(host, "host");
    }
    proxy.Send(Socks4Request(host, port, userId, proxyResolves));
    const std::string reply = proxy.Receive(8);
    if (reply[1] != Socks4Granted) RaiseSocks4Refusal(static_cast<unsigned char>(reply[1]));
}

//  method offer   5, 1, method                    -> choice   version, method
//  credentials    1, len, user, len, password     -> verdict  version, status (0 = accepted)
//  request        5, 1, 0, 3, len, host, port(2)  -> reply    5, code, 0, type, address, port(2)
//             or  5, 1, 0, 4, address(16), port(2)   for IPv6 text
// The host travels as a domain name, also when it is dotted text; IPv6 text
// as its 16 bytes, which a proxy would not look up as a name.
void TIdSocksInfo::NegotiateSocks5(TChannel& proxy, const std::string& host, std::int32_t port) {
    const bool withCredentials = Authentication == saUsernamePassword;
    if (withCredentials) {
        RequireFits(Username, "user name");
        RequireFits(Password, "password");
    }
    RequireFits(host, "host");
    OfferSocks5Method(proxy, withCredentials ? MethodUsernamePassword : MethodNone);
    if (withCredentials) SendSocks5Credentials(proxy);
    RequestSocks5Connect(proxy, host, port);
}

void TIdSocksInfo::OfferSocks5Method(TChannel& proxy, unsigned char method) {
    proxy.Send(std::string{static_cast<char>(Socks5Version), 1, static_cast<char>(method)});
    if (static_cast<unsigned char>(proxy.ReceiveSocks5Reply(2)[1]) != method)
        throw EIdSocksAuthMethodError(RSSocksAuthMethodError);
}

void TIdSocksInfo::SendSocks5Credentials(TChannel& proxy) {
    std::string credentials{1};
    AppendCounted(credentials, Username);
    AppendCounted(credentials, Password);
    proxy.Send(credentials);
    if (proxy.ReceiveSocks5Reply(2)[1] != 0) throw EIdSocksAuthError(RSSocksAuthError);
}

// The whole reply is read, so that the destination's first bytes follow it intact.
void TIdSocksInfo::RequestSocks5Connect(TChannel& proxy, const std::string& host, std::int32_t port) {
    std::string request{static_cast<char>(Socks5Version), 1, 0};
    AppendDestination(request, host);
    AppendPort(request, port);
    proxy.Send(request);
    const std::string head = proxy.ReceiveSocks5Reply(5);
    if (head[1] != 0) RaiseSocks5Refusal(static_cast<unsigned char>(head[1]));
    const auto addressType = static_cast<unsigned char>(head[3]);
    const auto fifthByte = static_cast<unsigned char>(head[4]);
    proxy.ReceiveSocks5Reply(BoundAddressRest(addressType, fifthByte));
}

void TIdSocksInfo::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TIdSocksInfo*>(&source);
    if (other == nullptr) {
        TIdComponent::Assign(source);
        return;
    }
    Authentication = other->Authentication;
    Host = other->Host;
    Password = other->Password;
    Port = other->Port;
    Username = other->Username;
    Version = other->Version;
}
