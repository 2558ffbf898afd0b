// Delivery confirmed: the size the server reports, a temporary name renamed
// onto the record's, and the records failed uploads left sent after the
// operator's own (--resend's one connection: tests/app/test_resend_session.cpp).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <functional>

#include "window_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

namespace {

// UTF-8, as the record folder and the log spell it. The server is given and asked for the same
// name through Gbk, so comparisons with commands or server files convert it, while those with the
// log do not.
const std::string RecordName = "数据采集装置ljk.txt";

// The decimal form a 213 reply to SIZE carries: the 277 fixture bytes become "277".
std::string SizeOf(const std::string& bytes) { return std::to_string(bytes.size()); }

}   // namespace

// The tests share one course: a server is set up first because the settings need its port, then
// UseSettings, FillRecord and Press. The outcome is then read from four places that must agree:
// the message box, the record folder, what the server got and the log.
class Confirmation : public FormFixture {
protected:
    std::string LogText() const { return ReadBytes(logPath); }
    // A record left by an earlier failure, `age` seconds old.
    void Leave(const std::string& patent, int age) {
        // The age is written into the file's modification time, which stands for the order in
        // which the uploads failed: a record left with age 40 goes before one with age 20. Tests
        // leave different ages so that the order is fixed.
        const std::string path = RecordPath(patent + "ljk.txt");
        WriteText(path, RecordOf(patent));
        std::filesystem::last_write_time(path,
                                         std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    QString Waiting() const { return Label("lb_waiting")->text(); }
};

// After the final reply: what the server shows of what it stored (SIZE,
// then MLST where FEAT offers it, then the folder's listing), and with
// UploadName=temporary the rename onto the record's name.
TEST_F(Confirmation, TheServersFilesDecideWhetherTheRecordArrived) {
    // The lambdas below capture name and size by reference; that holds because the loop running
    // them is in this same function.
    const std::string name = Gbk(RecordName);
    const std::string size = SizeOf(FixtureBytes());
    const std::string machineListing = "211-Features:\r\n MLST type*;size*;\r\n SIZE\r\n211 End";
    const struct {
        const char* what;
        std::string settings;
        std::string features;                              // FEAT's reply; empty: none
        std::function<void(FtpScriptedServer&)> confirm;   // after the data and its 226
        bool uploaded;
        // Only the tail of the conversation is compared, so a case lists the commands that decide
        // it and leaves out sign-in and CWD.
        std::vector<std::string> lastCommands;   // "PORT" for a PORT with its argument
        const char* says;                        // in the box, or the log when uploaded
    } cases[] = {
        {"size as written",
         DirectName,
         "",
         [&](FtpScriptedServer& s) { s.Reply("213 " + size); },
         true,
         {"STOR " + name, "SIZE " + name},
         "文件大小已核对"},
        {"another size",
         DirectName,
         "",
         [](FtpScriptedServer& s) { s.Reply("213 17"); },
         false,
         {"STOR " + name, "SIZE " + name},
         "大小是 17 字节"},
        {"size refused, the entry shows it",
         DirectName,
         machineListing,
         [&](FtpScriptedServer& s) {
             // MLST was offered in FEAT, so a refused SIZE is followed by it on the control
             // connection, and no PORT or LIST is needed once the entry gives a size.
             s.Reply("550 No such file");
             s.Reply("250-Listing\r\n type=file;size=" + size + "; /" + name + "\r\n250 End");
         },
         true,
         {"SIZE " + name, "MLST " + name},
         "文件大小已核对：277 字节（MLST）"},
        {"size refused, no entry either",
         DirectName,
         machineListing,
         [](FtpScriptedServer& s) {
             // Two refusals, the second from a command the server said it supports, count as the
             // file being absent: the 226 is overruled and the record is kept.
             s.Reply("550 No such file");
             s.Reply("550 No such file");
         },
         false,
         {"SIZE " + name, "MLST " + name},
         "MLST"},
        {"size refused, the folder lists others",
         DirectName,
         "",
         [&](FtpScriptedServer& s) {
             // Without MLST the folder is listed instead. A listing that shows another file but
             // not this one is evidence against the upload, even though that other file has the
             // very size expected.
             s.Reply("550 No such file");
             ScriptListing(s, ListingLine(Gbk("温度传感器ljk.txt"), size));
         },
         false,
         {"SIZE " + name, "PORT", "LIST"},
         "目录列表（LIST）里没有这个文件"},
        {"no SIZE, listed with its size",
         DirectName,
         "",
         [&](FtpScriptedServer& s) {
             s.Reply("502 Command not implemented");
             ScriptListing(s, "total 1\r\n" + ListingLine(name, size));
         },
         true,
         {"SIZE " + name, "PORT", "LIST"},
         "文件大小已核对：277 字节（LIST）"},
        {"no SIZE, listed empty",
         DirectName,
         "",
         [&](FtpScriptedServer& s) {
             // An empty listing proves nothing, unlike one that names other files. The client asks
             // once more with NLST, and when that is empty too it lets the 226 stand.
             s.Reply("502 Command not implemented");
             ScriptListing(s, "");
             ScriptListing(s, "");
         },
         true,
         {"PORT", "LIST", "PORT", "NLST"},
         "以它的确认为准"},
        {"nothing to be seen",
         DirectName,
         "",
         [](FtpScriptedServer& s) {
             // Each way of looking is refused here, so nothing contradicts the 226 and the upload
             // counts as done. Each listing attempt takes its own PORT, hence two pairs of
             // replies.
             s.Reply("501 Can't check for file existence");
             s.Reply("200 PORT ok");
             s.Reply("550 Permission denied");
             s.Reply("200 PORT ok");
             s.Reply("550 Permission denied");
         },
         true,
         {"SIZE " + name, "PORT", "LIST", "PORT", "NLST"},
         "以它的确认为准"},
        {"not asked",
         "VerifySize=false\nUploadName=direct\n",
         "",
         [](FtpScriptedServer&) {},
         true,
         {"PORT", "STOR " + name},
         "上传成功"},
        {"temporary name renamed",
         "",
         "",
         [&](FtpScriptedServer& s) {
             // The size is checked on the .part name, before RNFR, so the record's own name
             // appears only once the bytes are known to be complete.
             s.Reply("213 " + size);
             s.Reply("350 Ready for destination");
             s.Reply("250 Renamed");
         },
         true,
         {"STOR " + name + ".part", "SIZE " + name + ".part", "RNFR " + name + ".part", "RNTO " + name},
         "上传成功"},
        {"rename refused",
         "",
         "",
         [&](FtpScriptedServer& s) {
             // The size matches but RNTO is refused. The client then deletes the .part file, which
             // takes a fourth reply, and the record stays in the folder for another try.
             s.Reply("213 " + size);
             s.Reply("350 Ready for destination");
             s.Reply("553 Not allowed");
             s.Reply("250 Deleted");
         },
         false,
         {"RNFR " + name + ".part", "RNTO " + name, "DELE " + name + ".part"},
         "“553 Not allowed”。这个账号可能没有改名的权限"},
        {"temporary of another size",
         "",
         "",
         [](FtpScriptedServer& s) {
             // 3 bytes instead of 277: no RNFR may come between SIZE and DELE, which the two last
             // commands prove by being adjacent.
             s.Reply("213 3");
             s.Reply("250 Deleted");
         },
         false,
         {"SIZE " + name + ".part", "DELE " + name + ".part"},
         "大小是 3 字节"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer server;
        // With no features given, the server's own handling of FEAT is left alone; the cases that
        // expect MLST need this reply set.
        if (!c.features.empty()) server.FeatureReply(c.features);
        // The replies are queued in the order the client will ask for them: sign-in, CWD, the
        // store with its 226, then the case's own confirmation.
        ScriptSignIn(server);
        server.Reply("250 CWD ok");
        ScriptActiveStore(server);
        c.confirm(server);
        UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=5000\n" + c.settings));
        // The toolkit and the log path outlive a pass of the loop. Without clearing both, the box
        // count below would grow with each case and a text from an earlier log could satisfy this
        // one.
        toolkit.boxes.clear();
        std::filesystem::remove(logPath);
        FillRecord();
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        const QString& box = toolkit.boxes[0].message;
        EXPECT_EQ(box.startsWith("完成上传。"), c.uploaded) << box.toStdString();
        // The record is deleted only on confirmed delivery, so the file's presence must be the
        // opposite of the verdict in the box.
        EXPECT_EQ(std::filesystem::exists(RecordPath(RecordName)), !c.uploaded);
        EXPECT_TRUE(Contains(c.uploaded ? LogText() : box.toStdString(), c.says)) << box.toStdString() << LogText();
        EXPECT_FALSE(Contains(LogText(), "\\x")) << "the log is readable UTF-8\n" << LogText();
        // The script has to have run to its end before its failure text and command list are read.
        ASSERT_TRUE(server.WaitUntilDone());
        EXPECT_EQ(server.Failure(), "");
        std::vector<std::string> commands = server.Commands();
        // Guards the erase below: with fewer commands than expected, end() minus the expected
        // count would lie before begin().
        ASSERT_GE(commands.size(), c.lastCommands.size());
        // Keeps the last commands only. With two expected, such as STOR and SIZE, all before these
        // two is dropped.
        commands.erase(commands.begin(), commands.end() - static_cast<std::ptrdiff_t>(c.lastCommands.size()));
        // PORT's argument holds the port the client listens on, which differs from run to run, so
        // the command is cut to its first four letters.
        for (std::string& command : commands)
            if (command.starts_with("PORT ")) command.resize(4);
        EXPECT_EQ(commands, c.lastCommands);
    }
}

// A transfer the server breaks off leaves nothing under the record's name:
// the partial file has the temporary one, and no rename is asked for.
TEST_F(Confirmation, ABrokenTransferUnderATemporaryNameIsNeverRenamed) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    server.Reply("200 PORT ok");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    // A 426 in place of the 226, after data has already flowed: the server may hold part of the
    // file.
    server.Send("426 Connection closed; transfer aborted");
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", "UploadName=temporary\n"));
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.startsWith("上传失败。")) << toolkit.boxes[0].message.toStdString();
    EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
    for (const std::string& command : server.Commands()) EXPECT_FALSE(command.starts_with("RNFR")) << command;
    // STOR being the last command also shows that no SIZE followed the 426.
    EXPECT_EQ(server.Commands().back(), "STOR " + Gbk(RecordName) + ".part");
}

// pyftpdlib ends with only the complete file, under the record's name.
TEST_F(Confirmation, ARealServerGetsTheRecordRenamedOntoItsName) {
    FtpRealServer server;
    // Passive mode here, while the scripted cases go through PORT.
    UseSettings(
        UploadIni(server.Port(), records, server.User(), server.Password(), "UploadName=temporary\nPassive=true\n"));
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
    // Comparing the whole list, not just looking for the name, shows that no .part file is left
    // beside it.
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{Gbk(RecordName)});
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_TRUE(Contains(LogText(), "文件大小已核对：" + SizeOf(FixtureBytes()) + " 字节")) << LogText();
}

// The status area counts the records waiting; after the operator's own, the
// same connection takes them, oldest first, each confirmed and deleted.
TEST_F(Confirmation, LeftRecordsGoWithTheNextUpload) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    Leave("温度传感器", 20);
    Leave("信号处理方法", 40);
    // Made once both records lie in the folder, so the count of 2 comes from the form's start.
    CreateForm();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Waiting(), "还有 2 条记录尚未上传。");
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(toolkit.boxes[0].message, "完成上传。\n\n另外发送了 2 条之前留下的记录。留下的记录都已上传。");
    EXPECT_EQ(toolkit.boxes[0].waiting, "") << "the count agrees with the box";
    EXPECT_EQ(server.FileNames().size(), 3u);
    EXPECT_EQ(server.ReadFile(Gbk("温度传感器ljk.txt")), RecordOf("温度传感器"));
    EXPECT_EQ(server.ReadFile(Gbk("信号处理方法ljk.txt")), RecordOf("信号处理方法"));
    EXPECT_TRUE(std::filesystem::is_empty(records));
    EXPECT_EQ(Waiting(), "");
    const std::string log = LogText();
    // One sign-in for three files shows that they shared the connection.
    EXPECT_EQ(Count(log, "> USER"), 1u) << log;
    EXPECT_LT(log.find("> STOR " + RecordName), log.find("> STOR 信号处理方法")) << "the operator's own first";
    EXPECT_LT(log.find("> STOR 信号处理方法"), log.find("> STOR 温度传感器")) << "then the oldest";
}

// A --resend or another window meanwhile: the count follows the folder.
TEST_F(Confirmation, TheCountFollowsTheRecordFolderWhileTheWindowIsOpen) {
    // Nothing is uploaded in this test, so the port need not answer.
    UseSettings(UploadIni(ClosedPort(), records, "abc", "314159"));
    form->show();
    // The folder's change reaches the form through the event loop, so events are run until the
    // label shows the text or 5 seconds pass. The final comparison, not the clock, gives the
    // result.
    const auto waitingBecomes = [this](const QString& text) {
        QElapsedTimer clock;
        clock.start();
        while (Waiting() != text && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return Waiting() == text;
    };
    QCoreApplication::processEvents();   // the settings read at start: the folder watched
    EXPECT_EQ(Waiting(), "");
    Leave("温度传感器", 20);
    EXPECT_TRUE(waitingBecomes("还有 1 条记录尚未上传。")) << Waiting().toStdString();
    std::filesystem::remove(RecordPath("温度传感器ljk.txt"));
    EXPECT_TRUE(waitingBecomes("")) << Waiting().toStdString();
}

TEST_F(Confirmation, ALeftRecordThatFailsIsNamedWithItsCauseAndWaits) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    Leave("拒收", 10);
    // A directory already holding the record's name makes the server refuse RNTO, after the data
    // itself has been stored as .part.
    std::filesystem::create_directory(server.Root() + "/" + Gbk("拒收ljk.txt"));   // no rename onto it
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    const QString& box = toolkit.boxes[0].message;
    EXPECT_TRUE(box.startsWith("完成上传。\n\n还有 1 条记录尚未上传。\n\n拒收ljk.txt：服务器不允许把临时文件改名"))
        << box.toStdString();
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_EQ(ReadBytes(RecordPath("拒收ljk.txt")), RecordOf("拒收"));
    EXPECT_FALSE(server.HasFile(Gbk("拒收ljk.txt.part"))) << "the refused rename left its temporary file";
    EXPECT_EQ(Waiting(), "还有 1 条记录尚未上传。");
}

TEST_F(Confirmation, LeftRecordsStayWhenTheSettingSaysSo) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "SendLeftRecords=false\n"));
    Leave("温度传感器", 10);
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{Gbk(RecordName)});
    // The box says nothing of the left record, but the status area still counts it.
    EXPECT_EQ(Waiting(), "还有 1 条记录尚未上传。");
}

// Esc while a left record is on its way: the operator's own stays done, the
// left one is kept, and nothing more is begun.
TEST_F(Confirmation, EscapeStopsTheLeftRecords) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    ScriptActiveStore(server);
    server.Reply("213 " + SizeOf(FixtureBytes()));
    server.Reply("200 PORT ok");
    // The times must stay in this order: Esc at 500 ms falls inside the 3000 ms hold, and the hold
    // ends before the 5000 ms reply timeout, so the cancel cannot be mistaken for a timeout.
    server.Hold(3000);   // the first left record's STOR waits for its reply
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", std::string("ReplyTimeoutMs=5000\n") + DirectName));
    Leave("温度传感器", 20);
    Leave("信号处理方法", 10);
    FillRecord();
    // Set before Press, since the upload runs inside that call and the key has to arrive while it
    // does.
    QTimer::singleShot(500, form.get(), [this] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &escape);
    });
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    const QString& box = toolkit.boxes[0].message;
    // Both count as waiting: the one broken off during its STOR and the one never begun.
    EXPECT_TRUE(box.startsWith("完成上传。\n\n还有 2 条记录尚未上传。发送留下的记录时，上传已取消。"))
        << box.toStdString();
    EXPECT_FALSE(std::filesystem::exists(RecordPath(RecordName)));
    EXPECT_EQ(ReadBytes(RecordPath("温度传感器ljk.txt")), RecordOf("温度传感器"));
    const std::string log = LogText();
    EXPECT_TRUE(Contains(log, "> STOR 温度传感器ljk.txt")) << "the oldest was begun\n" << log;
    EXPECT_FALSE(Contains(log, "> STOR 信号处理方法")) << "nothing more was begun\n" << log;
}
