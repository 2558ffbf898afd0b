/*
 * Runs one OS socket through its life, handing the system calls to SocketStack and turning
 * failures into exceptions with CheckSocketResult, except where a raw result goes back to the
 * caller. A socket comes in through TakeSocket, from OpenSocket or AcceptFrom, and is closed by
 * ShutdownAndClose; isOpen_ tells both closers and waiters whether it is still there. A stepwise
 * connect runs StartConnect, WaitConnectOutcome, then FinishConnect. WaitReadable divides a wait
 * into calls of SelectReadable.
 */
#include "socket/IdSocketHandle.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"

TIdSocketHandle::TIdSocketHandle() { ClearState(true); }

TIdSocketHandle::~TIdSocketHandle() { ShutdownAndClose(); }

void TIdSocketHandle::OpenSocket(int type, int protocol, int family) {
    ShutdownAndClose();
    // If creation raises, the handle stays closed and family_ keeps its earlier value.
    TakeSocket(SocketStack->CreateCheckedSocket(type, protocol, family));
    family_ = family;
}

// A new socket has none of the options set on the one before it.
void TIdSocketHandle::TakeSocket(TSocket socket) {
    socketId_ = socket;
    // Without this reset, SetSendTimeout would find its value unchanged and never set the option
    // on the new socket.
    sendTimeout_ = InfiniteWait;
    unsentLimited_ = false;
    isOpen_ = true;
}

// The exchange lets just one caller past, so a socket is closed once even when two threads close
// together or the destructor follows an explicit close.
void TIdSocketHandle::ShutdownAndClose() {
    // Cleared first: a call of another thread blocked on this socket sees it closed.
    if (!isOpen_.exchange(false)) return;
    SocketStack->ShutdownSocket(socketId_, Id_SD_Send);
    SocketStack->CloseSocketHandle(socketId_);
}

std::int32_t TIdSocketHandle::ConnectToPeer() {
    const std::int32_t result = SocketStack->ConnectSocket(socketId_, family_, remotePort_, remoteIP_);
    if (result != -1) {
        RefreshLocal();
        RefreshRemote();
    }
    return result;
}

bool TIdSocketHandle::StartConnect() {
    SetBlocking(false);
    const std::int32_t result = SocketStack->ConnectSocket(socketId_, family_, remotePort_, remoteIP_);
    // The check answers true for the listed would-block error, which here means under way, hence
    // the negation; other failures raise.
    return !SocketStack->CheckSocketResult(result, {ws2::WSAEWOULDBLOCK});
}

bool TIdSocketHandle::WaitConnectOutcome(std::int32_t timeout) {
    writeList_.assign(1, socketId_);
    errorList_.assign(1, socketId_);
    const std::int32_t ready = SocketStack->SelectSockets(nullptr, &writeList_, &errorList_, timeout);
    SocketStack->CheckSocketResult(ready);
    // Ready means connected or failed alike; FinishConnect tells the two apart.
    return ready > 0;
}

void TIdSocketHandle::FinishConnect() {
    std::int32_t failure = 0;
    std::int32_t length = sizeof failure;
    // The outcome of a non-blocking connect is kept in the socket's error option, 0 meaning
    // connected. On a failure the socket is left open and non-blocking.
    SocketStack->CheckSocketResult(
        SocketStack->GetSocketOption(socketId_, Id_SOL_SOCKET, Id_SO_ERROR, &failure, length));
    if (failure != 0) SocketStack->RaiseSocketFailure(failure);
    SetBlocking(true);
    RefreshLocal();
    RefreshRemote();
}

void TIdSocketHandle::SetBlocking(bool blocking) {
    SocketStack->CheckSocketResult(SocketStack->SetSocketBlocking(socketId_, blocking));
}

std::int32_t TIdSocketHandle::ReceiveRaw(void* buffer, std::int32_t length, int flags) {
    return SocketStack->ReceiveBytes(socketId_, buffer, length, flags);
}

std::int32_t TIdSocketHandle::SendRaw(const void* buffer, std::int32_t length, int flags) {
    return SocketStack->SendBytes(socketId_, buffer, length, flags);
}

std::int32_t TIdSocketHandle::SendRawFromFile(const TFileStream& file, std::int64_t offset, std::int32_t length) {
    LimitUnsentBytes();
    return SocketStack->SendFromFile(socketId_, file, offset, length);
}

void TIdSocketHandle::SetSendTimeout(std::int32_t timeout) {
    if (timeout == sendTimeout_) return;
    const std::int32_t milliseconds = timeout == InfiniteWait ? 0 : timeout;   // 0: no limit
    SetOption(Id_SOL_SOCKET, Id_SO_SNDTIMEO, &milliseconds, sizeof milliseconds);
    // Recorded only after the option was accepted, so a call that raised is tried again next time.
    sendTimeout_ = timeout;
}

void TIdSocketHandle::SetOption(int level, int option, const void* value, std::int32_t length) {
    SocketStack->CheckSocketResult(SocketStack->SetSocketOption(socketId_, level, option, value, length));
}

void TIdSocketHandle::BindLocal() {
    if (Port != 0 || ClientPortMin == 0 || ClientPortMax == 0) {
        if (!TryBindOnce()) throw EIdCouldNotBindSocket(RSCouldNotBindSocket);
        return;
    }
    // An inverted range such as 5000 to 4000 would otherwise run the loop zero times and be
    // reported as having no free port.
    if (ClientPortMax < ClientPortMin)
        throw EIdInvalidPortRange(Format(RSInvalidPortRange, {ClientPortMin, ClientPortMax}));
    if (!BindInPortRange())
        throw EIdCanNotBindPortInRange(Format(RSCanNotBindPortInRange, {ClientPortMin, ClientPortMax}));
}

bool TIdSocketHandle::TryBindOnce() {
    const std::int32_t result = SocketStack->BindSocket(socketId_, family_, Port, IP);
    if (SocketStack->CheckSocketResult(result, {ws2::WSAEADDRINUSE})) return false;
    RefreshLocal();   // the OS's choice replaces port 0 and the empty address
    return true;
}

bool TIdSocketHandle::BindInPortRange() {
    // With a range of 5000 to 5002 this tries 5002, 5001, 5000. Only an address in use moves on to
    // the next port; another failure raises out of the loop.
    for (std::int32_t port = ClientPortMax; port >= ClientPortMin; --port) {
        Port = port;
        if (TryBindOnce()) return true;
    }
    return false;
}

void TIdSocketHandle::SetRemote(const std::string& ip, std::int32_t port) {
    remoteIP_ = ip;
    remotePort_ = port;
}

void TIdSocketHandle::StartListening(int backlog) {
    SocketStack->CheckSocketResult(SocketStack->ListenSocket(socketId_, backlog));
}

bool TIdSocketHandle::AcceptFrom(TSocket listening) {
    // The listening socket stays the caller's; only this handle's state is dropped.
    ClearState(true);
    const TSocket accepted = SocketStack->AcceptConnection(listening, IP, Port);
    // A listener closed under the accept: 10038 here, 995 on Winsock.
    if (SocketStack->CheckSocketResult(static_cast<std::int32_t>(accepted),
                                       {ws2::WSAEINTR, ws2::WSAENOTSOCK, ws2::WSA_OPERATION_ABORTED}))
        return false;
    // Taken before the refreshes, which read socketId_. Should one of them raise, the handle
    // already counts as open and its destructor closes the accepted socket.
    TakeSocket(accepted);
    RefreshLocal();
    RefreshRemote();
    return true;
}

bool TIdSocketHandle::WaitReadable(std::int32_t timeout) {
    if (!isOpen_) throw EIdConnClosedGracefully(RSConnClosedGracefully);
    if (!ShouldPumpMessages()) return SelectReadable(timeout);
    const std::int32_t slice = IdleSlice();
    // Without a limit, only readability or an exception ends the loop.
    if (timeout == InfiniteWait) {
        while (!SelectReadable(slice)) {
        }
        return true;
    }
    // The remainder first, then whole slices: 600 ms in 250 ms slices is 100, 250, 250.
    std::int32_t wait = timeout > slice && timeout % slice != 0 ? timeout % slice : std::min(timeout, slice);
    // The step subtracts the wait just done before switching to whole slices: left goes 600, 500,
    // 250, and the last wait returns false. A timeout of 0 polls once and ends, since left and
    // wait are both 0.
    for (std::int32_t left = timeout;; left -= wait, wait = slice) {
        if (SelectReadable(wait)) return true;
        if (left <= wait) return false;
    }
}

// One wait on the socket, then a chance for the interface; raises when the
// handle was closed meanwhile (by a message handler, say). A failed wait
// raises too: taken as "nothing yet" it would pass for the server's silence
// and, without a limit, be retried at once for ever.
bool TIdSocketHandle::SelectReadable(std::int32_t timeout) {
    if (!isOpen_) throw EIdConnClosedGracefully(RSConnClosedGracefully);
    readList_.assign(1, socketId_);
    const std::int32_t ready = SocketStack->SelectSockets(&readList_, nullptr, nullptr, timeout);
    SocketStack->CheckSocketResult(ready);
    const bool readable = ready == 1;
    // Runs after the result is stored: a handler that closes the handle here does not change this
    // answer, but makes the next slice raise.
    KeepInterfaceAlive(!readable, false);
    return readable;
}

void TIdSocketHandle::RefreshLocal() { SocketStack->LocalEndpoint(socketId_, family_, IP, Port); }

void TIdSocketHandle::RefreshRemote() {
    // The peer's family goes into a local variable, leaving family_ alone.
    int family = 0;
    SocketStack->PeerEndpoint(socketId_, family, remoteIP_, remotePort_);
}

void TIdSocketHandle::ClearState(bool resetLocal) {
    isOpen_ = false;
    socketId_ = Id_INVALID_SOCKET;
    if (resetLocal) {
        IP.clear();
        Port = 0;
    }
    remoteIP_.clear();
    remotePort_ = 0;
}

void TIdSocketHandle::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TIdSocketHandle*>(&source);
    // The cast alone would also accept a derived class; typeid demands that both objects have
    // exactly the same one.
    if (other == nullptr || typeid(*other) != typeid(*this)) {
        TPersistent::Assign(source);
        return;
    }
    IP = other->IP;
    Port = other->Port;
    remoteIP_ = other->remoteIP_;
    remotePort_ = other->remotePort_;
}
