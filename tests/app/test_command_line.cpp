// The administrator's command line: its options, and --check and --resend
// against a real FTP server.
#include <filesystem>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app/upload/UploadFacts.h"
#include "app_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/ipv6_fixtures.h"
#include "support/loopback.h"
#include "support/tls_certificates.h"
#include "support/tls_server_session.h"

namespace {

// Held in UTF-8. With the settings used here the server stores the file under its GBK bytes, so
// names read back from the server are compared through Gbk(), while names left in the local folder
// are compared as they stand.
const std::string RecordName = "数据采集装置ljk.txt";

std::string FixtureRecord() { return ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"); }

// A record whose name a Windows test can read back from the Linux server.
const std::string AsciiPatent = "IPv6";
const std::string AsciiRecordName = "IPv6ljk.txt";

// The settings of UploadIni aimed at another host.
std::string AtHost(std::string ini, const std::string& host) {
    return ini.replace(ini.find("Host=127.0.0.1"), 14, "Host=" + host);
}

// Each part found in `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
    // The search for a part begins where the part before it was found, not behind it. Two
    // neighbouring parts can therefore match at one place when the second is also the beginning of
    // the first, so the parts of a list should differ from their first character on.
    size_t at = 0;
    for (const std::string& part : parts) {
        at = text.find(part, at);
        EXPECT_NE(at, std::string::npos) << part << " in order in\n" << text;
        // Leaves at the first missing part: with at equal to npos each later search would fail as
        // well and bury the part that matters.
        if (at == std::string::npos) return;
    }
}

}   // namespace

// Each row is parsed with a program name put in front, as argv has it, so the empty row is a call
// with one argument and means the window. --dry-run may come before --resend, but not with
// --check; two commands at once or a word without its dashes make the line unusable.
TEST(CommandLineOptions, AreReadStrictly) {
    const struct {
        std::vector<const char*> args;
        TCommandMode mode;
        bool dryRun;
    } cases[] = {
        {{}, TCommandMode::Window, false},
        {{"--check"}, TCommandMode::Check, false},
        {{"--configure"}, TCommandMode::Configure, false},
        {{"--resend"}, TCommandMode::Resend, false},
        {{"--dry-run", "--resend"}, TCommandMode::Resend, true},
        {{"--help"}, TCommandMode::Help, false},
        {{"-h"}, TCommandMode::Help, false},
        {{"--version"}, TCommandMode::Version, false},
        {{"--chek"}, TCommandMode::Unusable, false},
        {{"check"}, TCommandMode::Unusable, false},
        {{"--check", "--resend"}, TCommandMode::Unusable, false},
        {{"--check", "--dry-run"}, TCommandMode::Unusable, false},
        // the screenshot maker's modes are not the program's
        {{"--screenshot"}, TCommandMode::Unusable, false},
        {{"--screenshot-upload", "shots"}, TCommandMode::Unusable, false},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tovrenza"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        const TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.Mode, c.mode);
        EXPECT_EQ(line.DryRun, c.dryRun);
        EXPECT_EQ(line.Error.empty(), c.mode != TCommandMode::Unusable);
    }
    const char* unknown[] = {"tovrenza", "--chek"};
    EXPECT_TRUE(Contains(ParseCommandLine(2, unknown).Error, "“--chek”")) << "names the option";
}

TEST(CommandLineOptions, ConfigureTakesItsValuesAndNoOtherCommandDoes) {
    const char* given[] =
        {"tovrenza", "--configure", "--host",         "ftp.example",        "--port=2121", "--account",         "张三",
         "--mode",   "passive",     "--security=tls", "--remote-directory", "/incoming",   "--password-in-file"};
    // Covers both ways to give a value, as the next argument in “--host ftp.example” and joined in
    // “--port=2121”. The values arrive as text; the port is still a string here.
    const TCommandLine line = ParseCommandLine(std::size(given), given);
    ASSERT_EQ(line.Mode, TCommandMode::Configure) << line.Error;
    const TConfigureOptions& values = line.Configure;
    EXPECT_EQ(values.Host, "ftp.example");
    EXPECT_EQ(values.Port, "2121");
    EXPECT_EQ(values.Account, "张三");
    EXPECT_EQ(values.Mode, "passive");
    EXPECT_EQ(values.Security, "tls");
    EXPECT_EQ(values.RemoteDirectory, "/incoming");
    EXPECT_TRUE(values.PasswordInFile);
    // Interactive() is false once the connection values are given. --password-in-file does not
    // count as one of them: the line below that has only this flag stays interactive.
    EXPECT_FALSE(values.Interactive());
    const char* asked[] = {"tovrenza", "--configure", "--password-in-file"};
    EXPECT_TRUE(ParseCommandLine(3, asked).Configure.Interactive());

    const struct {
        std::vector<const char*> args;
        const char* says;
    } refused[] = {
        {{"--check", "--host", "h"}, "--host 只能和 --configure 一起用"},
        {{"--password-in-file"}, "--password-in-file 只能和 --configure 一起用"},
        {{"--configure", "--host"}, "--host 后面缺少值"},
        {{"--configure", "--mode", "both"}, "--mode 只能是 active 或 passive，不能是“both”"},
        {{"--configure", "--security", "TLS"}, "--security 只能是 none 或 tls"},
        // never on a command line other users can read
        {{"--configure", "--password", "314159"}, "不认识的选项“--password”"},
    };
    // Every row has to end as Unusable, with a message that names the option at fault. Values are
    // matched by case, so “TLS” is refused where “tls” was accepted above.
    for (const auto& c : refused) {
        std::vector<const char*> argv{"tovrenza"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const TCommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(line.Mode, TCommandMode::Unusable) << c.says;
        EXPECT_TRUE(Contains(line.Error, c.says)) << line.Error;
    }
}

TEST(CommandLineOptions, HelpSaysCheckChangesToTheRemoteDirectory) {
    EXPECT_TRUE(Contains(HelpText(), "切换到服务器上的目录（设置中的 RemoteDirectory，\n")) << HelpText();
    EXPECT_TRUE(Contains(HelpText(), "加 --no-write 时不试写")) << HelpText();
}

// A test writes its settings with UseSettings, puts records down with Leave, runs Check() or
// Resend(), and then reads the exit status, the text in out, the log at logPath and what remains
// in the records folder. Loops that search out clear it first, so that a round cannot pass on the
// text of the one before.
class CommandLine : public CommandLineFixture {
protected:
    ReservedLoopbackPort closedPort;   // nobody listens on it

    void Leave(const std::string& name, const std::string& bytes) { WriteText(records + "/" + name, bytes); }
    std::vector<std::string> LeftNames() const { return NamesIn(records); }
};

TEST_F(CommandLine, CheckShowsEveryCommandAndReplyAndPasses) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    EXPECT_EQ(Check(), ExitPassed) << out.str();
    const std::string text = out.str();
    size_t at = 0;
    for (const std::string& part :
         std::vector<std::string>{"连接 127.0.0.1:" + std::to_string(server.Port()), "< 220", "> USER tester",
                                  "> PASS ***", "< 230", "> TYPE I", "> SYST", "> CWD /", "< 250",
                                  "地址 127.0.0.1（IPv4），主动模式，数据连接命令 PORT", "检查通过"}) {
        // Unlike ExpectInOrder this goes on after a miss. at is then npos, every later part fails
        // too, and only the first failure reported tells what is missing.
        at = text.find(part, at);
        EXPECT_NE(at, std::string::npos) << part << " in order in\n" << text;
    }
    EXPECT_FALSE(Contains(text, server.Password()));
    EXPECT_FALSE(Contains(ReadBytes(logPath), server.Password()));
    EXPECT_TRUE(Contains(ReadBytes(logPath), "结果：检查通过"));
}

// What the administrator checks the server by, once the session is encrypted.
TEST_F(CommandLine, CheckOverTlsShowsTheProtocolAndTheCertificatesFingerprint) {
    FtpRealServerOptions options;
    options.tlsCertFile = RunCertificates().good.certFile;
    options.tlsKeyFile = RunCertificates().good.keyFile;
    FtpRealServer server(options);
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(),
                          "Security=tls\nCAFile=" + RunCertificates().caFile + "\n"));
    EXPECT_EQ(Check(), ExitPassed) << out.str();
    const std::string fingerprint = GroupedFingerprint(RunCertificates().good.sha256);
    EXPECT_TRUE(Contains(out.str(), std::string("连接已加密：") + kNewestClientTls + "，服务器证书的指纹（SHA-256）" +
                                        fingerprint))
        << out.str();
    EXPECT_TRUE(Contains(ReadBytes(logPath), fingerprint));
}

// The window's cause, in the administrator's words: the keys to look at.
TEST_F(CommandLine, CheckFailsWithTheCauseForTheAdministrator) {
    FtpRealServer server;
    const int closed = closedPort.Port();
    // The rows are a refused sign-in, a refused connection and a misspelled key. The last adds
    // “Securty=tls” to the settings: the check has to fail and name the key, because passing over
    // it would leave the session unencrypted although tls was meant.
    const struct {
        const char* what;
        std::string ini;
        std::string cause;
    } cases[] = {
        {"wrong password", UploadIni(server.Port(), records, server.User(), "wrong"),
         "检查未通过：服务器连接失败。服务器拒绝登录：“530 Authentication failed.”。请检查设置中的 Account 和 Password。"},
        {"closed port", UploadIni(closed, records),
         "服务器 127.0.0.1:" + std::to_string(closed) +
             " 拒绝连接：这个端口上没有 FTP 服务在运行。请检查设置中的 Host 和 Port"},
        {"unknown key", UploadIni(server.Port(), records) + "Securty=tls\n", "不认识的键“Securty”"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out.str("");
        UseSettings(c.ini);
        EXPECT_EQ(Check(), ExitFailed);
        EXPECT_TRUE(Contains(out.str(), c.cause)) << out.str();
        EXPECT_FALSE(Contains(out.str(), "wrong")) << "password shown";
    }
}

// --check tries what an upload needs: the record folder takes a file, and
// the server stores one where records go (a test file, deleted again),
// unless --no-write says not to.
TEST_F(CommandLine, CheckTriesWhatAnUploadNeeds) {
    FtpRealServerOptions uploadOnly;
    uploadOnly.uploadFolder = "incoming";
    FtpRealServer server(uploadOnly);
    const std::string missing = dir / "no-such-folder";
    const struct {
        const char* what;
        std::string folder;
        std::string extra;
        bool write;
        int status;
        std::vector<std::string> says;
    } cases[] = {
        {"a record folder that does not exist",
         missing,
         "RemoteDirectory=/incoming\n",
         true,
         ExitFailed,
         {"记录文件夹不能用：无法在记录文件夹“" + missing + "”里建立文件：文件夹不存在。",
          "请检查设置中的 RecordDirectory", "检查未通过：记录文件夹不能用"}},
        {"a folder where the account may not store",
         records,
         "",
         true,
         ExitFailed,
         {"试写：存入测试文件 .tovrenza-check-", "检查未通过：测试文件没有存入。服务器拒绝接收文件：“550",
          "RemoteDirectory"}},
        {"the upload folder",
         records,
         "RemoteDirectory=/incoming\n",
         true,
         ExitPassed,
         {"记录文件夹：" + records + "，可以写入", "> DELE .tovrenza-check-",
          "检查通过：已连接、登录并切换到目录“/incoming”，在那里存入并删除了测试文件。"}},
        {"--no-write", records, "", false, ExitPassed, {"检查通过：已连接、登录并切换到目录“/”（没有试写）。"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out.str("");
        UseSettings(UploadIni(server.Port(), c.folder, server.User(), server.Password(), c.extra));
        EXPECT_EQ(Check(c.write), c.status) << out.str();
        for (const std::string& part : c.says) EXPECT_TRUE(Contains(out.str(), part)) << part << " in\n" << out.str();
        // STOR is expected in each row that allows writing, the first included: a record folder
        // that cannot be used fails the check, yet the server is still tried. Only the --no-write
        // row must show none.
        EXPECT_EQ(Contains(out.str(), "> STOR"), c.write) << out.str();
        // The folder incoming belongs to the server from the start. With it as the only entry of
        // the root, and itself empty as the next line asks, the test file is gone from both places
        // it could have been stored in.
        EXPECT_EQ(server.FileNames(), std::vector<std::string>{"incoming"}) << "the test file never stays";
        EXPECT_TRUE(std::filesystem::is_empty(FileSystemPath(server.Root() + "/incoming")));
        EXPECT_EQ(NamesIn(records), std::vector<std::string>{}) << "nothing left in the record folder";
    }
    const char* noWrite[] = {"tovrenza", "--check", "--no-write"};
    EXPECT_TRUE(ParseCommandLine(3, noWrite).NoWrite);
    const char* misplaced[] = {"tovrenza", "--resend", "--no-write"};
    EXPECT_TRUE(Contains(ParseCommandLine(3, misplaced).Error, "--no-write 只能和 --check 一起用"));
}

// Over IPv6 the check names the family and the extended data command, and
// a --resend delivers the record with it.
TEST_F(CommandLine, CheckAndResendOverIPv6) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    FtpRealServerOptions options;
    options.host = "::1";
    FtpRealServer server(options);
    const std::string port = std::to_string(server.Port());
    // Active has to come last: the settings of the final round stay in force for the --resend
    // below, whose log must show EPRT. The rounds also differ in how the address is written, with
    // brackets and without, and both forms have to work.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        out.str("");
        UseSettings(
            AtHost(UploadIni(server.Port(), records, server.User(), server.Password(), passive ? "Passive=true\n" : ""),
                   passive ? "[::1]" : "::1"));
        EXPECT_EQ(Check(), ExitPassed) << out.str();
        ExpectInOrder(out.str(), {"连接 [::1]:" + port, "正在连接 [::1]:" + port, "< 220", "> CWD /",
                                  std::string("地址 ::1（IPv6），") +
                                      (passive ? "被动模式，数据连接命令 EPSV" : "主动模式，数据连接命令 EPRT"),
                                  "检查通过"});
    }
    Leave(AsciiRecordName, RecordOf(AsciiPatent));
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_EQ(server.ReadFile(AsciiRecordName), RecordOf(AsciiPatent));
    // In EPRT the 2 stands for IPv6. The port that follows is chosen at run time and is left out
    // of the expected text. STOR is matched by the beginning of the name, so an ending added to it
    // for the transfer does not matter.
    ExpectInOrder(ReadBytes(logPath), {"> EPRT |2|::1|", "< 200", "> STOR " + AsciiRecordName, "< 226"});
    EXPECT_TRUE(LeftNames().empty());
}

// A name whose IPv6 address refuses: the log names both addresses tried, and
// the upload goes over IPv4 as ever, or with EPSV where the settings ask.
TEST_F(CommandLine, ResendToANameWhoseFirstAddressRefuses) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    FtpRealServer server;   // on 127.0.0.1 only
    const std::string port = std::to_string(server.Port());
    for (const char* extra : {"Passive=true\n", "Passive=true\nExtendedPassive=always\n"}) {
        SCOPED_TRACE(extra);
        // Each round has to read a log of its own: a PASV left from the first would break the last
        // expectation of the second. Removing a file that is not there yet is no error.
        std::filesystem::remove(logPath);
        UseSettings(AtHost(UploadIni(server.Port(), records, server.User(), server.Password(), extra), kDualStackName));
        Leave(AsciiRecordName, RecordOf(AsciiPatent));
        EXPECT_EQ(Resend(), ExitPassed) << out.str();
        EXPECT_EQ(server.ReadFile(AsciiRecordName), RecordOf(AsciiPatent));
        const std::string log = ReadBytes(logPath);
        const bool extended = Contains(extra, "always");
        ExpectInOrder(log, {"正在连接 [::1]:" + port, "正在连接 127.0.0.1:" + port, "< 220",
                            extended ? "> EPSV" : "> PASV", "> STOR " + AsciiRecordName, "< 226"});
        EXPECT_FALSE(Contains(log, extended ? "> PASV" : "> EPSV")) << log;
    }
}

// Each change of the step is logged where it happens, as "old -> new": by
// the connect, by the commands sent and by the end of the data.
TEST_F(CommandLine, TheLogFollowsTheStepFromChangeToChange) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    Leave(RecordName, FixtureRecord());
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    const std::string endpoint = "127.0.0.1:" + std::to_string(server.Port());
    const std::string log = ReadBytes(logPath);
    ExpectInOrder(log,
                  {"步骤：连接 " + endpoint + " -> 等待服务器的欢迎信息", "< 220", "步骤：等待服务器的欢迎信息 -> 登录",
                   "> USER", "步骤：登录 -> 切换到目录“/”", "> CWD /", "步骤：切换到目录“/” -> 上传文件",
                   "> STOR " + RecordName + ".part", "步骤：上传文件 -> 等待服务器确认收到文件", "< 226",
                   "步骤：等待服务器确认收到文件 -> 核对服务器保存的文件", "> RNTO"});
    // The ordered search would pass over a change logged twice or an extra one in between. Six is
    // the number of changes listed above, from connecting to verifying, so the rename at the end
    // brings no step of its own.
    EXPECT_EQ(Count(log, "步骤："), 6u) << log;
}

// A session's first line in the log says what begins: a check that stores
// nothing is no upload.
TEST_F(CommandLine, TheLogSaysWhatEachSessionBegins) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    const std::string with = "：服务器 127.0.0.1:" + std::to_string(server.Port()) + "，主动模式，不加密\n";
    const struct {
        const char* what;
        std::function<int()> run;
        std::string says;
    } cases[] = {
        {"--check --no-write", [&] { return Check(false); }, "开始检查设置" + with},
        {"--resend", [&] { return Resend(); }, "开始重新发送留下的记录" + with},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(FileSystemPath(logPath));
        // Both runs begin with a record in the folder, so the check is shown not to speak of an
        // upload even when there is one to send.
        Leave(RecordName, FixtureRecord());
        EXPECT_EQ(c.run(), ExitPassed) << out.str();
        const std::string log = ReadBytes(logPath);
        EXPECT_TRUE(Contains(log, c.says)) << log;
        EXPECT_FALSE(Contains(log, "开始上传")) << log;
    }
}

// Five files are left, four of them named *ljk.txt: two good records, one whose final name is
// taken by a directory on the server, and one that holds only a note. Each of the four gets its
// own outcome, and a failure of one does not keep the good ones from being sent.
TEST_F(CommandLine, ResendSendsTheRecordsKeepsWhatTheServerRefusesAndNeverSendsAnythingElse) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    Leave(RecordName, FixtureRecord());
    Leave("温度传感器ljk.txt", RecordOf("温度传感器"));
    Leave("拒收ljk.txt", RecordOf("拒收"));
    std::filesystem::create_directory(server.Root() + "/" + Gbk("拒收ljk.txt"));   // no rename onto it
    const std::string notes = "a note, not a record\r\n";
    Leave("笔记ljk.txt", notes);
    Leave("notes.txt", notes);

    // Records left behind make the run fail, although two were sent. The sum in the output is 4
    // named files less 2 sent, which leaves 2; notes.txt is not counted.
    EXPECT_EQ(Resend(), ExitFailed);
    const std::string text = out.str();
    // 拒收ljk.txt is the directory made above. The list is compared whole, so it also shows that no
    // temporary .part file of the refused record stays on the server.
    EXPECT_EQ(server.FileNames(),
              (std::vector<std::string>{Gbk("拒收ljk.txt"), Gbk(RecordName), Gbk("温度传感器ljk.txt")}));
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureRecord());
    EXPECT_EQ(server.ReadFile(Gbk("温度传感器ljk.txt")), RecordOf("温度传感器"));
    EXPECT_EQ(LeftNames(), (std::vector<std::string>{"notes.txt", "拒收ljk.txt", "笔记ljk.txt"}));
    EXPECT_EQ(ReadBytes(records + "/笔记ljk.txt"), notes);
    for (const std::string& line :
         std::vector<std::string>{"已发送并删除 " + RecordName + "\n", "已发送并删除 温度传感器ljk.txt\n",
                                  "保留 拒收ljk.txt：上传失败。服务器不允许把临时文件改名为记录的名字：“550",
                                  "未发送 笔记ljk.txt：", "共 4 个，留下 2 个。"})
        EXPECT_TRUE(Contains(text, line)) << line << " in\n" << text;
    EXPECT_FALSE(Contains(text, "notes.txt"));
    const std::string log = ReadBytes(logPath);
    EXPECT_TRUE(Contains(log, "> STOR " + RecordName) && Contains(log, "> PASS ***")) << log;
    EXPECT_FALSE(Contains(log, server.Password()));
}

TEST_F(CommandLine, ResendEndsCleanlyWithNothingLeft) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    Leave("notes.txt", "not a record");
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_TRUE(Contains(out.str(), "0 个名为 *ljk.txt 的文件"));
    EXPECT_TRUE(server.FileNames().empty());
}

TEST_F(CommandLine, DryRunListsWithoutConnectingOrDeleting) {
    UseSettings(UploadIni(closedPort.Port(), records));
    Leave(RecordName, FixtureRecord());
    Leave("笔记ljk.txt", "a note");
    // The note cannot be sent, and that alone makes the dry run fail. The settings point to a
    // closed port, so an attempt to connect would show as “拒绝连接” in the output.
    EXPECT_EQ(Resend(true), ExitFailed);
    EXPECT_TRUE(Contains(out.str(), "将发送 " + RecordName)) << out.str();
    EXPECT_TRUE(Contains(out.str(), "未发送 笔记ljk.txt"));
    EXPECT_FALSE(Contains(out.str(), "拒绝连接"));
    EXPECT_EQ(LeftNames(), (std::vector<std::string>{RecordName, "笔记ljk.txt"}));
}

TEST_F(CommandLine, ResendToAServerThatCannotBeReachedTriesOnceAndKeepsEveryRecord) {
    const int closed = closedPort.Port();
    UseSettings(UploadIni(closed, records));
    Leave(RecordName, FixtureRecord());
    Leave("温度传感器ljk.txt", RecordOf("温度传感器"));
    EXPECT_EQ(Resend(), ExitFailed);
    const std::string text = out.str();
    // The record tried first carries the cause, and the next one only says that it was not tried
    // again. Which is which depends on the order of sending, here 数据采集装置 before 温度传感器.
    EXPECT_TRUE(Contains(text, "保留 " + RecordName + "：服务器连接失败。服务器 127.0.0.1:" + std::to_string(closed)))
        << text;
    EXPECT_TRUE(Contains(text, "保留 温度传感器ljk.txt：没有再试")) << text;
    EXPECT_EQ(LeftNames().size(), 2u);
}
