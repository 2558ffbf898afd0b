#pragma once
// What the operator reads when an upload does not go through: for the error
// that ended it, what happened and what to do. All texts are UTF-8 Chinese;
// none ever holds the password.
#include <exception>
#include <string>

#include "app/upload/UploadFacts.h"

// What went wrong, decided once from the error's class (and a socket error's
// code, as the socket layer sorts it). The cause then follows from the kind
// and the step alone:
//
//   kind                  raised as                          step: cause
//   --------------------  ---------------------------------  --------------------------------------------
//   NotConfirmed          EUploadNotConfirmed                any: its own message
//   TLSRefused            EIdFTPTLSRefused                   any: the server offers no TLS
//   CertificateRefused    EIdTLSCertificateError             any: which check failed, the certificate
//   ServerErrorInClear    EIdTLSClearText holding a reply    any: the server's own line
//   RenegotiationRefused  EIdTLSRenegotiationRefused         any: renegotiation is not taken
//   TLSBroken             any other EIdTLSError              Securing: the handshake; Uploading,
//                                                            AwaitingConfirmation: the data's; else the
//                                                            session's
//   ReplyRefused          EIdProtocolReplyError              a plain sign-in refused in words of
//                                                            encryption: TLS only; secure data steps, 522:
//                                                            encrypted data refused; Connecting to
//                                                            Securing: not accepted; SigningIn: sign-in
//                                                            (USER, PASS) or the command refused;
//                                                            ChangingDirectory: the folder refused;
//                                                            Uploading: PORT, PASV, the data connection
//                                                            given up (425, 421) or the file refused;
//                                                            AwaitingConfirmation: not confirmed
//   NoAnswer              EIdReadTimeout                     any: no reply within ReplyTimeoutMs
//   ConnectTimedOut       EIdConnectTimeout, socket TimedOut Uploading: the data port; else host:port
//   NoDataConnection      EIdAcceptTimeout                   any: the server did not connect back
//   InvalidPassiveReply   EIdFTPInvalidPassiveReply          any: the 227 names no usable address
//   HostNotFound          socket NameNotFound                any: the name does not resolve
//   Refused               socket Refused                     Uploading: the passive data port; else
//                                                            nobody listens at host:port
//   Unreachable           socket Unreachable                 any: no route to the server
//   LocalResources        socket NoResources,                any: this machine has no socket to give
//                         EIdInvalidSocket
//   ConnectionLost        socket ResetOrLost, ClosedUnderUs; AwaitingConfirmation: not confirmed; else
//                         EIdConnClosedGracefully,           the connection broke off
//                         EIdClosedSocket, EIdNotConnected
//   NetworkError          any other socket code              any: the socket's own text
//   NotTakingData         EIdWriteTimeout                    any: the server took no data in time
//   ReplyTooLong          EIdReplyTooLong                    any: no FTP server's reply
//   LineTooLong           EIdReadLnMaxLineLengthExceeded     any: no FTP server's reply
//   ConnectFailed         EIdConnectException, no code       any: the connect's own text
//   RecordUnreadable      EFOpenError                        any: the record file could not be read
//   Unexpected            anything else                      any: the error's own text
//
// Socket codes come from EIdSocketError and from an EIdConnectException that
// carries one.
enum class TFailureKind {
    NotConfirmed,
    TLSRefused,
    CertificateRefused,
    ServerErrorInClear,
    RenegotiationRefused,
    TLSBroken,
    ReplyRefused,
    NoAnswer,
    ConnectTimedOut,
    NoDataConnection,
    InvalidPassiveReply,
    HostNotFound,
    Refused,
    Unreachable,
    LocalResources,
    ConnectionLost,
    NetworkError,
    NotTakingData,
    ReplyTooLong,
    LineTooLong,
    ConnectFailed,
    RecordUnreadable,
    Unexpected
};

TFailureKind FailureKindOf(const std::exception& error);

// What happened and what to do, for the error that ended the upload.
std::string FailureCause(const std::exception& error, const TUploadFacts& facts);

// The note that closes every failure box: the record file kept and its
// folder, or, when `kept` is false, that the file is no longer there as written.
std::string RecordKeptNote(const std::string& recordPath, bool kept);
