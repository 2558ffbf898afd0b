#pragma once
// A one-shot listener: binds a local TCP port, accepts exactly one connection
// and is from then on an ordinary buffered connection to that peer. The FTP
// client's active-mode data channel.
#include <cstdint>
#include <string>

#include "connection/IdTCPConnection.h"
#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "socket/IdStack.h"

class TIdSocketHandle;

// No peer connected to the listener within its AcceptTimeout.
class EIdAcceptTimeout : public EIdException {
public:
    using EIdException::EIdException;
};

class TIdSimpleServer : public TIdTCPConnection {
public:
    explicit TIdSimpleServer(TComponent* owner);
    ~TIdSimpleServer() override;

    std::string BoundIP;          // IPv4 or IPv6 text; empty: any local IPv4 address
    std::int32_t BoundPort = 0;   // 0: the system chooses a free port
    // Limit in ms for AwaitPeer; InfiniteWait waits until a peer, a stop or a close.
    std::int32_t AcceptTimeout = InfiniteWait;
    // When set, a connection from any other address is closed unread and the
    // wait goes on.
    std::string AllowedPeerIP;
    // When set, input arriving on this socket (another connection's, such as
    // the FTP control connection) ends AwaitPeer at once, as RequestStop does.
    TSocket WatchedSocket = Id_INVALID_SOCKET;

    // Makes a running or later AwaitPeer give up and return false.
    virtual void RequestStop() { stopRequested_ = true; }
    // Creates the I/O handler if needed, binds (unless bound) and listens with
    // a backlog of 15. On failure (EIdCouldNotBindSocket, EIdSocketError) the
    // I/O handler is destroyed again.
    virtual void PrepareListener();
    // Opens the listening socket (of BoundIP's family) and binds it to
    // BoundIP:BoundPort; afterwards the socket handle's IP and Port hold the
    // address actually bound.
    virtual void BindListener();
    virtual void DropListener() { ResetConnectionState(); }
    // Waits in blocking slices (keeping the interface serviced) until a peer
    // is pending, accepts it and closes the listening socket. Returns false
    // after RequestStop or input on WatchedSocket (a pending peer comes first). Raises EIdConnClosedGracefully when the transport was
    // closed meanwhile and EIdAcceptTimeout after AcceptTimeout.
    virtual bool AwaitPeer();
    // Accepts a peer that is pending already, without waiting; false when
    // none is (or it is refused).
    bool TakePendingPeer();

    // The listener's socket handle (the listening socket, later the accepted
    // connection), or none before PrepareListener.
    TIdSocketHandle* Binding();

    void ResetConnectionState() override;
    void CloseTransport() override;

private:
    bool HandleHoldsListener();
    void CloseListenerSocket();
    bool WaitForPendingPeer(std::int32_t slice);
    bool AcceptPendingPeer();
    bool IsAllowedPeer();
    void DestroyIOHandler();

    bool stopRequested_ = false;
    bool isListening_ = false;
    TSocket listenerSocketId_ = Id_INVALID_SOCKET;
};
