// The causes the failure boxes give, for errors a loopback test cannot
// provoke end to end (a name that does not resolve, an unreachable network).
#include <gtest/gtest.h>

#include "app/records/RecordFolder.h"
#include "app/upload/FailureCause.h"
#include "app/upload/UploadSession.h"
#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "ftp/IdSimpleServer.h"
#include "tls/IdTLSContext.h"

namespace {

// What the tests share: each gives the step and changes only the facts its cases are about. The
// limits differ, 120000 ms for connecting and 30000 ms for replies and data, so “120 秒” or “30 秒”
// in a cause tells which kind of limit was used. Address stays unset, and a cause then names the
// host and port alone.
TUploadFacts Facts(TUploadStep step) {
    TUploadFacts facts;
    facts.Step = step;
    facts.Host = "ftp.example.invalid";
    facts.Port = 2121;
    facts.ReplyLimitMs = 30000;
    facts.DataLimitMs = 30000;
    facts.ConnectLimitMs = 120000;
    return facts;
}

}   // namespace

// The kind follows the most particular class an error has, and a socket
// code the socket layer's sorting, wherever the code came from.
TEST(FailureCause, EachErrorHasOneKind) {
    // The errors are named objects because the table below only refers to them, so each has to
    // live as long as the table does.
    const EIdFTPTLSRefused noTLS(500, "AUTH not understood.\r\n");
    const EIdProtocolReplyError refused(550, "No.\r\n");
    // One class, two kinds: the text decides. A line that begins like an FTP reply, with a code
    // such as 500, is the server's own error sent in clear, while an HTTP line only shows that TLS
    // is broken.
    const EIdTLSClearText clearReply("500 OOPS: child died");
    const EIdTLSClearText clearOther("HTTP/1.1 400 Bad Request");
    const EIdTLSCertificateError certificate(TIdCertificateProblem::Expired, "Certificate check failed.", {});
    const EIdConnectException connectRefused("Connection refused.", 10061);
    const EIdConnectException connectOther("Connect failed.");
    const EIdSocketError notFound(11001, "Host not found.");
    // A name without a usable address shows in two codes, 11004 and 10047, and 10047 counts the
    // same in a plain socket error and in a connect error. Host not found, 11001, is a kind apart.
    const EIdSocketError noData(11004, "");
    const EIdSocketError noFamily(10047, "Address family not supported by protocol family.");
    const EIdConnectException connectNoFamily("Address family not supported by protocol family.", 10047);
    const EIdSocketError timedOut(10060, "Connection timed out.");
    const EIdSocketError odd(10045, "Operation not supported.");
    const EIdConnClosedGracefully closed("Connection Closed Gracefully.");
    const EIdInvalidSocket noSocket("Cannot allocate socket.");
    const EUploadNotConfirmed sizeDiffers({TStoredFinding::OtherSize, 17, "SIZE", ""}, 389);
    const EFOpenError unreadable("Cannot open file.");
    const EIdFTPReplyOutOfStep outOfStep(226, "Transfer complete.\r\n");
    const EIdFTPServerFailed oops(500, "OOPS: child died\r\n");
    // An error of no special class ends as Unexpected rather than without a kind.
    const std::runtime_error other("odd");
    const struct {
        // A reference, not a copy: copying into a std::exception would cut the error down to its
        // base and lose the class and code that FailureKindOf goes by.
        const std::exception& error;
        TFailureKind kind;
    } cases[] = {{noTLS, TFailureKind::TLSRefused},
                 {refused, TFailureKind::ReplyRefused},
                 {clearReply, TFailureKind::ServerErrorInClear},
                 {clearOther, TFailureKind::TLSBroken},
                 {certificate, TFailureKind::CertificateRefused},
                 {connectRefused, TFailureKind::Refused},
                 {connectOther, TFailureKind::ConnectFailed},
                 {notFound, TFailureKind::HostNotFound},
                 {noData, TFailureKind::NoUsableAddress},
                 {noFamily, TFailureKind::NoUsableAddress},
                 {connectNoFamily, TFailureKind::NoUsableAddress},
                 {timedOut, TFailureKind::ConnectTimedOut},
                 {odd, TFailureKind::NetworkError},
                 {closed, TFailureKind::ConnectionLost},
                 {noSocket, TFailureKind::LocalResources},
                 {sizeDiffers, TFailureKind::NotConfirmed},
                 {unreadable, TFailureKind::RecordUnreadable},
                 {outOfStep, TFailureKind::OutOfStep},
                 {oops, TFailureKind::ServerFailed},
                 {other, TFailureKind::Unexpected}};
    for (const auto& c : cases) EXPECT_EQ(FailureKindOf(c.error), c.kind) << c.error.what();
}

// Each row pairs an error with the step it struck in, since the same error reads differently at
// different steps: a reset while uploading is a broken connection, while a reset when the
// confirmation is awaited means that the server did not confirm the file.
TEST(FailureCause, NamesWhatHappenedAndWhatToDo) {
    const EIdSocketError notFound(11001, "Socket Error # 11001\r\nHost not found.");
    const EIdSocketError unreachable(10065, "Socket Error # 10065\r\nNo route to host.");
    const EIdSocketError reset(10054, "Socket Error # 10054\r\nConnection reset by peer.");
    const EIdConnectTimeout connectTimeout("Connect timed out.");
    const EIdAcceptTimeout noData("Timed out waiting for the data connection.");
    const EIdReadLnMaxLineLengthExceeded longLine("Max line length exceeded.");
    const EIdWriteTimeout notTaking("Write Timeout");
    const EIdReplyTooLong endless("Reply longer than 1000 lines or 1048576 bytes.");
    const EIdInvalidSocket noSocket("Cannot allocate socket.");
    const EIdSocketError noBuffers(10055, "Socket Error # 10055\r\nNo buffer space available.");
    // 412 is too large for one of the six numbers, which are bytes. No code is passed here, and
    // the cause quotes the reply with 227 in front; the extended form below passes 229. Its port,
    // 65536, is one above the highest there is.
    const EIdFTPInvalidPassiveReply badPassive("Entering Passive Mode (10,0,0,5,412,235)");
    const EIdFTPInvalidPassiveReply badExtended("Entering Extended Passive Mode (|||65536|)", 229);
    const EIdSocketError noFamily(10047, "Socket Error # 10047\r\nAddress family not supported by protocol family.");
    const EIdConnectException refusedThere("Socket Error # 10061\r\nConnection refused.", 10061);
    const EIdFTPReplyOutOfStep secondFinal(226, "Transfer complete.\r\n");
    // Code 0 marks a line that is no reply at all. There is no code to quote then, and the cause
    // speaks of a line that is not an FTP reply.
    const EIdFTPReplyOutOfStep noReply(0, "o\r\n");
    const EIdFTPServerFailed oops(500, "OOPS: child died\r\n");
    const struct {
        const char* what;
        const std::exception& error;
        TUploadStep step;
        std::vector<std::string> says;
    } cases[] = {
        {"host not found", notFound, TUploadStep::Connecting, {"找不到服务器“ftp.example.invalid”", "Host"}},
        {"unreachable", unreachable, TUploadStep::Connecting, {"无法到达服务器 ftp.example.invalid:2121"}},
        {"reset while uploading", reset, TUploadStep::Uploading, {"上传文件时，与服务器的连接中断了"}},
        {"reset before the confirmation", reset, TUploadStep::AwaitingConfirmation, {"服务器没有确认收到文件"}},
        {"connect limit",
         connectTimeout,
         TUploadStep::Connecting,
         {"连接 ftp.example.invalid:2121 时，服务器在 120 秒内没有应答"}},
        {"no data connection", noData, TUploadStep::Uploading, {"30 秒内没有建立数据连接", "Passive=true"}},
        {"a line too long", longLine, TUploadStep::AwaitingGreeting, {"等待服务器的欢迎信息时", "过长"}},
        {"data not taken", notTaking, TUploadStep::Uploading, {"上传文件时，服务器在 30 秒内没有接收数据"}},
        {"an endless reply", endless, TUploadStep::SigningIn, {"登录时，服务器的答复长得不像"}},
        {"no socket to be had",
         noSocket,
         TUploadStep::Connecting,
         {"连接 ftp.example.invalid:2121时，本机无法再打开网络连接"}},
        {"no buffers", noBuffers, TUploadStep::Uploading, {"上传文件时，本机无法再打开网络连接"}},
        {"a second final reply",
         secondFinal,
         TUploadStep::AwaitingConfirmation,
         {"服务器的答复“226 Transfer complete.”与所发的命令对不上", "结束了这次会话", "请稍后重试"}},
        {"a line that is no reply",
         noReply,
         TUploadStep::Uploading,
         {"服务器发来的不是 FTP 答复的一行与所发的命令对不上"}},
        {"vsftpd's own failure", oops, TUploadStep::Uploading, {"服务器出错，结束了这次会话：“500 OOPS: child died”"}},
        {"passive numbers out of range",
         badPassive,
         TUploadStep::Uploading,
         {"“227 Entering Passive Mode (10,0,0,5,412,235)”没有给出有效的数据连接地址", "Passive=false"}},
        {"extended passive port out of range",
         badExtended,
         TUploadStep::Uploading,
         {"“229 Entering Extended Passive Mode (|||65536|)”没有给出有效的数据端口", "Passive=false"}},
        {"no address of a family we have",
         noFamily,
         TUploadStep::Connecting,
         {"服务器“ftp.example.invalid”没有本机能连接的地址", "只有 IPv6 地址", "Host"}},
        {"refused at an address of the name",
         refusedThere,
         TUploadStep::Connecting,
         {"服务器 ftp.example.invalid:2121（地址 2001:db8::21） 拒绝连接"}},
    };
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        // Compares addresses to single out the one row about a name whose address is known; this
        // works because the rows refer to the errors above and hold no copies. With Address set,
        // the cause gives it after the host and port.
        if (&c.error == &refusedThere) facts.Address = "2001:db8::21";
        const std::string cause = FailureCause(c.error, facts);
        for (const std::string& part : c.says)
            EXPECT_NE(cause.find(part), std::string::npos) << c.what << ": " << cause;
    }
}

// The reply that refused is quoted as the server wrote it; which refusal it
// is follows from the command it answered.
TEST(FailureCause, QuotesTheRefusingReplyByTheCommandItAnswered) {
    // The command picks the sentence: PORT and EPRT mean the active mode, PASV and EPSV the
    // passive one, PASS the sign-in, and TYPE, which has no sentence of its own, is named. Two
    // things outweigh it: code 421, which ends the service for STOR and PORT alike, and the step,
    // as a 500 to STOR while the confirmation is awaited means that the file was not confirmed.
    const struct {
        TUploadStep step;
        const char* command;
        const char* says;
        std::int32_t code = 500;
    } cases[] = {{TUploadStep::SigningIn, "PASS", "服务器拒绝登录：“500 Refused.”"},
                 {TUploadStep::SigningIn, "TYPE", "拒绝了命令 TYPE：“500 Refused.”"},
                 {TUploadStep::Uploading, "PORT", "拒绝主动模式的数据连接：“500 Refused.”"},
                 {TUploadStep::Uploading, "PASV", "拒绝被动模式的数据连接：“500 Refused.”"},
                 {TUploadStep::Uploading, "EPRT", "拒绝主动模式的数据连接：“500 Refused.”"},
                 {TUploadStep::Uploading, "EPSV", "拒绝被动模式的数据连接：“500 Refused.”"},
                 {TUploadStep::Uploading, "STOR", "服务器拒绝接收文件：“500 Refused.”"},
                 {TUploadStep::Uploading, "STOR", "服务器无法建立主动模式的数据连接：“425 Refused.”", 425},
                 {TUploadStep::Uploading, "STOR", "服务器在上传文件时中止了服务：“421 Refused.”", 421},
                 {TUploadStep::Uploading, "PORT", "服务器在上传文件时中止了服务：“421 Refused.”", 421},
                 {TUploadStep::AwaitingConfirmation, "STOR", "服务器没有确认收到文件：“500 Refused.”"}};
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.LastCommand = c.command;
        // The error carries its code and text apart, the text with its line end. The cause has to
        // join them and drop the line end, so that 500 and the text become “500 Refused.” within
        // the quotation marks.
        const std::string cause = FailureCause(EIdProtocolReplyError(c.code, "Refused.\r\n"), facts);
        EXPECT_NE(cause.find(c.says), std::string::npos) << c.command << ": " << cause;
    }
}

// Only a folder that refused the record sends its reader to the settings.
TEST(FailureCause, ARefusingRecordFolderIsTheAdministratorsToLookAt) {
    const ERecordFolderError folder("无法写入记录文件“/srv/records/数据ljk.txt”：磁盘已满。");
    const ERecordFileError unreadable("无法读取记录文件“/srv/records/数据ljk.txt”：权限不够。");
    EXPECT_EQ(RecordFileCause(folder),
              folder.Message() + "请检查设置中的 RecordDirectory，以及这个文件夹的权限和剩余空间。");
    // The operator's version sets the advice off by a blank line, names the settings file by its
    // path and asks to pass the notice on. For an unreadable file, below, both versions return the
    // bare message and the path plays no part.
    EXPECT_EQ(OperatorRecordFileCause(folder, "/home/o/.config/tovrenza/upload.ini"),
              folder.Message() +
                  "\n\n这需要管理员检查记录文件夹：请把这个提示转告管理员（设置文件“/home/o/.config/tovrenza/"
                  "upload.ini”中的 RecordDirectory，以及这个文件夹的权限和剩余空间）。");
    EXPECT_EQ(RecordFileCause(unreadable), unreadable.Message());
    EXPECT_EQ(OperatorRecordFileCause(unreadable, "/x/upload.ini"), unreadable.Message());
}

TEST(FailureCause, TellsWhereTheRecordIsKept) {
    // The path is split at its last slash, so the file name and the folder are told apart:
    // 数据ljk.txt first, then /srv/records.
    EXPECT_EQ(
        RecordKeptNote("/srv/records/数据ljk.txt", true),
        "记录已保留在文件“数据ljk.txt”中，文件夹：/srv/records；填写的内容仍在窗口里，能够上传时再按“上传”即可。");
}

// Each certificate fault says what failed and what the administrator can
// do, and names the server's own certificate whole.
TEST(FailureCause, TLSFailuresSayWhatFailedAndWhatToDo) {
    // One summary serves every certificate error here. The digest is 64 letters a, shown in pairs
    // joined by colons; the expected text in whole stops after three pairs, so it fixes the form
    // and the beginning of the fingerprint, not its length.
    const TIdCertificateSummary seen{"CN=ftp.example.invalid", "CN=Office CA", "2027-01-01 00:00:00 UTC",
                                     "2027-02-01 00:00:00 UTC", std::string(64, 'a')};
    // Builds the error for one fault from the shared summary. Depth counts up the chain: 0, the
    // default, is the server's own certificate and 1 that of its issuer.
    const auto certificate = [&](TIdCertificateProblem problem, int depth = 0) {
        return EIdTLSCertificateError(problem, "Certificate check failed.", seen, depth);
    };
    const EIdTLSCertificateError untrusted = certificate(TIdCertificateProblem::NotTrusted);
    const EIdTLSCertificateError wrongName = certificate(TIdCertificateProblem::WrongName);
    const EIdTLSCertificateError noHost = certificate(TIdCertificateProblem::NamesNoHost);
    const EIdTLSCertificateError expired = certificate(TIdCertificateProblem::Expired);
    // The same fault as on the line before, one certificate further up. The cause then blames the
    // issuer's certificate but still describes the server's, as whole is expected in this row too.
    const EIdTLSCertificateError issuerExpired = certificate(TIdCertificateProblem::Expired, 1);
    const EIdTLSCertificateError pinDiffers = certificate(TIdCertificateProblem::FingerprintDiffers);
    const EIdTLSRenegotiationRefused renegotiation("The server ended the TLS session after asking to renegotiate it.");
    const EIdTLSError broken("TLS handshake failed: wrong version number");
    const EIdFTPTLSRefused noTLS(500, "AUTH not understood.\r\n");
    // An ordinary reply error, unlike the refused AUTH TLS before it. On a session without
    // encryption, a refused sign-in whose text speaks of encryption has to lead to the advice to
    // set Security=tls.
    const EIdProtocolReplyError plainRefused(530, "Non-anonymous sessions must use encryption.\r\n");
    // Arrives while the confirmation is awaited, yet is not to be told as an unconfirmed file: the
    // cause names the refused data connection and quotes the reply.
    const EIdProtocolReplyError noReuse(522, "SSL connection failed: session reuse required\r\n");
    const EIdTLSClearText clearText("HTTP/1.1 400 Bad Request");
    const std::string whole =
        "服务器的证书：主题 CN=ftp.example.invalid；签发者 CN=Office CA；有效期 2027-01-01 00:00:00 UTC 至 "
        "2027-02-01 00:00:00 UTC；指纹（SHA-256）aa:aa:aa";
    const struct {
        const char* what;
        const std::exception& error;
        TUploadStep step;
        bool secure;
        std::vector<std::string> says;
    } cases[] = {
        {"not trusted", untrusted, TUploadStep::Securing, true, {"不受信任", "CAFile", "CertificateSha256", whole}},
        {"wrong name", wrongName, TUploadStep::Securing, true, {"不是发给“ftp.example.invalid”的", "Host", whole}},
        {"names no host", noHost, TUploadStep::Securing, true, {"没有 subjectAltName", "CN 不再用来确认服务器", whole}},
        {"expired", expired, TUploadStep::Securing, true, {"服务器的证书已经过期", "更新证书", "日期和时间", whole}},
        {"issuer expired", issuerExpired, TUploadStep::Securing, true, {"上级证书（签发者的证书）已经过期", whole}},
        {"pin differs", pinDiffers, TUploadStep::Securing, true, {"CertificateSha256 不一致", whole, "冒充"}},
        {"renegotiation", renegotiation, TUploadStep::ChangingDirectory, true, {"要求重新协商 TLS 会话", "TLS 1.3"}},
        {"broken handshake",
         broken,
         TUploadStep::Securing,
         true,
         {"建立加密连接（TLS）时失败", "wrong version number", "TLS 1.2"}},
        {"broken data handshake", broken, TUploadStep::Uploading, true, {"建立加密的数据连接时失败"}},
        {"no AUTH TLS",
         noTLS,
         TUploadStep::Securing,
         true,
         {"拒绝了 AUTH TLS（“500 AUTH not understood.”）", "Security=none", "没有发送"}},
        {"plain client, TLS-only server",
         plainRefused,
         TUploadStep::SigningIn,
         false,
         {"只接受加密连接", "Security=tls"}},
        {"data session not resumed",
         noReuse,
         TUploadStep::AwaitingConfirmation,
         true,
         {"拒绝了加密的数据连接", "“522 SSL"}},
        {"plain text that is no reply", clearText, TUploadStep::SigningIn, true, {"加密连接（TLS）出错", "plain text"}},
    };
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.Secure = c.secure;
        facts.LastCommand = "USER";
        const std::string cause = FailureCause(c.error, facts);
        for (const std::string& part : c.says)
            EXPECT_NE(cause.find(part), std::string::npos) << c.what << ": " << cause;
    }
    const EIdTLSCertificateError unsent = certificate(TIdCertificateProblem::NotTrusted, 0);
    // The counterpart to the issuer row: at depth 0 the text must not speak of a certificate
    // higher up, which would send the administrator to the wrong one.
    EXPECT_EQ(FailureCause(unsent, Facts(TUploadStep::Securing)).find("上级证书"), std::string::npos);
}

// The password sentence follows what went out, not the step: a TLS failure
// on the control connection after PASS may not claim it stayed here.
TEST(FailureCause, ThePasswordSentenceSaysWhetherItWasSent) {
    const EIdTLSError broken("TLS failure: bad record mac");
    const EIdTLSRenegotiationRefused renegotiation("renegotiation refused");
    const EIdTLSCertificateError refused(TIdCertificateProblem::NotTrusted, "Certificate check failed.", {});
    // The account and password columns say by hand what has gone out. The two rows broken at
    // SigningIn share error and step and differ only in password, which shows that the sentence is
    // not derived from the step.
    const struct {
        const char* what;
        const std::exception& error;
        TUploadStep step;
        bool account;
        bool password;
        const char* says;
    } cases[] = {
        {"refused certificate", refused, TUploadStep::Securing, false, false, "账号和密码没有发送。"},
        {"broken before USER", broken, TUploadStep::Securing, false, false, "账号和密码没有发送。"},
        {"broken after USER", broken, TUploadStep::SigningIn, true, false, "账号已经发送，密码没有发送。"},
        {"broken after PASS", broken, TUploadStep::SigningIn, true, true, "账号和密码已经在加密连接中发送。"},
        {"broken at CWD", broken, TUploadStep::ChangingDirectory, true, true,
         "切换到目录“/”时，加密连接（TLS）出错：TLS failure: bad record mac。账号和密码已经在加密连接中发送。"},
        {"renegotiation at CWD", renegotiation, TUploadStep::ChangingDirectory, true, true,
         "账号和密码已经在加密连接中发送。"},
        {"broken data handshake", broken, TUploadStep::Uploading, true, true, "账号和密码已经在加密连接中发送。"},
    };
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.Secure = true;
        facts.AccountSent = c.account;
        facts.PasswordSent = c.password;
        const std::string cause = FailureCause(c.error, facts);
        EXPECT_NE(cause.find(c.says), std::string::npos) << c.what << ": " << cause;
        // Rules out the opposite claim as well. With the password sent, “没有发送” may appear nowhere
        // in the cause; with it unsent, “已经在加密连接中发送” may not. The row where only the account went
        // out passes the second test, as its “账号已经发送” lacks the words about the encrypted
        // connection.
        EXPECT_EQ(cause.find(c.password ? "没有发送" : "已经在加密连接中发送"), std::string::npos)
            << c.what << ": " << cause;
    }
}

// Only a refusal at the sign-in that speaks of encryption is taken for a
// server that wants TLS; a busy server or a failed transfer is not.
TEST(FailureCause, OnlyEncryptionWordsAtTheSignInMeanATLSOnlyServer) {
    // The first two rows come at or before the sign-in but say nothing of encryption; the third
    // speaks of TLS but comes during the upload. Each lacks one of the two conditions, so none may
    // bring the advice. The case that meets both is the 530 reply in the test of TLS failures
    // above.
    const struct {
        TUploadStep step;
        std::int32_t code;
        const char* text;
    } cases[] = {{TUploadStep::SigningIn, 421, "Too many users, sorry.\r\n"},
                 {TUploadStep::AwaitingGreeting, 421, "Service not available.\r\n"},
                 {TUploadStep::Uploading, 425, "TLS data connection could not be opened.\r\n"}};
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.LastCommand = c.step == TUploadStep::Uploading ? "STOR" : "USER";
        const std::string cause = FailureCause(EIdProtocolReplyError(c.code, c.text), facts);
        EXPECT_EQ(cause.find("只接受加密连接"), std::string::npos) << c.text << cause;
    }
}

// The operator's box hands what the settings may be behind to the
// administrator, with the file and the keys; the administrator's text for
// the same error names the keys to change, as before.
TEST(FailureCause, TheOperatorIsSentToTheAdministratorWithTheFileAndTheKeys) {
    const EIdTLSCertificateError untrusted(TIdCertificateProblem::NotTrusted, "Certificate check failed.", {});
    const EIdFTPTLSRefused noTLS(500, "AUTH not understood.\r\n");
    const EIdSocketError notFound(11001, "Host not found.");
    const EIdFTPInvalidPassiveReply badPassive("Entering Passive Mode (10,0,0,5,412,235)");
    const EIdReplyTooLong endless("Reply longer than 1000 lines or 1048576 bytes.");
    const struct {
        const char* what;
        const std::exception& error;
        TUploadStep step;
        const char* keys;
        bool later;   // the server or the network may be behind it as well
        const char* administrator;
    } cases[] = {
        {"certificate not trusted", untrusted, TUploadStep::Securing, "CAFile 或 CertificateSha256", false,
         "请管理员在设置中用 CAFile 指定签发它的 CA 证书"},
        {"no TLS", noTLS, TUploadStep::Securing, "Security", false, "才可在设置中改用 Security=none"},
        {"host not found", notFound, TUploadStep::Connecting, "Host", true, "请检查设置中的 Host，"},
        {"passive numbers out of range", badPassive, TUploadStep::Uploading, "Passive 和 ExtendedPassive", false,
         "或在设置中改用 Passive=false；服务器若支持 EPSV，也可设 ExtendedPassive=always。"},
        {"no FTP server", endless, TUploadStep::AwaitingGreeting, "Host 和 Port", false,
         "请检查设置中的 Host 和 Port。"},
    };
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.SettingsPath = "/home/office/.config/tovrenza/upload.ini";
        const std::string box = OperatorFailureCause(c.error, facts);
        // The keys stand between “中的” and the closing bracket, so the list has to match whole:
        // “Host” alone would not pass where the box names “Host 和 Port”.
        const std::string handOver =
            std::string("请把这个提示转告管理员（设置文件“/home/office/.config/tovrenza/upload.ini”中的 ") + c.keys +
            "）。";
        EXPECT_NE(box.find(handOver), std::string::npos) << c.what << ": " << box;
        // One of two endings is due. Where the server or the network may recover, as with a name
        // that was not found, the operator is told to try again first; otherwise the box says that
        // trying again will not help.
        EXPECT_NE(box.find(c.later ? "请稍后重试；如果一再发生" : "重试不会有用"), std::string::npos)
            << c.what << ": " << box;
        // The same error and facts go to both functions. The administrator's advice must be
        // missing from the operator's box and present in the text of FailureCause, so neither can
        // take over the wording meant for the other reader.
        EXPECT_EQ(box.find(c.administrator), std::string::npos) << c.what << ": " << box;
        EXPECT_NE(FailureCause(c.error, facts).find(c.administrator), std::string::npos) << c.what;
    }
}

// What a box says the server may hold follows from what went out of the
// record, and how it is named there.
TEST(FailureCause, TheServersCopyIsToldAsWhatWasSentLeavesIt) {
    const EUploadRenameRefused renameRefused(553, "Not allowed.\r\n");
    // With a temporary name, the file under the record's own name is untouched until the rename
    // goes out. From then on it may already be the complete copy, unless the server refused the
    // rename, which leaves it as it was. A direct upload writes to the record's name at once, so
    // an unfinished one may leave part of a file there. Where no STOR was sent, the server has
    // nothing of this record.
    const struct {
        const char* what;
        bool temporary;
        bool storeSent;
        bool renameSent;
        TUploadStep step;
        const std::exception* failure;
        const char* says;
    } cases[] = {
        {"nothing sent", true, false, false, TUploadStep::Uploading, nullptr, "这个记录没有发送到服务器。"},
        {"temporary, stored", true, true, false, TUploadStep::AwaitingConfirmation, nullptr,
         "服务器上原有的“a.txt”（如果有）没有改动"},
        {"temporary, rename sent", true, true, true, TUploadStep::Verifying, nullptr, "可能已经是这个记录的完整副本"},
        {"temporary, rename refused", true, true, true, TUploadStep::Verifying, &renameRefused, "没有改动"},
        {"direct, stored", false, true, false, TUploadStep::Uploading, nullptr, "可能留下了一个不完整的文件“a.txt”"},
        {"direct, confirmed", false, true, false, TUploadStep::Verifying, nullptr, "服务器已确认收到“a.txt”"},
    };
    for (const auto& c : cases) {
        TUploadFacts facts = Facts(c.step);
        facts.RecordName = "a.txt";
        facts.TemporaryName = c.temporary;
        facts.StoreSent = c.storeSent;
        facts.RenameSent = c.renameSent;
        // Three rows are in Verifying and get three different notes, so the step alone does not
        // settle the answer: the flags and the class of the failure count too.
        const std::string note = ServerCopyNote(facts, c.failure);
        EXPECT_NE(note.find(c.says), std::string::npos) << c.what << ": " << note;
    }
}
