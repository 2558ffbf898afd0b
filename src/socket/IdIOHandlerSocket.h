#pragma once
// The socket transport: owns one TIdSocketHandle per connection, connects
// directly or through a SOCKS proxy, with or without a time limit.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/IdDeadline.h"
#include "socket/IdIOHandler.h"
#include "socket/IdSocketHandle.h"
#include "socket/IdSocks.h"

// The limit of a connect asked for without one while an anti-freeze keeps
// the interface serviced (ms).
inline constexpr std::int32_t ConnectLimitUnderAntiFreeze = 120000;

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    explicit TIdIOHandlerSocket(TComponent* owner);
    ~TIdIOHandlerSocket() override;   // closes and destroys the socket handle

    // Off: TCP_NODELAY is set to 1 before every connect and on every
    // accepted socket.
    bool UseNagle = true;
    // When set, called after every step of a connect's wait, so that the
    // caller can watch something else meanwhile (the FTP control connection
    // during a data connect); what it raises ends the connect (socket closed)
    // and passes on. A connect without limit then also waits in steps and
    // fails as a timed one.
    std::function<void()> OnConnectWait;

    // The current connection's handle; none before the first OpenChannel.
    TIdSocketHandle* OwnedSocket() const { return ownedSocket_.get(); }

    // Creates the handler's own settings (svNoSocks, linked to this handler)
    // on first use.
    TIdSocksInfo& SocksInfo();
    // nullptr: forget the current settings (our own ones are released). An
    // owned object is borrowed (its removal is watched); an unowned one is
    // copied into the handler's own.
    void SetSocksInfo(TIdSocksInfo* value);

    // On the socket the handle took from an accept: what a connect sets.
    void AcceptedHook() override;
    // A new handle, or the old one cleared (nothing is closed).
    void OpenChannel() override;
    void CloseChannel() override;   // shuts down and closes the socket
    bool HasOpenSocket() override;
    bool WaitReadable(std::int32_t timeout) override;   // after OpenChannel
    // Both raise EIdClosedSocket "Disconnected." without an open socket; a
    // receive also when the socket was closed under it (Winsock: 10022).
    std::int32_t ReceiveInto(void* buffer, std::int32_t count) override;
    std::int32_t SendFrom(const void* buffer, std::int32_t count) override;
    // Yes: the system sends the file's bytes to the socket itself ("TransmitFile").
    bool CanSendFileDirectly() override;
    std::int32_t SendFileFrom(const TFileStream& file, std::int64_t offset, std::int32_t count) override;
    // On the open socket (the send time-out option); nothing without one.
    void SetSendTimeout(std::int32_t timeout) override;

    // Binds first only when `bound` asks for a local address, port or range;
    // otherwise the system picks the port at the connect. Connects to the
    // SOCKS proxy instead when one is configured, then
    // negotiates host:port through it. `host` is a name, dotted IPv4 or IPv6
    // text (plain or in brackets). Reports hsResolving for names that need
    // a lookup (no address text, not "localhost"); a name gives every
    // address it has, IPv6 and IPv4, tried in the system's order: the next
    // one after a failure, each (but the last) within its share of what is
    // left of the limit, each reported as hsConnecting with the address.
    // A connect that is timed (by its limit, the anti-freeze or
    // OnConnectWait) also looks the name up within that limit, servicing the
    // interface; a cancel meanwhile (the socket closed from outside) raises
    // EIdClosedSocket at once. When every address failed, the last failure
    // is raised (but one that only says the address's family cannot be
    // reached gives way to an earlier one): a plain connect's as
    // EIdSocketError; a timed one's as EIdConnectException with the socket
    // error's text and code, or EIdConnectTimeout "Connect timed out."
    // (socket closed). Under an active anti-freeze a connect without limit
    // is timed with 120000 ms. The SOCKS handshake gets what is left of the
    // connect's limit (none when the connect had none); OnConnectWait is not
    // called during it.
    void ConnectToHost(const std::string& host, std::int32_t port, const TIdLocalBinding& bound,
                       std::int32_t timeout) override;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void OpenClientSocket(int family, const TIdLocalBinding& bound);
    void BindClientSocket(const TIdLocalBinding& bound);
    std::vector<std::string> ResolveRemote(const std::string& host, bool timed, const TIdDeadline& deadline);
    std::vector<std::string> LookUpWithin(const std::string& host, const TIdDeadline& deadline);
    void ConnectToFirstOf(const std::vector<std::string>& addresses, std::int32_t port, const TIdLocalBinding& bound,
                          std::int32_t limit, const TIdDeadline& deadline);
    void ConnectTo(const std::string& address, std::int32_t port, const TIdLocalBinding& bound, bool afterAnother,
                   std::int32_t limit);
    void ApplyNagle();
    void ConnectBlocking();
    void ConnectWithTimeout(std::int32_t timeout);
    bool AwaitConnect(std::int32_t timeout);
    void ForgetSocksInfo();

    std::unique_ptr<TIdSocketHandle> ownedSocket_;
    std::unique_ptr<TIdSocksInfo> ownSocksInfo_;
    TIdSocksInfo* socksInfo_ = nullptr;   // ownSocksInfo_ or a borrowed one
};
