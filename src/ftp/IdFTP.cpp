#include "ftp/IdFTP.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "core/IdDeadline.h"
#include "core/IdResourceStrings.h"
#include "core/TextHelpers.h"
#include "ftp/IdSimpleServer.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdSocketHandle.h"
#include "socket/IdSocks.h"
#include "socket/IdStack.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

// How long a failed passive data connection waits for the reply that says why.
constexpr std::int32_t ReplyBehindDataFailureWait = 500;

// Puts a value back when the scope ends, however it ends.
template <class T>
class TRestoreOnExit {
public:
    explicit TRestoreOnExit(T& target) : target_(target), saved_(target) {}
    ~TRestoreOnExit() { target_ = saved_; }
    TRestoreOnExit(const TRestoreOnExit&) = delete;
    TRestoreOnExit& operator=(const TRestoreOnExit&) = delete;

private:
    T& target_;
    T saved_;
};

// Installs a new data connection for one transfer and destroys it however
// the transfer ends.
template <class T>
class TTransferDataConnection {
public:
    explicit TTransferDataConnection(std::unique_ptr<TIdTCPConnection>& slot) : slot_(slot) {
        auto connection = std::make_unique<T>(nullptr);
        connection_ = connection.get();
        slot_ = std::move(connection);
    }
    ~TTransferDataConnection() { slot_.reset(); }
    TTransferDataConnection(const TTransferDataConnection&) = delete;
    TTransferDataConnection& operator=(const TTransferDataConnection&) = delete;

    T& Connection() const { return *connection_; }

private:
    std::unique_ptr<TIdTCPConnection>& slot_;
    T* connection_ = nullptr;
};

std::string FirstTextLine(const TIdRFCReply& reply) { return reply.Text().Empty() ? std::string() : reply.Text()[0]; }

// vsftpd ends a session whose process failed with "500 OOPS: ...", and may
// send a second such line after it.
bool EndsTheSession(const TIdRFCReply& reply) {
    return reply.NumericCode() == 500 && FirstTextLine(reply).starts_with("OOPS");
}

// A refusal, or an answer that the command was not carried out: 120 (the
// service is ready in a few minutes), 202 (superfluous here) and 332 (an
// account is needed).
bool AnswersWithoutDoing(std::int32_t code) {
    return code / 100 == 4 || code / 100 == 5 || code == 120 || code == 202 || code == 332;
}

// Anything but blanks and line ends.
bool HoldsText(const char* bytes, std::int32_t count) {
    return std::any_of(bytes, bytes + count, [](char c) { return static_cast<unsigned char>(c) > ' '; });
}

}   // namespace

// ---- free helpers

std::string FormatPortArgument(const std::string& ip, std::int32_t port) {
    std::string argument = ip;
    for (char& c : argument)
        if (c == '.') c = ',';
    return argument + "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

namespace {

// One of the six numbers: one to three decimal digits, at most 255.
std::optional<std::int32_t> PassiveNumber(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    std::int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return value;
}

// Servers differ: most put the six numbers in parentheses, some only append
// them after a blank, some with a mark in front ("227 =10,0,0,5,4,1").
std::string PassiveNumbersText(const std::string& firstLine) {
    std::string numbers = TrimControl(firstLine);
    auto open = numbers.find('(');
    auto close = numbers.find(')');
    if (open != std::string::npos && close != std::string::npos)
        return close > open ? numbers.substr(open + 1, close - open - 1) : std::string();
    if (auto blank = numbers.rfind(' '); blank != std::string::npos) numbers.erase(0, blank + 1);
    const auto digit = numbers.find_first_of("0123456789");
    return digit == std::string::npos ? std::string() : numbers.substr(digit);
}

}   // namespace

EIdFTPInvalidPassiveReply::EIdFTPInvalidPassiveReply(std::string replyText, std::int16_t replyCode)
    : EIdException(replyCode == 229 ? RSFTPInvalidExtendedPassiveReply : RSFTPInvalidPassiveReply),
      replyText_(std::move(replyText)),
      replyCode_(replyCode) {}

TIdDataEndpoint ParsePassiveReply(const std::string& firstLine) {
    std::string rest = PassiveNumbersText(firstLine);
    std::int32_t numbers[6];
    for (int i = 0; i < 6; ++i) {
        const std::optional<std::int32_t> value = PassiveNumber(i < 5 ? SplitFirst(rest, ",") : rest);
        if (!value) throw EIdFTPInvalidPassiveReply(firstLine);
        numbers[i] = *value;
    }
    TIdDataEndpoint endpoint;
    endpoint.Address = Format("%d.%d.%d.%d", {numbers[0], numbers[1], numbers[2], numbers[3]});
    endpoint.Port = numbers[4] * 256 + numbers[5];
    if (endpoint.Port == 0) throw EIdFTPInvalidPassiveReply(firstLine);
    return endpoint;
}

//   229 Entering Extended Passive Mode (|||6446|)
// The three empty fields would name a protocol and an address, which RFC
// 2428 leaves out of the reply: a server naming one is not followed.
std::int32_t ParseExtendedPassiveReply(const std::string& firstLine) {
    const size_t open = firstLine.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : firstLine.find(')', open);
    if (close == std::string::npos || close - open < 6) throw EIdFTPInvalidPassiveReply(firstLine, 229);
    const std::string_view fields(firstLine.data() + open + 1, close - open - 1);
    const char delimiter = fields[0];
    const std::string_view digits = fields.substr(3, fields.size() - 4);
    const bool delimited = delimiter > ' ' && delimiter < '\x7F' && (delimiter < '0' || delimiter > '9') &&
                           fields[1] == delimiter && fields[2] == delimiter && fields.back() == delimiter;
    std::int32_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (!delimited || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos ||
        error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
        throw EIdFTPInvalidPassiveReply(firstLine, 229);
    return port;
}

std::string FormatExtendedPortArgument(const std::string& ip, std::int32_t port) {
    const char* protocol = TIdStack::AddressFamilyOf(ip) == Id_PF_INET6 ? "2" : "1";
    return std::string("|") + protocol + "|" + ip + "|" + std::to_string(port) + "|";
}

void CheckCommandArgument(const std::string& text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw EIdFTPInvalidArgument(RSFTPInvalidArgument);
}

// ---- proxy settings

void TIdFtpProxySettings::Assign(const TPersistent& source) {
    auto* other = dynamic_cast<const TIdFtpProxySettings*>(&source);
    if (other == nullptr) {
        TPersistent::Assign(source);
        return;
    }
    ProxyType = other->ProxyType;
    Host = other->Host;
    UserName = other->UserName;
    Password = other->Password;
    Port = other->Port;
}

// ---- the component

TIdFTP::TIdFTP(TComponent* owner) : TIdTCPClient(owner) { SetPort(21); }

TIdFTP::~TIdFTP() = default;

TIdFTPListItems& TIdFTP::ListingItems() {
    if (!listingItems_) {
        std::unique_ptr<TIdFTPListItems> items;
        if (OnCreateFTPList) OnCreateFTPList(*this, items);
        if (!items) items = std::make_unique<TIdFTPListItems>();
        if (!listingLines_.Empty()) {
            TIdFTPListFormat format = items->DetectListFormat(listingLines_[0], listingDetails_);
            if (OnCheckListFormat) OnCheckListFormat(*this, listingLines_[0], format);
            items->FormatInUse = format;
            items->LoadListing(listingLines_);
        }
        listingItems_ = std::move(items);
    }
    return *listingItems_;
}

TIdOnParseCustomListFormat TIdFTP::OnParseCustomListFormat() { return ListingItems().OnParseCustomListFormat; }

void TIdFTP::SetOnParseCustomListFormat(TIdOnParseCustomListFormat handler) {
    ListingItems().OnParseCustomListFormat = std::move(handler);
}

void TIdFTP::FireAfterGet(TStream& stream) {
    if (OnAfterGet) OnAfterGet(*this, stream);
}

// ---- sign-in

void TIdFTP::ConnectAndSignIn(bool autoSignIn, std::int32_t timeout) {
    if (autoSignIn) CheckSignInArguments();
    passiveAhead_ = false;
    features_.Clear();
    extendedPassive_ = false;
    try {
        if (UseTLS) InstallControlTLS();
        OpenControlConnection(timeout);
        ReadReply({220});
        GreetingReply().CopyReplyFrom(LastReply());
        if (UseTLS) StartControlTLS();
        if (!autoSignIn) return;
        SignIn();
        if (ControlTLS() != nullptr) ProtectDataChannels();
        if (OnAfterClientLogin) OnAfterClientLogin(*this);
        ApplyTransferType();
        QuerySystem();
        ReportStatus(ftpReady, {RSFTPConnectionEstablished});
    } catch (...) {
        CloseConnection();
        throw;
    }
}

// Through an FTP proxy the connection goes to the proxy, but Host and Port
// must read as the target afterwards: the proxy conventions send them.
void TIdFTP::OpenControlConnection(std::int32_t timeout) {
    const std::string targetHost = Host();
    const std::int32_t targetPort = Port();
    if (proxySettings_.ProxyType != fpcmNone && !proxySettings_.Host.empty()) {
        SetHost(proxySettings_.Host);
        SetPort(proxySettings_.Port);
    }
    controlHost_ = Host();
    try {
        OpenConnection(timeout);
    } catch (...) {
        SetHost(targetHost);
        SetPort(targetPort);
        throw;
    }
    SetHost(targetHost);
    SetPort(targetPort);
}

// A handler of another kind gives way, its SOCKS settings kept.
void TIdFTP::InstallControlTLS() {
    if (dynamic_cast<TIdIOHandlerTLS*>(IOHandler()) != nullptr) return;
    auto* handler = CreateOwned<TIdIOHandlerTLS>(*this);
    if (auto* previous = dynamic_cast<TIdIOHandlerSocket*>(IOHandler()))
        handler->SocksInfo().Assign(previous->SocksInfo());
    SetIOHandler(handler);
    handler->OnStatus = OnStatus;
    OwnsIOHandler = true;
}

// Bytes after the 234 came before the handshake, in the clear: taken as
// replies they would be an attacker's word inside the session.
void TIdFTP::StartControlTLS() {
    try {
        SendCommand("AUTH TLS", {234});
    } catch (const EIdProtocolReplyError& refusal) {
        throw EIdFTPTLSRefused(refusal.ReplyCode(), refusal.Message());
    }
    if (InputBuffer().UnreadSize() > 0) throw EIdTLSError(RSFTPDataAfterAuthTLS, TIdTLSFault::Handshake);
    auto* handler = static_cast<TIdIOHandlerTLS*>(IOHandler());
    handler->Options = TLSOptions;
    handler->PeerName = Host();
    handler->StartTLS(ReadTimeout > 0 ? ReadTimeout : InfiniteWait);
}

void TIdFTP::ProtectDataChannels() {
    SendCommand("PBSZ 0", {200});
    SendCommand("PROT P", {200});
}

TIdIOHandlerTLS* TIdFTP::ControlTLS() const {
    auto* handler = dynamic_cast<TIdIOHandlerTLS*>(IOHandler());
    return handler != nullptr && handler->Encrypted() ? handler : nullptr;
}

void TIdFTP::SignIn() {
    CheckSignInArguments();
    switch (proxySettings_.ProxyType) {
    case fpcmNone: SendCredentials(Username, Password); break;
    case fpcmUserSite:
        ProxySignIn();
        SendCredentials(Username + "@" + Host(), Password);
        break;
    case fpcmSite:
        ProxySignIn();
        SendCommand("SITE " + Host(), -1);
        SendCredentials(Username, Password);
        break;
    case fpcmOpen:
        ProxySignIn();
        SendCommand("OPEN " + Host(), -1);
        SendCredentials(Username, Password);
        break;
    case fpcmUserPass: SendUserPassProxyCredentials(); break;
    case fpcmTransparent:
        ProxySignIn();
        SendCredentials(Username, Password);
        break;
    case fpcmHttpProxyWithFtp: throw EIdException(RSCommandNotSupported);
    }
    signInReply_.CopyReplyFrom(LastReply());
}

void TIdFTP::CheckSignInArguments() const {
    for (const std::string* argument :
         {&Username, &Password, &Host(), &proxySettings_.Host, &proxySettings_.UserName, &proxySettings_.Password})
        CheckCommandArgument(*argument);
}

// A server that answers USER with 230 needs no password.
void TIdFTP::SendCredentials(const std::string& user, const std::string& password) {
    if (SendCommand("USER " + user, {230, 331}) == 331) SendCommand("PASS " + password, {230});
}

void TIdFTP::ProxySignIn() {
    if (!proxySettings_.UserName.empty()) SendCredentials(proxySettings_.UserName, proxySettings_.Password);
}

// One exchange carries both accounts: USER user@proxyuser@host, PASS pass@proxypass.
void TIdFTP::SendUserPassProxyCredentials() {
    std::string user = "USER " + Username + "@" + proxySettings_.UserName + "@" + Host();
    if (SendCommand(user, {230, 331}) != 331) return;
    std::string password = "PASS " + Password;
    if (!proxySettings_.Password.empty()) password += "@" + proxySettings_.Password;
    SendCommand(password, {230});
}

void TIdFTP::ApplyTransferType() { SendCommand(transferType_ == ftASCII ? "TYPE A" : "TYPE I", {200}); }

void TIdFTP::SetTransferType(TIdFTPTransferType value) {
    if (value == transferType_ || dataConnection_) return;
    transferType_ = value;
    if (IsConnected()) ApplyTransferType();
}

// A server that does not know SYST or keeps it to itself (500, 501, 502,
// 504: hardened and embedded ones) gives no reason to fail the sign-in.
void TIdFTP::QuerySystem() {
    const std::int16_t code = SendCommand("SYST", {200, 215, 500, 501, 502, 504});
    systemDescription_ = code / 100 == 5 ? RSFTPUnknownSystem : FirstTextLine(LastReply());
}

void TIdFTP::ChangeWorkingDirectory(const std::string& directory) {
    CheckCommandArgument(directory);
    SendCommand("CWD " + directory, {200, 250});
}

// The 227 (or 229) of a PASV (or EPSV) sent ahead is not wanted any more;
// the server drops its listener at the next transfer. Its refusal changes
// nothing.
void TIdFTP::TakeReplyOwed() {
    if (!passiveAhead_) return;
    passiveAhead_ = false;
    try {
        ReadReply({227, 229});
    } catch (const EIdProtocolReplyError&) {
    }
}

// Once a command went out, the server owes its reply (a transfer's, its
// final one too). A failure that is not the server's own word (a socket
// error, a time-out, the data connection's) leaves that reply to come,
// where the next command would take it for its answer: nothing more goes
// out on this control connection.
template <class Body>
auto TIdFTP::WhileReplyOwed(Body body) -> decltype(body()) {
    try {
        return body();
    } catch (const EIdProtocolReplyError&) {
        throw;
    } catch (const EIdFTPSessionEnded&) {
        throw;
    } catch (...) {
        CloseConnection();
        throw;
    }
}

// Bytes beyond the last reply read answer no command of ours (a second
// final reply, say): the next command would take them for its answer.
void TIdFTP::RefuseReplyNobodyAskedFor() {
    if (!HoldsText(InputBuffer().UnreadStart(), InputBuffer().UnreadSize())) return;
    WhileReplyOwed([this] { ReadReplyLines(); });
    if (EndsTheSession(LastReply())) EndSessionWith<EIdFTPServerFailed>();
    EndSessionWith<EIdFTPReplyOutOfStep>();
}

std::int16_t TIdFTP::SendCommand(const std::string& line, const TIdReplyCodes& allowedCodes) {
    TakeReplyOwed();
    RefuseReplyNobodyAskedFor();
    return WhileReplyOwed([&] { return TIdTCPClient::SendCommand(line, allowedCodes); });
}

std::int16_t TIdFTP::ReadReply(const TIdReplyCodes& allowedCodes) {
    return WhileReplyOwed([&] { return TIdTCPClient::ReadReply(allowedCodes); });
}

std::int16_t TIdFTP::CheckReplyCode(std::int16_t code, const TIdReplyCodes& allowedCodes) {
    if (EndsTheSession(LastReply())) EndSessionWith<EIdFTPServerFailed>();
    if (allowedCodes.empty() || std::find(allowedCodes.begin(), allowedCodes.end(), code) != allowedCodes.end())
        return code;
    if (!AnswersWithoutDoing(LastReply().NumericCode())) EndSessionWith<EIdFTPReplyOutOfStep>();
    return TIdTCPClient::CheckReplyCode(code, allowedCodes);
}

// Nothing more may go out on a session whose replies cannot be trusted.
template <class E>
void TIdFTP::EndSessionWith() {
    CloseConnection();
    throw E(LastReply().NumericCode(), ReplyErrorMessage());
}

// The PASV goes out before the command's reply is read: the next transfer
// takes its 227 (RequestPassiveEndpoint), any other command first reads it.
void TIdFTP::SendCommandPassiveNext(const std::string& line, const TIdReplyCodes& allowedCodes, bool passiveNext) {
    if (!passiveNext) {
        SendCommand(line, allowedCodes);
        return;
    }
    TakeReplyOwed();
    RefuseReplyNobodyAskedFor();
    WhileReplyOwed([&] { WriteLine(line); });
    SendPassiveAhead();
    ReadReply(allowedCodes);
}

// Only once the transfer's final reply has come: a server may drop a data
// connection still open when a PASV arrives.
void TIdFTP::SendPassiveAhead() {
    WhileReplyOwed([&] { WriteLine(PassiveCommand()); });
    passiveAhead_ = true;
}

std::int64_t TIdFTP::Size(const std::string& remoteName, bool passiveNext) {
    CheckCommandArgument(remoteName);
    SendCommandPassiveNext("SIZE " + remoteName, {213}, passiveNext);
    // "213 <size>": the size alone, digits only (RFC 3659).
    const std::string text = FirstTextLine(LastReply());
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || size < 0)
        throw EIdFTPInvalidSizeReply(RSFTPInvalidSizeReply);
    return size;
}

void TIdFTP::Rename(const std::string& from, const std::string& to, bool passiveNext) {
    CheckCommandArgument(from);
    CheckCommandArgument(to);
    SendCommand("RNFR " + from, 350);
    SendCommandPassiveNext("RNTO " + to, {250}, passiveNext);
}

void TIdFTP::Delete(const std::string& remoteName) {
    CheckCommandArgument(remoteName);
    SendCommand("DELE " + remoteName, {200, 250});
}

// ---- what the server tells of itself and of its files

void TIdFTP::RequestFeatures() {
    features_.Clear();
    if (SendCommand("FEAT", {211, 500, 501, 502}) != 211) return;
    // Between "211-Features:" and "211 End", one feature a line.
    const TStringList& lines = LastReplyLines();
    for (int i = 1; i + 1 < lines.Count(); ++i)
        if (std::string feature = TrimControl(lines[i]); !feature.empty()) features_.Add(std::move(feature));
}

bool TIdFTP::HasFeature(std::string_view name) const {
    for (const std::string& feature : features_)
        if (feature.size() >= name.size() && SameTextAnsi(std::string_view(feature).substr(0, name.size()), name) &&
            (feature.size() == name.size() || feature[name.size()] == ' '))
            return true;
    return false;
}

void TIdFTP::EnableUtf8Names() { SendCommand("OPTS UTF8 ON", {200, 202}); }

// "250-Listing ...", " type=file;size=389; /a.txt", "250 End": the entry
// is the continuation line, a blank in front.
TIdFTPListItem TIdFTP::MachineEntry(const std::string& name, bool passiveNext) {
    CheckCommandArgument(name);
    SendCommandPassiveNext("MLST " + name, {250}, passiveNext);
    const TStringList& lines = LastReplyLines();
    TIdFTPListItem entry;
    if (lines.Count() < 3) throw EIdInvalidFTPListingFormat(RSInvalidFTPListingFormat);
    ParseFactsLine(std::string_view(lines[1]).substr(lines[1].starts_with(' ') ? 1 : 0), entry);
    return entry;
}

namespace {

// The lines of a listing, each without its CR LF or LF.
TStringList ListingLinesOf(std::string_view bytes) {
    TStringList lines;
    while (!bytes.empty()) {
        const size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.Add(std::string(line));
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return lines;
}

}   // namespace

void TIdFTP::List(const std::string& argument, bool details) {
    std::string command = details ? "LIST" : "NLST";
    if (!argument.empty()) command += " " + argument;
    std::string bytes;
    RunTransfer(command, false, [this, &bytes](TIdTCPConnection& data) { bytes = ReceiveListing(data); });
    listingLines_ = ListingLinesOf(bytes);
    listingDetails_ = details;
    listingItems_.reset();
}

// Until the server closes the data connection; a listing without end is
// cut off, its data connection then closed with the transfer.
std::string TIdFTP::ReceiveListing(TIdTCPConnection& data) {
    std::string bytes;
    while (data.IsConnected()) {
        bytes += data.TakeAvailableInput();
        if (bytes.size() > static_cast<size_t>(MaxListingBytes))
            throw EIdFTPListingTooLong(Format(RSFTPListingTooLong, {MaxListingBytes}));
    }
    return bytes;
}

// ---- transfers

void TIdFTP::StoreFile(const std::string& localFileName, const std::string& remoteName, bool append) {
    TFileStream file(localFileName, TFileMode::ReadShareAll);
    StoreStream(file, remoteName, append);
}

void TIdFTP::StoreStream(TStream& stream, const std::string& remoteName, bool append, bool passiveNext) {
    if (remoteName.empty()) {
        RunDataCommand("STOU ", stream, passiveNext);
    } else {
        RunDataCommand((append ? "APPE " : "STOR ") + remoteName, stream, passiveNext);
    }
}

void TIdFTP::RunDataCommand(const std::string& command, TStream& stream, bool passiveNext) {
    RunTransfer(command, passiveNext, [this, &stream](TIdTCPConnection& data) {
        if (Passive) {
            SendPassiveData(data, stream);
        } else {
            data.WriteFromStream(stream, true, false, 0);
        }
    });
}

void TIdFTP::RunTransfer(const std::string& command, bool passiveNext, const TDataExchange& exchange) {
    CheckCommandArgument(command);
    abortRequested_ = false;
    ReportStatus(ftpTransfer, {RSFTPStartingTransfer});
    try {
        if (Passive) {
            RunPassiveTransfer(command, exchange);
        } else {
            RunActiveTransfer(command, exchange);
        }
    } catch (...) {
        ReportStatus(ftpReady, {RSFTPTransferComplete});
        throw;
    }
    ReportStatus(ftpReady, {RSFTPTransferComplete});
    ReadFinalReply();
    if (passiveNext) SendPassiveAhead();
}

void TIdFTP::RunPassiveTransfer(const std::string& command, const TDataExchange& exchange) {
    TIdDataEndpoint endpoint = RequestPassiveEndpoint();
    // The reply's address is the server's word only; a hostile or broken
    // server could send the data anywhere.
    if (PassiveUsesControlHost) endpoint.Address = ControlServerAddress();
    WhileReplyOwed([&] {
        WriteLine(command);
        ExchangeOverPassiveConnection(endpoint, exchange);
    });
}

void TIdFTP::ExchangeOverPassiveConnection(const TIdDataEndpoint& endpoint, const TDataExchange& exchange) {
    TTransferDataConnection<TIdTCPClient> transfer(dataConnection_);
    TIdTCPClient& data = transfer.Connection();
    PrepareDataChannel();
    bool preliminaryRead = false;
    try {
        OpenPassiveConnection(data, endpoint, preliminaryRead);
    } catch (const EIdProtocolReplyError&) {
        throw;
    } catch (const EIdException&) {
        RaiseReplyBehindDataFailure();
        throw;
    }
    try {
        if (!preliminaryRead) ReadReply({110, 125, 150});
        StartPassiveDataTLS(data);
        exchange(data);
        if (!abortRequested_) CloseDataSession(data);
    } catch (...) {
        data.CloseConnection();
        throw;
    }
    data.CloseConnection();
}

// The data connection takes the same way to the server as the control
// connection, through the same SOCKS proxy if there is one. While it
// connects, the server may already answer the command: a preliminary reply
// is taken (preliminaryRead), anything else ends the connect with that reply.
void TIdFTP::OpenPassiveConnection(TIdTCPClient& data, const TIdDataEndpoint& endpoint, bool& preliminaryRead) {
    data.SetHost(endpoint.Address);
    data.SetPort(endpoint.Port);
    if (auto* control = dynamic_cast<TIdIOHandlerSocket*>(IOHandler())) {
        TIdIOHandlerSocket* handler = CreateDataHandler(data);
        data.SetIOHandler(handler);
        handler->SocksInfo().Assign(control->SocksInfo());
        handler->OnConnectWait = [this, &preliminaryRead] {
            if (!ControlHasInput()) return;
            if (!preliminaryRead) {
                ReadReply({110, 125, 150});
                preliminaryRead = true;
            }
            if (ControlHasInput()) RaiseReplyDuringDataWait();
        };
    }
    data.OpenConnection(DefaultWait);
}

// Under TLS a handler that will resume the control connection's session.
TIdIOHandlerSocket* TIdFTP::CreateDataHandler(TIdTCPConnection& data) {
    TIdIOHandlerTLS* control = ControlTLS();
    if (control == nullptr) return CreateOwned<TIdIOHandlerSocket>(data);
    auto* handler = CreateOwned<TIdIOHandlerTLS>(data);
    handler->ResumeSessionOf(*control);
    return handler;
}

// A server that refuses the command (550 to STOR: permissions, a full disk)
// closes its passive port at once, so the data connection fails before that
// reply is read. A refusal (4xx, 5xx) that comes within a moment is the
// cause; the data connection's failure when the server says nothing else.
void TIdFTP::RaiseReplyBehindDataFailure() {
    if (ReadReplyBehindDataFailure()) RaiseReplyError();
}

// True when the server's reply read within a moment is a refusal; false
// when none came or it could not be read.
bool TIdFTP::ReadReplyBehindDataFailure() {
    if (!IsConnected()) return false;
    TRestoreOnExit<std::int32_t> restore(ReadTimeout);
    if (ReadTimeout <= 0 || ReadTimeout > ReplyBehindDataFailureWait) ReadTimeout = ReplyBehindDataFailureWait;
    const TIdDeadline deadline = TIdDeadline::After(ReadTimeout);
    try {
        // A connection that failed at once may leave the preliminary reply
        // (150) unread: the one that says why comes after it.
        do {
            if (InputBuffer().UnreadSize() == 0 && FillInputBuffer(false, deadline.Remaining(), false) <= 0)
                return false;
            ReadReplyLines();
        } while (LastReply().NumericCode() < 200 && !deadline.Passed());
    } catch (const EIdException&) {
        return false;   // no readable reply: the data connection's own failure stands
    }
    return LastReply().NumericCode() >= 400;
}

void TIdFTP::StartPassiveDataTLS(TIdTCPConnection& data) {
    try {
        StartDataTLS(data);
    } catch (const EIdTLSCertificateError&) {
        throw;
    } catch (const EIdException&) {
        RaiseReplyBehindDataFailure();
        throw;
    }
}

// We are the TLS client on the data connection also when the server
// connected to us. Our own refusal of its certificate is the cause, whatever
// the server then says of the broken handshake ("425 TLS failed"); that
// reply is read past, so that the conversation stays in step.
void TIdFTP::StartDataTLS(TIdTCPConnection& data) {
    auto* handler = dynamic_cast<TIdIOHandlerTLS*>(data.IOHandler());
    if (handler == nullptr) return;
    try {
        handler->StartTLS(DataLimit());
    } catch (const EIdTLSCertificateError&) {
        ReadReplyBehindDataFailure();
        throw;
    }
}

// The close_notify tells the server the data ended here, not at a cut
// connection. All bytes are out by then: when the close fails, the server's
// final reply still says whether it kept them, and is read as usual while
// the control connection is open; a "226" left unread would have the
// record sent again.
void TIdFTP::CloseDataSession(TIdTCPConnection& data) {
    auto* handler = dynamic_cast<TIdIOHandlerTLS*>(data.IOHandler());
    if (handler == nullptr) return;
    try {
        handler->CloseSession(DataLimit());
    } catch (const EIdException&) {
        if (!IsConnected()) throw;
    }
}

std::int32_t TIdFTP::DataLimit() const { return DataTimeout > 0 ? DataTimeout : InfiniteWait; }

// A data socket closed by AbortTransfer is the abort, not a failure: the
// server's 426 and 226 follow on the control connection.
void TIdFTP::SendPassiveData(TIdTCPConnection& data, TStream& stream) {
    try {
        data.WriteFromStream(stream, false, false, 0);
    } catch (const EIdSocketError& error) {
        if (error.SocketErrorCode() != ws2::WSAENOTSOCK) throw;
    } catch (const EIdConnClosedGracefully&) {
        if (!abortRequested_) throw;
    }
}

void TIdFTP::RunActiveTransfer(const std::string& command, const TDataExchange& exchange) {
    TIdSocketHandle& control = ControlSocketHandle();
    TTransferDataConnection<TIdSimpleServer> transfer(dataConnection_);
    TIdSimpleServer& listener = transfer.Connection();
    PrepareDataChannel();
    if (ControlTLS() != nullptr) {
        // Installed and opened first, so that the listener keeps it.
        TIdIOHandlerSocket* handler = CreateDataHandler(listener);
        listener.SetIOHandler(handler);
        handler->OpenChannel();
    }
    listener.BoundIP = control.IP;
    listener.AcceptTimeout = DataLimit();
    // The server connects back directly, also when the control connection
    // goes through a SOCKS proxy, so the proxy's address is not the peer's.
    if (AcceptOnlyControlPeer) listener.AllowedPeerIP = ControlServerIP();
    listener.PrepareListener();
    AnnounceActiveEndpoint(*listener.Binding());
    SendCommand(command, {125, 150});
    WhileReplyOwed([&] {
        AwaitActivePeer(listener, control);
        StartDataTLS(listener);
        exchange(listener);
        CloseDataSession(listener);
    });
}

// A server that gives up on the transfer says so on the control connection
// (425, 421) and never connects: that reply ends the wait at once. One that
// sent a short listing whole before it was accepted has its final reply read
// in with the preliminary one: its connection is pending all the same.
void TIdFTP::AwaitActivePeer(TIdSimpleServer& listener, const TIdSocketHandle& control) {
    listener.WatchedSocket = control.SocketId();
    if (InputBuffer().UnreadSize() > 0 && listener.TakePendingPeer()) return;
    if (InputBuffer().UnreadSize() == 0 && listener.AwaitPeer()) return;
    if (ControlHasInput()) RaiseReplyDuringDataWait();
}

// Unread bytes, or bytes arriving, on the control connection.
bool TIdFTP::ControlHasInput() {
    if (InputBuffer().UnreadSize() > 0) return true;
    std::vector<TSocket> readable{ControlSocketHandle().SocketId()};
    return SocketStack->SelectSockets(&readable, nullptr, nullptr, 0) > 0;
}

// Before the data connection the server owes no reply but the preliminary
// one, so whatever it sends instead is the transfer's failure.
void TIdFTP::RaiseReplyDuringDataWait() {
    ReadReplyLines();
    RaiseReplyError();
}

// A 426 or 450 is an abort only after our own ABOR; it is then followed by
// the abort's own reply, which a server may also leave out, hence the limit.
// Otherwise the server did not take the file, whatever it sends after the
// 426: the reply raises, and nothing more is awaited (a server that failed
// the transfer on its own owes no second reply).
void TIdFTP::ReadFinalReply() {
    const std::int16_t code =
        ReadReply(abortRequested_ ? TIdReplyCodes{225, 226, 250, 426, 450} : TIdReplyCodes{225, 226, 250});
    if (code != 426 && code != 450) return;
    ReadReplyWithin({226, 225}, DataTimeout);
    ReportStatus(ftpAborted, {RSFTPTransferAborted});
}

void TIdFTP::ReadReplyWithin(const TIdReplyCodes& allowed, std::int32_t limit) {
    TRestoreOnExit<std::int32_t> restore(ReadTimeout);
    if (limit > 0 && (ReadTimeout <= 0 || ReadTimeout > limit)) ReadTimeout = limit;
    ReadReply(allowed);
}

// Servers that speak only EPSV refuse PASV as a command they do not know
// (500, 502); a 227 that names no usable endpoint is as good as a refusal.
TIdDataEndpoint TIdFTP::RequestPassiveEndpoint() {
    if (PassiveCommand() == "EPSV") return RequestExtendedPassiveEndpoint();
    try {
        AskForPassive("PASV", 227);
        return ParsePassiveReply(FirstTextLine(LastReply()));
    } catch (const EIdProtocolReplyError& refusal) {
        if (ExtendedPassive == epsvNever || (refusal.ReplyCode() != 500 && refusal.ReplyCode() != 502)) throw;
    } catch (const EIdFTPInvalidPassiveReply&) {
        if (ExtendedPassive == epsvNever) throw;
    }
    extendedPassive_ = true;
    return RequestExtendedPassiveEndpoint();
}

TIdDataEndpoint TIdFTP::RequestExtendedPassiveEndpoint() {
    AskForPassive("EPSV", 229);
    return {ControlServerAddress(), ParseExtendedPassiveReply(FirstTextLine(LastReply()))};
}

// The reply of a command sent ahead (see Size) is the one awaited.
void TIdFTP::AskForPassive(const std::string& command, std::int16_t expected) {
    if (passiveAhead_) {
        passiveAhead_ = false;
        ReadReply({expected});
    } else {
        SendCommand(command, {expected});
    }
}

// Through SOCKS the server is what the control connection was opened to.
bool TIdFTP::ControlRunsOverIPv6() { return TIdStack::AddressFamilyOf(ControlServerAddress()) == Id_PF_INET6; }

std::string TIdFTP::PassiveCommand() {
    const bool extended = ExtendedPassive == epsvAlways || extendedPassive_ || ControlRunsOverIPv6();
    return extended ? "EPSV" : "PASV";
}

// A 227 and a PORT argument hold IPv4 addresses only.
void TIdFTP::AnnounceActiveEndpoint(TIdSocketHandle& socketHandle) {
    if (TIdStack::AddressFamilyOf(socketHandle.IP) == Id_PF_INET6)
        SendCommand("EPRT " + FormatExtendedPortArgument(socketHandle.IP, socketHandle.Port), {200});
    else
        SendCommand("PORT " + FormatPortArgument(socketHandle.IP, socketHandle.Port), {200});
}

std::string TIdFTP::DataConnectionCommand() {
    if (Passive) return PassiveCommand();
    return TIdStack::AddressFamilyOf(ControlSocketHandle().IP) == Id_PF_INET6 ? "EPRT" : "PORT";
}

void TIdFTP::PrepareDataChannel() {
    dataConnection_->SetSendBufferSize(SendBufferSize());
    dataConnection_->SetRecvBufferSize(RecvBufferSize());
    dataConnection_->ReadTimeout = DataTimeout > 0 ? DataTimeout : 0;
    dataConnection_->OnWork = OnWork;
    dataConnection_->OnWorkBegin = OnWorkBegin;
    dataConnection_->OnWorkEnd = OnWorkEnd;
}

void TIdFTP::AbortTransfer() {
    abortRequested_ = true;
    if (IsConnected()) WriteLine("ABOR");
    CloseDataChannel();
}

void TIdFTP::CloseDataChannel() {
    if (dataConnection_) dataConnection_->CloseTransport();
}

// The listener binds to the control connection's local address and checks
// peers against its remote one; without an open control socket there is
// neither.
TIdSocketHandle& TIdFTP::ControlSocketHandle() {
    if (!IsConnected()) throw EIdNotConnected(RSNotConnected);
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(IOHandler());
    if (handler == nullptr || handler->OwnedSocket() == nullptr) throw EInvalidCast(RSFTPControlNotSocket);
    return *handler->OwnedSocket();
}

// Through SOCKS the control socket's peer is the proxy, so the host the
// control connection was opened to stands for the server.
// Through a SOCKS proxy the server is known by its name: it is looked up
// as a connect looks names up, within the data connection's limit.
std::string TIdFTP::ControlServerIP() {
    const std::string address = ControlServerAddress();
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(IOHandler());
    if (handler == nullptr || !TIdStack::NeedsLookup(address)) return SocketStack->ResolveToAddress(address);
    const std::vector<std::string> addresses = handler->LookUpWithin(address, TIdDeadline::After(DataLimit()));
    for (const std::string& found : addresses)   // the first IPv4 address, as ResolveToAddress gives
        if (TIdStack::AddressFamilyOf(found) == Id_PF_INET) return found;
    return addresses.front();
}

std::string TIdFTP::ControlServerAddress() {
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(IOHandler());
    if (handler == nullptr || handler->OwnedSocket() == nullptr || handler->SocksInfo().Version != svNoSocks)
        return controlHost_;
    return handler->OwnedSocket()->RemoteIP();
}
