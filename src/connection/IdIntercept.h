#pragma once
// A chainable hook on a connection: it sees every connect and disconnect and
// every block of bytes received and sent, and may rewrite the blocks.
#include <functional>

#include "core/IdComponent.h"
#include "platform/Streams.h"

class TIdTCPConnection;
class TIdConnectionIntercept;

using TIdInterceptNotifyEvent = std::function<void(TIdConnectionIntercept& ASender)>;
using TIdInterceptStreamEvent = std::function<void(TIdConnectionIntercept& ASender, TStream& AStream)>;

// The intercept attached to a connection is the outermost layer; each
// NextIntercept lies one layer nearer to the wire. Sent bytes pass outside-in,
// received bytes inside-out; connects travel outside-in, disconnects
// inside-out. The stream given to OnReceive/OnSend is positioned at 0 and holds
// one block; the connection continues with whatever it holds afterwards.
class TIdConnectionIntercept : public TIdBaseComponent {
public:
    explicit TIdConnectionIntercept(TComponent* owner);

    TIdInterceptNotifyEvent OnConnect;
    TIdInterceptNotifyEvent OnDisconnect;
    TIdInterceptStreamEvent OnReceive;
    TIdInterceptStreamEvent OnSend;

    // Set by HandleConnect, cleared by HandleDisconnect or its destruction.
    TIdTCPConnection* AttachedConnection() const { return attachedConnection_; }
    TIdConnectionIntercept* NextIntercept() const { return nextIntercept_; }
    // Not owned; cleared when it is destroyed. A chain that would lead back to
    // this intercept is refused with EArgumentError.
    void SetNextIntercept(TIdConnectionIntercept* next);

    virtual void PassConnectOn(TIdTCPConnection& connection);
    virtual void PassDisconnectOn();
    virtual void PassReceiveOn(TStream& stream);
    virtual void PassSendOn(TStream& stream);
    // Attach, OnConnect, then the next intercept.
    virtual void HandleConnect(TIdTCPConnection& connection);
    // The next intercept, OnDisconnect, then detach.
    virtual void HandleDisconnect();
    // The next intercept, then OnReceive (stream rewound afterwards).
    virtual void HandleReceive(TStream& stream);
    // OnSend (stream rewound afterwards), then the next intercept.
    virtual void HandleSend(TStream& stream);

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TIdTCPConnection* attachedConnection_ = nullptr;
    TIdConnectionIntercept* nextIntercept_ = nullptr;
};
