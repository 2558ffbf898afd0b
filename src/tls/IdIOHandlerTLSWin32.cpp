// The handler's TLS through Schannel: the server's records collect in
// `input` until InitializeSecurityContextW or DecryptMessage takes them
// (SECBUFFER_EXTRA is what they left), ours go into pendingOut_.
#include "tls/IdIOHandlerTLS.h"

#include <algorithm>
#include <cstring>

#include "core/IdDeadline.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"
#include "platform/WideText.h"
#include "tls/IdTLSContextWin32.h"

namespace {

constexpr ULONG HandshakeFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                 ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION;
// A failed handshake's alert takes only room that is there already.
constexpr std::int32_t AlertLimit = 1;
// The first byte of a TLS record: change_cipher_spec, alert, handshake,
// application_data.
constexpr unsigned char FirstRecordType = 20;
constexpr unsigned char AlertRecord = 21;
constexpr unsigned char LastRecordType = 23;

struct TContextBuffer {
    void operator()(void* buffer) const { FreeContextBuffer(buffer); }
};

// What DecryptMessage made of one record.
enum class TDecrypted { Data, NeedMore, Closed, Renegotiate, Failed };

// Schannel leaves the name check to us, and an address is compared by its
// bytes, as the certificate holds it.
TPeerIdentity PeerIdentityOf(const std::string& name) {
    TPeerIdentity peer{name, {}};
    if (TIdStack::IsIPv6Address(name)) {
        const TIdIPv6AddressBytes bytes = SocketStack->TextToIPv6AddressBytes(name);
        peer.address.assign(bytes.begin(), bytes.end());
    } else if (TIdStack::IsDottedAddress(name)) {
        const TIdAddressBytes bytes = SocketStack->TextToAddressBytes(name);
        peer.address.assign(bytes.begin(), bytes.end());
    }
    return peer;
}

}   // namespace

struct TIdIOHandlerTLS::TSession {
    ~TSession() { Forget(); }
    void Forget();

    CtxtHandle context{};
    bool hasContext = false;
    bool handshakeDone = false;
    std::vector<char> input;   // records received, not yet taken
    std::string plain;         // decrypted, not yet received
    SecPkgContext_StreamSizes sizes{};
    DWORD protocol = 0;        // SP_PROT_…
    bool peerClosed = false;   // the server's close_notify came
    SECURITY_STATUS failure = SEC_E_OK;
    TIdCertificateSummary server;
    std::vector<char> record;   // one record being encrypted
    std::wstring target;        // the server's name, for Schannel

    // Leaves in `input` what `buffer` (pointing into it) did not take.
    void KeepExtra(const SecBuffer& extra);
    // False when what came is no TLS record (a line of plain text, say).
    bool StartsWithRecord() const;
    TDecrypted DecryptRecord();
    std::size_t TakePlain(void* buffer, std::int32_t count);
    static TDecrypted DecryptInput(TIdIOHandlerTLS& handler);
    [[noreturn]] static void RaiseHandshakeFailure(TIdIOHandlerTLS& handler, SECURITY_STATUS status);
};

void TIdIOHandlerTLS::TSession::Forget() {
    if (hasContext) DeleteSecurityContext(&context);
    hasContext = false;
    handshakeDone = false;
    input.clear();
    plain.clear();
    protocol = 0;
    peerClosed = false;
    failure = SEC_E_OK;
    server = {};
}

void TIdIOHandlerTLS::TSession::KeepExtra(const SecBuffer& extra) {
    if (extra.BufferType != SECBUFFER_EXTRA || extra.cbBuffer == 0) {
        input.clear();
        return;
    }
    input.erase(input.begin(), input.end() - static_cast<std::ptrdiff_t>(extra.cbBuffer));
}

bool TIdIOHandlerTLS::TSession::StartsWithRecord() const {
    if (input.empty()) return true;
    const auto type = static_cast<unsigned char>(input[0]);
    return type >= FirstRecordType && type <= LastRecordType;
}

// Decrypted in place. Wine reports the peer's close_notify as an alert
// record that decrypts to nothing; Windows as SEC_I_CONTEXT_EXPIRED.
TDecrypted TIdIOHandlerTLS::TSession::DecryptRecord() {
    if (input.empty()) return TDecrypted::NeedMore;
    if (!StartsWithRecord()) {
        failure = SEC_E_ILLEGAL_MESSAGE;
        return TDecrypted::Failed;
    }
    const bool alert = static_cast<unsigned char>(input[0]) == AlertRecord;
    SecBuffer buffers[4] = {{static_cast<ULONG>(input.size()), SECBUFFER_DATA, input.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&context, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return TDecrypted::NeedMore;
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
        failure = status;
        return TDecrypted::Failed;
    }
    const std::size_t before = plain.size();
    SecBuffer extra{0, SECBUFFER_EMPTY, nullptr};
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA)
            plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        if (buffer.BufferType == SECBUFFER_EXTRA) extra = buffer;
    }
    // The plain bytes point into `input`: they are taken before it moves.
    KeepExtra(extra);
    if (status == SEC_I_RENEGOTIATE) return TDecrypted::Renegotiate;
    if (status == SEC_I_CONTEXT_EXPIRED || (alert && plain.size() == before)) {
        peerClosed = true;
        return TDecrypted::Closed;
    }
    return TDecrypted::Data;
}

std::size_t TIdIOHandlerTLS::TSession::TakePlain(void* buffer, std::int32_t count) {
    const std::size_t taken = std::min(plain.size(), static_cast<std::size_t>(count));
    std::memcpy(buffer, plain.data(), taken);
    plain.erase(0, taken);
    return taken;
}

TIdIOHandlerTLS::TIdIOHandlerTLS(TComponent* owner)
    : TIdIOHandlerSocket(owner),
      session_(std::make_unique<TSession>()) {
    UseNagle = false;   // as on Linux: records leave whole
}

TIdIOHandlerTLS::~TIdIOHandlerTLS() = default;

// The same credentials and target name: Schannel's cache does the rest.
void TIdIOHandlerTLS::ResumeSessionOf(const TIdIOHandlerTLS& control) {
    context_ = control.context_;
    Options = control.Options;
    PeerName = control.PeerName;
}

std::string TIdIOHandlerTLS::ProtocolName() const {
    if (!encrypted_) return {};
    // The credentials admit no other.
    return (session_->protocol & SP_PROT_TLS1_3_CLIENT) != 0 ? "TLS 1.3" : "TLS 1.2";
}

bool TIdIOHandlerTLS::SessionReused() const {
    if (!encrypted_) return false;
    SecPkgContext_SessionInfo info{};
    return QueryContextAttributesW(&session_->context, SECPKG_ATTR_SESSION_INFO, &info) == SEC_E_OK &&
           (info.dwFlags & SSL_SESSION_RECONNECT) != 0;
}

TIdCertificateSummary TIdIOHandlerTLS::ServerCertificate() const {
    return encrypted_ ? session_->server : TIdCertificateSummary();
}

void TIdIOHandlerTLS::ForgetSession() { session_->Forget(); }

// ---- handshake

// The server's name is the target: SNI, and the key of Schannel's session
// cache.
void TIdIOHandlerTLS::CreateSession() { session_->target = WideFromUtf8(TargetName(), "server name"); }

bool TIdIOHandlerTLS::HandshakeFinished() const { return session_->handshakeDone; }

// One call of InitializeSecurityContextW on what has come: its token goes
// out, then it waits for the server when it took everything. A failure's
// alert goes out too, unwaited: the server's log then says why.
void TIdIOHandlerTLS::RunHandshakeStep(const TIdDeadline& deadline) {
    TSession& session = *session_;
    if (!session.StartsWithRecord()) TSession::RaiseHandshakeFailure(*this, SEC_E_ILLEGAL_MESSAGE);
    const std::wstring& target = session.target;
    SecBuffer in[2] = {{static_cast<ULONG>(session.input.size()), SECBUFFER_TOKEN, session.input.data()},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDescription{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    const bool first = !session.hasContext;
    const SECURITY_STATUS status =
        InitializeSecurityContextW(&context_->State().credentials, first ? nullptr : &session.context,
                                   target.empty() ? nullptr : const_cast<SEC_WCHAR*>(target.c_str()), HandshakeFlags, 0,
                                   0, first ? nullptr : &inDescription, 0, &session.context, &outDescription,
                                   &attributes, nullptr);
    const std::unique_ptr<void, TContextBuffer> token(out[0].pvBuffer);
    if (token) QueueRecords(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED || status == SEC_I_INCOMPLETE_CREDENTIALS)
        session.hasContext = true;
    if (status != SEC_E_INCOMPLETE_MESSAGE && !first) session.KeepExtra(in[1]);
    switch (status) {
    case SEC_E_OK:
        SendPendingOrRaise(deadline);
        session.handshakeDone = true;
        return;
    case SEC_I_INCOMPLETE_CREDENTIALS:   // a client certificate asked for: we have none
        return;
    case SEC_I_CONTINUE_NEEDED:
        SendPendingOrRaise(deadline);
        if (!session.input.empty()) return;
        break;
    case SEC_E_INCOMPLETE_MESSAGE: break;
    default: TSession::RaiseHandshakeFailure(*this, status);
    }
    if (inputEnded_) throw EIdTLSError(RSTLSClosedInHandshake);
    if (!AwaitInput(deadline)) throw EIdReadTimeout(RSTLSHandshakeTimeout);
}

// What came where the server's handshake belonged is quoted when it is a
// line of plain text (a server's own error line).
void TIdIOHandlerTLS::TSession::RaiseHandshakeFailure(TIdIOHandlerTLS& handler, SECURITY_STATUS status) {
    try {
        handler.SendPending(TIdDeadline::After(AlertLimit));
    } catch (const EIdException&) {
    }
    handler.sessionBroken_ = true;
    const std::vector<char>& input = handler.session_->input;
    RaiseIfClearText(PlainLine(std::string_view(input.data(), input.size())));
    throw EIdTLSError(Format(RSTLSHandshakeFailed, {SecurityStatusText(status)}));
}

// Schannel leaves the certificate to us; it is judged before anything is
// sent inside the session. Also the session's sizes and protocol.
void TIdIOHandlerTLS::CheckServerCertificate() {
    TSession& session = *session_;
    SecPkgContext_ConnectionInfo connection{};
    SECURITY_STATUS status = QueryContextAttributesW(&session.context, SECPKG_ATTR_STREAM_SIZES, &session.sizes);
    if (status == SEC_E_OK)
        status = QueryContextAttributesW(&session.context, SECPKG_ATTR_CONNECTION_INFO, &connection);
    PCCERT_CONTEXT certificate = nullptr;
    if (status == SEC_E_OK)
        status = QueryContextAttributesW(&session.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK) {
        sessionBroken_ = true;
        throw EIdTLSError(Format(RSTLSHandshakeFailed, {SecurityStatusText(status)}));
    }
    const std::unique_ptr<const CERT_CONTEXT, decltype(&CertFreeCertificateContext)> owned(certificate,
                                                                                           CertFreeCertificateContext);
    session.protocol = connection.dwProtocol;
    try {
        CheckCertificate(*context_, certificate, PeerIdentityOf(TargetName()));
    } catch (const EIdTLSError&) {
        sessionBroken_ = true;
        throw;
    }
    session.server = SummaryOf(certificate);
}

// ---- moving records

void TIdIOHandlerTLS::TakeInput(const char* bytes, std::int32_t count) {
    session_->input.insert(session_->input.end(), bytes, bytes + count);
}

namespace {

bool Tls13(DWORD protocol) { return (protocol & SP_PROT_TLS1_3_CLIENT) != 0; }

}   // namespace

// One record taken in. TLS 1.3's messages after the handshake (tickets, key
// updates) go back to the handshake; TLS 1.2's renegotiation is refused: a
// renegotiated session could carry another certificate than the one
// checked. Schannel cannot decline it as OpenSSL does, so the session ends.
TDecrypted TIdIOHandlerTLS::TSession::DecryptInput(TIdIOHandlerTLS& handler) {
    TSession& session = *handler.session_;
    const TDecrypted decrypted = session.DecryptRecord();
    if (decrypted != TDecrypted::Renegotiate) return decrypted;
    if (Tls13(session.protocol)) {
        session.handshakeDone = false;
        const TIdDeadline deadline = TIdDeadline::After(handler.sendTimeout_);
        while (!handler.HandshakeFinished()) handler.RunHandshakeStep(deadline);
        return TDecrypted::Data;
    }
    handler.renegotiationAsked_ = true;
    handler.QueueCloseNotify();
    handler.SendPending(TIdDeadline::After(AlertLimit));
    handler.sessionBroken_ = true;
    return TDecrypted::Failed;
}

bool TIdIOHandlerTLS::ApplicationDataReady() {
    TSession& session = *session_;
    for (;;) {
        if (inputEnded_ || sessionBroken_ || session.peerClosed || !readFailure_.empty() || !session.plain.empty())
            return true;
        switch (TSession::DecryptInput(*this)) {
        case TDecrypted::NeedMore: return false;
        case TDecrypted::Failed: NoteReadFailure(); return true;
        default: break;
        }
    }
}

void TIdIOHandlerTLS::NoteReadFailure() {
    const std::vector<char>& input = session_->input;
    readClearText_ = PlainLine(std::string_view(input.data(), input.size()));
    readFailure_ = SecurityStatusText(session_->failure);
}

std::int32_t TIdIOHandlerTLS::ReceiveInto(void* buffer, std::int32_t count) {
    if (!encrypted_) return TIdIOHandlerSocket::ReceiveInto(buffer, count);
    if (!HasOpenSocket()) throw EIdClosedSocket(RSClosedSocket);
    if (!readFailure_.empty()) RaiseReadFailure();
    TSession& session = *session_;
    for (;;) {
        if (const std::size_t taken = session.TakePlain(buffer, count)) return static_cast<std::int32_t>(taken);
        if (session.peerClosed) return 0;
        switch (TSession::DecryptInput(*this)) {
        case TDecrypted::Failed: NoteReadFailure(); RaiseReadFailure();
        case TDecrypted::Closed: return 0;
        case TDecrypted::NeedMore:
            if (inputEnded_) return 0;
            AwaitInput(TIdDeadline());
            break;
        default: break;
        }
    }
}

// Whole records of at most the session's largest message each.
std::int32_t TIdIOHandlerTLS::EncryptRecords(const void* buffer, std::int32_t count) {
    TSession& session = *session_;
    const SecPkgContext_StreamSizes& sizes = session.sizes;
    const auto* bytes = static_cast<const char*>(buffer);
    for (std::int32_t done = 0; done < count;) {
        const auto part = static_cast<ULONG>(std::min<std::int32_t>(count - done, sizes.cbMaximumMessage));
        session.record.resize(sizes.cbHeader + part + sizes.cbTrailer);
        char* record = session.record.data();
        std::memcpy(record + sizes.cbHeader, bytes + done, part);
        SecBuffer buffers[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
                                {part, SECBUFFER_DATA, record + sizes.cbHeader},
                                {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + part},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&session.context, 0, &description, 0);
        if (status != SEC_E_OK) {
            sessionBroken_ = true;
            throw EIdTLSError(Format(RSTLSRecordFailed, {SecurityStatusText(status)}));
        }
        QueueRecords(record, buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        done += static_cast<std::int32_t>(part);
    }
    return count;
}

// ---- the end

// The shutdown token, then one more call makes the close_notify record.
void TIdIOHandlerTLS::QueueCloseNotify() {
    TSession& session = *session_;
    DWORD shutdown = SCHANNEL_SHUTDOWN;
    SecBuffer tokenBuffer{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
    SecBufferDesc token{SECBUFFER_VERSION, 1, &tokenBuffer};
    if (ApplyControlToken(&session.context, &token) != SEC_E_OK) return;
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out};
    ULONG attributes = 0;
    InitializeSecurityContextW(&context_->State().credentials, &session.context, nullptr, HandshakeFlags, 0, 0, nullptr,
                               0, &session.context, &outDescription, &attributes, nullptr);
    const std::unique_ptr<void, TContextBuffer> record(out[0].pvBuffer);
    if (record) QueueRecords(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
}

// Reading on until the peer's close_notify also takes in what it sent after
// the handshake, so that no unread byte turns our close into a reset.
void TIdIOHandlerTLS::AwaitPeerClose(const TIdDeadline& deadline) {
    for (;;) {
        session_->plain.clear();   // nothing a finished channel is owed
        switch (TSession::DecryptInput(*this)) {
        case TDecrypted::NeedMore:
            if (inputEnded_ || !AwaitInput(deadline)) return;
            break;
        case TDecrypted::Data: break;
        default: return;
        }
    }
}
