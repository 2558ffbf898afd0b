#include "socket/IdIOHandlerSocket.h"

#include <algorithm>

#include "core/IdAntiFreeze.h"
#include "core/IdDeadline.h"
#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "core/IdResourceStrings.h"
#include "socket/IdHostLookup.h"

namespace {

constexpr std::int32_t LongestPollStep = 125;

std::int32_t PollStep() { return ShouldPumpMessages() ? std::min(IdleSlice(), LongestPollStep) : LongestPollStep; }

// DefaultWait and 0 mean no limit: a plain blocking connect, unless the
// interface must stay serviced, when it is timed so that it waits in steps.
// DefaultWait stands for "none" in the result.
std::int32_t ConnectLimit(std::int32_t timeout) {
    if (timeout != DefaultWait && timeout != 0) return timeout;
    return ShouldPumpMessages() ? ConnectLimitUnderAntiFreeze : DefaultWait;
}

bool UsesProxy(const TIdSocksInfo& socks) {
    return socks.Version == svSocks4 || socks.Version == svSocks4A || socks.Version == svSocks5;
}

}   // namespace

TIdIOHandlerSocket::TIdIOHandlerSocket(TComponent* owner) : TIdIOHandler(owner) {}

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
    // Borrowed settings outlive us: they must not keep pointing here.
    if (socksInfo_ != nullptr && socksInfo_->LinkedIOHandler == this) socksInfo_->LinkedIOHandler = nullptr;
    ForgetSocksInfo();
    // The handle's destructor closes an open socket; own settings go with ownSocksInfo_.
    ownedSocket_.reset();
}

TIdSocksInfo& TIdIOHandlerSocket::SocksInfo() {
    if (socksInfo_ == nullptr) {
        ownSocksInfo_ = std::make_unique<TIdSocksInfo>(nullptr);
        socksInfo_ = ownSocksInfo_.get();
        socksInfo_->LinkedIOHandler = this;
    }
    return *socksInfo_;
}

void TIdIOHandlerSocket::SetSocksInfo(TIdSocksInfo* value) {
    if (value == nullptr) {
        // Forgotten settings of our own are released too: nothing else holds them.
        ForgetSocksInfo();
        ownSocksInfo_.reset();
        return;
    }
    if (value->Owner() != nullptr) {
        ForgetSocksInfo();
        ownSocksInfo_.reset();
        socksInfo_ = value;
        FreeNotification(value);
    } else {
        if (socksInfo_ != ownSocksInfo_.get()) ForgetSocksInfo();
        SocksInfo().Assign(*value);
    }
    socksInfo_->LinkedIOHandler = this;
}

void TIdIOHandlerSocket::ForgetSocksInfo() {
    if (socksInfo_ != nullptr && socksInfo_ != ownSocksInfo_.get()) RemoveFreeNotification(socksInfo_);
    socksInfo_ = nullptr;
}

void TIdIOHandlerSocket::Notification(TComponent* component, TOperation operation) {
    TIdIOHandler::Notification(component, operation);
    if (operation == TOperation::opRemove && component == socksInfo_) socksInfo_ = nullptr;
}

void TIdIOHandlerSocket::AcceptedHook() { ApplyNagle(); }

void TIdIOHandlerSocket::ApplyNagle() {
    if (UseNagle) return;
    const std::int32_t on = 1;
    ownedSocket_->SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on);
}

void TIdIOHandlerSocket::OpenChannel() {
    if (ownedSocket_)
        ownedSocket_->ClearState(true);
    else
        ownedSocket_ = std::make_unique<TIdSocketHandle>();
}

void TIdIOHandlerSocket::CloseChannel() {
    if (ownedSocket_) ownedSocket_->ShutdownAndClose();
}

bool TIdIOHandlerSocket::HasOpenSocket() { return ownedSocket_ && ownedSocket_->IsOpen(); }

bool TIdIOHandlerSocket::WaitReadable(std::int32_t timeout) { return ownedSocket_->WaitReadable(timeout); }

// Winsock ends a receive whose socket another thread closes with 10022,
// which otherwise means an invalid argument: only a socket this handler
// closed (its flag cleared before the close) makes it the disconnect.
std::int32_t TIdIOHandlerSocket::ReceiveInto(void* buffer, std::int32_t count) {
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    const std::int32_t received = ownedSocket_->ReceiveRaw(buffer, count, 0);
    if (received == Id_SOCKET_ERROR && !HasOpenSocket() && SocketStack->QueryLastError() == ws2::WSAEINVAL)
        throw EIdClosedSocket(RSClosedSocket);
    return received;
}

std::int32_t TIdIOHandlerSocket::SendFrom(const void* buffer, std::int32_t count) {
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    return ownedSocket_->SendRaw(buffer, count, 0);
}

bool TIdIOHandlerSocket::CanSendFileDirectly() { return true; }

std::int32_t TIdIOHandlerSocket::SendFileFrom(const TFileStream& file, std::int64_t offset, std::int32_t count) {
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    return ownedSocket_->SendRawFromFile(file, offset, count);
}

void TIdIOHandlerSocket::SetSendTimeout(std::int32_t timeout) {
    if (HasOpenSocket()) ownedSocket_->SetSendTimeout(timeout);
}

void TIdIOHandlerSocket::ConnectToHost(const std::string& host, std::int32_t port, const TIdLocalBinding& bound,
                                       std::int32_t timeout) {
    TIdSocksInfo& socks = SocksInfo();
    const bool viaProxy = UsesProxy(socks);
    ownedSocket_->OpenSocket(Id_SOCK_STREAM, 0);
    BindClientSocket(bound);
    const std::int32_t limit = ConnectLimit(timeout);
    const TIdDeadline deadline = TIdDeadline::After(limit);
    const bool timed = limit != DefaultWait || OnConnectWait;
    ResolveRemote(viaProxy ? socks.Host : host, viaProxy ? socks.Port : port, timed, deadline);
    ApplyNagle();
    ReportStatus(hsConnecting, {ownedSocket_->RemoteIP()});
    if (limit != DefaultWait)
        ConnectWithTimeout(deadline.Remaining());
    else if (OnConnectWait)
        ConnectWithTimeout(InfiniteWait);
    else
        ConnectBlocking();
    socks.NegotiateSocks(host, port, deadline);
}

// Without a local address or port asked for, the system picks the port at
// the connect: a bind to port 0 would take one that no TIME_WAIT holds
// toward any peer, and fail where a plain connect, which may reuse a port
// toward another peer, succeeds.
void TIdIOHandlerSocket::BindClientSocket(const TIdLocalBinding& bound) {
    if (!bound.AsksForEndpoint()) return;
    ownedSocket_->IP = bound.BoundIP;
    ownedSocket_->Port = bound.BoundPort;
    ownedSocket_->ClientPortMin = bound.BoundPortMin;
    ownedSocket_->ClientPortMax = bound.BoundPortMax;
    ownedSocket_->BindLocal();
}

// Only a real lookup is reported. A timed connect looks up within its limit
// too, on a thread of its own.
void TIdIOHandlerSocket::ResolveRemote(const std::string& host, std::int32_t port, bool timed,
                                       const TIdDeadline& deadline) {
    if (!TIdStack::NeedsLookup(host)) {
        ownedSocket_->SetRemote(SocketStack->ResolveToAddress(host), port);
        return;
    }
    ReportStatus(hsResolving, {host});
    ownedSocket_->SetRemote(timed ? LookUpWithin(host, deadline) : SocketStack->HostNameToAddress(host), port);
}

// Waits for the lookup in steps that service the interface, as the timed
// connect does; the socket closed from outside meanwhile (a cancel) or the
// limit ends the wait at once, the lookup left to finish alone.
std::string TIdIOHandlerSocket::LookUpWithin(const std::string& host, const TIdDeadline& deadline) {
    TIdHostLookup lookup(host);
    const std::int32_t step = PollStep();
    while (!lookup.WaitFor(deadline.Bounded(step))) {
        KeepInterfaceAlive(true, false);
        if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
        if (deadline.Passed()) throw EIdConnectTimeout(RSConnectTimeout);
        if (OnConnectWait) OnConnectWait();
    }
    return lookup.Address();
}

void TIdIOHandlerSocket::ConnectBlocking() { SocketStack->CheckSocketResult(ownedSocket_->ConnectToPeer(Id_PF_INET)); }

// The connect does not block: its outcome is awaited in steps that keep the
// interface serviced, and one still under way after `timeout` ms is ended by
// closing its socket. Its failure is the socket error's, as a connect error.
void TIdIOHandlerSocket::ConnectWithTimeout(std::int32_t timeout) {
    bool connected = false;
    try {
        connected = ownedSocket_->StartConnect() || AwaitConnect(timeout);
        if (connected) ownedSocket_->FinishConnect();
    } catch (const EIdSocketError& error) {
        throw EIdConnectException(error.what(), error.SocketErrorCode());
    } catch (...) {
        CloseChannel();   // a message handler or OnConnectWait raised: the connect ends with it
        throw;
    }
    if (!connected) {
        CloseChannel();
        throw EIdConnectTimeout(RSConnectTimeout);
    }
}

// Waits in steps, servicing the interface and calling OnConnectWait after
// each but the last; true once the connect has an outcome, false when
// `timeout` ms (InfiniteWait: never) have passed. The socket closed
// meanwhile (a cancel) raises EIdClosedSocket at once.
bool TIdIOHandlerSocket::AwaitConnect(std::int32_t timeout) {
    const bool infinite = timeout == InfiniteWait;
    const std::int32_t step = PollStep();
    std::int32_t remaining = infinite ? step + 1 : timeout;
    while (step < remaining) {
        if (ownedSocket_->WaitConnectOutcome(step)) return true;
        remaining = infinite ? step + 1 : remaining - step;
        KeepInterfaceAlive(true, false);
        if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
        if (OnConnectWait) OnConnectWait();
    }
    return ownedSocket_->WaitConnectOutcome(std::max(remaining, 0));
}
