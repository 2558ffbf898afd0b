#include "socket/IdIOHandlerSocket.h"

#include <algorithm>
#include <exception>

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
    // A socket before the lookup: a cancel meanwhile closes it, and is seen.
    OpenClientSocket(TIdStack::AddressFamilyOf(bound.BoundIP), bound);
    const std::int32_t limit = ConnectLimit(timeout);
    const TIdDeadline deadline = TIdDeadline::After(limit);
    const bool timed = limit != DefaultWait || OnConnectWait;
    const std::vector<std::string> addresses = ResolveRemote(viaProxy ? socks.Host : host, timed, deadline);
    ConnectToFirstOf(addresses, viaProxy ? socks.Port : port, bound, limit, deadline);
    socks.NegotiateSocks(host, port, deadline);
}

void TIdIOHandlerSocket::OpenClientSocket(int family, const TIdLocalBinding& bound) {
    ownedSocket_->OpenSocket(Id_SOCK_STREAM, 0, family);
    BindClientSocket(bound);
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
std::vector<std::string> TIdIOHandlerSocket::ResolveRemote(const std::string& host, bool timed,
                                                           const TIdDeadline& deadline) {
    if (!TIdStack::NeedsLookup(host)) return SocketStack->ResolveToAddresses(host);
    ReportStatus(hsResolving, {host});
    return timed ? LookUpWithin(host, deadline) : SocketStack->HostNameToAddresses(host);
}

// Waits for the lookup in steps that service the interface, as the timed
// connect does; the socket closed from outside meanwhile (a cancel) or the
// limit ends the wait at once, the lookup left to finish alone.
std::vector<std::string> TIdIOHandlerSocket::LookUpWithin(const std::string& host, const TIdDeadline& deadline) {
    TIdHostLookup lookup(host);
    const std::int32_t step = PollStep();
    while (!lookup.WaitFor(deadline.Bounded(step))) {
        KeepInterfaceAlive(true, false);
        if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
        if (deadline.Passed()) throw EIdConnectTimeout(RSConnectTimeout);
        if (OnConnectWait) OnConnectWait();
    }
    return lookup.Addresses();
}

namespace {

// What ends one address's attempt and lets the next one try.
bool EndsAttempt(const EIdException& error) {
    return dynamic_cast<const EIdSocketError*>(&error) != nullptr ||
           dynamic_cast<const EIdConnectException*>(&error) != nullptr ||
           dynamic_cast<const EIdConnectTimeout*>(&error) != nullptr;
}

// Only that this machine cannot reach an address of its family.
bool IsFamilyFailure(const EIdException& error) {
    std::int32_t code = 0;
    if (const auto* socket = dynamic_cast<const EIdSocketError*>(&error)) code = socket->SocketErrorCode();
    if (const auto* connect = dynamic_cast<const EIdConnectException*>(&error)) code = connect->SocketErrorCode();
    return SocketFailureOf(code) == TIdSocketFailure::NoUsableAddress;
}

// An attempt's part of what is left of the limit, shared evenly among the
// addresses still to try; DefaultWait: no limit.
std::int32_t ShareOf(std::int32_t limit, const TIdDeadline& deadline, std::size_t addressesLeft) {
    if (limit == DefaultWait) return DefaultWait;
    const std::int32_t remaining = deadline.Remaining();
    return remaining == InfiniteWait ? InfiniteWait : remaining / static_cast<std::int32_t>(addressesLeft);
}

}   // namespace

// The addresses in turn until one connects: the next after a failure, each
// within its share of the limit. The last failure is raised, unless it is
// only that an address's family cannot be reached and an earlier one failed
// otherwise (a refusal says more).
void TIdIOHandlerSocket::ConnectToFirstOf(const std::vector<std::string>& addresses, std::int32_t port,
                                          const TIdLocalBinding& bound, std::int32_t limit,
                                          const TIdDeadline& deadline) {
    std::exception_ptr failure;
    bool failureIsFamily = false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        try {
            ConnectTo(addresses[i], port, bound, i > 0, ShareOf(limit, deadline, addresses.size() - i));
            return;
        } catch (const EIdException& error) {
            if (!EndsAttempt(error)) throw;
            const bool family = IsFamilyFailure(error);
            if (failure && family && !failureIsFamily) continue;
            failure = std::current_exception();
            failureIsFamily = family;
        }
    }
    std::rethrow_exception(failure);
}

// A socket of the address's family, a fresh one after an earlier attempt;
// an address of another family than a bound address has is none we can use.
void TIdIOHandlerSocket::ConnectTo(const std::string& address, std::int32_t port, const TIdLocalBinding& bound,
                                   bool afterAnother, std::int32_t limit) {
    const int family = TIdStack::AddressFamilyOf(address);
    if (!bound.BoundIP.empty() && family != TIdStack::AddressFamilyOf(bound.BoundIP))
        SocketStack->RaiseSocketFailure(ws2::WSAEAFNOSUPPORT);
    if (afterAnother || family != ownedSocket_->Family()) OpenClientSocket(family, bound);
    ownedSocket_->SetRemote(address, port);
    ApplyNagle();
    ReportStatus(hsConnecting, {address});
    if (limit != DefaultWait)
        ConnectWithTimeout(limit);
    else if (OnConnectWait)
        ConnectWithTimeout(InfiniteWait);
    else
        ConnectBlocking();
}

void TIdIOHandlerSocket::ConnectBlocking() { SocketStack->CheckSocketResult(ownedSocket_->ConnectToPeer()); }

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
