// The form flow with a log on a full disk (here: a file the process may not
// grow): the upload goes on, and the window says once, after the command,
// that the administrator's log cannot be written, and where.
#include <gtest/gtest.h>

#include <fstream>

#include "app/form/FormFlow.h"
#include "app/records/RecordFile.h"
#include "fake_view.h"
#include "platform/DurableFile.h"
#include "support/ftp_real_server.h"
#include "support/restricted_child.h"
#include "support/temporary_file.h"

// The server runs in the parent, while view and flow run in a child that may not grow a file past
// the limit. The log is filled to that limit beforehand, so the first line added to it fails. Both
// processes share the temporary folder: the settings go in through it, and the boxes come back as
// a file.
TEST(FormFlowLog, OnAFullDiskIsToldOnceAndTheUploadGoesOn) {
    // The limit holds for each file the child writes, so it must leave room for a record and for
    // the boxes file.
    constexpr rlim_t Limit = 8192;
    TemporaryDirectory dir("tovrenza-flow-log");
    FtpRealServerOptions account;
    account.user = "abc";
    account.password = "314159";
    FtpRealServer server(account);
    const std::string records = dir / "records";
    const std::string logPath = dir / "tovrenza.log";
    const std::string settings = dir / "upload.ini";
    std::filesystem::create_directories(records);
    ReplaceFileDurably(settings, ".settings-",
                       "[upload]\nHost=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                           "\nAccount=abc\nPassword=314159\nRecordDirectory=" + records + "\n");
    std::ofstream(logPath) << std::string(Limit, '#');
    const std::string boxes = dir / "boxes";
    EXPECT_EQ(RunWithFileSizeLimit(Limit,
                                   [&] {
                                       FakeView view;
                                       InstallMessagePump(&view);
                                       TFormFlow flow(view, settings, logPath);
                                       flow.CheckSettingsAtStart();
                                       // Two patent names give two records; the log fails during
                                       // the first press, and the second must add only its own
                                       // box.
                                       for (const std::string patent : {"甲装置", "乙装置"}) {
                                           view.fields[5] = patent;
                                           flow.Button1Click();
                                       }
                                       // The child's view is out of the parent's reach. The stream
                                       // closes as the lambda returns, so the text is written out
                                       // before the parent reads it.
                                       std::ofstream out(boxes);
                                       for (const FakeView::Box& box : view.boxes) out << box.message << "\n--\n";
                                       return 0;
                                   }),
              0);
    const std::string told = "管理员的日志“" + logPath +
                             "”无法写入（文件超出了允许的大小），这之后的内容没有记进日志；上传照常进行。"
                             "请把这个提示转告管理员。\n--\n";
    EXPECT_EQ(ReadBytes(boxes), "完成上传。\n--\n" + told + "完成上传。\n--\n") << "said once, after the command";
    EXPECT_EQ(server.FileNames().size(), 2u);
}
