// A log on a full disk (here: a file the process may not grow) fails no
// command: the records go, and the command says once, in Chinese, that the
// administrator's log cannot be written, and where.
#include "app_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/restricted_child.h"

class LogOnAFullDisk : public CommandLineFixture {};

TEST_F(LogOnAFullDisk, TheCommandSaysSoOnceAndTheRecordsGo) {
    constexpr rlim_t Limit = 8192;
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    WriteText(logPath, std::string(Limit, '#'));
    for (const std::string patent : {"甲装置", "乙装置"})
        WriteText(records + "/" + patent + "ljk.txt", RecordOf(patent));
    const std::string said = dir / "said";
    const int status = RunWithFileSizeLimit(Limit, [&] {
        const int resent = Resend();
        WriteText(said, out.str());
        return resent;
    });
    EXPECT_EQ(status, ExitPassed);
    const std::string text = ReadBytes(said);
    const std::string notice = "注意：管理员的日志“" + logPath +
                               "”无法写入（文件超出了允许的大小），这之后的内容没有记进日志；上传照常进行。\n";
    EXPECT_EQ(Count(text, notice), 1u) << text;
    EXPECT_EQ(Count(text, "已发送并删除 "), 2u) << text;
    EXPECT_EQ(server.FileNames().size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(FileSystemPath(logPath)), Limit) << "the log as it was";
}
