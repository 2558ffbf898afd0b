#pragma once
// The TLS client over the socket transport: plain until StartTLS, then every
// read, write and wait goes through one TLS session (FTP's explicit TLS).
// The TLS library (OpenSSL on Linux, Schannel on Windows) works on memory
// buffers only; the bytes cross the socket through the socket handle, so
// that the handshake and every TLS read and write wait in the same slices as
// plain ones, keep the interface serviced, stay within the caller's limits
// and end when the channel is closed from outside.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "socket/IdIOHandlerSocket.h"
#include "tls/IdTLSContext.h"

class TIdIOHandlerTLS : public TIdIOHandlerSocket {
public:
    explicit TIdIOHandlerTLS(TComponent* owner);
    ~TIdIOHandlerTLS() override;

    // Read by the first StartTLS of a handler that follows no other.
    TIdTLSOptions Options;
    // The server's name as configured: the certificate must carry it (with
    // Options.VerifyHost), and a name that is no address goes out as SNI.
    std::string PeerName;

    // The next StartTLS resumes `control`'s session (the session it holds
    // now), with its context, options and peer name: a server's proof that
    // a data connection belongs to its control connection.
    void ResumeSessionOf(const TIdIOHandlerTLS& control);

    // The client handshake on the open channel, within `timeout` ms
    // (InfiniteWait: none). Raises EIdTLSCertificateError (refused
    // certificate or pin), EIdTLSError (broken handshake, the peer closed,
    // a protocol older than TLS 1.2; EIdTLSClearText for a line of plain
    // text), EIdReadTimeout "TLS handshake timed out.",
    // EIdConnClosedGracefully (closed from outside) or EIdSocketError.
    void StartTLS(std::int32_t timeout);
    // Between a finished handshake and the next OpenChannel.
    bool Encrypted() const { return encrypted_; }
    // "TLS 1.3", "TLS 1.2"; empty while not encrypted.
    std::string ProtocolName() const;
    bool SessionReused() const;
    // The certificate the server showed; all empty while not encrypted.
    TIdCertificateSummary ServerCertificate() const;
    // Ends the session in order: our close_notify sent, then the peer's (or
    // its close) awaited; `timeout` ms for both together. Our close_notify
    // not taken within it raises EIdWriteTimeout; a peer that does not
    // answer in time is left (the channel stays open either way).
    void CloseSession(std::int32_t timeout);

    // Resets the session: the new channel is plain.
    void OpenChannel() override;
    // Sends close_notify when the session is sound and it fits at once (no
    // wait, so that a cancel stays quick), then closes the socket.
    void CloseChannel() override;
    // Encrypted: true once application bytes, the peer's close or a failure
    // are there to be received; TLS records that carry none (session
    // tickets) are taken in on the way.
    bool WaitReadable(std::int32_t timeout) override;
    // Encrypted: decrypted bytes, 0 after the peer's close_notify or close;
    // a TLS failure raises EIdTLSError (EIdTLSClearText when the bytes that
    // failed are a line of plain text, EIdTLSRenegotiationRefused when the
    // server broke off after asking to renegotiate, which is declined), a
    // socket failure EIdSocketError.
    std::int32_t ReceiveInto(void* buffer, std::int32_t count) override;
    // Encrypted: the bytes encrypted and sent within the send limit. Bytes
    // encrypted whose record could not all be sent are reported as -1 with
    // 10060 and counted on the next call, which must offer them again.
    std::int32_t SendFrom(const void* buffer, std::int32_t count) override;
    void SetSendTimeout(std::int32_t timeout) override;
    // Never: a file's bytes must pass through here to be encrypted.
    bool CanSendFileDirectly() override;

private:
    // The TLS library's side of the handler (its session, and the one to
    // resume); each side's source defines it. Made with the handler.
    struct TSession;

    // What each side does with its library.
    void CreateSession();
    // Ends the library's session; the one to resume stays.
    void ForgetSession();
    bool HandshakeFinished() const;
    void RunHandshakeStep(const TIdDeadline& deadline);
    void CheckServerCertificate();
    // Hands bytes from the socket to the library.
    void TakeInput(const char* bytes, std::int32_t count);
    bool ApplicationDataReady();
    // Keeps the library's reason (and a plain line it met) for RaiseReadFailure.
    void NoteReadFailure();
    // Encrypts up to `count` bytes into pendingOut_: the bytes taken.
    std::int32_t EncryptRecords(const void* buffer, std::int32_t count);
    void QueueCloseNotify();
    void AwaitPeerClose(const TIdDeadline& deadline);

    // Shared by both sides.
    // PeerName without a resolver's final dot: "a.example.test." is the
    // certificate's "a.example.test", and SNI carries no final dot; an IPv6
    // address without its brackets ("[::1]" is the certificate's ::1).
    std::string TargetName() const;
    static std::string PlainLine(std::string_view bytes);
    static void RaiseIfClearText(const std::string& line);
    [[noreturn]] void RaiseReadFailure();
    bool AwaitInput(const TIdDeadline& deadline);
    std::int32_t FeedInput();
    void QueueRecords(const char* bytes, std::size_t count);
    std::int32_t SendPending(const TIdDeadline& deadline);
    void SendPendingOrRaise(const TIdDeadline& deadline);
    void ResetSession();

    std::shared_ptr<TIdTLSContext> context_;
    std::unique_ptr<TSession> session_;
    std::vector<char> pendingOut_;       // records made, not yet on the socket
    std::size_t pendingSent_ = 0;        // of pendingOut_, already sent
    std::int32_t encryptedUnsent_ = 0;   // bytes a SendFrom took whose records are pending
    std::int32_t sendTimeout_ = InfiniteWait;
    bool encrypted_ = false;
    bool inputEnded_ = false;           // the socket reported the peer's close
    bool sessionBroken_ = false;        // a fatal TLS error: no close_notify any more
    bool renegotiationAsked_ = false;   // the server asked to renegotiate
    std::vector<char> inputScratch_;
    std::string readFailure_;     // a peek's failure, for the next receive
    std::string readClearText_;   // and the plain line it met, if any
};
