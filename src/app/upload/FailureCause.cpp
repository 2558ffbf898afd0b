#include "app/upload/FailureCause.h"

#include <cctype>

#include "app/records/RecordFolder.h"
#include "app/upload/StepText.h"
#include "app/upload/UploadSession.h"
#include "app/upload/UploadSettings.h"
#include "core/IdException.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "ftp/IdSimpleServer.h"
#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Utf8.h"
#include "socket/IdStack.h"
#include "tls/IdTLSContext.h"

namespace {

// Names in the boxes stay readable at a glance.
constexpr size_t ShortNameLength = 40;

// "30 秒", "0.6 秒".
std::string Seconds(std::int32_t milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " 秒";
    return Format("%d.%d 秒", {milliseconds / 1000, (milliseconds % 1000) / 100});
}

// For a file that may or may not be on the server as sent.
const std::string TryLater = "请稍后重试；如果一再发生，请联系服务器管理员。";

// The refusing reply as the server wrote its first line: the code, then the
// first of the text lines the error's message holds.
template <class E>
std::string ServerSaid(const E& error) {
    std::string text = error.Message();
    if (const size_t end = text.find_first_of("\r\n"); end != std::string::npos) text.erase(end);
    return Quoted(std::to_string(error.ReplyCode()) + " " + PeerText(text));
}

// What to do, as the reader can act on it. The administrator reads the advice
// as written, naming the keys; the operator, who has no settings to change,
// reads that the administrator must look at them (the file and the keys
// named for the administrator), and whether to try again later first.
class TAdvice {
public:
    static TAdvice ForAdministrator() { return TAdvice(false, {}); }
    static TAdvice ForOperator(std::string settingsPath) { return TAdvice(true, std::move(settingsPath)); }

    // The settings, or a server they must be written for: trying again will not help.
    std::string Settings(const std::string& administrator, const std::string& keys) const {
        if (!forOperator_) return administrator;
        return "这需要管理员检查上传设置，重试不会有用。请把这个提示转告管理员" + HandOver(keys);
    }
    // The settings, or a server or network that is down for a while.
    std::string SettingsOrLater(const std::string& administrator, const std::string& keys) const {
        if (!forOperator_) return administrator;
        return "请稍后重试；如果一再发生，需要管理员检查上传设置：请把这个提示转告管理员" + HandOver(keys);
    }

private:
    TAdvice(bool forOperator, std::string settingsPath)
        : forOperator_(forOperator),
          settingsPath_(std::move(settingsPath)) {}

    // The file and the keys (none: the file as a whole), for the administrator.
    std::string HandOver(const std::string& keys) const {
        if (keys.empty()) return "（设置文件" + Quoted(settingsPath_) + "）。";
        return "（设置文件" + Quoted(settingsPath_) + "中的 " + keys + "）。";
    }

    bool forOperator_;
    std::string settingsPath_;
};

std::string ConnectionRefused(const TUploadFacts& facts, const TAdvice& advice) {
    if (facts.Step == TUploadStep::Uploading || facts.Step == TUploadStep::Verifying)
        return "服务器拒绝了被动模式的数据连接。" +
               advice.Settings("请让服务器管理员检查服务器的被动模式端口和防火墙，或在设置中改用 Passive=false。",
                               "Passive");
    return "服务器 " + EndpointText(facts) + AddressNote(facts) + " 拒绝连接：这个端口上没有 FTP 服务在运行。" +
           advice.SettingsOrLater("请检查设置中的 Host 和 Port，或确认服务器已经启动。", "Host 和 Port");
}

std::string HostNotFound(const TUploadFacts& facts, const TAdvice& advice) {
    return "找不到服务器" + Quoted(facts.Host) + "：这个主机名无法解析为地址。" +
           advice.SettingsOrLater("请检查设置中的 Host，以及本机的网络和域名解析设置。", "Host");
}

// The name has addresses, but none of a family (IPv6, IPv4) that this
// machine has a network for.
std::string NoUsableAddress(const TUploadFacts& facts, const TAdvice& advice) {
    return "服务器" + Quoted(facts.Host) +
           "没有本机能连接的地址：它的地址都属于本机网络不支持的类型（例如服务器只有 IPv6 地址，而本机只有 "
           "IPv4 网络）。" +
           advice.SettingsOrLater("请检查设置中的 Host，以及本机的网络设置。", "Host");
}

std::string HostUnreachable(const TUploadFacts& facts, const TAdvice& advice) {
    return "无法到达服务器 " + EndpointText(facts) + AddressNote(facts) + "：网络不通。" +
           advice.SettingsOrLater("请检查网络连接和设置中的 Host。", "Host");
}

// After the server's confirmation the record may well be there: the look
// at it is what broke off.
std::string ConnectionLost(const TUploadFacts& facts) {
    if (facts.Step == TUploadStep::AwaitingConfirmation)
        return "服务器没有确认收到文件：在确认之前，与服务器的连接中断了。文件可能没有完整保存在服务器上。" + TryLater;
    if (facts.Step == TUploadStep::Verifying)
        return "服务器已确认收到文件，但在核对它保存的文件时，与服务器的连接中断了：服务器上可能已经有这条记录，"
               "只是没有核对。" +
               TryLater;
    return StepPhrase(facts) +
           "时，与服务器的连接中断了（服务器关闭或重置了连接）。请稍后重试；"
           "如果一再发生，请联系服务器管理员。";
}

std::string NoAnswer(const TUploadFacts& facts, const TAdvice& advice) {
    return StepPhrase(facts) + "时，服务器在 " + Seconds(facts.ReplyLimitMs) + "内没有应答。" +
           advice.SettingsOrLater("请确认服务器正常运行后再试；服务器若一向很慢，可在设置中加大 ReplyTimeoutMs。",
                                  "ReplyTimeoutMs");
}

// The machine itself: no descriptor or buffer left for another socket.
std::string LocalResources(const TUploadFacts& facts) {
    return StepPhrase(facts) +
           "时，本机无法再打开网络连接（系统资源不足）。请关闭一些程序后重试；"
           "如果一再发生，请重新启动计算机。";
}

std::string NotTakingData(const TUploadFacts& facts) {
    const bool data = facts.Step == TUploadStep::Uploading;
    return StepPhrase(facts) + "时，服务器在 " + Seconds(data ? facts.DataLimitMs : facts.ReplyLimitMs) +
           "内没有接收数据。请确认服务器和网络正常后再试。";
}

// The resolver did not answer for the name within the connect's limit: no
// connect was even begun.
std::string LookupTimedOut(const EIdLookupTimeout& error, const TUploadFacts& facts, const TAdvice& advice) {
    // A data connection's lookup has its own limit.
    const std::string within =
        facts.Step == TUploadStep::Uploading ? "在时限内" : "在 " + Seconds(facts.ConnectLimitMs) + "内";
    return StepPhrase(facts) + "时，" + within + "没有查到" + Quoted(PeerText(error.Host())) +
           "的地址：域名解析没有应答。" +
           advice.SettingsOrLater("请检查本机的网络和域名解析设置，以及设置中的 Host。", "Host");
}

std::string ConnectTimedOut(const TUploadFacts& facts, const TAdvice& advice) {
    if (facts.Step == TUploadStep::Uploading || facts.Step == TUploadStep::Verifying)
        return "连接服务器的数据端口时，服务器在 " + Seconds(facts.ConnectLimitMs) + "内没有应答。" +
               advice.Settings("请让服务器管理员检查防火墙，或在设置中改用 Passive=false。", "Passive");
    return "连接 " + EndpointText(facts) + AddressNote(facts) + " 时，服务器在 " + Seconds(facts.ConnectLimitMs) +
           "内没有应答。" + advice.SettingsOrLater("请检查设置中的 Host 和 Port，以及网络和防火墙。", "Host 和 Port");
}

// The server could not connect back for an active-mode transfer.
std::string ActiveModeAdvice(const TAdvice& advice) {
    return advice.Settings(
        "服务器或防火墙可能不允许主动模式：可在设置中改用 Passive=true；"
        "服务器的数据连接若来自另一个地址，可设 ActiveDataPeer=any。",
        "Passive 和 ActiveDataPeer");
}

std::string NoDataConnection(const TUploadFacts& facts, const TAdvice& advice) {
    return "服务器在 " + Seconds(facts.DataLimitMs) + "内没有建立数据连接（主动模式）。" + ActiveModeAdvice(advice);
}

// A server that takes no plain sign-in says so in its own words, some with
// a 421 that ends the session ("cleartext sessions ... are not accepted").
bool AsksForEncryption(const EIdProtocolReplyError& error, const TUploadFacts& facts) {
    const std::int32_t replyClass = error.ReplyCode() / 100;
    const bool signIn = facts.Step == TUploadStep::AwaitingGreeting || facts.Step == TUploadStep::SigningIn;
    if (facts.Secure || !(replyClass == 5 || (replyClass == 4 && signIn))) return false;
    const std::string text = UpperCaseAscii(error.Message());
    for (const char* word : {"CLEARTEXT", "TLS", "SSL", "ENCRYPT", "SECUR"})
        if (text.find(word) != std::string::npos) return true;
    return false;
}

// Steps with data connections: the upload's, and the listings that look at it.
bool DataStep(const TUploadFacts& facts) {
    return facts.Step == TUploadStep::Uploading || facts.Step == TUploadStep::AwaitingConfirmation ||
           facts.Step == TUploadStep::Verifying;
}

// A server that gives up on the data connection (425) or on the whole session
// (421) while the client waits for the data connection.
std::string DataConnectionGivenUp(const TUploadFacts& facts, const EIdProtocolReplyError& error,
                                  const TAdvice& advice) {
    const std::string said = ServerSaid(error);
    if (error.ReplyCode() == 421)
        return "服务器在上传文件时中止了服务：" + said + "。请稍后重试；如果一再发生，请联系服务器管理员。";
    if (facts.Passive)
        return "服务器无法建立被动模式的数据连接：" + said + "。" +
               advice.Settings("可在设置中改用 Passive=false。", "Passive");
    return "服务器无法建立主动模式的数据连接：" + said + "。" + ActiveModeAdvice(advice);
}

std::string InvalidPassiveReply(const EIdFTPInvalidPassiveReply& error, const TAdvice& advice) {
    const std::string reply = Quoted(std::to_string(error.ReplyCode()) + " " + PeerText(error.ReplyText()));
    if (error.ReplyCode() == 229)
        return "服务器的被动模式答复" + reply +
               "没有给出有效的数据端口（应为 (|||端口|)，端口在 1 到 65535 之间），记录没有发送。" +
               advice.Settings("请联系服务器管理员，或在设置中改用 Passive=false。", "Passive");
    return "服务器的被动模式答复" + reply +
           "没有给出有效的数据连接地址（六个数都应在 0 到 255 之间，端口在 1 到 65535 之间），记录没有发送。" +
           advice.Settings(
               "请联系服务器管理员，或在设置中改用 Passive=false；服务器若支持 EPSV，也可设 "
               "ExtendedPassive=always。",
               "Passive 和 ExtendedPassive");
}

// An anonymous upload server takes files only in a folder of its own; "/"
// refuses them as it refuses an account without the right to write.
std::string StoreRefusedAdvice(const TUploadFacts& facts, const EIdProtocolReplyError& error, const TAdvice& advice) {
    const std::string rights = "请让服务器管理员检查这个账号的写入权限和磁盘空间。";
    if (facts.RemoteDirectory != "/" || (error.ReplyCode() != 550 && error.ReplyCode() != 553)) return rights;
    return advice.Settings(rights +
                               "匿名上传的服务器通常只在某个文件夹（例如 /incoming）里接收文件，"
                               "可在设置中用 RemoteDirectory 指定。",
                           "RemoteDirectory");
}

std::string ReplyRefused(const TUploadFacts& facts, const EIdProtocolReplyError& error, const TAdvice& advice) {
    const std::string said = ServerSaid(error);
    if (AsksForEncryption(error, facts))
        return "服务器只接受加密连接：" + said + "。" +
               advice.Settings("请在设置中写 Security=tls（并按需设 CAFile 或 CertificateSha256）。", "Security");
    if (facts.Secure && DataStep(facts) && error.ReplyCode() == 522)
        return "服务器拒绝了加密的数据连接：" + said + "。请联系服务器管理员，检查服务器的 TLS 设置。";
    switch (facts.Step) {
    case TUploadStep::Connecting:
    case TUploadStep::AwaitingGreeting:
    case TUploadStep::Securing: return "服务器没有接受连接：" + said + "。请稍后重试，或联系服务器管理员。";
    case TUploadStep::SigningIn:
        if (facts.LastCommand == "USER" || facts.LastCommand == "PASS")
            return "服务器拒绝登录：" + said + "。" +
                   advice.Settings("请检查设置中的 Account 和 Password。", "Account 和 Password");
        return "登录后服务器拒绝了命令 " + facts.LastCommand + "：" + said + "。请联系服务器管理员。";
    case TUploadStep::ChangingDirectory:
        if (facts.RemoteDirectory != "/")
            return "服务器拒绝切换到目录" + Quoted(facts.RemoteDirectory) + "：" + said + "。" +
                   advice.Settings("请检查设置中的 RemoteDirectory，或让服务器管理员检查这个账号对这个目录的权限。",
                                   "RemoteDirectory");
        return "服务器拒绝切换到目录“/”：" + said + "。请让服务器管理员检查这个账号对根目录的权限。";
    case TUploadStep::Uploading:
        // Whatever it answered, a 421 ends the session: no refusal of a mode.
        if (error.ReplyCode() == 421) return DataConnectionGivenUp(facts, error, advice);
        if (facts.LastCommand == "PORT" || facts.LastCommand == "EPRT")
            return "服务器拒绝主动模式的数据连接：" + said + "。" +
                   advice.Settings("可在设置中改用 Passive=true。", "Passive");
        if (facts.LastCommand == "PASV" || facts.LastCommand == "EPSV")
            return "服务器拒绝被动模式的数据连接：" + said + "。" +
                   advice.Settings("可在设置中改用 Passive=false。", "Passive");
        if (error.ReplyCode() == 425) return DataConnectionGivenUp(facts, error, advice);
        return "服务器拒绝接收文件：" + said + "。" + StoreRefusedAdvice(facts, error, advice);
    case TUploadStep::AwaitingConfirmation:
        return "服务器没有确认收到文件：" + said + "。文件可能没有完整保存在服务器上。" + TryLater;
    case TUploadStep::Verifying:
        return "服务器已确认收到文件，但核对它保存的文件时，服务器答复：" + said +
               "。服务器上可能已经有这条记录，只是没有核对。" + TryLater;
    }
    return {};
}

// The server's bytes for a name: UTF-8 as they are (a server that rewrites
// names gives them so), else in the code page.
std::string ServerNameText(const std::string& bytes) { return IsValidUtf8(bytes) ? bytes : PeerText(bytes); }

// A server that announces UTF8 reads a name in another code page as UTF-8:
// what is no UTF-8 in it becomes other bytes, the same for many names.
std::string NameRewritten(const TStoredCopy& copy, const TAdvice& advice) {
    const std::string sent =
        "服务器声明按 UTF-8 读文件名（FEAT 中有 UTF8），而这个文件名是按 " + AnsiCodePage() + " 发送的";
    const std::string seen = copy.ShownBy.empty() ? "服务器可能改写了文件名：" + sent + "，服务器又不让查看它存下的名字"
                                                  : "服务器改写了文件名：" + sent + "，它存下的名字是" +
                                                        Quoted(ServerNameText(copy.ShownName));
    return seen + "。不同的记录可能因此存成同一个名字而互相覆盖，所以这条记录没有算作已上传。" +
           advice.Settings("请在设置中写 NameCodePage=UTF-8，让文件名按 UTF-8 发送。", "NameCodePage");
}

// The server said it stored the record, and its own files say otherwise.
std::string NotConfirmed(const EUploadNotConfirmed& error, const TAdvice& advice) {
    const TStoredCopy& copy = error.Copy();
    switch (copy.Finding) {
    case TStoredFinding::OtherSize:
        return "服务器确认收到了文件，但它报告的大小是 " + std::to_string(copy.Size) + " 字节，记录是 " +
               std::to_string(error.RecordSize()) + " 字节：文件没有完整保存在服务器上。" + TryLater;
    case TStoredFinding::Missing:
        return "服务器确认收到了文件，但" +
               (copy.ShownBy == "MLST" ? "它对这个文件的 MLST 答复是没有这个文件"
                                       : "它的目录列表（" + copy.ShownBy + "）里没有这个文件") +
               "：文件没有保存在服务器上，或者刚收到就被移走了。" +
               advice.SettingsOrLater("服务器若会立即移走收到的文件，可在设置中写 VerifySize=false。", "VerifySize");
    case TStoredFinding::NameRewritten: return NameRewritten(copy, advice);
    case TStoredFinding::Whole:
    case TStoredFinding::Unseen: break;
    }
    return PeerText(error.Message());
}

// A refusal of 5xx is the server's rule (proftpd's AllowOverwrite off
// refuses to replace an earlier copy): the same rename would be refused
// again; a 4xx is a passing state.
std::string RenameRefused(const EUploadRenameRefused& error, const TAdvice& advice) {
    const std::string said = ServerSaid(error);
    if (error.ReplyCode() / 100 != 5) return "服务器暂时没有把临时文件改名为记录的名字：" + said + "。" + TryLater;
    return "服务器不允许把临时文件改名为记录的名字：" + said +
           "。这个账号可能没有改名的权限，或不允许替换服务器上已有的同名文件。" +
           advice.Settings(
               "请让服务器管理员允许这个账号改名和替换文件；服务器若不能改名，可在设置中改用 UploadName=direct。",
               "UploadName");
}

// A reply that answered none of our commands: taken as one, every later
// reply would answer the wrong command.
std::string RepliesOutOfStep(const EIdFTPReplyOutOfStep& error) {
    const std::string said =
        error.ReplyCode() != 0 ? "服务器的答复" + ServerSaid(error) : "服务器发来的不是 FTP 答复的一行";
    return said +
           "与所发的命令对不上（多余的或迟到的答复）：为了不把后面的答复当成别的命令的答复，本程序结束了这次会话。" +
           TryLater;
}

std::string ServerFailed(const EIdFTPServerFailed& error) {
    return "服务器出错，结束了这次会话：" + ServerSaid(error) + "（这是服务器一方的错误）。" + TryLater;
}

std::string NetworkError(const std::exception& error, const TUploadFacts& facts) {
    return StepPhrase(facts) + "时网络出错：" + PeerText(error.what()) + "。请稍后重试。";
}

// Host and Port that lead to something other than an FTP server.
std::string NoFTPServerAdvice(const TAdvice& advice) {
    return advice.Settings("请检查设置中的 Host 和 Port。", "Host 和 Port");
}

std::string ReplyTooLong(const TUploadFacts& facts, const TAdvice& advice) {
    return StepPhrase(facts) + "时，服务器的答复长得不像 FTP 服务器的答复。" + NoFTPServerAdvice(advice);
}

std::string LineTooLong(const TUploadFacts& facts, const TAdvice& advice) {
    return StepPhrase(facts) + "时，服务器发来的一行过长，不像 FTP 服务器的答复。" + NoFTPServerAdvice(advice);
}

std::string ConnectFailed(const std::exception& error, const TUploadFacts& facts, const TAdvice& advice) {
    return "连接 " + EndpointText(facts) + " 失败：" + PeerText(error.what()) + "。" +
           advice.SettingsOrLater("请检查设置中的 Host 和 Port。", "Host 和 Port");
}

std::string RecordUnreadable(const EFOpenError& error) {
    return "无法读取要上传的记录文件：" + PeerText(error.Message()) + "。";
}

std::string Unexpected(const std::exception& error, const TUploadFacts& facts) {
    return StepPhrase(facts) + "时出现意外错误：" + PeerText(error.what()) + "。";
}

// Whether the account and the password have left, as the sign-in went.
std::string CredentialsNote(const TUploadFacts& facts) {
    if (facts.PasswordSent) return facts.Secure ? "账号和密码已经在加密连接中发送。" : "账号和密码已经发送。";
    if (facts.AccountSent) return "账号已经发送，密码没有发送。";
    return "账号和密码没有发送。";
}

// The server's own certificate as the administrator checks it with the
// server's administrator.
std::string ServerCertificateNote(const TIdCertificateSummary& certificate) {
    if (certificate.Sha256.empty()) return "";
    return "服务器的证书：主题 " + certificate.Subject + "；签发者 " + certificate.Issuer + "；有效期 " +
           certificate.NotBefore + " 至 " + certificate.NotAfter + "；指纹（SHA-256）" +
           GroupedFingerprint(certificate.Sha256) + "。";
}

// Which certificate a date refused: the server's own, or one above it.
std::string DatedCertificate(const EIdTLSCertificateError& error) {
    return error.Depth() == 0 ? "服务器的证书" : "服务器证书链中的上级证书（签发者的证书）";
}

std::string CertificateProblemText(const EIdTLSCertificateError& error, const TUploadFacts& facts,
                                   const TAdvice& advice) {
    const std::string stop = CredentialsNote(facts);
    switch (error.Problem()) {
    case TIdCertificateProblem::NotTrusted:
        return "服务器 " + EndpointText(facts) +
               " 的证书不受信任：它不是由本机信任的证书机构签发的（可能是自签名证书，"
               "也可能有人冒充服务器）。" +
               stop +
               advice.Settings(
                   "请在设置中用 CAFile 指定签发它的 CA 证书；服务器若使用自签名证书，"
                   "请向服务器管理员核实指纹后设 CertificateSha256。",
                   "CAFile 或 CertificateSha256");
    case TIdCertificateProblem::WrongName:
        return "服务器的证书不是发给" + Quoted(facts.Host) + "的：证书上的名字里没有要连接的这个服务器名。" + stop +
               advice.Settings("请检查设置中的 Host 是否写成了证书上的名字，或请服务器管理员换用包含这个名字的证书。",
                               "Host");
    case TIdCertificateProblem::NamesNoHost:
        return "服务器的证书没有按现在通用的方式写明主机名：它没有 subjectAltName（主体备用名称），名字只写在旧式的主题 CN "
               "里，而 CN 不再用来确认服务器，所以无法确认它是发给" +
               Quoted(facts.Host) + "的。" + stop + "请服务器管理员换用在 subjectAltName 中写明这个主机名的证书。";
    case TIdCertificateProblem::Expired:
        return DatedCertificate(error) + "已经过期。" + stop + "请服务器管理员更新证书；也请确认本机的日期和时间正确。";
    case TIdCertificateProblem::NotYetValid:
        return DatedCertificate(error) + "还没有生效。" + stop +
               "请确认本机的日期和时间正确，或请服务器管理员检查证书。";
    case TIdCertificateProblem::FingerprintDiffers:
        return "服务器证书的指纹与指定的指纹不一致：这不是核实过的那张证书，可能有人冒充服务器。" + stop +
               advice.Settings("服务器若刚换过证书，请向服务器管理员核实新指纹后更新设置中的 CertificateSha256。",
                               "CertificateSha256");
    case TIdCertificateProblem::Other: break;
    }
    return "服务器的证书没有通过检查（" + PeerText(error.what()) + "）。" + stop + "请联系服务器管理员。";
}

// In the upload's steps the certificate is a data connection's: the control
// connection's passed before the sign-in. The refusal is ours, whatever the
// server said of the broken handshake.
std::string CertificateRefused(const EIdTLSCertificateError& error, const TUploadFacts& facts, const TAdvice& advice) {
    const std::string place = DataStep(facts) ? "建立加密的数据连接时，本程序拒绝了服务器在数据连接上出示的证书"
                                                "（控制连接的证书已经通过检查）。"
                                              : "";
    return place + CertificateProblemText(error, facts, advice) + ServerCertificateNote(error.ServerCertificate());
}

std::string RenegotiationRefused(const TUploadFacts& facts) {
    return "服务器要求重新协商 TLS 会话，被拒绝后中止了连接：为了让整个会话一直使用连接开始时检查过的那张证书，"
           "本程序不接受重新协商。" +
           CredentialsNote(facts) + "请服务器管理员关闭服务器的 TLS 重新协商，或改用 TLS 1.3。";
}

bool HandshakeFault(TIdTLSFault fault) {
    return fault == TIdTLSFault::Handshake || fault == TIdTLSFault::ProtocolVersion ||
           fault == TIdTLSFault::ClosedInHandshake;
}

// Where TLS broke: a handshake in the upload's steps is a data connection's
// (the control connection's was made before the sign-in); anything else
// broke on a connection already encrypted, in the step under way.
std::string TLSFailurePlace(const TUploadFacts& facts, TIdTLSFault fault) {
    if (HandshakeFault(fault) && DataStep(facts)) return "建立加密的数据连接时";
    if (HandshakeFault(fault) || facts.Step == TUploadStep::Securing) return "与服务器建立加密连接（TLS）时";
    return StepPhrase(facts) + "时";
}

// What broke, and what the reader can do about it.
struct TTLSFaultText {
    std::string What;
    std::string ToDo;
};

TTLSFaultText TLSFaultText(const EIdTLSError& error, const TAdvice& advice) {
    const std::string said = PeerText(error.what());
    if (const auto* clear = dynamic_cast<const EIdTLSClearText*>(&error))
        return {"服务器在加密连接里发来了没有加密的文字" + Quoted(PeerText(clear->ClearText())) + "。",
                "请联系服务器管理员，检查服务器的 TLS 设置。"};
    switch (error.Fault()) {
    case TIdTLSFault::ProtocolVersion:
        return {"服务器与本程序没有共同支持的 TLS 版本或加密算法（本程序只用 TLS 1.2 或更新的版本；" + said + "）。",
                "请服务器管理员在服务器上开启 TLS 1.2 或 TLS 1.3。"};
    case TIdTLSFault::ClosedInHandshake:
        return {"服务器在 TLS 握手中途关闭了连接，没有说明原因。", "请服务器管理员查看服务器的日志。"};
    case TIdTLSFault::Handshake:
        return {"TLS 握手失败（" + said + "）。", "连接可能被中途篡改，或服务器的 TLS 设置有误。请联系服务器管理员。"};
    case TIdTLSFault::SetUp:
        return {"无法准备加密连接（" + said + "）。",
                advice.Settings("请检查设置中的 CAFile（不写时用本机系统的证书库）。", "CAFile")};
    case TIdTLSFault::Record: break;
    }
    return {"加密连接上的数据无法解开或无法加密（" + said + "），数据可能在途中被篡改。",
            "请稍后重试；如果一再发生，请联系服务器管理员。"};
}

std::string TLSFailed(const EIdTLSError& error, const TUploadFacts& facts, const TAdvice& advice) {
    const TTLSFaultText text = TLSFaultText(error, advice);
    return TLSFailurePlace(facts, error.Fault()) + "，" + text.What + CredentialsNote(facts) + text.ToDo;
}

// "500 OOPS: ...": three digits, then a blank or a hyphen.
bool ReadsAsReply(const std::string& line) {
    return line.size() > 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
           std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
           (line[3] == ' ' || line[3] == '-');
}

// The server's own words, written past its TLS layer: its cause, not ours.
std::string ServerWroteInTheClear(const EIdTLSClearText& error, const TUploadFacts& facts) {
    return StepPhrase(facts) + "时，服务器报告了错误并断开了连接：" + Quoted(PeerText(error.ClearText())) +
           "（这一行没有加密，是服务器一方出的错）。请把这一行转告服务器管理员。";
}

std::string TLSRefused(const EIdProtocolReplyError& error, const TAdvice& advice) {
    return "服务器不提供加密连接：它拒绝了 AUTH TLS（" + ServerSaid(error) + "）。账号和密码没有发送。" +
           advice.Settings(
               "请服务器管理员开启 FTP over TLS；只有确认网络可信时，才可在设置中改用 Security=none"
               "（密码和记录将以明文传送）。",
               "Security");
}

// The kind a socket code gives, as the socket layer sorts it.
TFailureKind SocketFailureKind(std::int32_t code) {
    switch (SocketFailureOf(code)) {
    case TIdSocketFailure::NameNotFound: return TFailureKind::HostNotFound;
    case TIdSocketFailure::NoUsableAddress: return TFailureKind::NoUsableAddress;
    case TIdSocketFailure::Refused: return TFailureKind::Refused;
    case TIdSocketFailure::TimedOut: return TFailureKind::ConnectTimedOut;
    case TIdSocketFailure::Unreachable: return TFailureKind::Unreachable;
    case TIdSocketFailure::NoResources: return TFailureKind::LocalResources;
    case TIdSocketFailure::ResetOrLost:
    case TIdSocketFailure::ClosedUnderUs: return TFailureKind::ConnectionLost;
    case TIdSocketFailure::Other: break;
    }
    return TFailureKind::NetworkError;
}

// The TLS errors, the most derived classes first.
TFailureKind TLSFailureKind(const EIdTLSError& error) {
    if (dynamic_cast<const EIdTLSCertificateError*>(&error)) return TFailureKind::CertificateRefused;
    if (const auto* clear = dynamic_cast<const EIdTLSClearText*>(&error); clear && ReadsAsReply(clear->ClearText()))
        return TFailureKind::ServerErrorInClear;
    if (dynamic_cast<const EIdTLSRenegotiationRefused*>(&error)) return TFailureKind::RenegotiationRefused;
    return TFailureKind::TLSBroken;
}

template <class E>
bool Is(const std::exception& error) {
    return dynamic_cast<const E*>(&error) != nullptr;
}

// The error as its kind found it.
template <class E>
const E& As(const std::exception& error) {
    return dynamic_cast<const E&>(error);
}

}   // namespace

TFailureKind FailureKindOf(const std::exception& error) {
    if (Is<EUploadNotConfirmed>(error)) return TFailureKind::NotConfirmed;
    if (Is<EUploadRenameRefused>(error)) return TFailureKind::RenameRefused;
    if (Is<EIdFTPTLSRefused>(error)) return TFailureKind::TLSRefused;
    if (const auto* tls = dynamic_cast<const EIdTLSError*>(&error)) return TLSFailureKind(*tls);
    if (Is<EIdProtocolReplyError>(error)) return TFailureKind::ReplyRefused;
    if (Is<EIdFTPReplyOutOfStep>(error)) return TFailureKind::OutOfStep;
    if (Is<EIdFTPServerFailed>(error)) return TFailureKind::ServerFailed;
    if (const auto* socket = dynamic_cast<const EIdSocketError*>(&error))
        return SocketFailureKind(socket->SocketErrorCode());
    if (const auto* connect = dynamic_cast<const EIdConnectException*>(&error))
        return connect->SocketErrorCode() != 0 ? SocketFailureKind(connect->SocketErrorCode())
                                               : TFailureKind::ConnectFailed;
    if (Is<EIdReadTimeout>(error)) return TFailureKind::NoAnswer;
    if (Is<EIdLookupTimeout>(error)) return TFailureKind::LookupTimedOut;
    if (Is<EIdConnectTimeout>(error)) return TFailureKind::ConnectTimedOut;
    if (Is<EIdAcceptTimeout>(error)) return TFailureKind::NoDataConnection;
    if (Is<EIdFTPInvalidPassiveReply>(error)) return TFailureKind::InvalidPassiveReply;
    if (Is<EIdWriteTimeout>(error)) return TFailureKind::NotTakingData;
    if (Is<EIdInvalidSocket>(error)) return TFailureKind::LocalResources;
    if (Is<EIdReplyTooLong>(error)) return TFailureKind::ReplyTooLong;
    if (Is<EIdReadLnMaxLineLengthExceeded>(error)) return TFailureKind::LineTooLong;
    if (Is<EIdConnClosedGracefully>(error) || Is<EIdClosedSocket>(error) || Is<EIdNotConnected>(error))
        return TFailureKind::ConnectionLost;
    if (Is<EFOpenError>(error)) return TFailureKind::RecordUnreadable;
    return TFailureKind::Unexpected;
}

namespace {

std::string Cause(const std::exception& error, const TUploadFacts& facts, const TAdvice& advice) {
    switch (FailureKindOf(error)) {
    case TFailureKind::NotConfirmed: return NotConfirmed(As<EUploadNotConfirmed>(error), advice);
    case TFailureKind::RenameRefused: return RenameRefused(As<EUploadRenameRefused>(error), advice);
    case TFailureKind::TLSRefused: return TLSRefused(As<EIdFTPTLSRefused>(error), advice);
    case TFailureKind::CertificateRefused: return CertificateRefused(As<EIdTLSCertificateError>(error), facts, advice);
    case TFailureKind::ServerErrorInClear: return ServerWroteInTheClear(As<EIdTLSClearText>(error), facts);
    case TFailureKind::RenegotiationRefused: return RenegotiationRefused(facts);
    case TFailureKind::TLSBroken: return TLSFailed(As<EIdTLSError>(error), facts, advice);
    case TFailureKind::ReplyRefused: return ReplyRefused(facts, As<EIdProtocolReplyError>(error), advice);
    case TFailureKind::OutOfStep: return RepliesOutOfStep(As<EIdFTPReplyOutOfStep>(error));
    case TFailureKind::ServerFailed: return ServerFailed(As<EIdFTPServerFailed>(error));
    case TFailureKind::NoAnswer: return NoAnswer(facts, advice);
    case TFailureKind::LookupTimedOut: return LookupTimedOut(As<EIdLookupTimeout>(error), facts, advice);
    case TFailureKind::ConnectTimedOut: return ConnectTimedOut(facts, advice);
    case TFailureKind::NoDataConnection: return NoDataConnection(facts, advice);
    case TFailureKind::InvalidPassiveReply: return InvalidPassiveReply(As<EIdFTPInvalidPassiveReply>(error), advice);
    case TFailureKind::HostNotFound: return HostNotFound(facts, advice);
    case TFailureKind::NoUsableAddress: return NoUsableAddress(facts, advice);
    case TFailureKind::Refused: return ConnectionRefused(facts, advice);
    case TFailureKind::Unreachable: return HostUnreachable(facts, advice);
    case TFailureKind::LocalResources: return LocalResources(facts);
    case TFailureKind::ConnectionLost: return ConnectionLost(facts);
    case TFailureKind::NetworkError: return NetworkError(error, facts);
    case TFailureKind::NotTakingData: return NotTakingData(facts);
    case TFailureKind::ReplyTooLong: return ReplyTooLong(facts, advice);
    case TFailureKind::LineTooLong: return LineTooLong(facts, advice);
    case TFailureKind::ConnectFailed: return ConnectFailed(error, facts, advice);
    case TFailureKind::RecordUnreadable: return RecordUnreadable(As<EFOpenError>(error));
    case TFailureKind::Unexpected: break;
    }
    return Unexpected(error, facts);
}

}   // namespace

std::string FailureCause(const std::exception& error, const TUploadFacts& facts) {
    return Cause(error, facts, TAdvice::ForAdministrator());
}

std::string OperatorFailureCause(const std::exception& error, const TUploadFacts& facts) {
    return Cause(error, facts, TAdvice::ForOperator(facts.SettingsPath));
}

std::string ErrorDetail(const std::exception& error) {
    const std::string message = error.what();
    if (!Is<EIdException>(error) && IsValidUtf8(message)) return message;
    return PeerText(message);
}

std::string LoggedFailure(const std::string& sentence, const std::exception& error, const TUploadFacts& facts) {
    return sentence + FailureCause(error, facts) + "（" + ErrorDetail(error) + "）";
}

namespace {

// What the administrator looks at when the record folder refused a file.
std::string RecordFolderChecks(const ERecordFileError& error) {
    if (dynamic_cast<const ERecordNotDurable*>(&error) != nullptr)
        return "记录文件夹所在的磁盘（系统日志里的磁盘错误）";
    return "这个文件夹的权限和剩余空间";
}

}   // namespace

std::string RecordFileCause(const ERecordFileError& error) {
    if (dynamic_cast<const ERecordFolderError*>(&error) == nullptr) return error.Message();
    return error.Message() + "请检查设置中的 RecordDirectory，以及" + RecordFolderChecks(error) + "。";
}

std::string OperatorRecordFileCause(const ERecordFileError& error, const std::string& settingsPath) {
    if (dynamic_cast<const ERecordFolderError*>(&error) == nullptr) return error.Message();
    return error.Message() + "\n\n这需要管理员检查记录文件夹：请把这个提示转告管理员（设置文件" + Quoted(settingsPath) +
           "中的 RecordDirectory，以及" + RecordFolderChecks(error) + "）。";
}

std::string OperatorSettingsCause(const EUploadSettingsError& error) {
    return error.Fact() + TAdvice::ForOperator(error.Path()).Settings({}, error.Keys());
}

std::string ServerCopyNote(const TUploadFacts& facts, const std::exception* failure) {
    const std::string name = Quoted(ShortenedMiddle(facts.RecordName, ShortNameLength));
    if (!facts.StoreSent) return "这条记录没有发送到服务器。";
    const bool renameRefused = failure != nullptr && Is<EUploadRenameRefused>(*failure);
    if (facts.TemporaryName && facts.RenameSent && !renameRefused)
        return "把临时文件改名为" + name + "的命令已经发出：服务器上的" + name + "可能已经是这条记录的完整副本。";
    if (facts.TemporaryName)
        return "服务器上原有的" + name + "（如果有）没有改动：这条记录是以临时文件名发送的，临时文件" +
               Quoted(ShortenedMiddle(facts.RecordName + ".part", ShortNameLength)) + "可能还留在服务器上。";
    if (facts.Step == TUploadStep::Verifying) return "服务器已确认收到" + name + "，只是还没有核对它保存的文件。";
    return "服务器上可能留下了一个不完整的文件" + name + "，它替换了原有的同名文件（如果有）；再次上传会把它补全。";
}

std::string RecordKeptNote(const std::string& recordPath, bool kept) {
    const std::string name = NameOfPath(recordPath);
    const std::string folder = FolderOfPath(recordPath);
    if (!kept)
        return "记录文件" + Quoted(ShortenedMiddle(name, ShortNameLength)) + "已不在文件夹 " + folder +
               " 中，或已被改动：这条记录没有保留下来。请再按“上传”重新写入并上传。";
    return "记录已保留在文件" + Quoted(ShortenedMiddle(name, ShortNameLength)) + "中，文件夹：" + folder +
           "；填写的内容仍在窗口里，能够上传时再按“上传”即可。";
}
