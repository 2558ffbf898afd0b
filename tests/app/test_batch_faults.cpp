// A batch of records (the window's left records, --resend) against servers
// that misbehave between files: one that ends its sessions, one that
// confirms a file twice, one that falls silent, vsftpd's "500 OOPS". Each
// record ends confirmed and deleted once, or kept, and its line says which;
// the batch ends within its bound.
#include <chrono>
#include <filesystem>

#include "app_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// "装置01" ... : by name, and by age when left with Leave, in this order.
std::vector<std::string> Patents(int count) {
    std::vector<std::string> patents;
    for (int i = 1; i <= count; ++i) patents.push_back((i < 10 ? "装置0" : "装置") + std::to_string(i));
    return patents;
}

std::string NameOf(const std::string& patent) { return patent + "ljk.txt"; }

// The records as failed uploads left them, the first the oldest.
void Leave(const std::string& records, const std::vector<std::string>& patents) {
    for (size_t i = 0; i < patents.size(); ++i) {
        const std::string path = records + "/" + NameOf(patents[i]);
        WriteText(path, RecordOf(patents[i]));
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                                   std::chrono::seconds(10 * (patents.size() - i)));
    }
}

// Where each record ended: on the server under its name with its exact
// bytes and gone from the folder, or in the folder as it was and not on the
// server; nothing else on the server (no partial file, no copy under
// another name). The patents delivered.
std::vector<std::string> Delivered(const std::vector<std::pair<std::string, std::string>>& recordsAndBytes,
                                   const FtpRealServer& server, const std::string& records) {
    std::vector<std::string> delivered;
    for (const auto& [name, bytes] : recordsAndBytes) {
        const bool onServer = server.HasFile(Gbk(name)) && server.ReadFile(Gbk(name)) == bytes;
        const bool kept = std::filesystem::exists(records + "/" + name) && ReadBytes(records + "/" + name) == bytes;
        EXPECT_NE(onServer, kept) << name << (onServer ? " delivered and kept" : " neither delivered nor kept");
        if (onServer) delivered.push_back(name);
    }
    EXPECT_EQ(server.FileNames().size(), delivered.size()) << "a partial file or a copy under another name";
    return delivered;
}

std::vector<std::pair<std::string, std::string>> WithBytes(const std::vector<std::string>& patents) {
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& patent : patents) records.emplace_back(NameOf(patent), RecordOf(patent));
    return records;
}

std::string ModeSettings(bool passive, const std::string& more = "") {
    return (passive ? "Passive=true\n" : "") + more;
}

// Both limits 3 s: a silent server costs two of them.
constexpr int LimitMs = 3000;
const std::string Limits = "ReplyTimeoutMs=3000\nDataTimeoutMs=3000\n";

std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; }

}   // namespace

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

class ResendOops : public CommandLineFixture {};

class WindowBatchFaults : public FormFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The operator's record, then `patents` left by failed uploads, against
    // `server`: the one box, each record checked against where it ended.
    // The records delivered, the operator's first.
    std::vector<std::string> UploadTo(const FtpRealServer& server, const std::vector<std::string>& patents,
                                      const std::string& settings = "") {
        UseSettings(
            UploadIni(server.Port(), records, server.User(), server.Password(), ModeSettings(GetParam(), settings)));
        Leave(records, patents);
        FillRecord();
        Press();
        EXPECT_EQ(toolkit.boxes.size(), 1u);
        std::vector<std::pair<std::string, std::string>> all = {{"数据采集装置ljk.txt", FixtureBytes()}};
        for (const auto& record : WithBytes(patents)) all.push_back(record);
        return Delivered(all, server, records);
    }
    std::string Box() const { return toolkit.boxes.empty() ? "" : toolkit.boxes.back().message.toStdString(); }
};

INSTANTIATE_TEST_SUITE_P(Modes, WindowBatchFaults, ::testing::Bool(), ModeName);

TEST_P(WindowBatchFaults, AServerThatEndsEachSessionAfterFiveFilesDrainsAllTwenty) {
    FtpRealServerOptions options;
    options.endSessionAfter = 5;
    FtpRealServer server(options);
    EXPECT_EQ(UploadTo(server, Patents(19)).size(), 20u);
    EXPECT_EQ(Box(), "完成上传。\n\n另外发送了 19 个之前留下的记录。留下的记录都已上传。");
}

// Under a temporary name the partial file of the record that met it is
// asked away on the new session: nothing but the records stays.
TEST_P(WindowBatchFaults, AFileConfirmedTwiceEndsOnlyItsSession) {
    FtpRealServerOptions options;
    options.extraFinalAfter = 2;
    FtpRealServer server(options);
    EXPECT_EQ(UploadTo(server, Patents(5), "UploadName=temporary\n").size(), 6u);
    EXPECT_EQ(Box(), "完成上传。\n\n另外发送了 5 个之前留下的记录。留下的记录都已上传。");
}

// The operator's own and two left ones arrive; the third waits out its
// reply, the new session its greeting, and the rest stay with one line.
TEST_P(WindowBatchFaults, ASilentServerStopsTheBatchAfterTwoTimeOuts) {
    FtpRealServerOptions options;
    options.silentAfter = 3;
    FtpRealServer server(options);
    const std::vector<std::string> patents = Patents(9);
    const auto start = Clock::now();
    EXPECT_EQ(UploadTo(server, patents, Limits).size(), 3u);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2 * LimitMs));
    EXPECT_LT(took, std::chrono::milliseconds(3 * LimitMs)) << "a third wait";
    EXPECT_EQ(Box().substr(0, Box().find(NameOf(patents[2]))),
              "完成上传。\n\n另外发送了 2 个之前留下的记录。还有 7 个记录尚未上传。\n\n");
    EXPECT_TRUE(Contains(Box(), NameOf(patents[2]) + "：等待服务器的欢迎信息时，服务器在 3 秒内没有应答。")) << Box();
    EXPECT_TRUE(Box().ends_with("\n\n另有 6 个记录没有再试：服务器连接失败。")) << Box();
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
    EXPECT_TRUE(std::filesystem::is_empty(records));
    const std::vector<std::string> commands = server.Commands();
    ASSERT_GE(commands.size(), 8u);
    EXPECT_TRUE(commands[5].starts_with("PORT ")) << commands[5];
    EXPECT_EQ(commands[6], "USER abc") << "the next command is the new session's";
    EXPECT_EQ(commands[11], "DELE " + Gbk(NameOf(patents[0])) + ".part");
    EXPECT_EQ(server.DataReceived(), (std::vector<std::string>{RecordOf(patents[0]), RecordOf(patents[1])}));
}
