#pragma once
// SOCKS 4, 4A and 5 client handshakes over an already connected I/O handler.
#include <cstdint>
#include <string>

#include "core/IdComponent.h"
#include "core/IdDeadline.h"

class TIdIOHandler;

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };

class TIdSocksInfo : public TIdComponent {
public:
    explicit TIdSocksInfo(TComponent* owner);

    TSocksAuthentication Authentication = saNoAuthentication;   // SOCKS 5 only
    std::string Host;                                           // the proxy
    std::string Password;                                       // SOCKS 5
    std::int32_t Port = 1080;
    std::string Username;   // SOCKS 4 user id, SOCKS 5 user name
    TSocksVersion Version = svNoSocks;
    // Whose SendFrom/ReceiveInto carry the handshake; not owned, cleared by a
    // handler that is destroyed before these settings.
    TIdIOHandler* LinkedIOHandler = nullptr;

    // Asks the proxy to connect to host:port (low 16 bits sent); returns when
    // it agreed. svNoSocks: nothing is sent. Otherwise LinkedIOHandler must be
    // set (EIdNotConnected "Not Connected" when it is not), and every reply
    // part is waited for until `deadline` (the connect's, by default none): a
    // proxy silent past it raises EIdSocksServerRespondError "Socks server
    // did not respond." in SOCKS 4 and 5 alike, keeping the interface
    // serviced meanwhile.
    // SOCKS 4 sends 4, 1, port, address, user id (first 255 bytes), 0: the
    // host's first IPv4 address (EIdSocksAddressFamilyError before anything
    // is sent when it has none, as IPv6 text has none); 4A uses address
    // 0.0.0.1 and appends host, 0 (host <= 255 bytes). Refusals raise
    // EIdSocksRequestFailed (91), EIdSocksRequestServerFailed (92),
    // EIdSocksRequestIdentFailed (93), EIdSocksUnknownError (other); a proxy
    // that closes raises EIdConnClosedGracefully, a failed receive EIdSocketError.
    // SOCKS 5 sends the method offer 5, 1, method; the credentials 1, len, user,
    // len, password; the request 5, 1, 0, 3, len, host, port, or for IPv6
    // text (plain or in brackets) 5, 1, 0, 4, its 16 bytes, port. User name,
    // password and host must be <= 255 bytes. Raises EIdSocksAuthMethodError,
    // EIdSocksAuthError, the EIdSocksServer* error of the reply code (9..255:
    // EIdSocksUnknownError), EIdSocksServerAddressError for an unknown bound
    // address type, EIdSocksServerRespondError when a reply fails or the
    // proxy closes. Fields too long, or a zero byte in a SOCKS 4 user id or 4A
    // host, raise EArgumentError before anything is sent. A failed send raises
    // EIdSocketError.
    void NegotiateSocks(const std::string& host, std::int32_t port, const TIdDeadline& deadline = {});

    // The six settings from another TIdSocksInfo (not LinkedIOHandler);
    // anything else: EAssignError.
    void Assign(const TPersistent& source) override;
    std::string ClassName() const override { return "TIdSocksInfo"; }

private:
    struct TChannel;
    void NegotiateSocks4(TChannel& proxy, const std::string& host, std::int32_t port);
    void NegotiateSocks5(TChannel& proxy, const std::string& host, std::int32_t port);
    void OfferSocks5Method(TChannel& proxy, unsigned char method);
    void SendSocks5Credentials(TChannel& proxy);
    void RequestSocks5Connect(TChannel& proxy, const std::string& host, std::int32_t port);
};
