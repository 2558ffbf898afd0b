// The Windows build carries no TLS library: the handler stays a plain one and
// refuses to start a session, so that nothing goes out unencrypted that was
// meant to be encrypted. docs/windows.md says where a native one would sit.
#include "tls/IdIOHandlerTLS.h"

#include "core/IdResourceStrings.h"

// Never given anything to free here.
void TIdIOHandlerTLS::TFree::operator()(ssl_st*) const {}
void TIdIOHandlerTLS::TFree::operator()(ssl_session_st*) const {}
void TIdIOHandlerTLS::TFree::operator()(x509_st*) const {}

TIdIOHandlerTLS::TIdIOHandlerTLS(TComponent* owner) : TIdIOHandlerSocket(owner) {}

TIdIOHandlerTLS::~TIdIOHandlerTLS() = default;

void TIdIOHandlerTLS::ResumeSessionOf(const TIdIOHandlerTLS& control) {
    Options = control.Options;
    PeerName = control.PeerName;
}

void TIdIOHandlerTLS::StartTLS(std::int32_t) { throw EIdTLSError(RSTLSNotBuilt); }

std::string TIdIOHandlerTLS::ProtocolName() const { return {}; }

bool TIdIOHandlerTLS::SessionReused() const { return false; }

void TIdIOHandlerTLS::CloseSession(std::int32_t) {}

void TIdIOHandlerTLS::OpenChannel() { TIdIOHandlerSocket::OpenChannel(); }

void TIdIOHandlerTLS::CloseChannel() { TIdIOHandlerSocket::CloseChannel(); }

bool TIdIOHandlerTLS::WaitReadable(std::int32_t timeout) { return TIdIOHandlerSocket::WaitReadable(timeout); }

std::int32_t TIdIOHandlerTLS::ReceiveInto(void* buffer, std::int32_t count) {
    return TIdIOHandlerSocket::ReceiveInto(buffer, count);
}

std::int32_t TIdIOHandlerTLS::SendFrom(const void* buffer, std::int32_t count) {
    return TIdIOHandlerSocket::SendFrom(buffer, count);
}

void TIdIOHandlerTLS::SetSendTimeout(std::int32_t timeout) { TIdIOHandlerSocket::SetSendTimeout(timeout); }

bool TIdIOHandlerTLS::CanSendFileDirectly() { return TIdIOHandlerSocket::CanSendFileDirectly(); }
