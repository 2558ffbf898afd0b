// The administrator's upload log: where it is, who may read it, how big it gets.
#include <sys/stat.h>
#include <unistd.h>

#include "app/upload/UploadLog.h"
#include "app_fixtures.h"
#include "support/restricted_child.h"
#include "support/scoped_environment.h"

namespace {

mode_t Mode(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

}   // namespace

TEST(UploadLog, LivesUnderTheStateHome) {
    {
        const ScopedEnvironment stateHome("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(UploadLogPath(), "/srv/state/tovrenza/tovrenza.log");
    }
    const ScopedEnvironment stateHome("XDG_STATE_HOME", "");
    EXPECT_EQ(UploadLogPath(), std::string(std::getenv("HOME")) + "/.local/state/tovrenza/tovrenza.log");
}

TEST(UploadLog, IsOwnerOnlyAndOneLinePerEntry) {
    TemporaryDirectory dir{"tovrenza-log"};
    const std::string path = dir / "state/tovrenza/tovrenza.log";
    TUploadLog log(path);
    log.Write("> USER abc");
    log.Write("结果：失败（Socket Error # 10061\r\nConnection refused.）");
    log.Flush();
    EXPECT_EQ(Mode(path), 0600u);
    EXPECT_EQ(Mode(dir / "state/tovrenza"), 0700u);
    const std::string text = ReadBytes(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("> USER abc\n"), std::string::npos);
    EXPECT_NE(text.find("10061  Connection refused.）\n"), std::string::npos) << text;

    chmod(path.c_str(), 0644);   // widened by hand
    log.Write("again");
    log.Flush();
    EXPECT_EQ(Mode(path), 0600u);
}

// A record's lines wait for its flush and go out together; what is left
// goes out with the log.
TEST(UploadLog, KeepsLinesUntilTheFlush) {
    TemporaryDirectory dir{"tovrenza-log"};
    const std::string path = dir / "tovrenza.log";
    {
        TUploadLog log(path);
        log.Write("> STOR a");
        log.Write("< 226 done");
        EXPECT_FALSE(std::filesystem::exists(path));
        log.Flush();
        const std::string flushed = ReadBytes(path);
        EXPECT_EQ(std::count(flushed.begin(), flushed.end(), '\n'), 2) << flushed;
        log.Write("连接已关闭");
        EXPECT_EQ(ReadBytes(path).find("连接已关闭"), std::string::npos);
    }
    EXPECT_NE(ReadBytes(path).find("连接已关闭\n"), std::string::npos);
}

TEST(UploadLog, StaysUnderOneMebibyteKeepingOneOlderFile) {
    TemporaryDirectory dir{"tovrenza-log"};
    const std::string path = dir / "tovrenza.log";
    TUploadLog log(path);
    const std::string entry(1000, 'x');
    for (int i = 0; i < 2500; ++i) log.Write(entry + std::to_string(i));
    log.Flush();
    EXPECT_LE(std::filesystem::file_size(path), static_cast<std::uintmax_t>(TUploadLog::SizeLimit));
    EXPECT_LE(std::filesystem::file_size(path + ".1"), static_cast<std::uintmax_t>(TUploadLog::SizeLimit));
    // Moved aside when the next flush of at most 64 KiB would not fit.
    EXPECT_GT(std::filesystem::file_size(path + ".1"), static_cast<std::uintmax_t>(TUploadLog::SizeLimit) - 70000);
    EXPECT_NE(ReadBytes(path).find(entry + "2499\n"), std::string::npos);
    EXPECT_EQ(Mode(path + ".1"), 0600u);
    // A 10,000-character entry is cut in its middle, its ends kept.
    log.Write("A" + std::string(10000, 'm') + "Z");
    log.Flush();
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find("Amm"), std::string::npos);
    EXPECT_NE(text.find("mmZ\n"), std::string::npos);
    EXPECT_EQ(text.find(std::string(5000, 'm')), std::string::npos);
}

// Another user's link on the way would send the log wherever that user likes;
// the log is then lost, never written there, and nothing is raised.
TEST(UploadLog, IsNotWrittenThroughAnotherUsersLink) {
    if (geteuid() != 0) GTEST_SKIP() << "making a link owned by another user needs root";
    TemporaryDirectory dir{"tovrenza-log"};
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "state");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "state/tovrenza");
    ASSERT_EQ(lchown((dir / "state/tovrenza").c_str(), 65534, 65534), 0);
    TUploadLog log(dir / "state/tovrenza/tovrenza.log");
    log.Write("> USER abc");
    log.Flush();
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));

    ASSERT_EQ(lchown((dir / "state/tovrenza").c_str(), 0, 0), 0);   // one's own (root's) link is followed
    log.Write("> USER abc");
    log.Flush();
    EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere/tovrenza.log"));
}

// The first failure says why this log cannot be written, as the system gave
// it for what stood in the way.
TEST(UploadLog, TheFailureSaysWhyTheLogCannotBeWritten) {
    TemporaryDirectory dir{"tovrenza-log"};
    const struct {
        const char* what;
        const char* log;
        std::function<void(const std::string& log)> make;
        const char* says;
    } cases[] = {
        {"its folder cannot be made", "shut/tovrenza/tovrenza.log",
         [&](const std::string&) {
             std::filesystem::create_directory(dir / "shut");
             chmod((dir / "shut").c_str(), 0555);
         },
         "没有写入权限"},
        {"the log itself is a link", "linked/tovrenza.log",
         [&](const std::string& log) {
             std::filesystem::create_directory(dir / "linked");
             std::filesystem::create_symlink(dir / "elsewhere.log", log);
         },
         "路径中有本程序不跟随的链接"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string log = dir / c.log, said = dir / (std::string(c.what) + ".said");
        c.make(log);
        ASSERT_EQ(RunUnprivileged(dir.Path(),
                                  [&] {
                                      TUploadLog upload(log, [&](const std::string& text) { WriteText(said, text); });
                                      upload.Write("> USER abc");
                                      upload.Flush();
                                      return 0;
                                  }),
                  0);
        EXPECT_EQ(ReadBytes(said),
                  "管理员的日志“" + log + "”无法写入（" + c.says + "），这之后的内容没有记进日志；上传照常进行。");
    }
}
