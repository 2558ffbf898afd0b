#pragma once
// The buffered, blocking TCP connection under every protocol: input buffering
// and line reading, output, numeric replies and the command exchange. All
// transport goes through the I/O handler; the connection never touches a socket.
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "connection/IdBuffer.h"
#include "connection/IdRFCReply.h"
#include "core/IdComponent.h"
#include "core/IdDeadline.h"
#include "core/IdGlobal.h"
#include "platform/Streams.h"

class TIdIOHandler;
class TIdConnectionIntercept;

enum TIdMaxLineAction { maException, maSplit };

// Bytes of a file handed to the system in one send: with fewer, the calls
// and their wake-ups cost more than the copies they save. Each piece is
// still one send within the slice and the limit, reported as it goes.
inline constexpr std::int32_t FileSendPieceSize = 262144;

// Reply codes a caller accepts; an empty list accepts every code.
using TIdReplyCodes = std::vector<std::int16_t>;

// Raises an error of one class with the given message (see ThrowAs).
using TIdExceptionClass = void (*)(std::string message);
template <class E>
[[noreturn]] void ThrowAs(std::string message) {
    throw E(std::move(message));
}

class TIdTCPConnection : public TIdComponent {
public:
    explicit TIdTCPConnection(TComponent* owner);
    // Closes the transport quietly and destroys an owned I/O handler.
    ~TIdTCPConnection() override;

    bool ASCIIFilter = false;   // clear bit 7 of every received byte
    TIdMaxLineAction MaxLineAction = maException;
    // The connection's one limit, in ms (0: none), counted from when a wait
    // began: a DefaultWait line (ReadLine, ReadLineWaiting) and a whole
    // reply must have arrived within it (else EIdReadTimeout), and each
    // block given to WriteBytes must be sent within it (else
    // EIdWriteTimeout). The FTP client's control connection has the reply
    // limit here, its data connection the data limit.
    std::int32_t ReadTimeout = 0;
    TNotifyEvent OnDisconnected;

    // Longest line ReadLine accepts, terminator excluded; 0: no limit.
    // Negative values are refused with EArgumentError.
    std::int32_t MaxLineLength() const { return maxLineLength_; }
    void SetMaxLineLength(std::int32_t value);
    // Most bytes asked for in one receive; at least 1 (else EArgumentError).
    std::int32_t RecvBufferSize() const { return recvBufferSize_; }
    void SetRecvBufferSize(std::int32_t value);
    // Chunk size of WriteFromStream; at least 1 (else EArgumentError).
    std::int32_t SendBufferSize() const { return sendBufferSize_; }
    void SetSendBufferSize(std::int32_t value);

    TIdIOHandler* IOHandler() const { return ioHandler_; }
    // Destroys the previous handler if this connection owned it. The new one
    // (none allowed) is not owned; its destruction clears the link.
    void SetIOHandler(TIdIOHandler* handler);
    TIdConnectionIntercept* Intercept() const { return intercept_; }
    // Never owned; its destruction clears the link.
    void SetIntercept(TIdConnectionIntercept* intercept);

    TIdManagedBuffer& InputBuffer() { return inputBuffer_; }
    TIdRFCReply& LastReply() { return lastReply_; }
    // The lines of LastReply as they came (the line ends dropped): a
    // continuation line may carry data in its first four bytes (FEAT, MLST).
    const TStringList& LastReplyLines() const { return lastReplyLines_; }
    TIdRFCReply& GreetingReply() { return greetingReply_; }
    bool LineWasSplit() const { return lineWasSplit_; }
    bool EndedWithoutLine() const { return endedWithoutLine_; }

    // ---- receiving

    // Fires OnDisconnected.
    virtual void NotifyDisconnected();
    // Input buffer emptied (no progress reported), no longer marked closed.
    virtual void ResetConnectionState();
    // Everything until the peer closes, inside a read work phase.
    virtual std::string ReadAllUntilClosed();
    // A transport found closed is closed here once, with hsDisconnected and
    // OnDisconnected. With raiseIfLost, a lost connection raises
    // EIdConnClosedGracefully when the input buffer is empty or ignoreBuffer.
    virtual void CheckConnectionLost(bool raiseIfLost, bool ignoreBuffer);
    // A 1 ms fill: absorbs pending bytes and notices a close.
    virtual void ProbePeerClosed(bool raiseIfLost);
    // Whether there is an I/O handler with an open socket; raises nothing.
    virtual bool IsConnected();
    // hsDisconnecting, close, destroy an owned handler, OnDisconnected,
    // hsDisconnected; all of them whatever the state.
    virtual void CloseConnection();
    // Marks closed, the intercept's disconnect hook, CloseChannel; no status.
    virtual void CloseTransport();
    // One receive into InputBuffer: the bytes added, 0 when the peer closed
    // (or the connection is lost without raiseIfLost), -1 for an expired wait
    // without raiseOnTimeout. `timeout` bounds the whole fill. Raises
    // EIdNotConnected, EIdReadTimeout, EIdConnClosedGracefully or
    // EIdSocketError.
    virtual std::int32_t FillInputBuffer(bool raiseIfLost, std::int32_t timeout, bool raiseOnTimeout);
    // The next line without its terminator (empty: LF, a CR before it also
    // dropped). maxLength -1 takes MaxLineLength. An over-long line raises
    // EIdReadLnMaxLineLengthExceeded (bytes kept) or, with maSplit, returns
    // its first maxLength bytes with LineWasSplit. Returns "" with
    // EndedWithoutLine when no more bytes can arrive. An explicit time-out
    // only paces the waits; DefaultWait with ReadTimeout > 0 raises
    // EIdReadTimeout once ReadTimeout has passed since the call began.
    virtual std::string ReadLine(std::string_view terminator = {}, std::int32_t timeout = DefaultWait,
                                 std::int32_t maxLength = -1);
    // The next line that is not empty after trimming bytes 0..32 at both
    // ends, trimmed; "" after maxAttempts empty lines. ReadTimeout bounds
    // the whole call.
    std::string ReadLineWaiting(std::int32_t maxAttempts);
    // One fill (when connected), then every unread byte.
    std::string TakeAvailableInput();

    // ---- replies

    // Reads one complete reply (multi-line rule) into LastReply. ReadTimeout
    // bounds the whole reply (EIdReadTimeout). A reply of more than 1000
    // lines or 1 MiB raises EIdReplyTooLong "Reply longer than 1000 lines or
    // 1048576 bytes." as soon as it is known; LastReply keeps the previous one.
    void ReadReplyLines();
    // Reads a reply and checks its code (low 16 bits) against allowedCodes.
    virtual std::int16_t ReadReply(const TIdReplyCodes& allowedCodes);
    // code when allowed (or the list is empty); otherwise RaiseReplyError.
    virtual std::int16_t CheckReplyCode(std::int16_t code, const TIdReplyCodes& allowedCodes);
    // EIdProtocolReplyError with LastReply's code; message: its text lines,
    // each followed by CR LF.
    virtual void RaiseReplyError();
    // The same message, raised through errorClass (e.g. ThrowAs<EIdX>).
    virtual void RaiseReplyErrorAs(TIdExceptionClass errorClass);
    // WriteLine(line), then ReadReply(allowedCodes).
    virtual std::int16_t SendCommand(const std::string& line, const TIdReplyCodes& allowedCodes);
    // allowedCode -1 accepts every code.
    std::int16_t SendCommand(const std::string& line, std::int16_t allowedCode);

    // ---- sending

    // Sends the whole block (through the intercept's send hook). Nothing for
    // count <= 0 or null. Raises EIdConnClosedGracefully on a closed
    // connection (even with unread input), EIdNotConnected without a handler,
    // EIdSocketError on a failed send (transport closed first for
    // 10058/10053/10054). Reports wmWrite progress per send.
    // Each send waits for room at most one slice: IdleSlice() on the main
    // thread under an active anti-freeze (KeepInterfaceAlive(idle = the slice
    // ended with bytes unsent) after each), else what is left of ReadTimeout.
    // Raises EIdWriteTimeout "Write Timeout" once ReadTimeout has passed with
    // bytes unsent (the ones sent stay sent); a transport closed between
    // slices (by a message handler, say) ends it at once with the closed
    // connection's error.
    void WriteBytes(const void* bytes, std::int32_t count);
    // Nothing at all for an empty text.
    virtual void WriteText(const std::string& text);
    // The text and CR LF, in one block.
    virtual void WriteLine(const std::string& text);
    // Four bytes: network order (most significant first) or the machine's.
    void WriteInt32(std::int32_t value, bool toNetworkOrder);
    // From the current position (or 0 with fromStart) for size bytes (0: to
    // the end), in SendBufferSize chunks inside a wmWrite work phase; with
    // announceSize the byte count goes first (WriteInt32, network order).
    // A file stream goes straight from the file to a transport that can take
    // it so (no intercept, CanSendFileDirectly), in pieces of FileSendPieceSize
    // (or SendBufferSize, when larger), each a send like a chunk's.
    // Positions, sizes and counts are 64-bit. A count that does not fit the
    // 32-bit announcement raises EIdSizeNotAnnounceable with nothing sent. A
    // stream that delivers too little raises EIdNoDataToRead.
    virtual void WriteFromStream(TStream& stream, bool fromStart, bool announceSize, std::int64_t size);
    // Sends a file; returns its size. EIdFileNotFound when it is missing; a
    // closed or lost connection raises like WriteBytes before anything is sent.
    // With allowFastPath, no intercept and a socket handler, the whole file
    // goes through TransmitFileProc (no progress).
    virtual std::int64_t WriteFromFile(const std::string& fileName, bool allowFastPath);

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // InputBuffer's removal callback: read progress is counted on consumption.
    void CountConsumedInput(TIdSimpleBuffer& sender, std::int32_t count);
    // LastReply's text lines, each followed by CR LF: a reply error's message.
    std::string ReplyErrorMessage() const;

    bool ConnectionClosed = false;   // a receive/send gave 0 bytes, or CloseTransport ran
    bool OwnsIOHandler = false;      // the handler was created here and is destroyed here

private:
    std::int32_t TimeoutOrDefault(std::int32_t timeout) const;
    // ReadTimeout from now; none when it is 0.
    TIdDeadline ReadDeadline() const;
    std::string ReadLineUntil(std::string_view terminator, std::int32_t timeout, const TIdDeadline& deadline,
                              std::int32_t maxLength);
    std::int32_t FillForLine(std::int32_t timeout, const TIdDeadline& deadline);
    std::string ReadLineWaitingUntil(std::int32_t maxAttempts, const TIdDeadline& deadline);
    std::int32_t ReceiveBlock(bool raiseIfLost);
    char* ScratchForReceive();
    std::int32_t AbsorbReceived(std::int32_t count);
    std::string TakeOverlongLine(std::int32_t maxLength);
    std::int32_t FindBufferedTerminator(std::string_view terminator, std::int32_t& searched);
    void CheckWritable();
    void SendAll(const char* bytes, std::int32_t count);
    template <class SendCall>
    void SendWithinLimit(std::int32_t count, SendCall sendCall);
    TFileStream* DirectlySendableFile(TStream& stream) const;
    void SendStreamInBlocks(TStream& stream, std::int64_t total);
    void SendFileInPieces(TFileStream& file, std::int64_t total);
    void SendInSlices(const char* bytes, std::int64_t count);
    bool SendFoundNoRoom(std::int32_t result, std::int32_t slice);
    template <class Body>
    void InWorkPhase(TWorkMode mode, std::int64_t size, Body body);
    [[noreturn]] void ThrowReplyError() const;
    void DestroyOwnedIOHandler();

    TIdRFCReply greetingReply_;
    TIdManagedBuffer inputBuffer_;
    TIdConnectionIntercept* intercept_ = nullptr;
    TIdIOHandler* ioHandler_ = nullptr;
    TIdRFCReply lastReply_;
    TStringList lastReplyLines_;
    std::int32_t maxLineLength_ = 16384;
    bool lineWasSplit_ = false;
    bool endedWithoutLine_ = false;
    std::int32_t recvBufferSize_ = 32768;
    TIdSimpleBuffer receiveScratch_;
    std::int32_t sendBufferSize_ = 32768;
};
