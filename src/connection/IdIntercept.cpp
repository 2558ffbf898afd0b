/*
 * Carries connection events and data blocks along a singly linked chain of hooks, each layer
 * combining its own handler with a call into the next. The Handle methods fix the order at each
 * layer, and the Pass methods do the forwarding, ending quietly at the last link. Links are plain
 * pointers, so destruction notices keep them from dangling.
 */
#include "connection/IdIntercept.h"

#include "connection/IdTCPConnection.h"

#include "core/IdResourceStrings.h"
#include "platform/Exception.h"

TIdConnectionIntercept::TIdConnectionIntercept(TComponent* owner) : TIdBaseComponent(owner) {}

// A loop would pass every hook around forever.
void TIdConnectionIntercept::SetNextIntercept(TIdConnectionIntercept* next) {
    // The walk starts at next itself, so linking to itself is refused too. With A linked to B,
    // B.SetNextIntercept(A) visits A, then B, and throws before the old link changes.
    for (const TIdConnectionIntercept* link = next; link != nullptr; link = link->nextIntercept_) {
        if (link == this) {
            throw EArgumentError(RSInterceptChainLoop);
        }
    }
    nextIntercept_ = next;
    FreeNotification(next);
}

void TIdConnectionIntercept::Notification(TComponent* component, TOperation operation) {
    TIdBaseComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) {
        return;
    }
    if (component == nextIntercept_) {
        nextIntercept_ = nullptr;
    }
    if (component == attachedConnection_) {
        attachedConnection_ = nullptr;
    }
}

void TIdConnectionIntercept::PassConnectOn(TIdTCPConnection& connection) {
    if (nextIntercept_ != nullptr) {
        nextIntercept_->HandleConnect(connection);
    }
}

void TIdConnectionIntercept::PassDisconnectOn() {
    if (nextIntercept_ != nullptr) {
        nextIntercept_->HandleDisconnect();
    }
}

void TIdConnectionIntercept::PassReceiveOn(TStream& stream) {
    if (nextIntercept_ != nullptr) {
        nextIntercept_->HandleReceive(stream);
    }
}

void TIdConnectionIntercept::PassSendOn(TStream& stream) {
    if (nextIntercept_ != nullptr) {
        nextIntercept_->HandleSend(stream);
    }
}

void TIdConnectionIntercept::HandleConnect(TIdTCPConnection& connection) {
    attachedConnection_ = &connection;
    connection.FreeNotification(this);   // a connection destroyed while attached
    if (OnConnect) {
        OnConnect(*this);
    }
    PassConnectOn(connection);
}

void TIdConnectionIntercept::HandleDisconnect() {
    // Inner layers finish first, and OnDisconnect can still read AttachedConnection because it is
    // cleared last.
    PassDisconnectOn();
    if (OnDisconnect) {
        OnDisconnect(*this);
    }
    attachedConnection_ = nullptr;
}

void TIdConnectionIntercept::HandleReceive(TStream& stream) {
    PassReceiveOn(stream);
    if (OnReceive) {
        OnReceive(*this, stream);
        // A handler may leave the position anywhere; the next layer out must start at the first
        // byte.
        stream.SetPosition(0);
    }
}

void TIdConnectionIntercept::HandleSend(TStream& stream) {
    if (OnSend) {
        OnSend(*this, stream);
        stream.SetPosition(0);
    }
    PassSendOn(stream);
}
