#pragma once
// The FTP client: the control connection with its greeting, sign-in directly
// or through one of the FTP proxy conventions, TYPE, SYST and CWD, and uploads
// (STOR, APPE, STOU) over a passive or an active data connection.
//
// Every command argument (user names, passwords, hosts, directories, remote
// names) is refused with EIdFTPInvalidArgument when it holds CR, LF or NUL,
// before anything is sent: such bytes would start a command of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "connection/IdRFCReply.h"
#include "connection/IdTCPClient.h"
#include "core/IdException.h"
#include "ftp/IdFTPList.h"
#include "platform/Component.h"
#include "platform/StringList.h"
#include "tls/IdTLSContext.h"

class TIdIOHandlerSocket;
class TIdIOHandlerTLS;
class TIdSimpleServer;
class TIdSocketHandle;
class TIdTCPConnection;
class TStream;

enum TIdFTPTransferType { ftASCII, ftBinary };

enum TIdFtpProxyType {
    fpcmNone,
    fpcmUserSite,
    fpcmSite,
    fpcmOpen,
    fpcmUserPass,
    fpcmTransparent,
    fpcmHttpProxyWithFtp
};

// A command argument held CR, LF or NUL; nothing was sent.
class EIdFTPInvalidArgument : public EIdException {
public:
    using EIdException::EIdException;
};

// The server refused AUTH TLS: the connection is closed before the sign-in,
// nothing of it sent.
class EIdFTPTLSRefused : public EIdProtocolReplyError {
public:
    using EIdProtocolReplyError::EIdProtocolReplyError;
};

// A reply after which the session cannot go on. The client closed the
// control connection before raising it, so nothing more went out on it.
// ReplyCode and the message as EIdProtocolReplyError's: the code, and the
// reply's text lines, each followed by CR LF.
class EIdFTPSessionEnded : public EIdException {
public:
    EIdFTPSessionEnded(std::int32_t code, std::string message) : EIdException(std::move(message)), replyCode_(code) {}
    std::int32_t ReplyCode() const noexcept { return replyCode_; }

private:
    std::int32_t replyCode_;
};

// A reply that cannot answer the command it follows: a 1xx, 2xx or 3xx the
// command does not take (a 2xx where a preliminary reply or a 227 is due, a
// second final reply), a line that is no reply, or a reply already waiting
// before a command went out. Taken as an answer, it would have every later
// reply answer the wrong command.
class EIdFTPReplyOutOfStep : public EIdFTPSessionEnded {
public:
    using EIdFTPSessionEnded::EIdFTPSessionEnded;
};

// vsftpd's "500 OOPS: ...": the server's process for the session failed.
// A second OOPS line may follow it, which no later command may take as its
// reply.
class EIdFTPServerFailed : public EIdFTPSessionEnded {
public:
    using EIdFTPSessionEnded::EIdFTPSessionEnded;
};

// A 213 reply to SIZE that holds no size in bytes.
class EIdFTPInvalidSizeReply : public EIdException {
public:
    using EIdException::EIdException;
};

// A listing longer than TIdFTP::MaxListingBytes; the data connection is closed.
class EIdFTPListingTooLong : public EIdException {
public:
    using EIdException::EIdException;
};

// A 227 (PASV) or 229 (EPSV) reply that names no valid data endpoint;
// nothing was connected. ReplyText is the reply's first text line as the
// server sent it.
class EIdFTPInvalidPassiveReply : public EIdException {
public:
    explicit EIdFTPInvalidPassiveReply(std::string replyText, std::int16_t replyCode = 227);
    const std::string& ReplyText() const noexcept { return replyText_; }
    std::int16_t ReplyCode() const noexcept { return replyCode_; }

private:
    std::string replyText_;
    std::int16_t replyCode_;
};

// How passive mode asks for its data connection over IPv4; over IPv6 it is
// always EPSV (RFC 2428), the one whose reply needs no IPv4 address.
enum TIdFTPExtendedPassive {
    // PASV; a PASV refused (500, 502) or answered with a 227 that names no
    // usable endpoint is followed by EPSV, which then goes on for the session.
    epsvAuto,
    // EPSV from the start: for servers behind NAT whose 227 names a private address.
    epsvAlways,
    // PASV only.
    epsvNever
};

// Which FTP proxy convention sign-in follows, and the proxy's address and account.
class TIdFtpProxySettings : public TPersistent {
public:
    TIdFtpProxyType ProxyType = fpcmNone;
    std::string Host;
    std::string UserName;   // empty: no sign-in on the proxy itself
    std::string Password;
    std::int32_t Port = 0;

    // From another TIdFtpProxySettings all five values; anything else raises EAssignError.
    void Assign(const TPersistent& source) override;
    std::string ClassName() const override { return "TIdFtpProxySettings"; }
};

using TIdFtpAfterGet = std::function<void(TComponent& ASender, TStream& VStream)>;

// Address and port of a data connection.
struct TIdDataEndpoint {
    std::string Address;
    std::int32_t Port = 0;
};

// The PORT argument for ip:port: "h1,h2,h3,h4,p1,p2" (127.0.0.1:1025 gives
// "127,0,0,1,4,1").
std::string FormatPortArgument(const std::string& ip, std::int32_t port);
// The data endpoint in the first text line of a 227 reply, with or without
// parentheses around the six numbers. Anything but six decimal numbers 0 to
// 255 naming a port 1 to 65535 raises EIdFTPInvalidPassiveReply: a number
// out of range would otherwise be cut to a port the server never named.
TIdDataEndpoint ParsePassiveReply(const std::string& firstLine);
// The data port in the first text line of a 229 reply: "(|||port|)", one
// delimiter (a printable character, no digit) four times, nothing between
// the first three (the data connection goes to the control connection's
// server, never elsewhere), a port of 1 to 65535 in decimal digits. Anything
// else raises EIdFTPInvalidPassiveReply.
std::int32_t ParseExtendedPassiveReply(const std::string& firstLine);
// The EPRT argument for ip:port: "|1|127.0.0.1|1025|", "|2|::1|1025|".
std::string FormatExtendedPortArgument(const std::string& ip, std::int32_t port);
// Raises EIdFTPInvalidArgument when `text` holds CR, LF or NUL.
void CheckCommandArgument(const std::string& text);

// The verb of every command TIdFTP sends. Whoever follows the conversation
// by its commands (the upload's step) has a row for each: a command added
// to the client is added here too.
inline constexpr std::string_view FtpCommandVerbs[] = {"SITE", "OPEN", "AUTH", "PBSZ", "PROT", "USER", "PASS",
                                                       "TYPE", "SYST", "FEAT", "OPTS", "CWD",  "PASV", "EPSV",
                                                       "PORT", "EPRT", "STOR", "APPE", "STOU", "SIZE", "MLST",
                                                       "LIST", "NLST", "RNFR", "RNTO", "DELE", "ABOR"};

class TIdFTP : public TIdTCPClient {
public:
    explicit TIdFTP(TComponent* owner);
    ~TIdFTP() override;

    // The client's sign-in account, sent with USER and PASS.
    using TIdTCPClient::Password;
    using TIdTCPClient::Username;
    bool Passive = false;
    // Limit in ms for the server's active-mode data connection and for the
    // second reply after the 426 or 450 of an aborted transfer (0 or less: none).
    std::int32_t DataTimeout = 30000;
    // Passive data connections go to the control connection's server, not to
    // the address in the 227 reply (which may point anywhere).
    bool PassiveUsesControlHost = true;
    // Active mode closes, unread, data connections from any address other
    // than the control connection's server, and keeps waiting.
    bool AcceptOnlyControlPeer = true;
    TIdFTPExtendedPassive ExtendedPassive = epsvAuto;
    // Explicit TLS: after the greeting "AUTH TLS" (234), the handshake with
    // the certificate checked as TLSOptions say against Host, the sign-in
    // inside it, then "PBSZ 0" and "PROT P" (200 each). Every data
    // connection then runs TLS too, resuming the control connection's
    // session. Never a fall-back to plain FTP: any failure closes.
    bool UseTLS = false;
    TIdTLSOptions TLSOptions;
    TNotifyEvent OnAfterClientLogin;
    TIdFtpAfterGet OnAfterGet;
    TIdCreateFTPList OnCreateFTPList;
    TIdCheckListFormat OnCheckListFormat;

    TIdFTPTransferType TransferType() const { return transferType_; }
    // Ignored while a transfer runs; sends TYPE at once when connected.
    void SetTransferType(TIdFTPTransferType value);
    TIdFtpProxySettings& ProxySettings() { return proxySettings_; }
    void SetProxySettings(const TIdFtpProxySettings& value) { proxySettings_.Assign(value); }
    // The server's system at the last sign-in, or "Unknown" after SYST 500,
    // 501, 502 or 504.
    const std::string& SystemDescription() const { return systemDescription_; }
    // The last reply of the most recent sign-in.
    const TIdRFCReply& SignInReply() const { return signInReply_; }
    // The data connection of the running transfer, none between transfers.
    TIdTCPConnection* DataConnection() const { return dataConnection_.get(); }
    TStringList& ListingLines() { return listingLines_; }
    // The control connection's handler once its TLS session runs, else none.
    TIdIOHandlerTLS* ControlTLS() const;
    // Built from ListingLines on first access (OnCreateFTPList may supply
    // it), and again on the first access after each List (the lines of an
    // NLST read as names without details).
    TIdFTPListItems& ListingItems();
    TIdOnParseCustomListFormat OnParseCustomListFormat();
    void SetOnParseCustomListFormat(TIdOnParseCustomListFormat handler);

    // Connects (to the FTP proxy when one is set), reads the 220 greeting,
    // starts TLS with UseTLS (EIdFTPTLSRefused, EIdTLSCertificateError,
    // EIdTLSError) and, with autoSignIn, signs in, sends TYPE and SYST. Host and Port read back
    // as the target's afterwards. Any failure closes the connection and passes on.
    void ConnectAndSignIn(bool autoSignIn = true, std::int32_t timeout = DefaultWait);
    // USER/PASS (and SITE/OPEN) for ProxySettings.ProxyType; fpcmHttpProxyWithFtp
    // raises EIdException "Command not supported." with nothing sent.
    void SignIn();
    // "TYPE A" or "TYPE I", expecting 200.
    void ApplyTransferType();
    // A reply still owed to a PASV sent ahead (see Size) is read first; a
    // reply waiting that nobody asked for raises EIdFTPReplyOutOfStep
    // before the line goes out.
    using TIdTCPClient::SendCommand;
    std::int16_t SendCommand(const std::string& line, const TIdReplyCodes& allowedCodes) override;
    // Every reply is judged against the exchange it answers: "500 OOPS"
    // raises EIdFTPServerFailed, whatever the exchange allows; an allowed
    // code passes; a refusal (4xx, 5xx), and 120, 202 or 332, which answer
    // a command without carrying it out, raise EIdProtocolReplyError; any
    // other reply raises EIdFTPReplyOutOfStep. EIdFTPServerFailed and
    // EIdFTPReplyOutOfStep close the control connection first.
    std::int16_t CheckReplyCode(std::int16_t code, const TIdReplyCodes& allowedCodes) override;
    // A reply that could not be read (a socket error, EIdReadTimeout, one
    // too long) is still to come, where the next command would take it for
    // its answer: the control connection is closed before the error passes
    // on. The same holds for a command that could not be sent whole.
    std::int16_t ReadReply(const TIdReplyCodes& allowedCodes) override;
    // "CWD " + directory, expecting 200 or 250.
    void ChangeWorkingDirectory(const std::string& directory);
    // "SIZE " + remoteName, expecting 213: the file's size in bytes as the
    // server counts it in the current type. Another reply raises
    // EIdProtocolReplyError; a 213 without a decimal size, EIdFTPInvalidSizeReply.
    // With `passiveNext` (another passive upload follows) "PASV" (or "EPSV")
    // goes out right behind it: the next transfer takes that reply instead of
    // asking again, a round trip fewer between two uploads.
    std::int64_t Size(const std::string& remoteName, bool passiveNext = false);
    // "RNFR " + from, expecting 350, then "RNTO " + to, expecting 250; with
    // `passiveNext` "PASV" goes out behind the RNTO, as behind SIZE.
    void Rename(const std::string& from, const std::string& to, bool passiveNext = false);
    // "DELE " + remoteName, expecting 250 (or 200).
    void Delete(const std::string& remoteName);

    // "FEAT" (RFC 2389): Features becomes the server's feature lines,
    // trimmed ("UTF8", "MLST size*;type*;"); none when the server answers
    // 500, 501 or 502 (a server older than FEAT). Another reply raises
    // EIdProtocolReplyError. Each ConnectAndSignIn empties Features.
    void RequestFeatures();
    const TStringList& Features() const { return features_; }
    // Whether a line of Features begins with the word `name` (letter case ignored).
    bool HasFeature(std::string_view name) const;
    // "OPTS UTF8 ON" (RFC 2640: names go in UTF-8), expecting 200 (or 202,
    // already on).
    void EnableUtf8Names();
    // "MLST " + name, expecting 250: the entry of its facts as
    // ParseFactsLine reads it (EntryName the path as the server gives it).
    // Another reply raises EIdProtocolReplyError; a 250 without an entry
    // EIdInvalidFTPListingFormat. `passiveNext` as for Size.
    TIdFTPListItem MachineEntry(const std::string& name, bool passiveNext = false);
    // "LIST" (details) or "NLST", followed by " " + argument unless it is
    // empty, over a data connection made as for a transfer, read until the
    // server closes it (at most MaxListingBytes: EIdFTPListingTooLong),
    // then the final reply (226 or 250). ListingLines becomes its lines (CR
    // LF or LF dropped), and the next access to ListingItems builds a new
    // collection from them. Refusals raise EIdProtocolReplyError.
    void List(const std::string& argument, bool details);
    static constexpr std::int32_t MaxListingBytes = 16 * 1024 * 1024;

    // Uploads the file (opened for reading, shared) under remoteName; the file
    // is closed in every case. EFOpenError with nothing sent when it cannot be opened.
    void StoreFile(const std::string& localFileName, const std::string& remoteName, bool append);
    // "STOU " when remoteName is empty, else "APPE " or "STOR " + remoteName.
    // Passive mode sends from the stream's position, active mode the whole stream.
    // With `passiveNext` "PASV" (or "EPSV") goes out once the final reply
    // has come, as behind SIZE.
    void StoreStream(TStream& stream, const std::string& remoteName, bool append, bool passiveNext = false);
    // One transfer. Passive: PASV, command, data connection, preliminary reply
    // (110/125/150), data, close, final reply. Active: PORT, command with its
    // preliminary reply (125/150), the server's data connection (EIdAcceptTimeout
    // after DataTimeout), data, close, final reply. Final 225/226/250 completes.
    // Under TLS the data connection's handshake follows the preliminary
    // reply, and its session is closed in order (close_notify both ways)
    // before the final reply; the handshake and that close each take at
    // most DataTimeout. A close that fails leaves the outcome to the final
    // reply while the control connection is open.
    // While the data connection is awaited (the passive connect, the active
    // accept) the control connection is watched: any reply there but the
    // preliminary one ends the wait at once with EIdProtocolReplyError.
    // A passive data connection that fails (its connect or its handshake)
    // waits up to 500 ms for a refusal (4xx, 5xx) on the control connection
    // and raises that as EIdProtocolReplyError; without one its own failure.
    // A failure on our side after the command went out (the data
    // connection's, a wait's) closes the control connection before it
    // passes on, as ReadReply's do.
    // A final 426/450 after AbortTransfer is followed by a second reply
    // (226/225, within DataTimeout) and reports ftpAborted; without
    // AbortTransfer it raises EIdProtocolReplyError with that reply, and
    // whatever the server sends after it stays unread (a next command finds
    // it waiting: EIdFTPReplyOutOfStep).
    // Reports ftpTransfer first and ftpReady "Transfer complete" in every case,
    // also before a failure passes on. Without an open control connection
    // EIdNotConnected in either mode.
    void RunDataCommand(const std::string& command, TStream& stream, bool passiveNext);
    // "PASV", expecting 227, and the endpoint its reply names; or "EPSV",
    // expecting 229, and the control connection's server with the reply's
    // port: over IPv6, and as ExtendedPassive says.
    TIdDataEndpoint RequestPassiveEndpoint();
    // "PORT " with the handle's IP and Port, expecting 200; "EPRT " for an
    // IPv6 address.
    void AnnounceActiveEndpoint(TIdSocketHandle& socketHandle);
    // The command the next transfer opens its data connection with: "PASV",
    // "EPSV", "PORT" or "EPRT". Needs the control connection.
    std::string DataConnectionCommand();
    // The data connection takes the control connection's buffer sizes and
    // work handlers, and DataTimeout (0 or less: none) as its ReadTimeout:
    // every block of data must be sent within the data limit.
    void PrepareDataChannel();

    virtual void FireAfterGet(TStream& stream);
    // Sends "ABOR" (no reply read) when connected, then CloseDataChannel().
    virtual void AbortTransfer();
    // Closes the data connection's transport quietly, if there is one.
    virtual void CloseDataChannel();

private:
    void OpenControlConnection(std::int32_t timeout);
    void InstallControlTLS();
    void StartControlTLS();
    void ProtectDataChannels();
    TIdIOHandlerSocket* CreateDataHandler(TIdTCPConnection& data);
    void StartDataTLS(TIdTCPConnection& data);
    void CloseDataSession(TIdTCPConnection& data);
    std::int32_t DataLimit() const;
    void SendCredentials(const std::string& user, const std::string& password);
    void ProxySignIn();
    void SendUserPassProxyCredentials();
    void CheckSignInArguments() const;
    void QuerySystem();
    // What a transfer does on its open data connection: send, or receive.
    using TDataExchange = std::function<void(TIdTCPConnection& data)>;
    void RunTransfer(const std::string& command, bool passiveNext, const TDataExchange& exchange);
    void RunPassiveTransfer(const std::string& command, const TDataExchange& exchange);
    void ExchangeOverPassiveConnection(const TIdDataEndpoint& endpoint, const TDataExchange& exchange);
    template <class Body>
    auto WhileReplyOwed(Body body) -> decltype(body());
    void RunActiveTransfer(const std::string& command, const TDataExchange& exchange);
    std::string ReceiveListing(TIdTCPConnection& data);
    void OpenPassiveConnection(TIdTCPClient& data, const TIdDataEndpoint& endpoint, bool& preliminaryRead);
    void RaiseReplyBehindDataFailure();
    bool ReadReplyBehindDataFailure();
    void StartPassiveDataTLS(TIdTCPConnection& data);
    void AwaitActivePeer(TIdSimpleServer& listener, const TIdSocketHandle& control);
    bool ControlHasInput();
    void RaiseReplyDuringDataWait();
    void SendPassiveData(TIdTCPConnection& data, TStream& stream);
    void ReadFinalReply();
    void TakeReplyOwed();
    void SendCommandPassiveNext(const std::string& line, const TIdReplyCodes& allowedCodes, bool passiveNext);
    void SendPassiveAhead();
    void RefuseReplyNobodyAskedFor();
    template <class E>
    [[noreturn]] void EndSessionWith();
    void ReadReplyWithin(const TIdReplyCodes& allowed, std::int32_t limit);
    bool ControlRunsOverIPv6();
    std::string PassiveCommand();
    void AskForPassive(const std::string& command, std::int16_t expected);
    TIdDataEndpoint RequestExtendedPassiveEndpoint();
    TIdSocketHandle& ControlSocketHandle();
    std::string ControlServerAddress();
    std::string ControlServerIP();

    TIdFTPTransferType transferType_ = ftBinary;
    TIdFtpProxySettings proxySettings_;
    TIdRFCReply signInReply_;
    std::string systemDescription_;
    std::unique_ptr<TIdTCPConnection> dataConnection_;
    TStringList listingLines_;
    std::unique_ptr<TIdFTPListItems> listingItems_;
    TStringList features_;
    bool listingDetails_ = true;     // ListingLines are not the names of an NLST
    std::string controlHost_;        // where the control connection really went
    bool abortRequested_ = false;    // AbortTransfer ran during this transfer
    bool passiveAhead_ = false;      // a PASV (or EPSV) went out whose reply is unread
    bool extendedPassive_ = false;   // EPSV took over from PASV for this session
};
