// --resend's batch against servers that misbehave between files: one that
// ends its sessions, one that confirms a file twice, one that falls silent,
// vsftpd's "500 OOPS". Each record ends confirmed and deleted once, or kept,
// and its line says which; the batch ends within its bound. (The window's
// left records: tests/window/test_window_batch_faults.cpp.)
#include <chrono>
#include <filesystem>

#include "batch_fixtures.h"
#include "support/ftp_scripted_server.h"

using Clock = std::chrono::steady_clock;

class ResendFaults : public CommandLineFixture, public ::testing::WithParamInterface<bool> {
protected:
    std::string Log() const { return ReadBytes(logPath); }
    // --resend of `patents` against `server`; every record's line checked
    // against where it ended. The patents delivered.
    std::vector<std::string> ResendTo(const FtpRealServer& server, const std::vector<std::string>& patents,
                                      const std::string& settings, int exitStatus) {
        UseSettings(
            UploadIni(server.Port(), records, server.User(), server.Password(), ModeSettings(GetParam(), settings)));
        Leave(records, patents);
        EXPECT_EQ(Resend(), exitStatus) << out.str() << Log();
        const std::vector<std::string> delivered = Delivered(WithBytes(patents), server, records);
        for (const std::string& patent : patents) {
            const bool sent = std::find(delivered.begin(), delivered.end(), NameOf(patent)) != delivered.end();
            EXPECT_EQ(Count(out.str(), (sent ? "已发送并删除 " : "保留 ") + NameOf(patent)), 1u)
                << NameOf(patent) << " in\n"
                << out.str();
        }
        return delivered;
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, ResendFaults, ::testing::Bool(), ModeName);

class ResendOops : public CommandLineFixture {};

// Every session delivers, so every session the server ends is followed by
// another: all 20 arrive, on four sessions.
TEST_P(ResendFaults, AServerThatEndsEachSessionAfterFiveFilesDrainsAllTwenty) {
    FtpRealServerOptions options;
    options.endSessionAfter = 5;
    FtpRealServer server(options);
    EXPECT_EQ(ResendTo(server, Patents(20), "", ExitPassed).size(), 20u);
    EXPECT_TRUE(Contains(out.str(), "共 20 个，留下 0 个。")) << out.str();
    EXPECT_EQ(Count(Log(), "> USER"), 4u);
    EXPECT_EQ(Count(Log(), "服务器结束了会话：重新登录"), 3u) << Log();
}

// Two sessions in a row that deliver nothing end the batch: the record that
// met the end says what the server said, the ones never tried that the
// server ended the session.
TEST_P(ResendFaults, AServerThatEndsEverySessionAtOnceLeavesTheRestUntriedSayingWhy) {
    FtpRealServerOptions options;
    options.endSessionAfter = 0;
    FtpRealServer server(options);
    const std::vector<std::string> patents = Patents(4);
    EXPECT_TRUE(ResendTo(server, patents, "", ExitFailed).empty());
    const std::string text = out.str();
    EXPECT_TRUE(Contains(text, "保留 " + NameOf(patents[0]) +
                                   "：上传失败。服务器在上传文件时中止了服务：“421 Service not available"))
        << text;
    for (size_t i = 1; i < patents.size(); ++i)
        EXPECT_TRUE(Contains(text, "保留 " + NameOf(patents[i]) + "：没有再试，服务器结束了会话。\n")) << text;
    EXPECT_EQ(Count(Log(), "> USER"), 2u);
}

// The second file's extra 226 answers nothing: its session ends there, the
// record goes again on a new one, and every later reply is in step.
TEST_P(ResendFaults, AFileConfirmedTwiceEndsOnlyItsSession) {
    FtpRealServerOptions options;
    options.extraFinalAfter = 2;
    FtpRealServer server(options);
    EXPECT_EQ(ResendTo(server, Patents(6), "", ExitPassed).size(), 6u);
    EXPECT_EQ(Count(Log(), "> USER"), 2u);
    EXPECT_EQ(Count(Log(), "服务器的答复与命令对不上：重新登录"), 1u) << Log();
}

// The batch waits out the fourth record's reply, signs in once more, waits
// out the greeting, and stops: two limits, not one per record.
TEST_P(ResendFaults, ASilentServerStopsTheBatchAfterTwoTimeOuts) {
    FtpRealServerOptions options;
    options.silentAfter = 3;
    FtpRealServer server(options);
    const std::vector<std::string> patents = Patents(10);
    const auto start = Clock::now();
    EXPECT_EQ(ResendTo(server, patents, Limits, ExitFailed).size(), 3u);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2 * LimitMs));
    EXPECT_LT(took, std::chrono::milliseconds(3 * LimitMs)) << "a third wait";
    const std::string text = out.str();
    EXPECT_TRUE(Contains(text, "保留 " + NameOf(patents[3]) +
                                   "：服务器连接失败。等待服务器的欢迎信息时，服务器在 3 秒内没有应答。"))
        << text;
    for (size_t i = 4; i < patents.size(); ++i)
        EXPECT_TRUE(Contains(text, "保留 " + NameOf(patents[i]) + "：没有再试，服务器连接失败。\n")) << text;
    EXPECT_EQ(Count(Log(), "服务器没有在时限内应答：重新登录"), 1u) << Log();
}

// vsftpd's OOPS ends the session at once: its second line is never taken as
// the next command's reply, and the record that met it goes again on a new
// session, its partial file asked away first.
TEST_F(ResendOops, EndsTheSessionAndNoRecordFailsForItsSecondLine) {
    const std::vector<std::string> patents = Patents(2);
    const std::string size = std::to_string(RecordOf(patents[0]).size());
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    server.Reply("500 OOPS: vsf_sysutil_bind\r\n500 OOPS: child died");
    server.HangUp();
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    server.Reply("550 No such file");
    for (int i = 0; i < 2; ++i) {
        ScriptActiveStore(server, "213 " + size);
        server.Reply("350 Ready for destination");
        server.Reply("250 Renamed");
    }
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=5000\nUploadName=temporary\n"));
    Leave(records, patents);
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_EQ(server.Failure(), "");
    EXPECT_EQ(Count(out.str(), "已发送并删除 "), 2u) << out.str();
    EXPECT_TRUE(std::filesystem::is_empty(FileSystemPath(records)));
    const std::vector<std::string> commands = server.Commands();
    ASSERT_GE(commands.size(), 8u);
    EXPECT_TRUE(commands[6].starts_with("PORT ")) << commands[6];
    EXPECT_EQ(commands[7], "USER abc") << "the next command is the new session's";
    EXPECT_EQ(commands[13], "DELE " + Gbk(NameOf(patents[0])) + ".part");
    EXPECT_EQ(server.DataReceived(), (std::vector<std::string>{RecordOf(patents[0]), RecordOf(patents[1])}));
}
