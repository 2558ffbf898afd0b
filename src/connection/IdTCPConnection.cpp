#include "connection/IdTCPConnection.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "connection/IdIntercept.h"
#include "core/IdAntiFreeze.h"
#include "core/IdDeadline.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdStack.h"

namespace {

// Socket errors after which a receive counts as the end of the stream while
// bytes are still buffered.
constexpr std::initializer_list<std::int32_t> ReceiveCloseCodes{ws2::WSAESHUTDOWN, ws2::WSAECONNABORTED};
// On sending, a reset also means the peer is gone; a time-out is a send
// that found no room within its slice.
constexpr std::initializer_list<std::int32_t> SendCodesJudgedHere{ws2::WSAESHUTDOWN, ws2::WSAECONNABORTED,
                                                                  ws2::WSAECONNRESET, ws2::WSAETIMEDOUT};

constexpr std::int32_t AnyNumberOfAttempts = std::numeric_limits<std::int32_t>::max();

// Far beyond any real server's reply, yet a bound on what one may take.
constexpr std::int32_t MaxReplyLines = 1000;
constexpr std::int32_t MaxReplyBytes = 1024 * 1024;

// How long one send waits for room without a limit to keep to, when no
// interface sets the rhythm.
constexpr std::int32_t UnpumpedSendSlice = 250;

// How long one send may wait for room: a slice of the interface's rhythm on
// the main thread under an active anti-freeze, otherwise a fixed one; never
// past the deadline, never 0 (which would mean no limit). The slice stays
// the same from send to send until the deadline draws near, so that the
// socket's limit is not set anew for every block.
std::int32_t SendSlice(const TIdDeadline& deadline) {
    if (deadline.Remaining() == InfiniteWait && !ShouldPumpMessages()) return InfiniteWait;
    const std::int32_t slice = ShouldPumpMessages() ? IdleSlice() : UnpumpedSendSlice;
    return std::max(deadline.Bounded(slice), 1);
}

// The line before the terminator found at `found` (1-based), consumed with
// its terminator (and a CR before an LF terminator); only the line is copied.
// Inlined into ReadLine: it runs once per line.
[[gnu::always_inline]] inline std::string TakeLine(TIdManagedBuffer& buffer, std::int32_t found,
                                                   std::string_view terminator) {
    const char* start = buffer.UnreadStart();
    std::int32_t length = found - 1;
    const bool lineFeed = terminator.size() == 1 && terminator[0] == '\n';
    if (lineFeed && length > 0 && start[length - 1] == '\r') {
        --length;
    }
    std::string line(start, static_cast<std::size_t>(length));
    buffer.DiscardBytes(found + static_cast<std::int32_t>(terminator.size()) - 1);
    return line;
}

}   // namespace

TIdTCPConnection::TIdTCPConnection(TComponent* owner)
    : TIdComponent(owner),
      inputBuffer_([this](TIdSimpleBuffer& sender, std::int32_t count) { CountConsumedInput(sender, count); }) {}

TIdTCPConnection::~TIdTCPConnection() {
    CloseTransport();
    DestroyOwnedIOHandler();
}

void TIdTCPConnection::SetMaxLineLength(std::int32_t value) {
    if (value < 0) {
        throw EArgumentError(RSNegativeMaxLineLength);
    }
    maxLineLength_ = value;
}

void TIdTCPConnection::SetRecvBufferSize(std::int32_t value) {
    if (value < 1) {
        throw EArgumentError(RSRecvBufferSizeTooSmall);
    }
    recvBufferSize_ = value;
}

void TIdTCPConnection::SetSendBufferSize(std::int32_t value) {
    if (value < 1) {
        throw EArgumentError(RSSendBufferSizeTooSmall);
    }
    sendBufferSize_ = value;
}

// ---- links

void TIdTCPConnection::SetIOHandler(TIdIOHandler* handler) {
    if (handler == ioHandler_) {
        return;   // re-installing an owned handler must not destroy it
    }
    DestroyOwnedIOHandler();
    ioHandler_ = handler;
    FreeNotification(handler);
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
    intercept_ = intercept;
    FreeNotification(intercept);
}

void TIdTCPConnection::Notification(TComponent* component, TOperation operation) {
    TIdComponent::Notification(component, operation);
    if (operation != TOperation::opRemove) {
        return;
    }
    if (component == intercept_) {
        intercept_ = nullptr;
    }
    if (component == ioHandler_) {
        ioHandler_ = nullptr;   // OwnsIOHandler stays as it is
    }
}

void TIdTCPConnection::DestroyOwnedIOHandler() {
    if (OwnsIOHandler && ioHandler_ != nullptr) {
        std::unique_ptr<TIdIOHandler> owned(std::exchange(ioHandler_, nullptr));
    }
    OwnsIOHandler = false;
}

// ---- state

void TIdTCPConnection::CountConsumedInput(TIdSimpleBuffer&, std::int32_t count) { ReportWork(wmRead, count); }

void TIdTCPConnection::ResetConnectionState() {
    inputBuffer_.EmptyBuffer();
    ConnectionClosed = false;
}

void TIdTCPConnection::NotifyDisconnected() {
    if (OnDisconnected) {
        OnDisconnected(*this);
    }
}

void TIdTCPConnection::CloseTransport() {
    if (ioHandler_ == nullptr) {
        return;
    }
    ConnectionClosed = true;
    if (IsDesigning()) {
        return;
    }
    if (intercept_ != nullptr) {
        intercept_->HandleDisconnect();
    }
    ioHandler_->CloseChannel();
}

void TIdTCPConnection::CloseConnection() {
    ReportStatus(hsDisconnecting);
    CloseTransport();
    DestroyOwnedIOHandler();
    NotifyDisconnected();
    ReportStatus(hsDisconnected);
}

// A transport already closed by CloseTransport is only reported as lost; one
// the peer closed is closed here, which is where its disconnect is announced.
void TIdTCPConnection::CheckConnectionLost(bool raiseIfLost, bool ignoreBuffer) {
    bool lost = false;
    if (ConnectionClosed || ioHandler_ == nullptr) {
        if (ioHandler_ != nullptr) {
            if (ioHandler_->HasOpenSocket()) {
                CloseTransport();
                ReportStatus(hsDisconnected);
                NotifyDisconnected();
            }
            lost = true;
        }
    } else {
        lost = !ioHandler_->HasOpenSocket();
    }
    if (lost && raiseIfLost && (inputBuffer_.UnreadSize() == 0 || ignoreBuffer)) {
        throw EIdConnClosedGracefully(RSConnClosedGracefully);
    }
}

bool TIdTCPConnection::IsConnected() {
    CheckConnectionLost(false, false);
    return ioHandler_ != nullptr && ioHandler_->HasOpenSocket();
}

// ---- receiving

std::int32_t TIdTCPConnection::TimeoutOrDefault(std::int32_t timeout) const {
    if (timeout != DefaultWait) {
        return timeout;
    }
    return ReadTimeout == 0 ? InfiniteWait : ReadTimeout;
}

TIdDeadline TIdTCPConnection::ReadDeadline() const {
    return ReadTimeout > 0 ? TIdDeadline::After(ReadTimeout) : TIdDeadline();
}

// One limit for the whole fill, also when an intercept swallowed a block and
// the fill waits again.
std::int32_t TIdTCPConnection::FillInputBuffer(bool raiseIfLost, std::int32_t timeout, bool raiseOnTimeout) {
    const TIdDeadline deadline = TIdDeadline::After(TimeoutOrDefault(timeout));
    CheckConnectionLost(raiseIfLost, false);
    if (!IsConnected()) {
        if (raiseIfLost) {
            throw EIdNotConnected(RSNotConnected);
        }
        return 0;
    }
    std::int32_t received = 0;
    do {
        if (!ioHandler_->WaitReadable(deadline.Remaining())) {
            if (raiseOnTimeout) {
                throw EIdReadTimeout(RSReadTimeout);
            }
            return -1;
        }
        received = ReceiveBlock(raiseIfLost);
        CheckConnectionLost(raiseIfLost, false);
    } while (received == 0 && IsConnected());
    return received;
}

// One receive, appended to InputBuffer; the count appended (0 also for an
// intercept that swallowed the block). Without an intercept or the filter
// nothing rewrites the block, so it is received straight into InputBuffer's
// tail: the same bytes end up there, and a failed receive appends nothing.
std::int32_t TIdTCPConnection::ReceiveBlock(bool raiseIfLost) {
    if (ioHandler_ == nullptr) {
        // The handler went away while the wait serviced the interface.
        if (raiseIfLost) {
            throw EIdNotConnected(RSNotConnected);
        }
        return 0;
    }
    const bool inPlace = intercept_ == nullptr && !ASCIIFilter;
    char* target = inPlace ? inputBuffer_.ReserveAppend(recvBufferSize_) : ScratchForReceive();
    std::int32_t received = ioHandler_->ReceiveInto(target, recvBufferSize_);
    ConnectionClosed = (received == 0);
    if (received < 0) {
        SocketStack->CheckSocketResult(-1, ReceiveCloseCodes);
        received = 0;
        CloseTransport();
        if (inputBuffer_.UnreadSize() == 0) {
            SocketStack->RaiseSocketFailure(SocketStack->LastSocketError);
        }
    }
    if (received > 0) {
        if (inPlace) {
            inputBuffer_.CommitAppend(received);
        } else {
            received = AbsorbReceived(received);
        }
    }
    return received;
}

char* TIdTCPConnection::ScratchForReceive() {
    receiveScratch_.SetSize(recvBufferSize_);
    return receiveScratch_.Memory();
}

std::int32_t TIdTCPConnection::AbsorbReceived(std::int32_t count) {
    receiveScratch_.SetSize(count);
    if (intercept_ != nullptr) {
        receiveScratch_.SetPosition(0);
        intercept_->HandleReceive(receiveScratch_);
        count = static_cast<std::int32_t>(receiveScratch_.Size());
    }
    char* bytes = receiveScratch_.Memory();
    if (ASCIIFilter) {
        for (std::int32_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<char>(bytes[i] & 0x7F);
        }
    }
    inputBuffer_.Append(bytes, count);
    return count;
}

std::string TIdTCPConnection::TakeOverlongLine(std::int32_t maxLength) {
    if (MaxLineAction == maException) {
        throw EIdReadLnMaxLineLengthExceeded(RSReadLnMaxLineLengthExceeded);
    }
    lineWasSplit_ = true;
    return inputBuffer_.TakeBytes(maxLength);
}

// Each unread byte is searched once: the search resumes where the last one
// stopped, stepping back so that a terminator split between receives is found.
// Inlined into ReadLine, which calls it once per line; a one-byte terminator
// is looked for with memchr right here.
[[gnu::always_inline]] inline std::int32_t TIdTCPConnection::FindBufferedTerminator(std::string_view terminator,
                                                                                    std::int32_t& searched) {
    const std::int32_t size = inputBuffer_.UnreadSize();
    const char* unread = inputBuffer_.UnreadStart();
    const std::int32_t from = std::max(0, searched - (static_cast<std::int32_t>(terminator.size()) - 1));
    searched = size;
    if (size <= from) {
        return 0;
    }
    if (terminator.size() == 1) {
        const void* at = std::memchr(unread + from, terminator[0], static_cast<std::size_t>(size - from));
        return at == nullptr ? 0 : static_cast<std::int32_t>(static_cast<const char*>(at) - unread) + 1;
    }
    const int at = FindInBytes(terminator, unread + from, size - from);
    return at > 0 ? from + at : 0;
}

std::string TIdTCPConnection::ReadLine(std::string_view terminator, std::int32_t timeout, std::int32_t maxLength) {
    return ReadLineUntil(terminator, timeout, ReadDeadline(), maxLength);
}

std::string TIdTCPConnection::ReadLineUntil(std::string_view terminator, std::int32_t timeout,
                                            const TIdDeadline& deadline, std::int32_t maxLength) {
    if (maxLength == -1) {
        maxLength = maxLineLength_;
    } else if (maxLength < 0) {
        throw EArgumentError(RSNegativeMaxLineLength);
    }
    if (terminator.empty()) {
        terminator = "\n";
    }
    lineWasSplit_ = false;
    endedWithoutLine_ = false;
    std::int32_t searched = 0;   // unread bytes already searched
    for (;;) {
        const std::int32_t found = FindBufferedTerminator(terminator, searched);
        // A line too long already, terminated or not: no need to wait for the rest.
        if (maxLength != 0 && (found > 0 ? found - 1 : searched) > maxLength) {
            return TakeOverlongLine(maxLength);
        }
        if (found > 0) {
            return TakeLine(inputBuffer_, found, terminator);
        }
        CheckConnectionLost(true, true);
        endedWithoutLine_ = FillForLine(timeout, deadline) == 0;
        if (endedWithoutLine_) {
            return {};
        }
    }
}

// An explicit time-out only paces the waits. With DefaultWait the deadline
// bounds the whole line, however slowly its bytes trickle in, so it is
// checked before every wait rather than given afresh to each.
std::int32_t TIdTCPConnection::FillForLine(std::int32_t timeout, const TIdDeadline& deadline) {
    if (timeout != DefaultWait) {
        return FillInputBuffer(true, timeout, false);
    }
    if (deadline.Passed()) {
        throw EIdReadTimeout(RSReadTimeout);
    }
    return FillInputBuffer(true, deadline.Remaining(), true);
}

std::string TIdTCPConnection::ReadLineWaiting(std::int32_t maxAttempts) {
    return ReadLineWaitingUntil(maxAttempts, ReadDeadline());
}

std::string TIdTCPConnection::ReadLineWaitingUntil(std::int32_t maxAttempts, const TIdDeadline& deadline) {
    std::string result;
    for (std::int32_t attempts = 0; result.empty() && attempts < maxAttempts; ++attempts) {
        result = TrimControl(ReadLineUntil("\n", DefaultWait, deadline, -1));
    }
    return result;
}

std::string TIdTCPConnection::TakeAvailableInput() {
    if (IsConnected()) {
        FillInputBuffer(false, DefaultWait, true);
    }
    return inputBuffer_.TakeBytes(inputBuffer_.UnreadSize());
}

template <class Body>
void TIdTCPConnection::InWorkPhase(TWorkMode mode, std::int64_t size, Body body) {
    BeginWorkPhase(mode, size);
    try {
        body();
    } catch (...) {
        EndWorkPhase(mode);
        throw;
    }
    EndWorkPhase(mode);
}

// The final block is taken by the same TakeAvailableInput that notices the
// close: the bytes are taken after the fill whatever the state.
std::string TIdTCPConnection::ReadAllUntilClosed() {
    std::string result;
    InWorkPhase(wmRead, 0, [&] {
        while (IsConnected()) {
            result += TakeAvailableInput();
        }
    });
    return result;
}

void TIdTCPConnection::ProbePeerClosed(bool raiseIfLost) { FillInputBuffer(raiseIfLost, 1, false); }

// ---- replies

// Continuation lines run up to one that starts with the code and a blank
// (letter case ignored) or is shorter than four characters; lines between
// may start with anything, other codes included. One deadline covers the
// whole reply, and its size is bounded, so that a server sending
// continuation lines without end takes neither unbounded time nor memory.
void TIdTCPConnection::ReadReplyLines() {
    const TIdDeadline deadline = ReadDeadline();
    TStringList lines;
    std::int32_t bytes = 0;
    auto nextLine = [&] {
        std::string line = ReadLineWaitingUntil(AnyNumberOfAttempts, deadline);
        bytes += static_cast<std::int32_t>(line.size());
        if (lines.Count() == MaxReplyLines || bytes > MaxReplyBytes) {
            throw EIdReplyTooLong(Format(RSReplyTooLong, {MaxReplyLines, MaxReplyBytes}));
        }
        lines.Add(line);
        return line;
    };
    std::string line = nextLine();
    if (line.size() > 3 && line[3] == '-') {
        const std::string lastLineStart = line.substr(0, 3) + ' ';
        do {
            line = nextLine();
        } while (line.size() >= 4 && !SameTextAnsi(std::string_view(line).substr(0, 4), lastLineStart));
    }
    lastReply_.ParseReplyLines(lines);
    lastReplyLines_ = std::move(lines);
}

std::int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& allowedCodes) {
    ReadReplyLines();
    return CheckReplyCode(static_cast<std::int16_t>(lastReply_.NumericCode()), allowedCodes);
}

std::int16_t TIdTCPConnection::CheckReplyCode(std::int16_t code, const TIdReplyCodes& allowedCodes) {
    if (allowedCodes.empty() || std::find(allowedCodes.begin(), allowedCodes.end(), code) != allowedCodes.end()) {
        return code;
    }
    RaiseReplyError();
    ThrowReplyError();   // an override that did not raise must not let the code pass
}

std::string TIdTCPConnection::ReplyErrorMessage() const {
    std::string message;
    for (const std::string& line : lastReply_.Text()) {
        message += line;
        message += "\r\n";
    }
    return message;
}

void TIdTCPConnection::ThrowReplyError() const {
    throw EIdProtocolReplyError(lastReply_.NumericCode(), ReplyErrorMessage());
}

void TIdTCPConnection::RaiseReplyError() { ThrowReplyError(); }

void TIdTCPConnection::RaiseReplyErrorAs(TIdExceptionClass errorClass) {
    errorClass(ReplyErrorMessage());
    ThrowReplyError();   // a raiser that returned must not let the caller on
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& line, const TIdReplyCodes& allowedCodes) {
    WriteLine(line);
    return ReadReply(allowedCodes);
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& line, std::int16_t allowedCode) {
    return allowedCode == -1 ? SendCommand(line, TIdReplyCodes{}) : SendCommand(line, TIdReplyCodes{allowedCode});
}

// ---- sending

void TIdTCPConnection::WriteBytes(const void* bytes, std::int32_t count) {
    if (count <= 0 || bytes == nullptr) {
        return;
    }
    CheckWritable();
    if (intercept_ == nullptr) {
        // Nothing can rewrite the block, so it is sent from where it lies.
        SendAll(static_cast<const char*>(bytes), count);
        return;
    }
    TIdSimpleBuffer block;
    block.WriteBuffer(bytes, count);
    block.SetPosition(0);
    intercept_->HandleSend(block);
    SendInSlices(block.Memory(), block.Size());
}

// The intercept may have grown the block past what one send sequence counts.
void TIdTCPConnection::SendInSlices(const char* bytes, std::int64_t count) {
    while (count > 0) {
        const auto slice =
            static_cast<std::int32_t>(std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
        SendAll(bytes, slice);
        bytes += slice;
        count -= slice;
    }
}

// A connection known to be closed raises even while received bytes wait.
void TIdTCPConnection::CheckWritable() {
    CheckConnectionLost(true, true);
    if (!IsConnected()) {
        throw EIdNotConnected(RSNotConnected);
    }
}

// Each send waits for room one slice at most, so that a peer that stopped
// reading cannot hold the caller (and the window) past the limit. A slice
// that ends with bytes still unsent counts as idle for the interface.
// sendCall(sent, wanted) is one send of the I/O handler.
template <class SendCall>
void TIdTCPConnection::SendWithinLimit(std::int32_t count, SendCall sendCall) {
    const TIdDeadline deadline = ReadDeadline();
    std::int32_t sent = 0;
    while (sent < count) {
        if (ioHandler_ == nullptr) {
            // Destroyed by an event serviced between two sends.
            throw EIdNotConnected(RSNotConnected);
        }
        const std::int32_t slice = SendSlice(deadline);
        ioHandler_->SetSendTimeout(slice);
        const std::int32_t wanted = count - sent;
        const std::int32_t n = sendCall(sent, wanted);
        KeepInterfaceAlive(n != wanted, false);
        ConnectionClosed = (n == 0);
        CheckConnectionLost(true, false);
        if (!SendFoundNoRoom(n, slice)) {
            ReportWork(wmWrite, n);
            sent += n;
        }
        if (sent < count && deadline.Passed()) {
            throw EIdWriteTimeout(RSWriteTimeout);
        }
    }
}

void TIdTCPConnection::SendAll(const char* bytes, std::int32_t count) {
    SendWithinLimit(count,
                    [&](std::int32_t sent, std::int32_t wanted) { return ioHandler_->SendFrom(bytes + sent, wanted); });
}

// False for a send that took bytes. A time-out under a slice is a send that
// found no room in it; without one it is the connection's failure. The close
// codes close the transport quietly first.
bool TIdTCPConnection::SendFoundNoRoom(std::int32_t result, std::int32_t slice) {
    if (!SocketStack->CheckSocketResult(result, SendCodesJudgedHere)) {
        return false;
    }
    // Kept before closing: closing the channel sets a last error of its own
    // (the shutdown of a reset socket fails).
    const std::int32_t code = SocketStack->LastSocketError;
    if (code == ws2::WSAETIMEDOUT) {
        if (slice != InfiniteWait) {
            return true;
        }
    } else {
        CloseTransport();
    }
    SocketStack->RaiseSocketFailure(code);
}

void TIdTCPConnection::WriteText(const std::string& text) {
    if (!text.empty()) {
        WriteBytes(text.data(), static_cast<std::int32_t>(text.size()));
    }
}

// One block, so that an intercept sees the line and its CR LF together.
void TIdTCPConnection::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

void TIdTCPConnection::WriteInt32(std::int32_t value, bool toNetworkOrder) {
    if (toNetworkOrder) {
        value = static_cast<std::int32_t>(SocketStack->HostToNetLong(static_cast<std::uint32_t>(value)));
    }
    WriteBytes(&value, sizeof value);
}

namespace {

// The announcement is a signed 32-bit count: a larger one would reach the
// peer cut, announcing another length than the bytes that follow.
std::int32_t AnnouncedSize(std::int64_t total) {
    if (total != static_cast<std::int32_t>(total)) {
        throw EIdSizeNotAnnounceable(Format(RSSizeNotAnnounceable, {total}));
    }
    return static_cast<std::int32_t>(total);
}

}   // namespace

void TIdTCPConnection::WriteFromStream(TStream& stream, bool fromStart, bool announceSize, std::int64_t size) {
    if (fromStart) {
        stream.SetPosition(0);
    }
    const std::int64_t position = stream.Position();
    const std::int64_t end = size == 0 ? stream.Size() : position + size;
    const std::int64_t total = end - position;
    if (announceSize) {
        WriteInt32(AnnouncedSize(total), true);
    }
    InWorkPhase(wmWrite, total, [&] {
        if (TFileStream* file = DirectlySendableFile(stream)) {
            SendFileInPieces(*file, total);
        } else {
            SendStreamInBlocks(stream, total);
        }
    });
}

// A file whose bytes nothing here needs to see goes from the system's cache
// to the transport without being copied through this process.
TFileStream* TIdTCPConnection::DirectlySendableFile(TStream& stream) const {
    if (intercept_ != nullptr || ioHandler_ == nullptr || !ioHandler_->CanSendFileDirectly()) {
        return nullptr;
    }
    return dynamic_cast<TFileStream*>(&stream);
}

void TIdTCPConnection::SendStreamInBlocks(TStream& stream, std::int64_t total) {
    TMemoryStream chunk;   // the one buffer of this call
    chunk.SetSize(sendBufferSize_);
    for (std::int64_t remaining = total; remaining > 0;) {
        const std::int32_t delivered =
            stream.Read(chunk.Memory(), static_cast<std::int32_t>(std::min<std::int64_t>(remaining, sendBufferSize_)));
        if (delivered == 0) {
            throw EIdNoDataToRead(RSNoDataToRead);
        }
        WriteBytes(chunk.Memory(), delivered);
        remaining -= delivered;
    }
}

// Pieces each checked, limited, reported and serviced like a block of
// SendStreamInBlocks. The sends leave the file's position alone; it is put
// after the bytes sent at the end, also when a piece fails.
void TIdTCPConnection::SendFileInPieces(TFileStream& file, std::int64_t total) {
    const std::int64_t pieceSize = std::max(FileSendPieceSize, sendBufferSize_);
    std::int64_t position = file.Position();
    const std::int64_t end = position + total;
    try {
        while (position < end) {
            CheckWritable();
            const auto piece = static_cast<std::int32_t>(std::min(end - position, pieceSize));
            SendWithinLimit(piece, [&](std::int32_t, std::int32_t wanted) {
                const std::int32_t n = ioHandler_->SendFileFrom(file, position, wanted);
                if (n == 0) {
                    throw EIdNoDataToRead(RSNoDataToRead);   // the file is shorter than it was
                }
                position += std::max(n, 0);
                return n;
            });
        }
    } catch (...) {
        file.SetPosition(position);
        throw;
    }
    file.SetPosition(position);
}

// The check comes first because a closed socket keeps its number, which the
// system may since have given to a file: the fast path would send into it.
std::int64_t TIdTCPConnection::WriteFromFile(const std::string& fileName, bool allowFastPath) {
    if (!FileExists(fileName)) {
        throw EIdFileNotFound(Format(RSFileNotFound, {fileName}));
    }
    CheckWritable();
    if (TransmitFileProc != nullptr && intercept_ == nullptr && allowFastPath) {
        const auto* handler = dynamic_cast<TIdIOHandlerSocket*>(ioHandler_);
        if (handler != nullptr && handler->OwnedSocket() != nullptr) {
            return TransmitFileProc(handler->OwnedSocket()->SocketId(), fileName);
        }
    }
    TFileStream file(fileName, TFileMode::ReadDenyWrite);
    WriteFromStream(file, true, false, 0);
    return file.Size();
}
