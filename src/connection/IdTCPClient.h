#pragma once
// A connection that opens itself to a host and port.
#include <cstdint>
#include <string>

#include "connection/IdTCPConnection.h"

class TIdTCPClient : public TIdTCPConnection {
public:
    explicit TIdTCPClient(TComponent* owner);

    std::string BoundIP;          // local address to bind; empty: any
    std::int32_t BoundPort = 0;   // local port; 0: any (or the range)
    std::int32_t BoundPortMax = 0;
    std::int32_t BoundPortMin = 0;
    TNotifyEvent OnConnected;

    const std::string& Host() const { return host_; }
    virtual void SetHost(std::string host) { host_ = std::move(host); }
    std::int32_t Port() const { return port_; }
    virtual void SetPort(std::int32_t port) { port_ = port; }

    // Fires OnConnected.
    virtual void NotifyConnected();
    // Connects to Host:Port. Without a handler it creates a TIdIOHandlerSocket
    // (owned, reporting to this client's OnStatus); an installed handler is
    // reused. Reports hsConnected, then OnConnected. Raises
    // EIdAlreadyConnected while connected; any failure closes the transport
    // and is raised unchanged. timeout: see the table in core/IdGlobal.h.
    virtual void OpenConnection(std::int32_t timeout = DefaultWait);
    // Opens, reads until the peer closes, and always closes.
    virtual std::string ConnectAndReadAll();

protected:
    std::string Username;   // sign-in name, published by protocols that use it
    std::string Password;   // sign-in secret, likewise

private:
    std::string host_;
    std::int32_t port_ = 0;
};
