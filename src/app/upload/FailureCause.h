#pragma once
// What the operator reads when an upload does not go through: for the error
// that ended it, what happened and what to do. All texts are UTF-8 Chinese;
// none ever holds the password.
#include <exception>
#include <string>

#include "app/upload/UploadFacts.h"

class ERecordFileError;

// What went wrong, decided once from the error's class (and a socket error's
// code, as the socket layer sorts it). The cause then follows from the kind
// and the step alone. Keys: the settings a cause's advice names; there the
// operator's text says that the administrator must look at the settings file
// (named, with the keys), and that trying again will not help, or with "+"
// to try again later first (the server or the network may be down a while).
// Every other cause is the server's, the network's or this machine's, and
// says whether to try again or whom to turn to.
//
//   kind                  raised as                          step: cause                         keys
//   --------------------  ---------------------------------  ----------------------------------  ----------------
//   NotConfirmed          EUploadNotConfirmed                any: what the server's files show:  VerifySize +
//                                                            another size; no such file;         (no such file),
//                                                            the name rewritten (UTF8 in FEAT)   NameCodePage
//   RenameRefused         EUploadRenameRefused               550/553/5xx: no right to rename     UploadName
//                                                            or replace; else try later
//   TLSRefused            EIdFTPTLSRefused                   any: the server offers no TLS       Security
//   CertificateRefused    EIdTLSCertificateError             any: which check failed, the        not trusted:
//                                                            certificate                         CAFile or
//                                                                                                CertificateSha256;
//                                                                                                wrong name: Host;
//                                                                                                fingerprint:
//                                                                                                CertificateSha256
//   ServerErrorInClear    EIdTLSClearText holding a reply    any: the server's own line
//   RenegotiationRefused  EIdTLSRenegotiationRefused         any: renegotiation is not taken
//   TLSBroken             any other EIdTLSError              Securing: the handshake; Uploading,
//                                                            AwaitingConfirmation: the data's;
//                                                            else the session's
//   ReplyRefused          EIdProtocolReplyError              a plain sign-in refused in words    Security
//                                                            of encryption: TLS only;
//                                                            secure data steps, 522: encrypted
//                                                            data refused;
//                                                            Connecting to Securing: not
//                                                            accepted;
//                                                            SigningIn: sign-in (USER, PASS)     Account, Password
//                                                            or the command refused;
//                                                            ChangingDirectory: the folder       RemoteDirectory
//                                                            refused (not "/");
//                                                            Uploading: 421 ends the service;    Passive (425 active:
//                                                            PORT, EPRT, PASV, EPSV, the data    also ActiveDataPeer)
//                                                            connection given up (425), or the   550/553 in "/":
//                                                            file refused;                       RemoteDirectory
//                                                            AwaitingConfirmation: not confirmed
//   OutOfStep             EIdFTPReplyOutOfStep               any: the reply answered no command
//   ServerFailed          EIdFTPServerFailed                 any: the server's own failure
//   NoAnswer              EIdReadTimeout                     any: no reply within ReplyTimeoutMs ReplyTimeoutMs +
//   ConnectTimedOut       EIdConnectTimeout, socket TimedOut Uploading: the data port;           Passive
//                                                            else host:port                      Host, Port +
//   NoDataConnection      EIdAcceptTimeout                   any: the server did not connect     Passive,
//                                                            back                                ActiveDataPeer
//   InvalidPassiveReply   EIdFTPInvalidPassiveReply          any: the 227 or 229 names no        Passive (227: also
//                                                            usable address or port              ExtendedPassive)
//   HostNotFound          socket NameNotFound                any: the name does not resolve      Host +
//   NoUsableAddress       socket NoUsableAddress             any: no address of a family this    Host +
//                                                            machine can reach
//   Refused               socket Refused                     Uploading: the passive data port;   Passive
//                                                            else nobody listens at host:port    Host, Port +
//   Unreachable           socket Unreachable                 any: no route to the server         Host +
//   LocalResources        socket NoResources,                any: this machine has no socket
//                         EIdInvalidSocket                   to give
//   ConnectionLost        socket ResetOrLost, ClosedUnderUs; AwaitingConfirmation: not
//                         EIdConnClosedGracefully,           confirmed; else the connection
//                         EIdClosedSocket, EIdNotConnected   broke off
//   NetworkError          any other socket code              any: the socket's own text
//   NotTakingData         EIdWriteTimeout                    any: the server took no data in
//                                                            time
//   ReplyTooLong          EIdReplyTooLong                    any: no FTP server's reply          Host, Port
//   LineTooLong           EIdReadLnMaxLineLengthExceeded     any: no FTP server's reply          Host, Port
//   ConnectFailed         EIdConnectException, no code       any: the connect's own text         Host, Port +
//   RecordUnreadable      EFOpenError                        any: the record file could not be
//                                                            read
//   Unexpected            anything else                      any: the error's own text
//
// Socket codes come from EIdSocketError and from an EIdConnectException that
// carries one.
enum class TFailureKind {
    NotConfirmed,
    RenameRefused,
    TLSRefused,
    CertificateRefused,
    ServerErrorInClear,
    RenegotiationRefused,
    TLSBroken,
    ReplyRefused,
    OutOfStep,
    ServerFailed,
    NoAnswer,
    ConnectTimedOut,
    NoDataConnection,
    InvalidPassiveReply,
    HostNotFound,
    NoUsableAddress,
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

// What happened and what to do, for the error that ended the upload, in the
// administrator's words (the log, --check, --resend): which settings keys to
// look at.
std::string FailureCause(const std::exception& error, const TUploadFacts& facts);

// The same for the operator's box, who has no settings to change.
std::string OperatorFailureCause(const std::exception& error, const TUploadFacts& facts);

// The error's own message, readable in the UTF-8 log: the server's bytes
// in the network errors' messages through the code page; our own messages
// and the platform's (which name files) as the UTF-8 they are.
std::string ErrorDetail(const std::exception& error);

// The log's line of a failure: the phase's sentence, the administrator's
// cause, and the error's own message in brackets.
std::string LoggedFailure(const std::string& sentence, const std::exception& error, const TUploadFacts& facts);

// A record file that could not be written or read, as its error says; when
// the record folder refused it (ERecordFolderError), with what to do: for the
// administrator, naming the key, and for the operator, who is told to hand it
// on with the settings file named.
std::string RecordFileCause(const ERecordFileError& error);
std::string OperatorRecordFileCause(const ERecordFileError& error, const std::string& settingsPath);

// What the server may hold under the record's name, as what was sent of the
// record under way tells (the failure that ended it, if any): nothing sent;
// with a temporary name the earlier copy unchanged (or, once the rename
// went out unanswered, maybe the whole record); with UploadName=direct an
// incomplete file that replaced the earlier copy. For the cancel box and
// the failure box of the operator's record.
std::string ServerCopyNote(const TUploadFacts& facts, const std::exception* failure = nullptr);

// The note that closes every failure box: the record file kept and its
// folder, or, when `kept` is false, that the file is no longer there as
// written. Whether and when to try again is the cause's to say.
std::string RecordKeptNote(const std::string& recordPath, bool kept);
