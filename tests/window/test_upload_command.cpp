// The upload button end to end: against a real FTP server for the outcomes an
// operator meets, against the scripted server for the exact conversation and
// the faults a real server will not make.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "window_fixtures.h"
#include "ftp/IdFTP.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"
#include "support/ipv6_fixtures.h"
#include "support/tls_certificates.h"
#include "support/vsftpd_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// This is the UTF-8 spelling, as the local disk and the log use it. What goes to the server is
// Gbk(RecordName), so checks of commands or of stored files have to convert it first.
const std::string RecordName = "数据采集装置ljk.txt";
// Failure and cancel boxes carry this note as their last word on the local file. It belongs to the
// box: the TLS refusal test leaves it out when it looks for the same parts in the log.
const QString KeptNote = QStringLiteral("记录已保留在文件“数据采集装置ljk.txt”中");

// Each character becomes one key press with key code 0 and only its text set. sendEvent delivers
// it directly and at once, whether or not the target has the focus, so a test can type into a
// field while an upload is running.
void Type(QWidget* target, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// The event goes to the given widget, and Qt hands a key press the widget ignores on to its
// parents. Tests can therefore aim at the form itself or at whatever field has the focus.
void PressEscape(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

}   // namespace

// Base of the suites below: it turns the recorded boxes, the log and the records folder into
// checks that read like the outcome an operator sees. The checks look at everything recorded since
// the last clear, so a test that presses more than once clears toolkit.boxes between presses.
class UploadCommand : public FormFixture {
protected:
    // Existence is all this tells. Tests that need the kept record to be intact compare its bytes
    // with FixtureBytes() as well.
    bool RecordKept() const { return std::filesystem::exists(RecordPath(RecordName)); }
    bool StatusEverShown() const {
        // The label counts as shown if it was seen while events were pumped or was still visible
        // when a box opened. Clearing the boxes does not reset the pumping counter, so a test that
        // mixes early and late failures sets it to 0 for each case.
        return toolkit.statusShownWhilePumping > 0 ||
               std::any_of(toolkit.boxes.begin(), toolkit.boxes.end(),
                           [](const RecordedBox& box) { return box.statusLabelVisible; });
    }
    std::string LogText() const { return ReadBytes(logPath); }
    // How a box hands a settings-caused failure to the administrator.
    QString ForAdministrator(const std::string& keys) const {
        // The text is built from the fixture's current settingsPath, with the keys joined as the
        // box joins them, for example "Host 和 Port". A cause that concerns the file as a whole has
        // a shorter sentence, without the 中的 part.
        return QString::fromStdString("请把这个提示转告管理员（设置文件“" + settingsPath + "”中的 " + keys + "）。");
    }

    // The one box of the command: its icon, the phase's sentence first, and
    // every part given; lb_st and the status line gone by then.
    void ExpectOnlyBox(TBoxIcon icon, const QString& sentence, const std::vector<QString>& parts = {}) {
        // The count covers all boxes since the last clear. A second box fails here even when the
        // first one is right, because one command is to end in one message.
        ASSERT_EQ(toolkit.boxes.size(), 1u) << toolkit.boxes.back().message.toStdString();
        const RecordedBox& box = toolkit.boxes[0];
        EXPECT_EQ(box.icon, icon);
        EXPECT_TRUE(box.message.startsWith(sentence)) << box.message.toStdString();
        for (const QString& part : parts) EXPECT_TRUE(box.message.contains(part)) << box.message.toStdString();
        // This is the visibility stored with the box at the moment it opened. The next check reads
        // lb_progress as it is now, after the command has returned, so the two cover different
        // moments.
        EXPECT_FALSE(box.statusLabelVisible) << "lb_st hidden before the box";
        EXPECT_TRUE(ShownLines(Label("lb_progress")).isEmpty());
    }
    void ExpectSuccess() {
        ExpectOnlyBox(TBoxIcon::Information, "完成上传。");
        // ExpectOnlyBox compares just the beginning. Equality also rules out a tail, such as the
        // paragraph about earlier records that were sent along, which would follow the same first
        // sentence.
        EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
    }
};

// The parameter is the data mode: true adds Passive=true to the settings, false leaves the default
// active mode. Each test of this suite runs once for each value.
class RealServerUpload : public UploadCommand, public ::testing::WithParamInterface<bool> {};

TEST_P(RealServerUpload, StoresTheGbkRecordUnderItsGbkNameAndRemovesTheLocalCopy) {
    FtpRealServer server;
    UseSettings(
        UploadIni(server.Port(), records, server.User(), server.Password(), GetParam() ? "Passive=true\n" : ""));
    FillRecord();
    Press();
    ExpectSuccess();
    // The counter rises while the program pumps events. A value above 0 means the label was really
    // on view during the work and not just switched on and off between two paints.
    EXPECT_GT(toolkit.statusShownWhilePumping, 0) << "lb_st drawn before the transfer";
    // Comparing the whole list, not just looking for the name, also shows that no temporary file
    // stayed behind: the default settings store under a ".part" name first and rename it
    // afterwards.
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{Gbk(RecordName)});
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_FALSE(RecordKept());
    // Press() returns after the whole command, so the client has to be disconnected and the button
    // usable again by this point. A connection left open would carry over into the next press.
    EXPECT_FALSE(form->Flow().IdFTP().IsConnected());
    EXPECT_TRUE(Button()->isEnabled());

    const std::string log = LogText();
    // The log is written in UTF-8, hence the plain RecordName after STOR. The entry also matches
    // the temporary name, which merely adds ".part" at the end, so the list holds for either way
    // of naming the file.
    const std::vector<std::string> parts = {"127.0.0.1:" + std::to_string(server.Port()),
                                            GetParam() ? "被动模式" : "主动模式",
                                            "> USER tester",
                                            "> PASS ***",
                                            "< 230",
                                            "> STOR " + RecordName,
                                            "< 226",
                                            "结果：上传成功",
                                            "提示框：完成上传。",
                                            RecordPath(RecordName)};
    for (const std::string& part : parts) EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    // The password is searched for in the complete log, not just on the PASS line, so a leak
    // through a setting, a reply or a box text would fail here too.
    EXPECT_EQ(log.find(server.Password()), std::string::npos) << "password in the log";
}

// A name whose IPv6 address refuses (the server listens on 127.0.0.1 only):
// the window's upload goes to the next address, and the log names both.
TEST_P(RealServerUpload, NameWhoseFirstAddressRefusesIsReachedAtTheNext) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    FtpRealServer server;
    std::string ini =
        UploadIni(server.Port(), records, server.User(), server.Password(), GetParam() ? "Passive=true\n" : "");
    ini.replace(ini.find("127.0.0.1"), 9, kDualStackName);
    UseSettings(ini);
    FillRecord();
    Press();
    ExpectSuccess();
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_FALSE(RecordKept());
    const std::string log = LogText();
    const std::string port = std::to_string(server.Port());
    const size_t first = log.find("正在连接 [::1]:" + port);
    const size_t second = log.find("正在连接 127.0.0.1:" + port);
    // Both must be present before their order means anything. npos is the largest value, so a
    // missing second line would pass the comparison below as if it came later.
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second) << log;
    // The data connection has to follow the address that worked. A PORT with 127,0,0,1 or a plain
    // PASV shows that the client went on in IPv4 and kept nothing of the refused [::1] attempt.
    EXPECT_NE(log.find(GetParam() ? "> PASV" : "> PORT 127,0,0,1,"), std::string::npos) << log;
}

// Bool() yields false and then true, and the lambda turns them into the readable suffixes Active
// and Passive in the test names.
INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, RealServerUpload, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// Deriving gives this suite the fixture and the parameter but not the tests of RealServerUpload:
// googletest registers tests by suite. It therefore needs its own instantiation below, or its
// tests would not run.
class TlsUploadCommand : public RealServerUpload {};

// pyftpdlib: vsftpd, unprivileged, has no chroot, so its "/" is the machine's.
TEST_P(TlsUploadCommand, UploadsTheRecordEncryptedAndSaysSoInTheStatusLine) {
    FtpRealServerOptions options;
    // A password of its own, long and unlike any other text in the log, makes the search at the
    // end meaningful: a hit can only be the password.
    options.password = "pw-of-the-office";
    options.tlsCertFile = RunCertificates().good.certFile;
    options.tlsKeyFile = RunCertificates().good.keyFile;
    FtpRealServer server(options);
    UseSettings(
        UploadIni(server.Port(), records, server.User(), server.Password(),
                  "Security=tls\nCAFile=" + RunCertificates().caFile + "\n" + (GetParam() ? "Passive=true\n" : "")));
    FillRecord();
    Press();
    ExpectSuccess();
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_FALSE(RecordKept());
    // The whole label text is compared, line by line, including 0 seconds. It is looked for among
    // all texts seen while pumping because the label shows it for part of the upload and is empty
    // again when Press() returns.
    const QString encrypted = QStringLiteral("正在上传 %1\n已加密 (TLS 1.3)\n已用 0 秒\n按 Esc 键可以取消上传")
                                  .arg(QString::fromStdString(RecordName));
    EXPECT_NE(std::find(toolkit.progressWhilePumping.begin(), toolkit.progressWhilePumping.end(), encrypted),
              toolkit.progressWhilePumping.end());
    const std::string log = LogText();
    // These parts follow the order of an encrypted session: the mode, AUTH TLS, the agreed
    // version, the masked password, then PROT P for the data connection. Each is searched from the
    // start of the log, so their presence is checked and not their order.
    for (const std::string& part :
         {std::string("TLS 加密"), std::string("> AUTH TLS"), std::string("连接已加密：TLS 1.3"),
          std::string("> PASS ***"), std::string("> PROT P"), std::string("结果：上传成功")})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
    EXPECT_EQ(log.find("pw-of-the-office"), std::string::npos) << "password in the log";
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, TlsUploadCommand, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// A server that takes uploads only in a folder, as anonymous ones do: "/"
// refuses the record and says where to look, RemoteDirectory delivers it.
TEST_F(UploadCommand, RemoteDirectoryIsWhereAnUploadOnlyFolderTakesTheRecord) {
    FtpRealServerOptions options;
    options.uploadFolder = "incoming";
    FtpRealServer server(options);
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    FillRecord();
    Press();
    // Changing to "/" succeeds here and the refusal comes at the store, so the sentence is the one
    // for a failed upload and not for a failed connection. The box has to name RemoteDirectory,
    // the key that the second half of the test sets.
    ExpectOnlyBox(TBoxIcon::Warning, "上传失败。", {"服务器拒绝接收文件：“550 ", "RemoteDirectory", KeptNote});
    EXPECT_FALSE(server.HasFile(Gbk(RecordName)));

    // The fields still hold the record from the first press, so the second press sends the same
    // text without another FillRecord(). The first box has to go, since ExpectOnlyBox counts it.
    toolkit.boxes.clear();
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "RemoteDirectory=/incoming\n"));
    Press();
    ExpectSuccess();
    EXPECT_EQ(server.ReadFile("incoming/" + Gbk(RecordName)), FixtureBytes());
    EXPECT_FALSE(RecordKept());
    EXPECT_NE(LogText().find("> CWD /incoming"), std::string::npos) << LogText();
}

TEST_F(UploadCommand, RefusedCertificateSaysWhatFailedAndSendsNoAccount) {
    const TestCertificate& certificate = RunCertificates().selfSigned;
    VsftpdOptions options;
    options.certFile = certificate.certFile;
    options.keyFile = certificate.keyFile;
    VsftpdServer server(options);
    UseSettings(UploadIni(server.Port(), records, "anonymous", "pw-of-the-office",
                          "Security=tls\nCAFile=" + RunCertificates().caFile + "\n"));
    FillRecord();
    Press();
    // The first two hex digits and a colon are enough to show that the fingerprint is there in its
    // grouped form. The complete fingerprint is compared in the test of all TLS refusals.
    ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。\n\n",
                  {QStringLiteral("的证书不受信任"), "CAFile", "CertificateSha256",
                   QString::fromStdString(certificate.sha256.substr(0, 2) + ":"), KeptNote});
    EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
    // Both sides are asked: the client's log shows no USER sent, and the server's own log shows
    // none received. The certificate is judged before the sign-in, so a refusal must come before
    // the account name leaves the program.
    EXPECT_EQ(LogText().find("> USER"), std::string::npos) << LogText();
    EXPECT_EQ(server.Log().find("\"USER "), std::string::npos) << server.Log();
}

namespace {

// "ab:cd:…", as the boxes group a fingerprint.
QString Grouped(const std::string& hex) {
    std::string grouped;
    // Two digits are taken at a time, and every pair but the first gets a colon in front: "abcd12"
    // gives "ab", then ":cd", then ":12". An empty string stays empty.
    for (size_t i = 0; i < hex.size(); i += 2) grouped += (i == 0 ? "" : ":") + hex.substr(i, 2);
    return QString::fromStdString(grouped);
}

// A scripted server's explicit TLS with the run's good certificate; only
// TLS 1.2 for one that can ask to renegotiate.
void OfferGoodCertificate(FtpScriptedServer& s, bool onlyTls12 = false) {
    // TLS 1.3 has no renegotiation, so a script that calls Renegotiate() has to hold the session
    // to 1.2. The other scripts leave onlyTls12 false.
    s.TlsCertificate(RunCertificates().good.certFile, RunCertificates().good.keyFile, onlyTls12);
}

}   // namespace

// Every TLS refusal and fault as the operator reads it: the cause, for a
// certificate the server's own certificate whole (subject and fingerprint
// here) also when the chain broke above it, and whether the account and
// password went out, which the server's own record confirms.
TEST_F(UploadCommand, TlsRefusalsNameTheCauseAndWhetherThePasswordWent) {
    const TestCertificates& run = RunCertificates();
    // Asks once signed in; the declined server ends the session at its next read.
    const auto renegotiating = [](FtpScriptedServer& s) {
        OfferGoodCertificate(s, true);
        ScriptTlsUntilSignedIn(s);
        // The request stands after the sign-in and before the PBSZ and PROT replies. By then the
        // password has gone out, which is why the scripted cases below expect the box to say that
        // it was sent.
        s.Renegotiate();
        s.Reply("200 PBSZ=0");
        s.Reply("200 Protection set to Private");
    };
    const struct {
        const char* what;
        // This pointer chooses the server. With a certificate the case runs against a real vsftpd
        // and script stays empty; with nullptr the scripted server is started and script must be
        // set, because it is called without a check.
        const TestCertificate* vsftpdWith;   // else the scripted server
        std::function<void(FtpScriptedServer&)> script;
        const char* host;
        std::string settings;
        std::vector<QString> says;
    } cases[] = {
        {"the name only in the CN",
         &run.commonNameOnly,
         {},
         "localhost",
         "",
         {"没有 subjectAltName", "CN 不再用来确认服务器", "“localhost”", "主题 CN=localhost"}},
        {"another name", &run.wrongName, {}, "localhost", "", {"不是发给“localhost”的", "主题 CN=wrong-name"}},
        {"expired", &run.expired, {}, "127.0.0.1", "", {"服务器的证书已经过期", "主题 CN=expired"}},
        {"not yet valid", &run.notYetValid, {}, "127.0.0.1", "", {"服务器的证书还没有生效", "主题 CN=not-yet-valid"}},
        {"issuer expired",
         &run.expiredIssuer,
         {},
         "127.0.0.1",
         "",
         {"上级证书（签发者的证书）已经过期", "主题 CN=expired-issuer"}},
        {"issuer from a CA not trusted",
         &run.foreignIssuer,
         {},
         "127.0.0.1",
         "",
         {"的证书不受信任", "主题 CN=foreign-issuer；签发者 CN=Another intermediate"}},
        {"renegotiation asked after the sign-in",
         nullptr,
         renegotiating,
         "127.0.0.1",
         "",
         {"服务器要求重新协商 TLS 会话", "关闭服务器的 TLS 重新协商"}},
        {"renegotiation asked of a pinned server",
         nullptr,
         renegotiating,
         "127.0.0.1",
         "CertificateSha256=" + run.good.sha256 + "\n",
         {"服务器要求重新协商 TLS 会话"}},
        {"a broken record after the sign-in",
         nullptr,
         [](FtpScriptedServer& s) {
             OfferGoodCertificate(s);
             ScriptTlsSignIn(s);
             // The length 5 is given because the fourth byte is zero: built without it, the string
             // would end after three bytes. The 32 filler bytes then match the 0x20 at the end of
             // the header, so the client reads a complete record and fails on its content rather
             // than waiting for more.
             s.SendRaw(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'f'));   // a record no key made
         },
         "127.0.0.1",
         "",
         {"登录时，加密连接上的数据无法解开或无法加密"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Just one of the two is filled in each round, and both end with it, so every case has a
        // fresh server and a conversation of its own. The code below asks vsftpd whether it holds
        // a value to know which one is running.
        std::optional<VsftpdServer> vsftpd;
        std::optional<FtpScriptedServer> scripted;
        if (c.vsftpdWith != nullptr) {
            VsftpdOptions options;
            options.certFile = c.vsftpdWith->certFile;
            options.keyFile = c.vsftpdWith->keyFile;
            vsftpd.emplace(options);
        } else {
            // emplace returns the new server, which is scripted before the settings point the
            // client at its port. No command can arrive ahead of the script.
            c.script(scripted.emplace());
        }
        std::string ini =
            UploadIni(vsftpd ? vsftpd->Port() : scripted->Port(), records, "anonymous", "pw-of-the-office",
                      "Security=tls\nCAFile=" + run.caFile + "\nReplyTimeoutMs=5000\n" + c.settings);
        ini.replace(ini.find("Host=127.0.0.1"), 14, std::string("Host=") + c.host);
        UseSettings(ini);
        toolkit.boxes.clear();
        // Without this the search for the result line would find that of an earlier case, since
        // the log grows from press to press.
        std::filesystem::remove(logPath);
        FillRecord();
        Press();
        std::vector<QString> parts = c.says;
        parts.push_back(KeptNote);
        // The kind of server also decides what is said of the password. The vsftpd cases fail on
        // the certificate, before the sign-in; the scripted ones fail after it, when the account
        // and password have already travelled encrypted.
        if (vsftpd) {
            parts.push_back(QStringLiteral("账号和密码没有发送。"));
            parts.push_back(QStringLiteral("指纹（SHA-256）") + Grouped(c.vsftpdWith->sha256));
        } else {
            parts.push_back(QStringLiteral("账号和密码已经在加密连接中发送。"));
        }
        ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。\n\n", parts);
        EXPECT_FALSE(toolkit.boxes[0].message.contains("pw-of-the-office"));
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
        const std::string log = LogText();
        const size_t result = log.find("结果：服务器连接失败。");
        ASSERT_NE(result, std::string::npos) << log;
        // The search starts at the result line, so a part that appears earlier, in the logged
        // conversation, does not count. The administrator has to find the complete cause in the
        // result itself.
        for (const QString& part : parts) {
            if (part == KeptNote) continue;
            EXPECT_NE(log.find(part.toStdString(), result), std::string::npos) << part.toStdString();
        }
        if (vsftpd) {
            EXPECT_EQ(log.find("> USER"), std::string::npos) << log;
            EXPECT_EQ(vsftpd->Log().find("\"USER "), std::string::npos) << vsftpd->Log();
        } else {
            // The statement in the box is checked against what the server really received. Had
            // PASS never arrived, the sentence that the password was sent would be false even
            // though the box looked right.
            const std::vector<std::string> commands = scripted->Commands();
            EXPECT_NE(std::find(commands.begin(), commands.end(), "PASS pw-of-the-office"), commands.end());
        }
    }
}

// A TLS fault of the upload itself is told as what broke: our own refusal
// of the data connection's certificate whatever the server then replies
// (and no advice to change the data mode), a broken record or a close
// without close_notify while the confirmation is awaited.
TEST_F(UploadCommand, TlsFaultsOfTheUploadSayWhatBroke) {
    const TestCertificate& expired = RunCertificates().expired;
    // The common beginning of the cases: an encrypted control connection, signed in, with STOR
    // answered by 150. What differs is what the server does with the data connection or the
    // confirmation from there on.
    const auto upTo150 = [](FtpScriptedServer& s, bool passive) {
        OfferGoodCertificate(s);
        ScriptTlsSignIn(s);
        s.Reply("250 CWD ok");
        if (passive)
            s.ReplyPassive();
        else
            s.Reply("200 PORT ok");
        s.Reply("150 Opening data connection");
    };
    const auto refusedData = [&](bool passive) {
        // The mode is captured by value because it is a parameter of the outer lambda and is gone
        // once that returns, while the script runs later. The variables taken by reference belong
        // to the test and outlive the table.
        return [&, passive](FtpScriptedServer& s) {
            upTo150(s, passive);
            s.OfferRefusedDataCertificate(expired.certFile, expired.keyFile);
            // The 425 arrives although the client itself refused the certificate. The box must
            // still give the client's own reason, so "425" and the advice about the data mode are
            // listed among the texts that must not appear.
            s.Send("425 TLS failed on data");
        };
    };
    // The first two literals have no comma between them and form one string, so the list has three
    // entries. That makes the box carry the explanation and the reason directly one after the
    // other, not just somewhere each.
    const std::vector<QString> dataCertificate{
        "建立加密的数据连接时，本程序拒绝了服务器在数据连接上出示的证书（控制连接的证书已经通过检查）。"
        "服务器的证书已经过期。",
        "主题 CN=expired", "指纹（SHA-256）" + Grouped(expired.sha256)};
    const struct {
        const char* what;
        bool passive;
        std::function<void(FtpScriptedServer&)> script;
        std::vector<QString> says;
        std::vector<QString> saysNot;
    } cases[] = {
        {"passive, the data certificate expired",
         true,
         refusedData(true),
         dataCertificate,
         {"425", "Passive", "被动模式"}},
        {"active, the data certificate expired",
         false,
         refusedData(false),
         dataCertificate,
         {"425", "Passive", "主动模式"}},
        {"a broken record while the confirmation is awaited",
         false,
         [&](FtpScriptedServer& s) {
             upTo150(s, false);
             // The data is taken in full before the fault. This places the broken record in the
             // wait for the 226 and not in the transfer, and the expected text names that step.
             s.ReceiveData();
             s.SendRaw(std::string("\x17\x03\x03\x00\x20", 5) + std::string(32, 'f'));   // a record no key made
         },
         {"等待服务器确认收到文件时，加密连接上的数据无法解开或无法加密"},
         {"建立加密的数据连接"}},
        {"the control connection closed without close_notify before the confirmation",
         false,
         [&](FtpScriptedServer& s) {
             upTo150(s, false);
             s.ReceiveData();
             // The connection closes without a TLS farewell. For the operator this is a lost
             // connection before the confirmation, so the box must not speak of TLS at all.
             s.HangUp();
         },
         {"服务器没有确认收到文件：在确认之前，与服务器的连接中断了。"},
         {"建立加密的数据连接", "TLS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer server;
        c.script(server);
        UseSettings(UploadIni(server.Port(), records, "abc", "314159",
                              "Security=tls\nCAFile=" + RunCertificates().caFile + "\nReplyTimeoutMs=5000\n" +
                                  (c.passive ? "Passive=true\n" : "")));
        toolkit.boxes.clear();
        FillRecord();
        Press();
        std::vector<QString> parts = c.says;
        parts.push_back(KeptNote);
        ExpectOnlyBox(TBoxIcon::Warning, "上传失败。\n\n", parts);
        for (const QString& part : c.saysNot)
            EXPECT_FALSE(toolkit.boxes[0].message.contains(part)) << toolkit.boxes[0].message.toStdString();
        // The script has to be finished before Failure() is read; otherwise a step still running
        // could go wrong after the check.
        EXPECT_TRUE(server.WaitUntilDone());
        EXPECT_EQ(server.Failure(), "");
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
    }
}

// The server kept the record and said so, though it cut the data
// connection at its TLS close: the upload is done and the record gone, not
// left to be sent a second time.
TEST_F(UploadCommand, DataSessionCutAtItsCloseButConfirmedLeavesNoRecordToSendAgain) {
    for (const bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpScriptedServer server;
        OfferGoodCertificate(server);
        ScriptTlsSignIn(server);
        server.Reply("250 CWD ok");
        if (passive) {
            server.ReplyPassive();
        } else {
            server.Reply("200 PORT ok");
        }
        server.Reply("150 Opening data connection");
        // The record is received completely and the data connection is then reset instead of
        // closed in the TLS manner. The 226 that follows decides: the client has to trust the
        // confirmation over the ugly end of the data connection.
        server.ReceiveDataThenReset();
        server.Send("226 Transfer complete");
        UseSettings(UploadIni(server.Port(), records, "abc", "314159",
                              DirectName + ("Security=tls\nCAFile=" + RunCertificates().caFile + "\n") +
                                  (passive ? "Passive=true\n" : "")));
        toolkit.boxes.clear();
        FillRecord();
        Press();
        ExpectSuccess();
        EXPECT_FALSE(RecordKept());
        // One entry with all the bytes shows both that the record arrived whole despite the reset
        // and that it was not sent a second time.
        EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    }
}

TEST_F(UploadCommand, ServerThatCannotBeReachedOrRefusesSignInSaysWhyAndKeepsTheRecord) {
    FtpRealServer server;
    // A port with no listener stands for a server that is not running. It is fetched once, before
    // the table, because the expected text has to name the same number.
    const int closed = ClosedPort();
    const struct {
        const char* what;
        int port;
        const char* password;
        QString cause;
    } cases[] = {{"wrong password", server.Port(), "wrong", "服务器拒绝登录：“530 Authentication failed.”"},
                 {"closed port", closed, "secret", QStringLiteral("服务器 127.0.0.1:%1 拒绝连接").arg(closed)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toolkit.boxes.clear();
        UseSettings(UploadIni(c.port, records, server.User(), c.password));
        FillRecord();
        Press();
        ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。\n\n", {c.cause, KeptNote, QString::fromStdString(records)});
        EXPECT_FALSE(toolkit.boxes[0].message.contains(c.password)) << "password shown";
        EXPECT_FALSE(StatusEverShown());
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
        EXPECT_TRUE(server.FileNames().empty());
        // In the log the cause follows the sentence directly, while the box puts an empty line
        // between them. That is why the two are joined here without "\n\n".
        EXPECT_NE(LogText().find("结果：服务器连接失败。" + c.cause.toStdString()), std::string::npos) << LogText();
    }
}

// Settings that cannot be used, at a press and when the window opens: what
// is wrong, handed to the administrator with the file and the key as every
// settings cause is, and at a press that nothing was written; what the
// administrator does about it is in the log. Nothing else happens.
TEST_F(UploadCommand, SettingsThatCannotBeUsedAreHandedToTheAdministrator) {
    // The smallest settings that can be used. Most cases add one bad line to them, so the box can
    // only be about that line; the permission case uses them unchanged with mode 0644.
    const std::string complete = "[upload]\nHost=127.0.0.1\nAccount=abc\nPassword=314159\n";
    const struct {
        const char* what;
        std::string ini;   // empty: no file
        mode_t mode;
        QString fact;
        std::string keys;     // empty: the file as a whole
        std::string advice;   // the administrator's, in the log only
    } cases[] = {
        {"no file", "", 0600, "”不存在。", "", "复制到这个位置"},
        {"others may read", complete, 0644, "里有密码，但其他用户也能读取或修改它。", "", "chmod 600"},
        {"missing key", "[upload]\nHost=h\nPassword=314159\n", 0600, "缺少 Account", "Account", ""},
        {"a code page the system lacks", complete + "CodePage=NOPE\n", 0600, "CodePage 的值“NOPE”不能用", "CodePage",
         ""},
        {"a port that is no number", complete + "Port=abc\n", 0600, "Port 的值“abc”不能用", "Port", ""},
        {"a misspelt key", complete + "Securty=tls\n", 0600, "不认识的键“Securty”", "Securty", "检查拼写"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the previous case goes first. For the case without a file, whose ini is
        // empty, nothing is written afterwards and the path really is missing.
        std::filesystem::remove(settingsPath);
        if (!c.ini.empty()) WriteText(settingsPath, c.ini, c.mode);
        std::filesystem::remove(logPath);
        const QString handOver =
            c.keys.empty() ? QString::fromStdString("请把这个提示转告管理员（设置文件“" + settingsPath + "”）。")
                           : ForAdministrator(c.keys);
        // Each round creates a new form on the same bad settings. The first looks at the box shown
        // on opening; the second throws that box away and looks at the one the press brings.
        for (const bool atPress : {false, true}) {
            toolkit.boxes.clear();
            CreateForm();
            form->show();
            QCoreApplication::processEvents();
            if (atPress) {
                // The box from opening the window is dropped here, so the count of one below is
                // about the press alone.
                toolkit.boxes.clear();
                FillRecord();
                Press();
            }
            ASSERT_EQ(toolkit.boxes.size(), 1u);
            const QString& box = toolkit.boxes[0].message;
            EXPECT_EQ(toolkit.boxes[0].icon, TBoxIcon::Warning);
            EXPECT_TRUE(box.startsWith("设置文件“" + QString::fromStdString(settingsPath))) << box.toStdString();
            EXPECT_TRUE(box.contains(c.fact)) << box.toStdString();
            EXPECT_TRUE(box.contains("这需要管理员检查上传设置，重试不会有用。" + handOver)) << box.toStdString();
            // The sentence that nothing was written belongs to the press. On opening there is no
            // filled-in record yet, so the box must leave it out, which the comparison with
            // atPress checks in both directions.
            EXPECT_EQ(box.contains("记录没有写入，也没有上传；填写的内容仍在窗口里。"), atPress) << box.toStdString();
            // A case without advice has to be skipped: every string contains the empty one, so the
            // check would fail. The log check further down needs no such guard, because find("")
            // succeeds at position 0.
            if (!c.advice.empty()) {
                EXPECT_FALSE(box.contains(QString::fromStdString(c.advice))) << box.toStdString();
            }
            EXPECT_FALSE(box.contains("314159"));
            // The settings are judged before the record is written. A file in the folder would
            // mean that the press saved a record which the box says was not written.
            EXPECT_TRUE(std::filesystem::is_empty(records));
        }
        EXPECT_NE(LogText().find("设置不能使用：设置文件“" + settingsPath), std::string::npos) << LogText();
        EXPECT_NE(LogText().find(c.advice), std::string::npos) << LogText();
    }
    // Nobody listens on this port, yet no box may appear: the settings are well formed, and
    // opening the window reports unusable settings, not an unreachable server.
    UseSettings(UploadIni(ClosedPort(), records));
    toolkit.boxes.clear();
    CreateForm();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolkit.boxes.empty()) << "usable settings: no box";
}

// Gives each test a scripted server, a filled-in form and settings with direct naming and a
// two-second reply timeout. Tests that run a table start a server of their own for each case and
// write the settings again, which leaves the member server unused.
class ScriptedUpload : public UploadCommand {
protected:
    FtpScriptedServer server;

    void SetUp() override {
        // The base goes first, since it prepares the form and the folders that UseSettings and
        // FillRecord rely on. The server is a member and therefore already has its port by this
        // time.
        UploadCommand::SetUp();
        UseSettings(
            UploadIni(server.Port(), records, "abc", "314159", std::string("ReplyTimeoutMs=2000\n") + DirectName));
        FillRecord();
    }
    void ScriptSignInAndCwd(const std::string& cwdReply = "250 CWD ok") {
        ScriptSignIn(server);
        server.Reply(cwdReply);
    }
    void ScriptStore() { ScriptActiveStore(server, SizeReply()); }
    // The size is that of the GBK bytes, as sent, not of the UTF-8 text. A 213 with this number is
    // what lets the client count the store as confirmed.
    static std::string SizeReply() { return "213 " + std::to_string(FixtureBytes().size()); }
    // Every command of the upload's control connection, once it has ended.
    std::vector<std::string> ConversationAfterClose() {
        // Greeted makes a control connection of its own and waits to be welcomed, which happens
        // once the upload's connection has ended. After it the list of commands is complete, and
        // ControlConnections() counts one more than the upload made.
        EXPECT_TRUE(Greeted(server.Port())) << "the control connection was not closed";
        EXPECT_EQ(server.Failure(), "");
        return server.Commands();
    }
    static std::vector<std::string> SignInAndCwd() {
        // These six commands come before every store in clear text, so the PORT or PASV that
        // follows has index 6 in the list.
        return {"USER abc", "PASS 314159", "TYPE I", "SYST", "FEAT", "CWD /"};
    }
};

// By default the record goes under a temporary name, renamed onto its own
// once its size is confirmed; UploadName=direct stores it under its name.
TEST_F(ScriptedUpload, SendsExactlyTheUploadConversationThenJustCloses) {
    const std::string name = Gbk(RecordName);
    const struct {
        const char* what;
        std::string settings;
        std::vector<std::string> store;   // after PORT
    } cases[] = {
        {"temporary",
         "",
         {"STOR " + name + ".part", "SIZE " + name + ".part", "RNFR " + name + ".part", "RNTO " + name}},
        {"direct", DirectName, {"STOR " + name, "SIZE " + name}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer scripted;
        ScriptSignIn(scripted);
        scripted.Reply("250 CWD ok");
        ScriptActiveStore(scripted, SizeReply());
        // Four commands after PORT mean the temporary name: STOR, SIZE, RNFR and RNTO. The last
        // two need replies of their own; the direct case has two commands and ends with SIZE.
        if (c.store.size() > 2) {
            scripted.Reply("350 Ready for destination");
            scripted.Reply("250 Renamed");
        }
        UseSettings(UploadIni(scripted.Port(), records, "abc", "314159", c.settings));
        toolkit.boxes.clear();
        FillRecord();
        Press();
        ExpectSuccess();
        EXPECT_TRUE(Greeted(scripted.Port())) << "the control connection was not closed";
        std::vector<std::string> commands = scripted.Commands();
        // Six commands for sign-in and folder, one PORT and the store: 7 + 4 = 11 with a temporary
        // name, 7 + 2 = 9 directly. The exact count guards the index used next.
        ASSERT_EQ(commands.size(), 7 + c.store.size());
        // The last two numbers of PORT are the port the client happened to get, so just the
        // address in front is compared. The entry is then removed, and the rest can be compared as
        // a whole.
        EXPECT_EQ(commands[6].rfind("PORT 127,0,0,1,", 0), 0u) << commands[6];
        commands.erase(commands.begin() + 6);
        std::vector<std::string> expected = SignInAndCwd();
        expected.insert(expected.end(), c.store.begin(), c.store.end());
        // Comparing the full list also shows what is absent: no QUIT, no second attempt and no
        // extra question to the server after the last command.
        EXPECT_EQ(commands, expected);
        EXPECT_EQ(scripted.DataReceived(), std::vector<std::string>{FixtureBytes()});
        EXPECT_FALSE(RecordKept());
    }
}

namespace {

// Signed in, in "/", STOR answered in active mode: the server is to connect.
void ScriptUntilTheDataConnection(FtpScriptedServer& s) {
    // Leaves the client waiting with its own port open. A script that stops here makes it run into
    // the data timeout; the others go on with Send, because the next reply answers no new command.
    ScriptSignIn(s);
    s.Reply("250 CWD ok");
    s.Reply("200 PORT ok");
    s.Reply("150 Opening data connection");
}

}   // namespace

// Each way an upload can fail, as the operator reads it: the phase's
// sentence, then the cause; the record kept; the same in the log. The
// server received nothing after the command that failed, and the status line
// showed only once the upload itself had begun.
TEST_F(ScriptedUpload, EveryFailureBoxNamesItsCause) {
    const std::string store = "STOR " + Gbk(RecordName) + ".part";   // under its temporary name
    const struct {
        const char* what;
        std::function<void(FtpScriptedServer&)> script;
        std::string extraSettings;
        QString sentence;
        QString cause;
        // This pins down how far the conversation got. With a temporary name the store ends in
        // ".part", and a failed store must not be followed by SIZE or a rename.
        std::string lastCommand;   // the last the server received; empty: none
    } cases[] = {
        {"no greeting", [](FtpScriptedServer& s) { s.Greeting(""); }, "ReplyTimeoutMs=1000\n", "服务器连接失败。",
         "等待服务器的欢迎信息时，服务器在 1 秒内没有应答", ""},
        {"silent after USER", [](FtpScriptedServer& s) { s.UnscriptedReply(""); }, "ReplyTimeoutMs=1000\n",
         "服务器连接失败。", "登录时，服务器在 1 秒内没有应答", "USER abc"},
        {"dropped during sign-in",
         [](FtpScriptedServer& s) {
             s.Reply("331 Password required");
             s.HangUp();
         },
         "", "服务器连接失败。", "登录时，与服务器的连接中断了", "USER abc"},
        {"directory refused",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("550 Permission denied");
         },
         "", "服务器连接失败。", "服务器拒绝切换到目录“/”：“550 Permission denied”", "CWD /"},
        {"upload refused",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 CWD ok");
             s.Reply("200 PORT ok");
             s.Reply("553 Could not create file");
         },
         "", "上传失败。", "服务器拒绝接收文件：“553 Could not create file”", store},
        {"no data connection", [](FtpScriptedServer& s) { ScriptUntilTheDataConnection(s); }, "DataTimeoutMs=600\n",
         "上传失败。", "服务器在 0.6 秒内没有建立数据连接", store},
        {"passive port out of range",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 CWD ok");
             // Each number stands for one byte, and 412 does not fit in one: the port would be 412
             // * 256 + 235 = 105707, above 65535. The client must report the reply and stop at
             // PASV instead of connecting to a shortened port number.
             s.Reply("227 Entering Passive Mode (127,0,0,1,412,235)");
         },
         "Passive=true\nExtendedPassive=never\n", "上传失败。",
         "服务器的被动模式答复“227 Entering Passive Mode (127,0,0,1,412,235)”没有给出有效的数据连接地址", "PASV"},
        {"data connection given up",
         [](FtpScriptedServer& s) {
             ScriptUntilTheDataConnection(s);
             // The client has already seen 150 and is waiting for a connection. The refusal on the
             // control connection must end that wait, so the cause is the server's 425 and not the
             // data timeout.
             s.Send("425 Can't open data connection");
         },
         "", "上传失败。", "服务器无法建立主动模式的数据连接：“425 Can't open data connection”", store},
        {"service ended while awaiting data",
         [](FtpScriptedServer& s) {
             ScriptUntilTheDataConnection(s);
             s.Send("421 Service not available, closing control connection");
             s.HangUp();
         },
         "", "上传失败。", "服务器在上传文件时中止了服务：“421 Service not available, closing control connection”",
         store},
        {"not confirmed",
         [](FtpScriptedServer& s) {
             ScriptUntilTheDataConnection(s);
             // The data is taken completely before the 451. The upload has thus done all its
             // sending, and what fails is the confirmation, which the expected cause says.
             s.ReceiveData();
             s.Send("451 Local error in processing");
         },
         "", "上传失败。", "服务器没有确认收到文件：“451 Local error in processing”", store},
        {"no confirmation in time",
         [](FtpScriptedServer& s) {
             ScriptUntilTheDataConnection(s);
             s.ReceiveData();
         },
         "ReplyTimeoutMs=1000\n", "上传失败。", "等待服务器确认收到文件时，服务器在 1 秒内没有应答", store},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer scripted;
        c.script(scripted);
        UseSettings(UploadIni(scripted.Port(), records, "abc", "314159", c.extraSettings));
        toolkit.boxes.clear();
        // Earlier cases that reached the upload have raised the counter. Without the reset, a
        // later case that fails while connecting would seem to have shown the status.
        toolkit.statusShownWhilePumping = 0;
        std::filesystem::remove(logPath);
        FillRecord();
        Press();
        ExpectOnlyBox(TBoxIcon::Warning, c.sentence + "\n\n", {c.cause, KeptNote});
        EXPECT_FALSE(toolkit.boxes[0].message.contains("314159"));
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
        // The sentence tells the phase. A failure before the upload must not have shown the label
        // at any time; a failure of the upload itself must have.
        if (c.sentence == "服务器连接失败。")
            EXPECT_FALSE(StatusEverShown());
        else
            EXPECT_GT(toolkit.statusShownWhilePumping, 0);
        // The server that sends no greeting is handled apart: it would not greet the probe
        // connection either. The client has to wait for the greeting before its first command, so
        // the list is empty.
        if (c.lastCommand.empty()) {
            EXPECT_THAT(scripted.Commands(), ::testing::IsEmpty());
        } else {
            EXPECT_TRUE(Greeted(scripted.Port())) << "the control connection was not closed";
            const std::vector<std::string> commands = scripted.Commands();
            // The guard keeps back() off an empty list, so a session in which nothing arrived
            // fails as a comparison with "" and does not crash the test.
            EXPECT_EQ(commands.empty() ? "" : commands.back(), c.lastCommand);
        }
        const std::string log = LogText();
        EXPECT_NE(log.find("结果：" + c.sentence.toStdString() + c.cause.toStdString()), std::string::npos) << log;
        EXPECT_NE(log.find("提示框：" + c.sentence.toStdString()), std::string::npos) << log;
        EXPECT_EQ(log.find("314159"), std::string::npos) << "password in the log";
        EXPECT_EQ(scripted.Failure(), "");
    }
}

// The operator has no settings to change: a box the settings may be behind
// sends them to the administrator, naming the file and the key, and says
// whether trying again may help; one the server or the network caused says
// whether to try again. The log keeps the administrator's own advice.
TEST_F(ScriptedUpload, SettingsCausedBoxesSendTheOperatorToTheAdministrator) {
    const QString notAgain = QStringLiteral("这需要管理员检查上传设置，重试不会有用。");
    // The text ends with a colon because the sentence for the administrator, with file and key,
    // follows it. notAgain ends with a full stop and says outright that trying again is no use.
    const QString later = QStringLiteral("请稍后重试；如果一再发生，需要管理员检查上传设置：");
    const struct {
        const char* what;
        std::function<void(FtpScriptedServer&)> script;   // none: nobody listens on the port
        std::string extraSettings;
        std::string keys;   // empty: the server's or the network's cause
        QString retry;
        std::string logged;   // the administrator's advice, in the log
    } cases[] = {
        {"password refused",
         [](FtpScriptedServer& s) {
             s.Reply("331 Password required");
             s.Reply("530 Login incorrect.");
         },
         "", "Account 和 Password", notAgain, "请检查设置中的 Account 和 Password。"},
        {"folder refused",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("550 Failed to change directory.");
         },
         "RemoteDirectory=/incoming\n", "RemoteDirectory", notAgain, "请检查设置中的 RemoteDirectory"},
        {"active mode refused",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 CWD ok");
             s.Reply("500 PORT not allowed.");
         },
         "", "Passive", notAgain, "可在设置中改用 Passive=true。"},
        {"no data connection", [](FtpScriptedServer& s) { ScriptUntilTheDataConnection(s); }, "DataTimeoutMs=600\n",
         "Passive 和 ActiveDataPeer", notAgain, "可在设置中改用 Passive=true"},
        {"no answer", [](FtpScriptedServer& s) { s.UnscriptedReply(""); }, "ReplyTimeoutMs=1000\n", "ReplyTimeoutMs",
         later, "可在设置中加大 ReplyTimeoutMs。"},
        {"nobody listens", {}, "", "Host 和 Port", later, "请检查设置中的 Host 和 Port，或确认服务器已经启动。"},
        {"dropped during sign-in",
         [](FtpScriptedServer& s) {
             s.Reply("331 Password required");
             s.HangUp();
         },
         "", "", QStringLiteral("请稍后重试；如果一再发生，请联系服务器管理员。"), "请稍后重试"},
        {"not confirmed",
         [](FtpScriptedServer& s) {
             ScriptUntilTheDataConnection(s);
             s.ReceiveData();
             s.Send("451 Local error in processing");
         },
         "", "", QStringLiteral("请稍后重试；如果一再发生，请联系服务器管理员。"), "请稍后重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<FtpScriptedServer> scripted;
        // A case without a script starts no server, and the settings below then name a closed
        // port. This is how the refusal to connect comes about.
        if (c.script) c.script(scripted.emplace());
        UseSettings(UploadIni(scripted ? scripted->Port() : ClosedPort(), records, "abc", "314159",
                              "ReplyTimeoutMs=3000\n" + c.extraSettings));
        toolkit.boxes.clear();
        std::filesystem::remove(logPath);
        FillRecord();
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        const QString& box = toolkit.boxes[0].message;
        EXPECT_TRUE(box.contains(c.retry)) << box.toStdString();
        // "设置中" is the wording of the administrator's advice in the log. The sentence meant for
        // the operator says 设置文件 and the path, so this check separates the two without listing
        // every piece of advice.
        EXPECT_FALSE(box.contains("设置中")) << "advice the operator cannot follow: " << box.toStdString();
        if (c.keys.empty())
            EXPECT_FALSE(box.contains("设置文件")) << box.toStdString();
        else
            EXPECT_TRUE(box.contains(ForAdministrator(c.keys))) << box.toStdString();
        const std::string log = LogText();
        EXPECT_NE(log.find("结果："), std::string::npos) << log;
        // Searching from the result line makes sure that the advice stands with the outcome and is
        // not found in some earlier line of the same log.
        EXPECT_NE(log.find(c.logged, log.find("结果：")), std::string::npos) << log;
    }
}

namespace {

// PASV answered, then the transfer refused with its passive port closed at
// once, the refusal a moment after the client's connect has failed.
void ScriptPassiveRefusal(FtpScriptedServer& s) {
    s.Reply("250 CWD ok");
    // The client is left with a failed connection and no reply yet. The cases that use this expect
    // the words of the later 550 and no mention of passive mode, so the client has to wait for the
    // server's reply before it names the cause.
    s.ReplyPassiveClosed();
    s.Hold(20);
    s.Reply("550 " + Gbk(RecordName) + ": Permission denied");
}

// Stored and its size confirmed.
void ScriptConfirmedStore(FtpScriptedServer& s) {
    // The size is counted from the record fixture on disk, so the 213 matches what the filled-in
    // form sends. A free function cannot use the fixture class's protected SizeReply().
    ScriptActiveStore(s, "213 " + std::to_string(ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt").size()));
}

}   // namespace

// What real servers do off the normal path, as the operator reads it: the
// server's own words as the cause where it gave them.
TEST_F(ScriptedUpload, WhatRealServersSayIsReadAsTheirCause) {
    const std::string tls = "Security=tls\nCAFile=" + RunCertificates().caFile + "\n";
    const QString onlyEncrypted = QStringLiteral("服务器只接受加密连接：");
    const struct {
        const char* what;
        std::function<void(FtpScriptedServer&)> script;
        std::string extraSettings;
        QString sentence;   // "完成上传。": the record went through
        std::vector<QString> says;
        std::vector<QString> saysNot;
        std::string lastCommand;
    } cases[] = {
        {"passive 550 with the listener closed",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             ScriptPassiveRefusal(s);
         },
         "Passive=true\n",
         "上传失败。",
         {"服务器拒绝接收文件：“550 数据采集装置ljk.txt: Permission denied”"},
         {"被动模式"},
         "STOR " + Gbk(RecordName)},
        {"passive 550 with the listener closed, TLS",
         [](FtpScriptedServer& s) {
             ScriptTlsSignIn(s);
             ScriptPassiveRefusal(s);
         },
         "Passive=true\n" + tls,
         "上传失败。",
         {"服务器拒绝接收文件：“550 数据采集装置ljk.txt: Permission denied”"},
         {"被动模式"},
         "STOR " + Gbk(RecordName)},
        {"passive data connection reset before its handshake, TLS",
         [](FtpScriptedServer& s) {
             ScriptTlsSignIn(s);
             s.Reply("250 CWD ok");
             s.ReplyPassive();
             s.Reply("150 Ok to send data.");
             // The reset hits before the TLS handshake on the data connection, and the 522 comes a
             // moment later. The expected cause is the server's sentence; the client's own
             // "建立加密的数据连接时失败" must give way to it.
             s.ResetData();
             s.Hold(20);
             s.Send("522 SSL connection failed: session reuse required");
         },
         "Passive=true\n" + tls,
         "上传失败。",
         {"服务器拒绝了加密的数据连接：“522 SSL connection failed"},
         {"建立加密的数据连接时失败"},
         "STOR " + Gbk(RecordName)},
        {"passive port closed, the server silent",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 CWD ok");
             // Here no reply follows the closed port. With nothing from the server to quote, the
             // box gives the client's own finding and hands the key Passive to the administrator.
             s.ReplyPassiveClosed();
         },
         "Passive=true\n",
         "上传失败。",
         {"服务器拒绝了被动模式的数据连接", ForAdministrator("Passive")},
         {},
         "STOR " + Gbk(RecordName)},
        {"SYST not implemented",
         [](FtpScriptedServer& s) {
             s.Reply("331 Password required");
             s.Reply("230 Logged in");
             s.Reply("200 Type set to I");
             // SYST is informative, so a 502 to it must not stop the upload, which goes on to the
             // confirmed store. The next case shows the limit: a 421 to the same command ends the
             // session and is a failed connection.
             s.Reply("502 Command SYST not implemented.");
             s.Reply("250 CWD ok");
             ScriptConfirmedStore(s);
         },
         "",
         "完成上传。",
         {},
         {},
         "SIZE " + Gbk(RecordName)},
        {"SYST ends the session",
         [](FtpScriptedServer& s) {
             s.Reply("331 Password required");
             s.Reply("230 Logged in");
             s.Reply("200 Type set to I");
             s.Reply("421 Service not available, closing control connection.");
         },
         "",
         "服务器连接失败。",
         {"拒绝了命令 SYST：“421 Service not available"},
         {},
         "SYST"},
        {"TLS only, cleartext refused with 421",
         [](FtpScriptedServer& s) {
             // One Reply carries two lines with the same code. The first is enough to recognise a
             // server that wants encryption; the box then names Security and not Password, since
             // the password was never asked for.
             s.Reply(
                 "421 Sorry, cleartext sessions and weak ciphers are not accepted on this server.\r\n"
                 "421 Please reconnect using TLS security mechanisms.");
         },
         "",
         "服务器连接失败。",
         {onlyEncrypted + "“421 Sorry, cleartext sessions", ForAdministrator("Security")},
         {"Password"},
         "USER abc"},
        {"TLS only, non-anonymous sessions must use encryption",
         [](FtpScriptedServer& s) { s.Reply("530 Non-anonymous sessions must use encryption."); },
         "",
         "服务器连接失败。",
         {onlyEncrypted + "“530 Non-anonymous"},
         {},
         "USER abc"},
        {"TLS only, SSL/TLS required",
         [](FtpScriptedServer& s) { s.Reply("550 SSL/TLS required on the control channel"); },
         "",
         "服务器连接失败。",
         {onlyEncrypted + "“550 SSL/TLS required"},
         {},
         "USER abc"},
        {"TLS only, said in the greeting",
         [](FtpScriptedServer& s) { s.Greeting("431 This server requires a security mechanism for every session."); },
         "",
         "服务器连接失败。",
         {onlyEncrypted + "“431 This server requires a security"},
         {},
         ""},
        {"OOPS in the clear inside TLS",
         [](FtpScriptedServer& s) {
             s.Reply("234 AUTH TLS OK.");
             s.AcceptTls();
             s.Reply("331 Please specify the password.");
             // The server falls out of TLS and writes plain text after PASS has arrived. The
             // client has to recognise readable text in place of a record and quote it. The
             // password had gone out by then, so the box must not claim that nothing was sent.
             s.ReplyInTheClear("500 OOPS: vsftpd: refusing to run with writable root inside chroot()");
             s.HangUp();
         },
         tls,
         "服务器连接失败。",
         {"登录时，服务器报告了错误并断开了连接：“500 OOPS: vsftpd: refusing to run with writable root inside chroot()”"},
         {"没有发送", "TLS 1.2", "unreadable"},
         "PASS 314159"},
        {"anonymous upload folder",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 Directory successfully changed.");
             ScriptConfirmedStore(s);
         },
         "RemoteDirectory=/incoming\n",
         "完成上传。",
         {},
         {},
         "SIZE " + Gbk(RecordName)},
        {"anonymous upload refused in /",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("250 Directory successfully changed.");
             s.Reply("200 PORT ok");
             s.Reply("553 Could not create file.");
         },
         "",
         "上传失败。",
         {"“553 Could not create file.”", ForAdministrator("RemoteDirectory")},
         {},
         "STOR " + Gbk(RecordName)},
        {"upload folder missing",
         [](FtpScriptedServer& s) {
             ScriptSignIn(s);
             s.Reply("550 Failed to change directory.");
         },
         "RemoteDirectory=/incoming\n",
         "服务器连接失败。",
         {"服务器拒绝切换到目录“/incoming”：“550 Failed to change directory.”", "RemoteDirectory"},
         {},
         "CWD /incoming"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer scripted;
        // Commands beyond the script get no answer. A client that sends one too many runs into its
        // three-second timeout and ends with the wrong box, where a friendly default reply would
        // hide the mistake.
        scripted.UnscriptedReply("");
        c.script(scripted);
        UseSettings(UploadIni(scripted.Port(), records, "abc", "314159",
                              "ReplyTimeoutMs=3000\n" + (DirectName + c.extraSettings)));
        toolkit.boxes.clear();
        FillRecord();
        Press();
        // The expected sentence alone decides the rest: the icon, whether the record is gone, and
        // whether the server must have received the data.
        const bool uploaded = c.sentence == "完成上传。";
        ExpectOnlyBox(uploaded ? TBoxIcon::Information : TBoxIcon::Warning, c.sentence, c.says);
        for (const QString& part : c.saysNot)
            EXPECT_FALSE(toolkit.boxes[0].message.contains(part)) << toolkit.boxes[0].message.toStdString();
        EXPECT_EQ(RecordKept(), !uploaded);
        EXPECT_TRUE(Greeted(scripted.Port())) << "the control connection was not closed";
        EXPECT_EQ(scripted.Failure(), "");
        const std::vector<std::string> commands = scripted.Commands();
        EXPECT_EQ(commands.empty() ? "" : commands.back(), c.lastCommand);
        // Every store went into the folder of the settings.
        if (c.lastCommand.rfind("STOR", 0) == 0 || c.lastCommand.rfind("SIZE", 0) == 0) {
            // The script answers CWD with 250 whatever the folder, so success proves nothing about
            // the path. The command itself is looked up: "/incoming" where the settings name it,
            // otherwise "/".
            const bool incoming = c.extraSettings.find("RemoteDirectory=/incoming") != std::string::npos;
            EXPECT_NE(std::find(commands.begin(), commands.end(), incoming ? "CWD /incoming" : "CWD /"),
                      commands.end());
        }
        if (uploaded) {
            EXPECT_EQ(scripted.DataReceived(), std::vector<std::string>{FixtureBytes()});
        }
    }
}

// The data went out, but a 426 we did not cause means the server did not
// keep the file, whatever reply comes after it.
TEST_F(ScriptedUpload, AbortReplyAfterTheDataFailsTheUploadAndKeepsTheRecord) {
    ScriptSignInAndCwd();
    server.Reply("200 PORT ok");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("426 Connection closed; transfer aborted");
    // The confirmation after the 426 is there to tempt the client. It must keep to the first
    // reply, and the missing SIZE in the conversation shows that it did not go on as if the file
    // were stored.
    server.Send("226 Transfer complete");
    Press();
    ExpectOnlyBox(TBoxIcon::Warning, "上传失败。",
                  {"服务器没有确认收到文件：“426 Connection closed; transfer aborted”"});
    EXPECT_EQ(ConversationAfterClose().back(), "STOR " + Gbk(RecordName));
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
}

// The administrator's two data-peer keys reach the FTP client: data from
// another address of the server is taken only with ActiveDataPeer=any, and
// PassiveAddress=reply follows the 227 reply's address (here one where no
// server listens).
TEST_F(ScriptedUpload, DataPeerSettingsDecideWhereDataMayComeFromAndGo) {
    const struct {
        const char* what;
        std::string settings;
        bool passive;
        bool uploaded;
    } cases[] = {{"active, data from 127.0.0.2, server", "DataTimeoutMs=800\n", false, false},
                 {"active, data from 127.0.0.2, any", "ActiveDataPeer=any\n", false, true},
                 {"passive, 227 names 127.0.0.3, server", "Passive=true\n", true, true},
                 {"passive, 227 names 127.0.0.3, reply", "Passive=true\nPassiveAddress=reply\n", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer scripted;
        scripted.UnscriptedReply("");
        ScriptSignIn(scripted);
        scripted.Reply("250 CWD ok");
        if (c.passive) {
            // {port} stands for the port the server really listens on, so just the address in the
            // reply is misleading. By default the client keeps to the address of the control
            // connection and arrives; with "reply" it goes to 127.0.0.3.
            scripted.ReplyPassive("227 Entering Passive Mode (127,0,0,3,{port})");
            scripted.Reply("150 Opening data connection");
            // The server waits for data only where a connection is expected. In the failing case
            // none comes, and a scripted wait would have nothing to receive.
            if (c.uploaded) scripted.ReceiveData();
        } else {
            scripted.Reply("200 PORT ok");
            scripted.Reply("150 Opening data connection");
            scripted.ReceiveData("127.0.0.2");
        }
        if (c.uploaded) {
            scripted.Send("226 Transfer complete");
            scripted.Reply(SizeReply());
        }
        UseSettings(UploadIni(scripted.Port(), records, "abc", "314159", DirectName + c.settings));
        toolkit.boxes.clear();
        FillRecord();
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].message.startsWith("完成上传。"), c.uploaded)
            << toolkit.boxes[0].message.toStdString();
        EXPECT_EQ(RecordKept(), !c.uploaded);
        if (c.uploaded) {
            EXPECT_EQ(scripted.DataReceived(), std::vector<std::string>{FixtureBytes()});
        }
    }
}

TEST_F(ScriptedUpload, ServerSilentAfterTheGreetingKeepsTheWindowServiced) {
    server.UnscriptedReply("");
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=2200\n"));
    form->show();
    int paintsDuringWait = 0;
    // Watches the form without changing it: it returns false, so every event goes on to the
    // window. Paints count only while UploadRunning() is true, which keeps those from show() out
    // of the number.
    struct PaintCounter : QObject {
        TForm_FTP_Client* form;
        int* paints;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && form->Flow().UploadRunning()) ++*paints;
            return false;
        }
    } counter;
    counter.form = form.get();
    counter.paints = &paintsDuringWait;
    form->installEventFilter(&counter);
    QTimer repaint;
    // update() merely asks for a paint, which happens when events are processed. If the wait for
    // the server blocked the event loop, neither this timer nor the paint would run and the
    // counter would stay at 0.
    QObject::connect(&repaint, &QTimer::timeout, form.get(), [this] { form->update(); });
    repaint.start(100);
    std::vector<QString> statusLines;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, form.get(),
                     [&] { statusLines.push_back(ShownLines(Label("lb_progress"))); });
    // Samples every 300 ms over a wait of 2200 ms catch the second that the check below asks for:
    // those around 1200, 1500 and 1800 ms fall where the label says 1 second.
    sample.start(300);
    Press();
    form->removeEventFilter(&counter);
    ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。");
    EXPECT_GT(paintsDuringWait, 0) << "the window was not repainted while waiting";
    EXPECT_TRUE(std::any_of(statusLines.begin(), statusLines.end(),
                            [](const QString& line) { return line == "正在登录\n已用 1 秒\n按 Esc 键可以取消上传"; }))
        << "the status line named the step with its seconds: " << statusLines.back().toStdString();
    EXPECT_EQ(ConversationAfterClose(), std::vector<std::string>{"USER abc"});
    EXPECT_TRUE(RecordKept());
}

// A stall at the greeting: each clause on a line of its own that fits the
// status area whole (nothing wraps, so no word is broken), and how to stop,
// read on from lb_st.
TEST_F(ScriptedUpload, StatusLineDuringAStallFitsItsAreaAndNamesEsc) {
    server.Greeting("");
    QString shown;
    // 1300 ms lies past the first full second, so the label says 1, and before the two-second
    // reply timeout from SetUp, so the stall is still on. The text has to be copied before Esc,
    // because the label is empty once the upload ends.
    QTimer::singleShot(1300, form.get(), [&] {
        shown = ShownLines(Label("lb_progress"));
        PressEscape(form.get());
    });
    Press();
    const QLabel* status = Label("lb_progress");
    EXPECT_FALSE(status->wordWrap());
    EXPECT_EQ(shown, QStringLiteral("已连接 127.0.0.1:%1\n正在等待服务器的欢迎信息\n已用 1 秒\n按 Esc 键可以取消上传")
                         .arg(server.Port()));
    // Each line is measured in the label's own font against its width. Wrapping is off, so a line
    // that is too long would be cut off on the right instead of moving to the next line.
    for (const QString& line : shown.split('\n'))
        EXPECT_LE(status->fontMetrics().horizontalAdvance(line), status->width()) << line.toStdString();
    EXPECT_LE(status->heightForWidth(status->width()), status->height()) << "all its lines";
    // lb_st's continuation, right beneath it, in its font: one status.
    const QLabel* uploading = Label("lb_st");
    EXPECT_EQ(status->x(), uploading->x());
    // bottom() is the last row of the upper label, so a difference of 1 means that the two touch.
    // Up to 4 is allowed, close enough to read as one text.
    EXPECT_LE(status->y() - uploading->geometry().bottom(), 4);
    EXPECT_EQ(status->font(), uploading->font());
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.startsWith("上传已取消。"));
}

TEST_F(ScriptedUpload, PressesDuringAnUploadStartNothing) {
    server.Reply("331 Password required");
    // The pause holds back the answer to PASS for 800 ms, which leaves room for the timer at 300
    // ms. It is shorter than the two-second reply timeout, so the upload itself still succeeds.
    server.Hold(800);
    server.Reply("230 Signed in");
    server.Reply("200 Type set to I");
    server.Reply("215 UNIX Type: L8");
    server.Reply("250 CWD ok");
    ScriptStore();
    bool pressedDuringUpload = false;
    QTimer::singleShot(300, form.get(), [&] {
        pressedDuringUpload = form->Flow().UploadRunning();
        EXPECT_FALSE(Button()->isEnabled());
        Button()->click();             // disabled: no click
        // This goes round the disabled button and calls the handler directly. The running upload
        // must turn the call away by itself, or a second one would start inside the first while it
        // pumps events.
        form->Flow().Button1Click();   // a press that arrives anyway
    });
    Press();
    EXPECT_TRUE(pressedDuringUpload);
    ExpectSuccess();
    const std::vector<std::string> commands = ConversationAfterClose();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("STOR ", 0) == 0; }),
              1);
    // The number includes the connection that ConversationAfterClose() made to see the first one
    // closed, so this check has to come after it. A third would be a second upload.
    EXPECT_EQ(server.ControlConnections(), 2) << "one upload and the probe";
    EXPECT_TRUE(Button()->isEnabled());
}

// Typing into the focused widget or into a field clicked meanwhile changes
// nothing; afterwards the focus is where it was when the upload began.
TEST_F(ScriptedUpload, KeysTypedDuringAnUploadChangeNoFieldAndTheFocusComesBack) {
    form->show();
    // Without an active window there may be no focus widget, and the typing below as well as the
    // check of the returned focus depend on one.
    form->activateWindow();
    QCoreApplication::processEvents();
    for (QWidget* start : std::vector<QWidget*>{Button(), Edit(7)}) {
        SCOPED_TRACE(start->objectName().toStdString());
        FtpScriptedServer slow;
        slow.Reply("331 Password required");
        slow.Hold(800);
        slow.Reply("230 Signed in");
        slow.Reply("200 Type set to I");
        slow.Reply("215 UNIX Type: L8");
        slow.Reply("250 CWD ok");
        slow.Reply("200 PORT ok");
        slow.Reply("150 Opening data connection");
        slow.ReceiveData();
        slow.Send("226 Transfer complete");
        UseSettings(UploadIni(slow.Port(), records, "abc", "314159", DirectName));
        toolkit.boxes.clear();
        FillRecord();
        Edit(7)->setText("有效=授权");
        start->setFocus();
        // During the pause a key goes to the starting widget, then the focus moves to another
        // field as a click would move it, and two more keys follow. One of them is aimed at the
        // field itself, the other at whatever holds the focus.
        QTimer::singleShot(300, form.get(), [&] {
            Type(QApplication::focusWidget(), "x");
            Edit(1)->setFocus();   // a click into 专利权人
            Type(Edit(1), "y");
            Type(QApplication::focusWidget(), "z");
        });
        Press();
        ExpectSuccess();
        EXPECT_EQ(Edit(1)->text(), "Norvane");
        EXPECT_EQ(Edit(7)->text(), "有效=授权");
        // The fields may look right while the record was built from changed ones, so the bytes the
        // server received are compared too.
        EXPECT_EQ(slow.DataReceived(), std::vector<std::string>{FixtureBytes()});
        EXPECT_EQ(QApplication::focusWidget(), start);
        // Blocking the keys must end with the upload. All 22 fields are checked, since one left
        // read-only would not show until the operator tried to type in it.
        for (int n = 1; n <= 22; ++n) EXPECT_FALSE(Edit(n)->isReadOnly()) << n;
    }
}

// Esc or the close button during a stall: the connection goes within a
// second, nothing more is sent, the record stays, the box says so.
TEST_F(ScriptedUpload, EscapeOrCloseDuringAStallCancelsWithinASecond) {
    form->show();
    form->activateWindow();
    QCoreApplication::processEvents();
    const struct {
        const char* what;
        bool close;
        bool duringData;   // stalls waiting for the data connection, not for a reply
        bool inAField;     // Esc typed into a field clicked meanwhile
        bool handshake;    // stalls in the TLS handshake after AUTH TLS
    } cases[] = {{"Esc, reply", false, false, false, false},
                 {"Esc, data connection", false, true, false, false},
                 {"Esc in a field", false, false, true, false},
                 {"Esc, TLS handshake", false, false, false, true},
                 {"close, reply", true, false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer stalled;
        if (c.handshake) {
            // The server agrees to TLS and then does nothing, so the client waits for an answer to
            // its handshake. Esc has to work there as well as in the wait for an ordinary reply.
            stalled.Reply("234 Proceed with negotiation.");
        } else {
            ScriptSignIn(stalled);
            stalled.Reply("250 CWD ok");
        }
        if (c.duringData) {
            stalled.Reply("200 PORT ok");
            stalled.Reply("150 Opening data connection");
        }
        stalled.UnscriptedReply("");
        // Both timeouts are 20 seconds, far beyond the second allowed below. An upload that ends
        // in time was therefore ended by the cancel and not by a timeout.
        UseSettings(UploadIni(stalled.Port(), records, "abc", "314159",
                              std::string("ReplyTimeoutMs=20000\nDataTimeoutMs=20000\n") +
                                  (c.handshake ? "Security=tls\n" : "")));
        toolkit.boxes.clear();
        FillRecord();
        Clock::time_point cancelled;
        size_t commandsAtCancel = 0;
        QTimer::singleShot(600, form.get(), [&] {
            // The count is taken just before the cancel and compared after the connection has
            // closed. Any command in between, a QUIT or an ABOR for example, would raise it.
            commandsAtCancel = stalled.Commands().size();
            cancelled = Clock::now();
            if (c.inAField) Edit(3)->setFocus();
            if (c.close)
                form->close();
            else
                PressEscape(QApplication::focusWidget());
        });
        Press();
        // cancelled is set inside the timer while Press() is still waiting, so the difference
        // covers everything up to the return of the command, including the box.
        const auto took = Clock::now() - cancelled;
        EXPECT_LT(took, std::chrono::seconds(1));
        ExpectOnlyBox(TBoxIcon::Information, "上传已取消。", {KeptNote});
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
        EXPECT_TRUE(Greeted(stalled.Port())) << "the control connection was not closed";
        EXPECT_EQ(stalled.Commands().size(), commandsAtCancel) << "sent after the cancel";
        EXPECT_NE(LogText().find("操作员取消了上传"), std::string::npos);
        // The close button first cancels the upload and then closes the window, while Esc leaves
        // it open for another try.
        EXPECT_EQ(form->isVisible(), !c.close) << "a close asked for closes the window afterwards";
        if (c.close) {
            // The window is brought back after a close, because every case needs a visible, active
            // form with a focus widget for its key presses.
            form->show();
            form->activateWindow();
            QCoreApplication::processEvents();
        }
    }
}
