// The handler's TLS through OpenSSL: the server's records go into a memory
// buffer, ours come out through a record sink into pendingOut_.
#include "tls/IdIOHandlerTLS.h"

#include <algorithm>
#include <string_view>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/IdDeadline.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"
#include "socket/IdStack.h"
#include "tls/IdTLSContextPosix.h"

namespace {

// A failed handshake's alert takes only room that is there already.
constexpr std::int32_t AlertLimit = 1;
// Input kept for a failure to show: more than a server's error line.
constexpr std::size_t RecentInputKept = 1024;
// OpenSSL takes a record's header alone before it judges it.
constexpr std::size_t RecordHeaderLength = 5;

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

template <class T, void (*Free)(T*)>
struct TFreeWith {
    void operator()(T* object) const { Free(object); }
};

}   // namespace

struct TIdIOHandlerTLS::TSession {
    std::unique_ptr<SSL, TFreeWith<SSL, SSL_free>> ssl;
    std::unique_ptr<SSL_SESSION, TFreeWith<SSL_SESSION, SSL_SESSION_free>> resume;
    std::string recentInput;                                               // the last bytes handed to OpenSSL
    std::unique_ptr<X509, TFreeWith<X509, X509_free>> serverCertificate;   // noted while the chain is verified
    int failedDepth = -1;                                                  // of the first certificate refused

    static TIdIOHandlerTLS* HandlerOf(SSL* ssl) { return static_cast<TIdIOHandlerTLS*>(SSL_get_app_data(ssl)); }
    static int NoteVerification(int verified, X509_STORE_CTX* store);
    static void NoteHandshakeMessage(int written, int version, int contentType, const void* bytes, std::size_t length,
                                     SSL* ssl, void* argument);
    static int WriteRecords(BIO* bio, const char* data, std::size_t length, std::size_t* written);
    static BIO* NewRecordSink(TIdIOHandlerTLS& handler);
    [[noreturn]] static void RaiseHandshakeFailure(TIdIOHandlerTLS& handler);
};

// Keeps the server's own certificate, also when a certificate above it
// fails first, for the error that a refusal raises: a failed handshake
// keeps no peer certificate.
int TIdIOHandlerTLS::TSession::NoteVerification(int verified, X509_STORE_CTX* store) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TIdIOHandlerTLS* handler = HandlerOf(ssl);
    if (handler == nullptr) return verified;
    TSession& session = *handler->session_;
    X509* server = X509_STORE_CTX_get0_cert(store);
    if (!session.serverCertificate && server != nullptr && X509_up_ref(server) == 1)
        session.serverCertificate.reset(server);
    if (verified == 0 && session.failedDepth < 0) session.failedDepth = X509_STORE_CTX_get_error_depth(store);
    return verified;
}

// A HelloRequest is declined (no_renegotiation); noted so that a server
// that then ends the session is reported for what it asked.
void TIdIOHandlerTLS::TSession::NoteHandshakeMessage(int written, int, int contentType, const void* bytes,
                                                     std::size_t length, SSL* ssl, void*) {
    if (written != 0 || contentType != SSL3_RT_HANDSHAKE || length == 0) return;
    if (static_cast<const unsigned char*>(bytes)[0] != SSL3_MT_HELLO_REQUEST) return;
    if (TIdIOHandlerTLS* handler = HandlerOf(ssl)) handler->renegotiationAsked_ = true;
}

// Such a sink never refuses, so OpenSSL never waits to write.
int TIdIOHandlerTLS::TSession::WriteRecords(BIO* bio, const char* data, std::size_t length, std::size_t* written) {
    static_cast<TIdIOHandlerTLS*>(BIO_get_data(bio))->QueueRecords(data, length);
    *written = length;
    return 1;
}

namespace {

long RecordSinkControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

}   // namespace

BIO* TIdIOHandlerTLS::TSession::NewRecordSink(TIdIOHandlerTLS& handler) {
    // Made once, kept for the process: every handler's sink is of this kind.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "TLS records to send");
        BIO_meth_set_write_ex(made, WriteRecords);
        BIO_meth_set_ctrl(made, RecordSinkControl);
        return made;
    }();
    BIO* sink = BIO_new(method);
    if (sink != nullptr) {
        BIO_set_data(sink, &handler);
        BIO_set_init(sink, 1);
    }
    return sink;
}

// Records leave whole, so coalescing only delays them: a close_notify behind
// the last data would wait for the peer's delayed acknowledgement, 40 ms on
// every upload.
TIdIOHandlerTLS::TIdIOHandlerTLS(TComponent* owner)
    : TIdIOHandlerSocket(owner),
      session_(std::make_unique<TSession>()) {
    UseNagle = false;
}

TIdIOHandlerTLS::~TIdIOHandlerTLS() = default;

void TIdIOHandlerTLS::ResumeSessionOf(const TIdIOHandlerTLS& control) {
    context_ = control.context_;
    Options = control.Options;
    PeerName = control.PeerName;
    SSL* ssl = control.session_->ssl.get();
    session_->resume.reset(ssl != nullptr ? SSL_get1_session(ssl) : nullptr);
}

std::string TIdIOHandlerTLS::ProtocolName() const {
    if (!encrypted_) return {};
    std::string name = SSL_get_version(session_->ssl.get());   // "TLSv1.3"
    if (name.rfind("TLSv", 0) == 0) name.replace(0, 4, "TLS ");
    return name;
}

bool TIdIOHandlerTLS::SessionReused() const { return encrypted_ && SSL_session_reused(session_->ssl.get()) == 1; }

TIdCertificateSummary TIdIOHandlerTLS::ServerCertificate() const {
    X509* peer = encrypted_ ? SSL_get0_peer_certificate(session_->ssl.get()) : nullptr;
    return peer != nullptr ? SummaryOf(peer) : TIdCertificateSummary();
}

void TIdIOHandlerTLS::ForgetSession() {
    session_->ssl.reset();
    session_->recentInput.clear();
    session_->serverCertificate.reset();
    session_->failedDepth = -1;
}

// ---- handshake

void TIdIOHandlerTLS::CreateSession() {
    TSession& session = *session_;
    session.ssl.reset(SSL_new(context_->State().context.get()));
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = TSession::NewRecordSink(*this);
    if (!session.ssl || input == nullptr || output == nullptr) {
        BIO_free(input);
        BIO_free(output);
        throw EIdTLSError(Format(RSTLSContextFailed, {TakeTLSErrorText("out of memory")}));
    }
    SSL* ssl = session.ssl.get();
    SSL_set_bio(ssl, input, output);
    SSL_set_connect_state(ssl);
    SSL_set_app_data(ssl, this);
    SSL_set_msg_callback(ssl, TSession::NoteHandshakeMessage);
    // A name goes out as SNI (an address may not); the certificate must
    // carry the name or the address (IPv6 too) in its subjectAltName, unless
    // a pin decides instead. The subject's CN is never read for a name:
    // current servers' certificates name their hosts only in subjectAltName.
    const TIdTLSOptions& options = context_->Options();
    const std::string name = TargetName();
    const bool address = TIdStack::IsDottedAddress(name) || TIdStack::IsIPv6Address(name);
    if (!name.empty() && !address) SSL_set_tlsext_host_name(ssl, name.c_str());
    if (options.CertificateSha256.empty()) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, TSession::NoteVerification);
        if (options.VerifyHost) {
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
            if (SSL_set1_host(ssl, name.c_str()) != 1)
                throw EIdTLSError(Format(RSTLSContextFailed, {TakeTLSErrorText("peer name")}));
        }
    }
    if (session.resume) SSL_set_session(ssl, session.resume.get());
}

bool TIdIOHandlerTLS::HandshakeFinished() const { return SSL_is_init_finished(session_->ssl.get()) == 1; }

namespace {

// Some servers write an error line of their own past their TLS layer, in
// the clear (vsftpd's "500 OOPS: ..."). OpenSSL failed on the header of
// that "record", so the line starts a header's length before what it left
// unread.
std::string ClearTextStart(SSL* ssl, const std::string& recentInput) {
    const std::size_t unread = BIO_ctrl_pending(SSL_get_rbio(ssl));
    if (recentInput.size() < unread + RecordHeaderLength) return {};
    return recentInput.substr(recentInput.size() - unread - RecordHeaderLength);
}

}   // namespace

// One step: what OpenSSL has to say goes out, then it waits for the server.
// A failure's alert goes out too, unwaited: the server's log then says why.
void TIdIOHandlerTLS::RunHandshakeStep(const TIdDeadline& deadline) {
    SSL* ssl = session_->ssl.get();
    ERR_clear_error();
    const int result = SSL_connect(ssl);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ) {
        try {
            SendPending(TIdDeadline::After(AlertLimit));
        } catch (const EIdException&) {
        }
        TSession::RaiseHandshakeFailure(*this);
    }
    SendPendingOrRaise(deadline);
    if (error == SSL_ERROR_NONE) return;
    if (inputEnded_) throw EIdTLSError(RSTLSClosedInHandshake);
    if (!AwaitInput(deadline)) throw EIdReadTimeout(RSTLSHandshakeTimeout);
}

void TIdIOHandlerTLS::TSession::RaiseHandshakeFailure(TIdIOHandlerTLS& handler) {
    handler.sessionBroken_ = true;
    TSession& session = *handler.session_;
    const long verify = SSL_get_verify_result(session.ssl.get());
    if (verify == X509_V_OK) {
        RaiseIfClearText(PlainLine(ClearTextStart(session.ssl.get(), session.recentInput)));
        throw EIdTLSError(Format(RSTLSHandshakeFailed, {TakeTLSErrorText("no reason given")}));
    }
    ERR_clear_error();
    X509* server = session.serverCertificate.get();
    const TIdCertificateProblem problem = ProblemOf(verify, server);
    throw EIdTLSCertificateError(problem, CertificateRefusalText(problem, X509_verify_cert_error_string(verify)),
                                 server != nullptr ? SummaryOf(server) : TIdCertificateSummary(),
                                 std::max(session.failedDepth, 0));
}

// The chain and the name were judged in the handshake; a pin is judged
// here, also on a resumed session, which keeps the certificate it began with.
void TIdIOHandlerTLS::CheckServerCertificate() {
    const std::string& pin = context_->Options().CertificateSha256;
    if (pin.empty()) return;
    X509* peer = SSL_get0_peer_certificate(session_->ssl.get());
    const TIdCertificateSummary seen = peer != nullptr ? SummaryOf(peer) : TIdCertificateSummary();
    if (seen.Sha256 == pin) return;
    sessionBroken_ = true;
    throw EIdTLSCertificateError(TIdCertificateProblem::FingerprintDiffers,
                                 Format(RSTLSFingerprintDiffers, {seen.Sha256}), seen);
}

// ---- moving records

void TIdIOHandlerTLS::TakeInput(const char* bytes, std::int32_t count) {
    BIO_write(SSL_get_rbio(session_->ssl.get()), bytes, count);
    std::string& recent = session_->recentInput;
    recent.append(bytes, static_cast<std::size_t>(count));
    if (recent.size() > RecentInputKept) recent.erase(0, recent.size() - RecentInputKept);
}

namespace {

// A sound read can make records of our own (the decline of a renegotiation,
// a key update), which the peer may be waiting for.
bool ReadMayHaveWritten(int readError) { return readError == SSL_ERROR_NONE || readError == SSL_ERROR_WANT_READ; }

}   // namespace

// A peek makes OpenSSL read what has come; records without application bytes
// (a TLS 1.3 session ticket after the handshake) leave it wanting more. A
// failure is kept for the receive: once a peek has taken the peer's fatal
// alert, OpenSSL's next read looks like an orderly close.
bool TIdIOHandlerTLS::ApplicationDataReady() {
    SSL* ssl = session_->ssl.get();
    if (inputEnded_ || sessionBroken_ || SSL_pending(ssl) > 0) return true;
    ERR_clear_error();
    char byte = 0;
    const int result = SSL_peek(ssl, &byte, 1);
    const int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
    if (ReadMayHaveWritten(error)) SendPendingOrRaise(TIdDeadline::After(sendTimeout_));
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_ZERO_RETURN) NoteReadFailure();
    return error != SSL_ERROR_WANT_READ;
}

void TIdIOHandlerTLS::NoteReadFailure() {
    readClearText_ = PlainLine(ClearTextStart(session_->ssl.get(), session_->recentInput));
    readFailure_ = TakeTLSErrorText("unreadable record");
}

std::int32_t TIdIOHandlerTLS::ReceiveInto(void* buffer, std::int32_t count) {
    if (!encrypted_) return TIdIOHandlerSocket::ReceiveInto(buffer, count);
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (!readFailure_.empty()) RaiseReadFailure();
    SSL* ssl = session_->ssl.get();
    for (;;) {
        ERR_clear_error();
        const int received = SSL_read(ssl, buffer, count);
        const int error = received > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, received);
        if (ReadMayHaveWritten(error)) SendPendingOrRaise(TIdDeadline::After(sendTimeout_));
        if (error == SSL_ERROR_NONE) return received;
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error != SSL_ERROR_WANT_READ || (inputEnded_ && renegotiationAsked_)) {
            NoteReadFailure();
            RaiseReadFailure();
        }
        if (inputEnded_) return 0;
        AwaitInput(TIdDeadline());
    }
}

std::int32_t TIdIOHandlerTLS::EncryptRecords(const void* buffer, std::int32_t count) {
    ERR_clear_error();
    const int taken = SSL_write(session_->ssl.get(), buffer, count);
    if (taken > 0) return taken;
    sessionBroken_ = true;
    throw EIdTLSError(Format(RSTLSRecordFailed, {TakeTLSErrorText("record not written")}));
}

// ---- the end

void TIdIOHandlerTLS::QueueCloseNotify() {
    ERR_clear_error();
    SSL_shutdown(session_->ssl.get());
    ERR_clear_error();
}

// Reading on until the peer's close_notify also takes in what it sent after
// the handshake, so that no unread byte turns our close into a reset.
void TIdIOHandlerTLS::AwaitPeerClose(const TIdDeadline& deadline) {
    SSL* ssl = session_->ssl.get();
    char discarded[4096];
    for (;;) {
        ERR_clear_error();
        const int received = SSL_read(ssl, discarded, sizeof discarded);
        const int error = received > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl, received);
        if (error == SSL_ERROR_NONE) continue;   // nothing a finished channel is owed
        if (error != SSL_ERROR_WANT_READ || inputEnded_ || !AwaitInput(deadline)) return;
    }
}
