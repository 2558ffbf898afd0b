#include "ftp/IdSimpleServer.h"

#include <algorithm>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "core/IdDeadline.h"
#include "core/IdResourceStrings.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdSocketHandle.h"

namespace {

constexpr int kListenBacklog = 15;
// Length of one blocking wait for a pending peer when no anti-freeze sets it.
constexpr std::int32_t kDefaultSlice = 250;

std::int32_t SliceLength() { return ShouldPumpMessages() ? IdleSlice() : kDefaultSlice; }

}   // namespace

TIdSimpleServer::TIdSimpleServer(TComponent* owner) : TIdTCPConnection(owner) {}

// The base destructor closes only what the socket handle holds; after an
// accept the listening socket is no longer the handle's.
TIdSimpleServer::~TIdSimpleServer() { CloseListenerSocket(); }

TIdSocketHandle* TIdSimpleServer::Binding() {
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(IOHandler());
    return handler != nullptr ? handler->OwnedSocket() : nullptr;
}

void TIdSimpleServer::PrepareListener() {
    if (Binding() == nullptr) {
        ResetConnectionState();
        auto* handler = CreateOwned<TIdIOHandlerSocket>(*this);
        SetIOHandler(handler);
        OwnsIOHandler = true;
        handler->OpenChannel();
    }
    try {
        if (listenerSocketId_ == Id_INVALID_SOCKET) BindListener();
        Binding()->StartListening(kListenBacklog);
        isListening_ = true;
    } catch (...) {
        DestroyIOHandler();
        throw;
    }
}

void TIdSimpleServer::BindListener() {
    TIdSocketHandle& handle = *Binding();
    try {
        handle.OpenSocket(Id_SOCK_STREAM, 0, TIdStack::AddressFamilyOf(BoundIP));
        listenerSocketId_ = handle.SocketId();
        handle.IP = TIdStack::WithoutBrackets(BoundIP);
        handle.Port = BoundPort;
        handle.BindLocal();
    } catch (...) {
        // The handle still holds the socket; whoever drops the handle closes it.
        listenerSocketId_ = Id_INVALID_SOCKET;
        throw;
    }
}

bool TIdSimpleServer::AwaitPeer() {
    if (!isListening_) PrepareListener();
    const TIdDeadline deadline = TIdDeadline::After(AcceptTimeout);
    for (;;) {
        if (stopRequested_) {
            CloseListenerSocket();
            return false;
        }
        if (WaitForPendingPeer(deadline.Bounded(SliceLength())) && AcceptPendingPeer()) {
            CloseListenerSocket();
            return true;
        }
        if (deadline.Passed()) throw EIdAcceptTimeout(RSAcceptTimeout);
    }
}

bool TIdSimpleServer::TakePendingPeer() {
    if (!isListening_ || !WaitForPendingPeer(0) || !AcceptPendingPeer()) return false;
    CloseListenerSocket();
    return true;
}

// One blocking wait on the listening socket (and the watched one), then the
// interface gets its turn. A failed wait raises: retried, it would spin
// until the limit and then blame the server.
bool TIdSimpleServer::WaitForPendingPeer(std::int32_t slice) {
    if (listenerSocketId_ == Id_INVALID_SOCKET) throw EIdConnClosedGracefully(RSConnClosedGracefully);
    std::vector<TSocket> readable{listenerSocketId_};
    if (WatchedSocket != Id_INVALID_SOCKET) readable.push_back(WatchedSocket);
    const std::int32_t result = SocketStack->SelectSockets(&readable, nullptr, nullptr, slice);
    SocketStack->CheckSocketResult(result);
    if (result == 0) readable.clear();
    const bool ready = std::find(readable.begin(), readable.end(), listenerSocketId_) != readable.end();
    if (!ready && !readable.empty()) stopRequested_ = true;
    KeepInterfaceAlive(readable.empty(), false);
    return ready;
}

// True when the wait is over: a peer was taken, or the accept came to
// nothing (interrupted, listener gone), which the first write then reports.
// A taken peer's socket gets what the handler sets on a connected one (no
// coalescing under TLS, whose close_notify would wait for the peer's
// delayed acknowledgement).
bool TIdSimpleServer::AcceptPendingPeer() {
    TIdSocketHandle& handle = *Binding();
    if (!handle.AcceptFrom(listenerSocketId_)) return true;
    if (IsAllowedPeer()) {
        IOHandler()->AcceptedHook();
        return true;
    }
    // Anyone who can reach the port could otherwise take the data.
    handle.ShutdownAndClose();
    return false;
}

bool TIdSimpleServer::IsAllowedPeer() { return AllowedPeerIP.empty() || Binding()->RemoteIP() == AllowedPeerIP; }

void TIdSimpleServer::ResetConnectionState() {
    TIdTCPConnection::ResetConnectionState();
    stopRequested_ = false;
    isListening_ = false;
    DestroyIOHandler();
}

// Closing from outside also ends a wait that goes on after a refused peer,
// when the handle no longer holds the listening socket.
void TIdSimpleServer::CloseTransport() {
    bool handleHeldListener = HandleHoldsListener();
    TIdTCPConnection::CloseTransport();
    if (handleHeldListener) {
        listenerSocketId_ = Id_INVALID_SOCKET;
    } else {
        CloseListenerSocket();
    }
}

bool TIdSimpleServer::HandleHoldsListener() {
    TIdSocketHandle* handle = Binding();
    return handle != nullptr && handle->IsOpen() && listenerSocketId_ != Id_INVALID_SOCKET &&
           handle->SocketId() == listenerSocketId_;
}

// Closes the listening socket once, through whoever holds it.
void TIdSimpleServer::CloseListenerSocket() {
    if (listenerSocketId_ == Id_INVALID_SOCKET) return;
    if (HandleHoldsListener()) {
        Binding()->ShutdownAndClose();
    } else {
        SocketStack->CloseSocketHandle(listenerSocketId_);
    }
    listenerSocketId_ = Id_INVALID_SOCKET;
}

void TIdSimpleServer::DestroyIOHandler() {
    CloseListenerSocket();
    if (IOHandler() != nullptr) SetIOHandler(nullptr);
}
