// --resend on one connection: each record confirmed by its size, the next
// data connection asked for along with the last command of a record (RNTO,
// or SIZE under UploadName=direct), one more sign-in when the server ends
// the session.
#include <algorithm>
#include <filesystem>

#include "app_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

namespace {

std::string SizeOf(const std::string& bytes) { return std::to_string(bytes.size()); }

// The entry of the log line after the one at `at`, without its time stamp
// ("2027-01-02 03:04:05 ").
std::string LoggedAfter(const std::string& log, size_t at) {
    const size_t start = log.find('\n', at) + 1 + std::string("2027-01-02 03:04:05 ").size();
    return log.substr(start, log.find('\n', start) - start);
}

}   // namespace

class ResendSession : public CommandLineFixture {
protected:
    void Leave(const std::string& patent) { WriteText(records + "/" + patent + "ljk.txt", RecordOf(patent)); }
};

TEST_F(ResendSession, SendsEveryRecordOnOneConnection) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    const std::vector<std::string> patents = {"甲装置", "乙装置", "丙装置", "丁装置", "戊装置", "己装置"};
    for (const std::string& patent : patents) Leave(patent);
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_EQ(server.FileNames().size(), patents.size());
    for (const std::string& patent : patents) EXPECT_EQ(server.ReadFile(Gbk(patent + "ljk.txt")), RecordOf(patent));
    EXPECT_TRUE(std::filesystem::is_empty(records));
    EXPECT_EQ(Count(out.str(), "已发送并删除 "), patents.size()) << out.str();
    EXPECT_TRUE(Contains(out.str(), "共 6 个，留下 0 个。")) << out.str();
    const std::string log = ReadBytes(logPath);
    EXPECT_EQ(Count(log, "> USER"), 1u) << log;
    EXPECT_EQ(Count(log, "文件大小已核对"), patents.size()) << log;
    // Each next data connection is asked for along with the RNTO, before its 250 is read.
    EXPECT_EQ(Count(log, "> PASV"), patents.size()) << log;
    size_t pipelined = 0;
    for (size_t at = log.find("> RNTO "); at != std::string::npos; at = log.find("> RNTO ", at + 1))
        pipelined += LoggedAfter(log, at) == "> PASV";
    EXPECT_EQ(pipelined, patents.size() - 1) << log;
}

// A size that differs keeps that record; the PASV sent along with its SIZE
// still serves the next one.
TEST_F(ResendSession, ARecordRefusedByItsSizeLeavesTheNextOneItsDataConnection) {
    FtpScriptedServer server;
    const std::string size = SizeOf(RecordOf("甲装置"));
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    for (const std::string& reported : {std::string("5"), size}) {
        server.ReplyPassive();
        server.Reply("150 Opening data connection");
        server.ReceiveData();
        server.Send("226 Transfer complete");
        server.Reply("213 " + reported);
    }
    UseSettings(UploadIni(server.Port(), records, "abc", "314159",
                          std::string("Passive=true\nReplyTimeoutMs=5000\n") + DirectName));
    Leave("乙装置");
    Leave("甲装置");
    EXPECT_EQ(Resend(), ExitFailed) << out.str();
    EXPECT_TRUE(Contains(out.str(), "保留 乙装置ljk.txt：上传失败。服务器确认收到了文件，但它报告的大小是 5 字节"))
        << out.str();
    EXPECT_TRUE(Contains(out.str(), "已发送并删除 甲装置ljk.txt")) << out.str();
    EXPECT_EQ(server.Failure(), "");
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "PASV"), 2) << "no PASV asked twice";
    EXPECT_EQ(ReadBytes(records + "/乙装置ljk.txt"), RecordOf("乙装置"));
}

// The server ends the session in the middle (421): one more sign-in, and
// the record that met it is sent on the new connection with the rest.
TEST_F(ResendSession, SignsInOnceMoreWhenTheServerEndsTheSession) {
    FtpScriptedServer server;
    const auto store = [&server] {   // the three records have one size
        ScriptActiveStore(server);
        server.Reply("213 " + SizeOf(RecordOf("甲装置")));
    };
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    store();
    server.Reply("421 Idle too long, closing control connection");
    server.HangUp();
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    store();
    store();
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", std::string("ReplyTimeoutMs=5000\n") + DirectName));
    for (const std::string patent : {"甲装置", "乙装置", "丙装置"}) Leave(patent);
    // By name (UTF-8) they go 丙, 乙, 甲: 乙 meets the 421 and goes again.
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(server.ControlConnections(), 2);
    EXPECT_EQ(Count(out.str(), "已发送并删除 "), 3u) << out.str();
    EXPECT_TRUE(std::filesystem::is_empty(records));
    EXPECT_TRUE(Contains(ReadBytes(logPath), "服务器结束了会话：重新登录"));
}
