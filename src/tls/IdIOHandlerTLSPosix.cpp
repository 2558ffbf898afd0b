#include "tls/IdIOHandlerTLS.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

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
// Input kept for a failure to show: more than a server's error line.
constexpr std::size_t RecentInputKept = 1024;
// OpenSSL takes a record's header alone before it judges it.
constexpr std::size_t RecordHeaderLength = 5;

// The first line of `bytes` when they are printable text up to it (a
// high byte may be a code page's), else empty.
std::string PlainLine(std::string_view bytes) {
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos || end == 0) return {};
    for (const char c : bytes.substr(0, end))
        if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') return {};
    return std::string(bytes.substr(0, end));
}

// A subjectAltName entry that is a DNS name or an address.
bool NamesAHost(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    bool found = false;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const int type = sk_GENERAL_NAME_value(names, i)->type;
        found = found || type == GEN_DNS || type == GEN_IPADD;
    }
    GENERAL_NAMES_free(names);
    return found;
}

TIdCertificateProblem ProblemOf(long verifyResult, X509* server) {
    switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return server != nullptr && !NamesAHost(server) ? TIdCertificateProblem::NamesNoHost
                                                        : TIdCertificateProblem::WrongName;
    case X509_V_ERR_CERT_HAS_EXPIRED: return TIdCertificateProblem::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID: return TIdCertificateProblem::NotYetValid;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED: return TIdCertificateProblem::NotTrusted;
    default: return TIdCertificateProblem::Other;
    }
}

// A resolver's fully qualified "a.example.test." is the certificate's
// "a.example.test", and SNI carries no final dot.
std::string WithoutFinalDot(std::string name) {
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

TIdIOHandlerTLS* HandlerOf(SSL* ssl) { return static_cast<TIdIOHandlerTLS*>(SSL_get_app_data(ssl)); }

}   // namespace

// Keeps the server's own certificate, also when a certificate above it
// fails first, for the error that a refusal raises: a failed handshake
// keeps no peer certificate.
int TIdIOHandlerTLS::NoteVerification(int verified, x509_store_ctx_st* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TIdIOHandlerTLS* handler = HandlerOf(ssl);
    if (handler == nullptr) return verified;
    X509* server = X509_STORE_CTX_get0_cert(store);
    if (!handler->serverCertificate_ && server != nullptr && X509_up_ref(server) == 1)
        handler->serverCertificate_.reset(server);
    if (verified == 0 && handler->failedDepth_ < 0) handler->failedDepth_ = X509_STORE_CTX_get_error_depth(store);
    return verified;
}

// A HelloRequest is declined (no_renegotiation); noted so that a server
// that then ends the session is reported for what it asked.
void TIdIOHandlerTLS::NoteHandshakeMessage(int written, int, int contentType, const void* bytes, std::size_t length,
                                           ssl_st* ssl, void*) {
    if (written != 0 || contentType != SSL3_RT_HANDSHAKE || length == 0) return;
    if (static_cast<const unsigned char*>(bytes)[0] != SSL3_MT_HELLO_REQUEST) return;
    if (TIdIOHandlerTLS* handler = HandlerOf(ssl)) handler->renegotiationAsked_ = true;
}

// OpenSSL's records go straight into pendingOut_, to be sent after the call
// that made them; such a sink never refuses, so OpenSSL never waits to write.
int TIdIOHandlerTLS::WriteRecords(bio_st* bio, const char* data, std::size_t length, std::size_t* written) {
    auto* handler = static_cast<TIdIOHandlerTLS*>(BIO_get_data(bio));
    if (handler->pendingSent_ == handler->pendingOut_.size()) {
        handler->pendingOut_.clear();
        handler->pendingSent_ = 0;
    }
    handler->pendingOut_.insert(handler->pendingOut_.end(), data, data + length);
    *written = length;
    return 1;
}

namespace {

long RecordSinkControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

}   // namespace

bio_st* TIdIOHandlerTLS::NewRecordSink() {
    // Made once, kept for the process: every handler's sink is of this kind.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "TLS records to send");
        BIO_meth_set_write_ex(made, WriteRecords);
        BIO_meth_set_ctrl(made, RecordSinkControl);
        return made;
    }();
    BIO* sink = BIO_new(method);
    if (sink != nullptr) {
        BIO_set_data(sink, this);
        BIO_set_init(sink, 1);
    }
    return sink;
}

void TIdIOHandlerTLS::TFree::operator()(ssl_st* ssl) const { SSL_free(ssl); }
void TIdIOHandlerTLS::TFree::operator()(ssl_session_st* session) const { SSL_SESSION_free(session); }
void TIdIOHandlerTLS::TFree::operator()(x509_st* certificate) const { X509_free(certificate); }

// Records leave whole, so coalescing only delays them: a close_notify behind
// the last data would wait for the peer's delayed acknowledgement, 40 ms on
// every upload.
TIdIOHandlerTLS::TIdIOHandlerTLS(TComponent* owner) : TIdIOHandlerSocket(owner) { UseNagle = false; }

TIdIOHandlerTLS::~TIdIOHandlerTLS() = default;

void TIdIOHandlerTLS::ResumeSessionOf(const TIdIOHandlerTLS& control) {
    context_ = control.context_;
    Options = control.Options;
    PeerName = control.PeerName;
    resumeSession_.reset(control.ssl_ ? SSL_get1_session(control.ssl_.get()) : nullptr);
}

std::string TIdIOHandlerTLS::ProtocolName() const {
    if (!encrypted_) return {};
    std::string name = SSL_get_version(ssl_.get());   // "TLSv1.3"
    if (name.rfind("TLSv", 0) == 0) name.replace(0, 4, "TLS ");
    return name;
}

bool TIdIOHandlerTLS::SessionReused() const { return encrypted_ && SSL_session_reused(ssl_.get()) == 1; }

void TIdIOHandlerTLS::OpenChannel() {
    ResetSession();
    TIdIOHandlerSocket::OpenChannel();
}

void TIdIOHandlerTLS::ResetSession() {
    ssl_.reset();
    recentInput_.clear();
    readClearText_.clear();
    serverCertificate_.reset();
    failedDepth_ = -1;
    renegotiationAsked_ = false;
    readFailure_.clear();
    pendingOut_.clear();
    pendingSent_ = 0;
    encryptedUnsent_ = 0;
    encrypted_ = false;
    inputEnded_ = false;
    sessionBroken_ = false;
}

// ---- handshake

void TIdIOHandlerTLS::StartTLS(std::int32_t timeout) {
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    CreateSession();
    const TIdDeadline deadline = TIdDeadline::After(timeout);
    while (SSL_is_init_finished(ssl_.get()) != 1) RunHandshakeStep(deadline);
    CheckPinnedCertificate();
    encrypted_ = true;
}

void TIdIOHandlerTLS::CreateSession() {
    if (!context_) context_ = std::make_shared<TIdTLSContext>(Options);
    ResetSession();
    ssl_.reset(SSL_new(context_->Handle()));
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = NewRecordSink();
    if (!ssl_ || input == nullptr || output == nullptr) {
        BIO_free(input);
        BIO_free(output);
        throw EIdTLSError(Format(RSTLSContextFailed, {TakeTLSErrorText("out of memory")}));
    }
    SSL_set_bio(ssl_.get(), input, output);
    SSL_set_connect_state(ssl_.get());
    SSL_set_app_data(ssl_.get(), this);
    SSL_set_msg_callback(ssl_.get(), NoteHandshakeMessage);
    ApplyPeerChecks();
    if (resumeSession_) SSL_set_session(ssl_.get(), resumeSession_.get());
}

// A name goes out as SNI (an address may not); the certificate must carry
// the name or the address (IPv6 too, written in brackets or not) in its
// subjectAltName, unless a pin decides instead. The subject's CN is never
// read for a name: current servers' certificates name their hosts only in
// subjectAltName.
void TIdIOHandlerTLS::ApplyPeerChecks() {
    const TIdTLSOptions& options = context_->Options();
    const std::string name(TIdStack::WithoutBrackets(WithoutFinalDot(PeerName)));
    const bool address = TIdStack::IsDottedAddress(name) || TIdStack::IsIPv6Address(name);
    if (!name.empty() && !address) SSL_set_tlsext_host_name(ssl_.get(), name.c_str());
    if (!options.CertificateSha256.empty()) return;
    SSL_set_verify(ssl_.get(), SSL_VERIFY_PEER, NoteVerification);
    if (!options.VerifyHost) return;
    SSL_set_hostflags(ssl_.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    if (SSL_set1_host(ssl_.get(), name.c_str()) != 1)
        throw EIdTLSError(Format(RSTLSContextFailed, {TakeTLSErrorText("peer name")}));
}

// One step: what OpenSSL has to say goes out, then it waits for the server.
// A failure's alert goes out too, unwaited: the server's log then says why.
void TIdIOHandlerTLS::RunHandshakeStep(const TIdDeadline& deadline) {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) {
        try {
            SendPending(TIdDeadline::After(CloseNotifyLimit));
        } catch (const EIdException&) {
        }
        RaiseHandshakeFailure();
    }
    SendPendingOrRaise(deadline);
    if (error == SSL_ERROR_NONE) return;
    if (inputEnded_) throw EIdTLSError(RSTLSClosedInHandshake);
    if (!AwaitInput(deadline)) throw EIdReadTimeout(RSTLSHandshakeTimeout);
}

void TIdIOHandlerTLS::RaiseHandshakeFailure() {
    sessionBroken_ = true;
    const long verify = SSL_get_verify_result(ssl_.get());
    if (verify == X509_V_OK) {
        RaiseIfClearText(ClearTextLine());
        throw EIdTLSError(Format(RSTLSHandshakeFailed, {TakeTLSErrorText("no reason given")}));
    }
    ERR_clear_error();
    throw EIdTLSCertificateError(ProblemOf(verify, serverCertificate_.get()),
                                 Format(RSTLSCertificateFailed, {std::string(X509_verify_cert_error_string(verify))}),
                                 serverCertificate_ ? SummaryOf(serverCertificate_.get()) : TIdCertificateSummary(),
                                 std::max(failedDepth_, 0));
}

// Also on a resumed session, which keeps the certificate it began with.
void TIdIOHandlerTLS::CheckPinnedCertificate() {
    const std::string& pin = context_->Options().CertificateSha256;
    if (pin.empty()) return;
    X509* peer = SSL_get0_peer_certificate(ssl_.get());
    const TIdCertificateSummary seen = peer != nullptr ? SummaryOf(peer) : TIdCertificateSummary();
    if (seen.Sha256 == pin) return;
    sessionBroken_ = true;
    throw EIdTLSCertificateError(TIdCertificateProblem::FingerprintDiffers,
                                 Format(RSTLSFingerprintDiffers, {seen.Sha256}), seen);
}

// ---- moving records

// False when the deadline passed first; the peer's close sets inputEnded_.
bool TIdIOHandlerTLS::AwaitInput(const TIdDeadline& deadline) {
    if (!OwnedSocket()->WaitReadable(deadline.Remaining())) return false;
    if (FeedInput() == 0) inputEnded_ = true;
    return true;
}

// One receive, handed to OpenSSL: the byte count, 0 when the peer closed.
std::int32_t TIdIOHandlerTLS::FeedInput() {
    inputScratch_.resize(InputChunk);
    const std::int32_t received = OwnedSocket()->ReceiveRaw(inputScratch_.data(), InputChunk, 0);
    if (SocketStack->CheckSocketResult(received, {ws2::WSAESHUTDOWN, ws2::WSAECONNABORTED})) return 0;
    if (received > 0) {
        BIO_write(SSL_get_rbio(ssl_.get()), inputScratch_.data(), received);
        recentInput_.append(inputScratch_.data(), static_cast<std::size_t>(received));
        if (recentInput_.size() > RecentInputKept) recentInput_.erase(0, recentInput_.size() - RecentInputKept);
    }
    return received;
}

// Some servers write an error line of their own past their TLS layer, in
// the clear (vsftpd's "500 OOPS: ..."). OpenSSL failed on the header of
// that "record", so the line starts a header's length before what it left
// unread.
std::string TIdIOHandlerTLS::ClearTextLine() const {
    const std::size_t unread = BIO_ctrl_pending(SSL_get_rbio(ssl_.get()));
    if (recentInput_.size() < unread + RecordHeaderLength) return {};
    const std::size_t start = recentInput_.size() - unread - RecordHeaderLength;
    return PlainLine(std::string_view(recentInput_).substr(start));
}

void TIdIOHandlerTLS::RaiseIfClearText(const std::string& line) {
    if (line.empty()) return;
    ERR_clear_error();
    throw EIdTLSClearText(line);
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

// A peek makes OpenSSL read what has come; records without application bytes
// (a TLS 1.3 session ticket after the handshake) leave it wanting more. A
// failure is kept for the receive: once a peek has taken the peer's fatal
// alert, OpenSSL's next read looks like an orderly close.
bool TIdIOHandlerTLS::ApplicationDataReady() {
    if (inputEnded_ || sessionBroken_ || SSL_pending(ssl_.get()) > 0) return true;
    ERR_clear_error();
    char byte = 0;
    const int result = SSL_peek(ssl_.get(), &byte, 1);
    const int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), result);
    SendWhatReadingMade(error);
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN) {
        readClearText_ = ClearTextLine();
        readFailure_ = TakeTLSErrorText("unreadable record");
    }
    return error != SSL_ERROR_WANT_READ;
}

// A sound read can make records of our own (the decline of a renegotiation,
// a key update), which the peer may be waiting for.
void TIdIOHandlerTLS::SendWhatReadingMade(int readError) {
    if (readError != SSL_ERROR_NONE && readError != SSL_ERROR_WANT_READ) return;
    if (pendingSent_ < pendingOut_.size()) SendPendingOrRaise(TIdDeadline::After(sendTimeout_));
}

// A session that broke while reading; after a HelloRequest it is the
// server ending it over the declined renegotiation.
void TIdIOHandlerTLS::RaiseReadFailure() {
    sessionBroken_ = true;
    if (renegotiationAsked_) throw EIdTLSRenegotiationRefused(RSTLSRenegotiationRefused);
    RaiseIfClearText(readFailure_.empty() ? ClearTextLine() : readClearText_);
    throw EIdTLSError(
        Format(RSTLSRecordFailed, {readFailure_.empty() ? TakeTLSErrorText("unreadable record") : readFailure_}));
}

std::int32_t TIdIOHandlerTLS::ReceiveInto(void* buffer, std::int32_t count) {
    if (!encrypted_) return TIdIOHandlerSocket::ReceiveInto(buffer, count);
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (!readFailure_.empty()) RaiseReadFailure();
    for (;;) {
        ERR_clear_error();
        const int received = SSL_read(ssl_.get(), buffer, count);
        const int error = received > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), received);
        SendWhatReadingMade(error);
        if (error == SSL_ERROR_NONE) return received;
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error != SSL_ERROR_WANT_READ || (inputEnded_ && renegotiationAsked_)) RaiseReadFailure();
        if (inputEnded_) return 0;
        AwaitInput(TIdDeadline());
    }
}

std::int32_t TIdIOHandlerTLS::SendFrom(const void* buffer, std::int32_t count) {
    if (!encrypted_) return TIdIOHandlerSocket::SendFrom(buffer, count);
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (encryptedUnsent_ == 0) {
        ERR_clear_error();
        const int taken = SSL_write(ssl_.get(), buffer, std::min(count, MostPlainPerSend));
        if (taken <= 0) {
            sessionBroken_ = true;
            throw EIdTLSError(Format(RSTLSRecordFailed, {TakeTLSErrorText("record not written")}));
        }
        encryptedUnsent_ = taken;
    }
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
    ERR_clear_error();
    SSL_shutdown(ssl_.get());
    SendPendingOrRaise(deadline);
    AwaitPeerClose(deadline);
}

// Reading on until the peer's close_notify also takes in what it sent after
// the handshake, so that no unread byte turns our close into a reset.
void TIdIOHandlerTLS::AwaitPeerClose(const TIdDeadline& deadline) {
    char discarded[4096];
    for (;;) {
        ERR_clear_error();
        const int received = SSL_read(ssl_.get(), discarded, sizeof discarded);
        const int error = received > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_.get(), received);
        if (error == SSL_ERROR_NONE) continue;   // nothing a finished channel is owed
        if (error != SSL_ERROR_WANT_READ || inputEnded_ || !AwaitInput(deadline)) return;
    }
}

void TIdIOHandlerTLS::CloseChannel() {
    if (encrypted_ && !sessionBroken_ && HasOpenSocket()) {
        try {
            ERR_clear_error();
            SSL_shutdown(ssl_.get());
            SendPending(TIdDeadline::After(CloseNotifyLimit));
        } catch (const EIdException&) {
            // The socket is closed all the same.
        }
        ERR_clear_error();
    }
    TIdIOHandlerSocket::CloseChannel();
}
