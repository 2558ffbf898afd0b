// The form flow as either window drives it, against a fake window: what the
// operator is shown and asked, what the window is told to do, and what
// reaches the server and the record folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/form/FormFlow.h"
#include "app/records/RecordFolder.h"
#include "fake_view.h"
#include "ftp/IdFTP.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "support/ftp_scripted_server.h"
#include "support/loopback.h"
#include "support/temporary_file.h"

namespace {

// A press of the button runs a whole upload inside one call; the fake view, installed as message
// pump, is called back during it and can act on the flow from there. Most tests write a settings
// file, fill the fields, press, then compare boxes, waiting line, record folder and server
// commands. This name is field 5 as FillRecord sets it plus ljk.txt, so it fits only while that
// field is unchanged.
const std::string RecordName = "数据采集装置ljk.txt";

std::string Gbk(const std::string& utf8) { return Utf8ToAnsi(utf8, "test"); }

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FormFlow : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-flow"};
    std::string records = dir / "records";
    std::string settingsPath = dir / "upload.ini";
    FakeView view;
    std::unique_ptr<TFormFlow> flow;
    ReservedLoopbackPort closedPort;

    void SetUp() override {
        std::filesystem::create_directories(records);
        InstallMessagePump(&view);
        flow = std::make_unique<TFormFlow>(view, settingsPath, dir / "tovrenza.log");
    }
    void TearDown() override {
        // The flow goes first, while its view and the pump still exist; the pump is then unhooked
        // because it points at the view, which dies with the fixture.
        flow.reset();
        InstallMessagePump(nullptr);
    }

    // The settings file, owner-only as a password file must be.
    void UseSettings(int port, const std::string& extra = "") {
        // The flow is built in SetUp before this file exists, so a press has to read the settings
        // afresh. The extra text lands in the same section and needs its own line end.
        ReplaceFileDurably(settingsPath, ".settings-",
                           "[upload]\nHost=127.0.0.1\nPort=" + std::to_string(port) +
                               "\nAccount=abc\nPassword=314159\nRecordDirectory=" + records + "\n" + extra);
    }
    // The fields of a record, and the record's bytes as they must be written.
    void FillRecord() {
        view.fields[3] = "李明";
        view.fields[5] = "数据采集装置";
        view.fields[7] = "有效=授权";
        view.fields[12] = "950";
    }
    std::string RecordBytes() const {
        std::string bytes;
        // Field numbers start at 1 and the keys at 0. Empty fields get a line too. The view is
        // read at the time of the call, so a test that changes a field must copy the bytes first.
        for (int n = 1; n <= FieldCount; ++n)
            bytes += Gbk(std::string(RecordKeys[n - 1]) + "=" + view.fields[n]) + "\r\n";
        return bytes;
    }
    std::string RecordPath() const { return records + "/" + RecordName; }
    bool RecordKept() const { return FileExists(RecordPath()); }
    void Press() {
        flow->Button1Click();
        EXPECT_FALSE(view.busy) << "the window takes input again";
        EXPECT_FALSE(view.uploadingShown);
        EXPECT_TRUE(view.progress.empty() || view.progress.back().empty()) << "the status line cleared";
    }
    void ExpectOnlyBox(TBoxIcon icon, const std::string& start, const std::vector<std::string>& parts = {}) {
        ASSERT_EQ(view.boxes.size(), 1u) << view.boxes.back().message;
        EXPECT_EQ(view.boxes[0].icon, icon);
        EXPECT_TRUE(StartsWith(view.boxes[0].message, start)) << view.boxes[0].message;
        for (const std::string& part : parts)
            EXPECT_TRUE(Contains(view.boxes[0].message, part)) << view.boxes[0].message;
        EXPECT_FALSE(view.boxes[0].uploadingShown) << "lb_st hidden before the box";
    }
};

}   // namespace

TEST_F(FormFlow, DeliversTheRecordAndShowsEachStepMeanwhile) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    FillRecord();
    ScriptActiveStore(server, "213 " + std::to_string(RecordBytes().size()));
    server.Reply("350 Ready for destination");
    server.Reply("250 Renamed");
    UseSettings(server.Port());
    bool busyWhileUploading = false;
    // Due at once, yet it runs only when the flow pumps messages inside Press, so it sees the flag
    // in the middle of the command.
    view.After(0, [&] { busyWhileUploading = view.busy; });
    Press();
    ExpectOnlyBox(TBoxIcon::Information, "完成上传。");
    EXPECT_EQ(view.boxes[0].message, "完成上传。");
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{RecordBytes()});
    // The bytes travel under a .part name; the record's own name appears only with the last
    // command, once the transfer is over.
    EXPECT_EQ(server.Commands()[7], "STOR " + Gbk(RecordName) + ".part");
    EXPECT_EQ(server.Commands().back(), "RNTO " + Gbk(RecordName));
    EXPECT_FALSE(RecordKept());
    EXPECT_TRUE(busyWhileUploading);
    EXPECT_GT(view.pumpsWhileUploading, 0) << "lb_st drawn before the transfer";
    // The elapsed time still reads 0, so this is a status of the first second. It is searched for
    // among all those recorded, as its place in the list does not matter.
    const std::vector<std::string> uploading = {"正在上传 " + RecordName, "已用 0 秒", "按 Esc 键可以取消上传"};
    EXPECT_NE(std::find(view.progress.begin(), view.progress.end(), uploading), view.progress.end());
    EXPECT_EQ(view.waiting, "");
    EXPECT_FALSE(flow->IdFTP().IsConnected());
    EXPECT_EQ(FormatDateTime(FormatSettings().ShortDateFormat, EncodeDate(2026, 3, 4)), "2026-03-04");
}

TEST_F(FormFlow, AServerThatCannotBeReachedIsToldAndTheRecordKept) {
    UseSettings(closedPort.Port());
    FillRecord();
    Press();
    ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。\n\n", {"记录已保留在文件“" + RecordName + "”中"});
    // The record is written before the connection is tried, so a refused connection still leaves
    // the full GBK bytes on disk.
    EXPECT_EQ(ReadBytes(RecordPath()), RecordBytes());
    EXPECT_EQ(view.pumpsWhileUploading, 0) << "lb_st is for the upload phase";
    EXPECT_EQ(view.waiting, "还有 1 条记录尚未上传。");
}

// The count beside a box agrees with it; and it follows the folder when a
// --resend or another window takes records away.
TEST_F(FormFlow, TheWaitingCountIsTrueAtEveryBoxAndAfterTheFolderChanged) {
    UseSettings(closedPort.Port());
    flow->CheckSettingsAtStart();
    EXPECT_EQ(view.watchedFolder, records);
    EXPECT_EQ(view.waiting, "");
    FillRecord();
    Press();
    ASSERT_EQ(view.boxes.size(), 1u);
    // FakeView copies the waiting line as the box comes up, which shows that the count was updated
    // before the box and not after it.
    EXPECT_EQ(view.boxes[0].waiting, "还有 1 条记录尚未上传。");
    std::filesystem::remove(FileSystemPath(RecordPath()));
    // The fake only notes which folder to watch, so the notice of a change is given by hand.
    flow->RecordFolderChanged();
    EXPECT_EQ(view.waiting, "");
}

TEST_F(FormFlow, AnEmptyPatentNameSendsTheCaretThereAndTouchesNothing) {
    UseSettings(closedPort.Port());
    view.fields[5] = " \t ";
    Press();
    ExpectOnlyBox(TBoxIcon::Information, "必须输入专利名称。");
    EXPECT_EQ(view.focusedField, 5);
    EXPECT_TRUE(std::filesystem::is_empty(records));
}

// What a window lets into a field is its own business: the record is never
// written with a line break or a control character, and nothing is sent.
TEST_F(FormFlow, AFieldWithALineBreakNeverReachesTheServer) {
    FtpScriptedServer server;
    UseSettings(server.Port());
    // The first case would forge a second line, 专利号=ZL1, if its break reached the file. CR or LF
    // alone counts as a break too. The NUL text needs its length of 3 given, or it would end at
    // "a".
    const struct {
        int field;
        std::string text;
        const char* named;
    } cases[] = {{11, "第一行\r\n专利号=ZL1", "“备注”里有换行"},
                 {11, "a\nb", "“备注”里有换行"},
                 {9, "a\rb", "“专利号”里有换行"},
                 {2, "a\tb", "“发明人所在院系”里有换行或其他控制字符"},
                 {11, std::string("a\0b", 3), "“备注”里有换行或其他控制字符"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        view.boxes.clear();
        FillRecord();
        view.fields[c.field] = c.text;
        Press();
        ExpectOnlyBox(TBoxIcon::Warning, c.named);
        // FillRecord does not set fields 2, 9 or 11, so a bad value left here would still be there
        // in the next case.
        view.fields[c.field].clear();
    }
    EXPECT_TRUE(std::filesystem::is_empty(records));
    EXPECT_EQ(server.ControlConnections(), 0);
}

TEST_F(FormFlow, AnUnsentRecordOfTheSameNameIsReplacedOnlyWhenTheOperatorSaysSo) {
    UseSettings(closedPort.Port());
    FillRecord();
    const std::string earlier = RecordBytes();
    TOwnedRecord(RecordPath()).Write(earlier);
    // The file name depends on field 5, so changing field 3 gives the same file with other
    // contents. view.answer is still false, which declines the question.
    view.fields[3] = "王芳";
    Press();
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_TRUE(Contains(view.questions[0], "两者在这些字段上不同：发明人。")) << view.questions[0];
    EXPECT_TRUE(view.boxes.empty()) << "nothing written, nothing sent";
    EXPECT_EQ(ReadBytes(RecordPath()), earlier);

    view.answer = true;
    Press();
    EXPECT_EQ(view.questions.size(), 2u);
    ExpectOnlyBox(TBoxIcon::Warning, "服务器连接失败。");
    EXPECT_EQ(ReadBytes(RecordPath()), RecordBytes());
}

// Esc, or the close button, during a greeting that never comes: the wait
// ends within a second, the record stays, and a close asked for closes the
// window once the command is over.
TEST_F(FormFlow, EscapeOrCloseDuringAStallCancelsWithinASecond) {
    // Esc comes first because view.closed is not reset between rounds: after the close round it
    // stays true.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Esc");
        FtpScriptedServer stalled;
        stalled.Greeting("");
        // At 20 seconds the reply timeout cannot be what ends the wait within the second allowed
        // below.
        UseSettings(stalled.Port(), "ReplyTimeoutMs=20000\n");
        FillRecord();
        view.boxes.clear();
        FakeView::Clock::time_point cancelled;
        view.After(300, [&] {
            cancelled = FakeView::Clock::now();
            if (close) {
                EXPECT_FALSE(flow->CloseRequested()) << "not while the upload runs";
            } else {
                flow->CancelUpload();
            }
        });
        // The second round finds the first round's record with equal bytes, and must go on to the
        // upload although view.answer is false.
        Press();
        EXPECT_LT(FakeView::Clock::now() - cancelled, std::chrono::seconds(1));
        ExpectOnlyBox(TBoxIcon::Information, "上传已取消。", {"记录已保留在文件“" + RecordName + "”中"});
        EXPECT_EQ(ReadBytes(RecordPath()), RecordBytes());
        EXPECT_EQ(view.closed, close);
    }
    EXPECT_TRUE(flow->CloseRequested()) << "no upload runs";
}

TEST_F(FormFlow, TellsAtStartWhatIsWrongWithTheSettingsOrHowManyRecordsWait) {
    // SetUp only names the settings file, so none exists yet and the box must give its path.
    flow->CheckSettingsAtStart();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].icon, TBoxIcon::Warning);
    EXPECT_TRUE(Contains(view.boxes[0].message, settingsPath)) << view.boxes[0].message;

    view.boxes.clear();
    UseSettings(closedPort.Port());
    FillRecord();
    TOwnedRecord(RecordPath()).Write(RecordBytes());
    flow->CheckSettingsAtStart();
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_EQ(view.waiting, "还有 1 条记录尚未上传。");
    // What will never be sent is named apart, not counted as waiting.
    std::filesystem::create_directory(FileSystemPath(records + "/文件夹ljk.txt"));
    // The padding alone is 1,048,576 bytes, so the file is over 1 MiB. With the folder above, that
    // makes two names that end like a record's but are not counted as one, beside the one that
    // waits.
    TOwnedRecord(records + "/大ljk.txt").Write(RecordBytes() + std::string(1024 * 1024, 'x'));
    flow->CheckSettingsAtStart();
    EXPECT_EQ(view.waiting, "还有 1 条记录尚未上传。另有 2 个文件不是记录，不会上传。");

    // FakeView sets this wording on Label28, so the message for field 2 follows that caption and
    // not the one numbered 2.
    flow->ReportFieldCut(2);
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_TRUE(Contains(view.boxes[0].message, "“发明人所在院系”最多只能有 10000 个字符")) << view.boxes[0].message;
}
