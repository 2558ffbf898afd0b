#include "tls/IdIOHandlerTLS.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/IdDeadline.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"
#include "socket/IdStack.h"

namespace {

// Plain bytes encrypted by one SendFrom: a few records, so that a send
// limit stays a bound on what is waiting.
constexpr std::int32_t MostPlainPerSend = 64 * 1024;
// Bytes taken from the socket at once: two full records.
constexpr std::int32_t InputChunk = 2 * 16 * 1024 + 512;
// CloseChannel's close_notify takes only room that is there already.
constexpr std::int32_t CloseNotifyLimit = 1;

}   // namespace

// ---- handshake

void TIdIOHandlerTLS::StartTLS(std::int32_t timeout) {
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (!context_) context_ = std::make_shared<TIdTLSContext>(Options);
    ResetSession();
    CreateSession();
    const TIdDeadline deadline = TIdDeadline::After(timeout);
    while (!HandshakeFinished()) RunHandshakeStep(deadline);
    CheckServerCertificate();
    encrypted_ = true;
}

void TIdIOHandlerTLS::OpenChannel() {
    ResetSession();
    TIdIOHandlerSocket::OpenChannel();
}

void TIdIOHandlerTLS::ResetSession() {
    ForgetSession();
    readClearText_.clear();
    renegotiationAsked_ = false;
    readFailure_.clear();
    pendingOut_.clear();
    pendingSent_ = 0;
    encryptedUnsent_ = 0;
    encrypted_ = false;
    inputEnded_ = false;
    sessionBroken_ = false;
}

std::string TIdIOHandlerTLS::TargetName() const {
    std::string name(TIdStack::WithoutBrackets(PeerName));
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

// The first line of `bytes` when they are printable text up to it (a
// high byte may be a code page's), else empty.
std::string TIdIOHandlerTLS::PlainLine(std::string_view bytes) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos || end == 0) return {};
    for (const char c : bytes.substr(0, end))
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') return {};
    return std::string(bytes.substr(0, end));
}

void TIdIOHandlerTLS::RaiseIfClearText(const std::string& line) {
    if (!line.empty()) throw EIdTLSClearText(line);
}

// A session that broke while reading; after a renegotiation request it is
// the server ending it over the decline.
void TIdIOHandlerTLS::RaiseReadFailure() {
    sessionBroken_ = true;
    if (renegotiationAsked_) throw EIdTLSRenegotiationRefused(RSTLSRenegotiationRefused);
    RaiseIfClearText(readClearText_);
    throw EIdTLSError(Format(RSTLSRecordFailed, {readFailure_}));
}

// ---- moving records

// False when the deadline passed first; the peer's close sets inputEnded_.
bool TIdIOHandlerTLS::AwaitInput(const TIdDeadline& deadline) {
    if (!OwnedSocket()->WaitReadable(deadline.Remaining())) return false;
    if (FeedInput() == 0) inputEnded_ = true;
    return true;
}

// One receive, handed to the library: the byte count, 0 when the peer closed.
std::int32_t TIdIOHandlerTLS::FeedInput() {
    inputScratch_.resize(InputChunk);
    const std::int32_t received = OwnedSocket()->ReceiveRaw(inputScratch_.data(), InputChunk, 0);
    if (SocketStack->CheckSocketResult(received, {ws2::WSAESHUTDOWN, ws2::WSAECONNABORTED})) return 0;
    if (received > 0) TakeInput(inputScratch_.data(), received);
    return received;
}

// The library's records go straight into pendingOut_, to be sent after the
// call that made them: the library never waits to write.
void TIdIOHandlerTLS::QueueRecords(const char* bytes, std::size_t count) {
    if (pendingSent_ == pendingOut_.size()) {
        pendingOut_.clear();
        pendingSent_ = 0;
    }
    pendingOut_.insert(pendingOut_.end(), bytes, bytes + count);
}

// 1 once every pending record is on the socket; -1 when a send failed, its
// error standing (10060: no room came within the deadline). Each send waits
// only what is left, at least 1 ms, so that a late one still reports 10060.
std::int32_t TIdIOHandlerTLS::SendPending(const TIdDeadline& deadline) {
    while (pendingSent_ < pendingOut_.size()) {
        const std::int32_t left = deadline.Remaining();
        OwnedSocket()->SetSendTimeout(left == InfiniteWait ? InfiniteWait : std::max(left, 1));
        const auto count = static_cast<std::int32_t>(
            std::min<std::size_t>(pendingOut_.size() - pendingSent_, std::numeric_limits<std::int32_t>::max()));
        const std::int32_t sent = OwnedSocket()->SendRaw(pendingOut_.data() + pendingSent_, count, 0);
        if (sent < 0) return -1;
        pendingSent_ += static_cast<std::size_t>(sent);
    }
    pendingOut_.clear();
    pendingSent_ = 0;
    return 1;
}

void TIdIOHandlerTLS::SendPendingOrRaise(const TIdDeadline& deadline) {
    if (SendPending(deadline) > 0) return;
    if (SocketStack->CheckSocketResult(-1, {ws2::WSAETIMEDOUT})) throw EIdWriteTimeout(RSWriteTimeout);
}

// ---- the transport, encrypted

bool TIdIOHandlerTLS::WaitReadable(std::int32_t timeout) {
    if (!encrypted_) return TIdIOHandlerSocket::WaitReadable(timeout);
    const TIdDeadline deadline = TIdDeadline::After(timeout);
    while (!ApplicationDataReady()) {
        if (!AwaitInput(deadline)) return false;
    }
    return true;
}

std::int32_t TIdIOHandlerTLS::SendFrom(const void* buffer, std::int32_t count) {
    if (!encrypted_) return TIdIOHandlerSocket::SendFrom(buffer, count);
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (encryptedUnsent_ == 0) encryptedUnsent_ = EncryptRecords(buffer, std::min(count, MostPlainPerSend));
    if (SendPending(TIdDeadline::After(sendTimeout_)) < 0) return -1;
    return std::exchange(encryptedUnsent_, 0);
}

bool TIdIOHandlerTLS::CanSendFileDirectly() { return false; }

void TIdIOHandlerTLS::SetSendTimeout(std::int32_t timeout) {
    sendTimeout_ = timeout;
    if (!encrypted_) TIdIOHandlerSocket::SetSendTimeout(timeout);
}

// ---- the end

void TIdIOHandlerTLS::CloseSession(std::int32_t timeout) {
    if (!encrypted_ || sessionBroken_ || !HasOpenSocket()) return;
    const TIdDeadline deadline = TIdDeadline::After(timeout);
    QueueCloseNotify();
    SendPendingOrRaise(deadline);
    AwaitPeerClose(deadline);
}

void TIdIOHandlerTLS::CloseChannel() {
    if (encrypted_ && !sessionBroken_ && HasOpenSocket()) {
        try {
            QueueCloseNotify();
            SendPending(TIdDeadline::After(CloseNotifyLimit));
        } catch (const EIdException&) {
            // The socket is closed all the same.
        }
    }
    TIdIOHandlerSocket::CloseChannel();
}
