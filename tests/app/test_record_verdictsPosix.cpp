// What the administrator's commands say of the files in the record folder
// and what is counted as waiting: one verdict per file, whichever reads it,
// naming what really stands in the way (a refusal binds only a user without
// privileges: the work runs as one).
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/stat.h>

#include "app_fixtures.h"
#include "app/records/RecordFolder.h"
#include "support/ftp_real_server.h"
#include "support/restricted_child.h"

namespace {

std::string FixtureRecord() { return ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"); }

// One file (or folder) in a record folder of its own.
struct FolderCase {
    const char* what;
    const char* name;
    // Makes the file `path` in the folder `folder`.
    std::function<void(const std::string& folder, const std::string& path)> make;
    // What the line after "未发送 NAME：" says, as built from the folder and the path.
    std::function<std::string(const std::string& folder, const std::string& path)> says;
    std::vector<std::string> neverSays;
};

const std::string NoRegularFile = "不是记录文件：它不是普通文件（而是文件夹、链接或其他特殊文件）。";

std::vector<FolderCase> FolderCases(const std::string& scratch) {
    return {
        {"a record the user may not read",
         "无权ljk.txt",
         [](const std::string&, const std::string& path) {
             WriteText(path, RecordOf("无权"));
             chmod(path.c_str(), 0);
         },
         [](const std::string&, const std::string& path) { return "无法读取记录文件“" + path + "”：没有读取权限。"; },
         {"没有写入权限", "文件夹不存在"}},
        {"a record in a read-only folder",
         "只读ljk.txt",
         [](const std::string& folder, const std::string& path) {
             WriteText(path, RecordOf("只读"));
             chmod(folder.c_str(), 0555);
         },
         [](const std::string& folder, const std::string&) {
             return "无法在记录文件夹“" + folder +
                    "”里建立锁文件：没有写入权限。记录“只读ljk.txt”要先锁定才能写入或发送，文件夹里的文件都没有改动。";
         },
         {"无法建立记录文件"}},
        {"a symbolic link to a record",
         "链接ljk.txt",
         [scratch](const std::string&, const std::string& path) {
             WriteText(scratch + "/链接ljk.txt", RecordOf("链接"));
             std::filesystem::create_symlink(scratch + "/链接ljk.txt", path);
         },
         [](const std::string&, const std::string& path) { return "“" + path + "”" + NoRegularFile; },
         {"系统错误"}},
        {"a named pipe",
         "管道ljk.txt",
         [](const std::string&, const std::string& path) { mkfifo(path.c_str(), 0600); },
         [](const std::string&, const std::string& path) { return "“" + path + "”" + NoRegularFile; },
         {"系统错误"}},
        {"a folder",
         "文件夹ljk.txt",
         [](const std::string&, const std::string& path) { std::filesystem::create_directory(path); },
         [](const std::string&, const std::string& path) { return "“" + path + "”" + NoRegularFile; },
         {"同名的文件夹"}},
        {"a record with LF line ends",
         "换行ljk.txt",
         [](const std::string&, const std::string& path) {
             WriteText(path, std::regex_replace(RecordOf("换行"), std::regex("\r\n"), "\n"));
         },
         [](const std::string&, const std::string& path) {
             return "“" + path + "”不是记录文件：第 1 行没有以 CR LF 结束。";
         },
         {"最后一行"}},
    };
}

class RecordVerdicts : public CommandLineFixture {
protected:
    std::string scratch = dir / "scratch";
    ReservedLoopbackPort closedPort;   // no case connects: none is a record

    void SetUp() override { std::filesystem::create_directories(scratch); }
    std::string FolderOf(size_t i) const { return dir / ("records-" + std::to_string(i)); }
    std::string OutputOf(size_t i, bool dryRun) const {
        return dir / ("out-" + std::to_string(i) + (dryRun ? "-dry" : "-resend"));
    }
};

}   // namespace

// --dry-run and --resend give each file the same verdict, and leave it as it
// was; the folder's own refusal is the folder's, not the record's.
TEST_F(RecordVerdicts, EachFileIsToldTheSameInDryRunAndResend) {
    const std::vector<FolderCase> cases = FolderCases(scratch);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::filesystem::create_directories(FolderOf(i));
        cases[i].make(FolderOf(i), FolderOf(i) + "/" + cases[i].name);
    }
    const int ran = RunUnprivileged(dir.Path(), [&] {
        for (size_t i = 0; i < cases.size(); ++i) {
            for (const bool dryRun : {true, false}) {
                UseSettings(UploadIni(closedPort.Port(), FolderOf(i)));
                std::ostringstream lines;
                RunResend(settingsPath, logPath, dryRun, lines);
                WriteText(OutputOf(i, dryRun), lines.str());
            }
        }
        return 0;
    });
    ASSERT_EQ(ran, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const FolderCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = FolderOf(i) + "/" + c.name;
        const std::string line = "未发送 " + std::string(c.name) + "：" + c.says(FolderOf(i), path);
        for (const bool dryRun : {true, false}) {
            const std::string text = ReadBytes(OutputOf(i, dryRun));
            EXPECT_TRUE(Contains(text, line)) << line << "\nin\n" << text;
            for (const std::string& never : c.neverSays) EXPECT_FALSE(Contains(text, never)) << text;
            EXPECT_TRUE(Contains(text, "记录文件夹：" + FolderOf(i) + "，1 个名为 *ljk.txt 的文件\n")) << text;
            EXPECT_FALSE(Contains(text, "个记录文件")) << "none of them is a record: " << text;
            EXPECT_TRUE(Contains(text, "共 1 个，")) << text;
        }
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << "left where it was";
    }
}

// Only what would be sent is counted as waiting; what never will be is named
// apart, however it reads.
TEST_F(RecordVerdicts, TheWaitingCountCountsOnlyWhatWouldBeSent) {
    const std::vector<FolderCase> cases = FolderCases(scratch);
    WriteText(records + "/" + "大ljk.txt", RecordOf("大") + std::string(1024 * 1024, 'x'));
    for (const FolderCase& c : cases)
        if (std::string(c.name) != "只读ljk.txt") c.make(records, records + "/" + c.name);
    const std::string withRecord = dir / "with-record", without = dir / "without";
    ASSERT_EQ(RunUnprivileged(dir.Path(),
                              [&] {
                                  WriteText(without, WaitingRecordsText(WaitingRecords(records)));
                                  WriteText(records + "/数据采集装置ljk.txt", FixtureRecord());
                                  WriteText(withRecord, WaitingRecordsText(WaitingRecords(records)));
                                  return 0;
                              }),
              0);
    EXPECT_EQ(ReadBytes(withRecord),
              "还有 1 条记录尚未上传。另有 5 个文件不是记录，不会上传。另有 1 个文件无法读取，不会上传。");
    EXPECT_EQ(ReadBytes(without), "有 5 个文件不是记录，不会上传。另有 1 个文件无法读取，不会上传。");
    EXPECT_EQ(WaitingRecordsText({}), "");
}

// --check fails on a record folder that takes no file, naming it, although
// the server passes.
TEST_F(RecordVerdicts, CheckFailsOnARecordFolderThatTakesNoFile) {
    FtpRealServer server;
    std::filesystem::create_directories(records);
    chmod(records.c_str(), 0555);
    const std::string said = dir / "said";
    const int status = RunUnprivileged(dir.Path(), [&] {
        UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
        const int checked = Check(false);
        WriteText(said, out.str());
        return checked;
    });
    EXPECT_EQ(status, ExitFailed);
    const std::string text = ReadBytes(said);
    EXPECT_TRUE(Contains(text, "记录文件夹不能用：无法在记录文件夹“" + records + "”里建立文件：没有写入权限。"))
        << text;
    EXPECT_TRUE(Contains(text, "检查未通过：记录文件夹不能用")) << text;
    EXPECT_TRUE(Contains(text, "< 250")) << "the server was checked too: " << text;
}
