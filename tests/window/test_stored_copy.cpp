// What the server stored, as the window's upload and --resend look at it
// after the server's confirmation: servers that misbehave after the data,
// and what the boxes say the server holds.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"
#include "window_fixtures.h"

namespace {

enum class TBatch { Window, Resend };

const char* NameOf(TBatch batch) { return batch == TBatch::Window ? "window" : "--resend"; }

// The two ways of naming the record on the server, and what they set.
struct TUploadMode {
    const char* name;
    std::string settings;
    bool temporary;
};
const TUploadMode Modes[] = {{"temporary", "", true}, {"direct", DirectName, false}};

// Active mode, the record stored and confirmed: PORT, STOR, its data, 226,
// SIZE (and with a temporary name RNFR, RNTO).
void ScriptConfirmedStore(FtpScriptedServer& s, const std::string& size, bool temporary) {
    ScriptActiveStore(s, "213 " + size);
    if (!temporary) return;
    s.Reply("350 Ready for destination");
    s.Reply("250 Renamed");
}

// A listing that shows nothing: LIST and NLST refused.
void ScriptNoListing(FtpScriptedServer& s) {
    for (int i = 0; i < 2; ++i) {
        s.Reply("200 PORT ok");
        s.Reply("502 Command not implemented");
    }
}

}   // namespace

// A batch against servers that misbehave after the data: where each record
// ends (confirmed and deleted once, or kept) and the line that says so.
class HostileServer : public FormFixture {
protected:
    std::ostringstream out;
    const std::vector<std::string> Left = {"甲装置", "乙装置"};

    void LeaveRecords() {
        for (const std::string& patent : Left) WriteText(RecordPath(patent + "ljk.txt"), RecordOf(patent));
    }
    // The batch's text: the window's one box, or --resend's lines.
    std::string Run(TBatch batch) {
        toolkit.boxes.clear();
        out.str("");
        if (batch == TBatch::Resend) {
            RunResend(settingsPath, logPath, false, out);
            return out.str();
        }
        FillRecord();
        Press();
        EXPECT_EQ(toolkit.boxes.size(), 1u);
        return toolkit.boxes.empty() ? "" : toolkit.boxes[0].message.toStdString();
    }
    std::vector<std::string> Patents(TBatch batch) const {
        std::vector<std::string> patents = Left;
        if (batch == TBatch::Window) patents.push_back("数据采集装置");
        return patents;
    }
    bool Kept(const std::string& patent) const { return std::filesystem::exists(RecordPath(patent + "ljk.txt")); }
};

// Each server says 226 to every record. One that keeps nothing and answers
// SIZE with 550 or 501 has every record kept, MLST knowing no such file; one
// that keeps them (SIZE broken alone) has each confirmed by MLST.
TEST_F(HostileServer, SizeRefusedAfterTheConfirmationIsNoProofEitherWay) {
    const struct {
        const char* what;
        std::vector<std::string> refusals;
        bool keepsFiles;
    } cases[] = {{"SIZE 550, nothing kept", {"SIZE=550 No such file."}, false},
                 {"SIZE 501, nothing kept", {"SIZE=501 Can't decode path."}, false},
                 {"SIZE 550, the files kept", {"SIZE=550 No such file."}, true}};
    for (const auto& c : cases) {
        FtpRealServerOptions options;
        options.refusals = c.refusals;
        options.dropReceived = !c.keepsFiles;
        FtpRealServer server(options);
        for (const TUploadMode& mode : Modes)
            for (const TBatch batch : {TBatch::Window, TBatch::Resend}) {
                SCOPED_TRACE(std::string(c.what) + ", " + mode.name + ", " + NameOf(batch));
                for (const std::string& name : server.FileNames()) std::filesystem::remove(server.Root() + "/" + name);
                LeaveRecords();
                UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), mode.settings));
                const std::string text = Run(batch);
                for (const std::string& patent : Patents(batch)) {
                    SCOPED_TRACE(patent);
                    EXPECT_EQ(Kept(patent), !c.keepsFiles) << text;
                    EXPECT_EQ(server.HasFile(Gbk(patent + "ljk.txt")), c.keepsFiles);
                    if (c.keepsFiles) {
                        EXPECT_EQ(server.ReadFile(Gbk(patent + "ljk.txt")), RecordOf(patent));
                    }
                }
                EXPECT_EQ(Contains(text, "它对这个文件的 MLST 答复是没有这个文件"), !c.keepsFiles) << text;
                const std::string log = ReadBytes(logPath);
                EXPECT_FALSE(c.keepsFiles && Contains(log.substr(log.rfind("开始")), "以它的确认为准")) << log;
                std::filesystem::remove_all(records);
                std::filesystem::create_directories(records);
            }
    }
}

// A server that closes the data connection at once, unread, and says 226
// with SIZE not implemented: a listing that shows other records but not
// this one keeps it; one that shows nothing leaves the 226 alone to stand,
// and the line says so.
TEST_F(HostileServer, DataClosedAtOnceIsCaughtWhereTheServerLists) {
    const std::string size = std::to_string(FixtureBytes().size());
    for (const bool lists : {true, false})
        for (const TUploadMode& mode : Modes)
            for (const TBatch batch : {TBatch::Window, TBatch::Resend}) {
                SCOPED_TRACE(std::string(lists ? "LIST, " : "no LIST, ") + mode.name + ", " + NameOf(batch));
                FtpScriptedServer server;
                ScriptSignIn(server);
                server.Reply("250 CWD ok");
                server.Reply("200 PORT ok");
                server.Reply("150 Opening data connection");
                server.DropData();
                server.Send("226 Transfer complete");
                server.Reply("502 Command not implemented");
                if (lists) {
                    ScriptListing(server, ListingLine(Gbk("温度传感器ljk.txt"), size));
                } else {
                    ScriptNoListing(server);
                    if (mode.temporary) {
                        server.Reply("350 Ready for destination");
                        server.Reply("250 Renamed");
                    }
                }
                UseSettings(UploadIni(server.Port(), records, "abc", "314159",
                                      "ReplyTimeoutMs=5000\nSendLeftRecords=false\n" + mode.settings));
                const std::string patent = batch == TBatch::Window ? "数据采集装置" : "甲装置";
                if (batch == TBatch::Resend) WriteText(RecordPath("甲装置ljk.txt"), RecordOf("甲装置"));
                const std::string text = Run(batch);
                EXPECT_EQ(Kept(patent), lists) << text;
                EXPECT_EQ(Contains(text, "目录列表（LIST）里没有这个文件"), lists) << text;
                const std::string log = ReadBytes(logPath);
                EXPECT_EQ(Contains(log, "本地记录文件已删除（服务器没有让本程序看到它保存的文件，以它的确认为准）"),
                          !lists)
                    << log;
                if (batch == TBatch::Resend && !lists) {
                    EXPECT_TRUE(Contains(text, "已发送并删除 甲装置ljk.txt（服务器没有让本程序看到它保存的文件"))
                        << text;
                }
                ASSERT_TRUE(server.WaitUntilDone());
                EXPECT_EQ(server.Failure(), "");
                std::filesystem::remove(logPath);
                std::filesystem::remove_all(records);
                std::filesystem::create_directories(records);
            }
}

// The session ends right after the server confirmed a store: reset on the
// next command, or 421 to it. The batch (the window's left records, or
// --resend) signs in again and looks first: in direct mode the record is
// there under its name and is deleted without a second store; a temporary
// name was never renamed, so its partial file is removed and it goes again,
// once.
TEST_F(HostileServer, AStoreConfirmedBeforeTheSessionEndedIsNotStoredAgain) {
    const std::string name = Gbk("甲装置ljk.txt");
    const std::string size = std::to_string(RecordOf("甲装置").size());
    for (const TBatch batch : {TBatch::Window, TBatch::Resend})
        for (const bool reset : {true, false})
            for (const TUploadMode& mode : Modes) {
                SCOPED_TRACE(std::string(NameOf(batch)) + (reset ? ", reset, " : ", 421, ") + mode.name);
                FtpScriptedServer server;
                ScriptSignIn(server);
                server.Reply("250 CWD ok");
                if (batch == TBatch::Window)
                    ScriptConfirmedStore(server, std::to_string(FixtureBytes().size()), mode.temporary);
                ScriptActiveStore(server);
                if (reset) {
                    server.ResetControl();
                } else {
                    server.Reply("421 Service not available, closing control connection");
                    server.HangUp();
                }
                ScriptSignIn(server);
                server.Reply("250 CWD ok");
                if (mode.temporary) {
                    server.Reply("250 Deleted");        // the partial file of the ended session
                    server.Reply("550 No such file");   // no record under its name yet
                    ScriptNoListing(server);
                    ScriptConfirmedStore(server, size, true);
                } else {
                    server.Reply("213 " + size);
                }
                UseSettings(
                    UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=5000\n" + mode.settings));
                WriteText(RecordPath("甲装置ljk.txt"), RecordOf("甲装置"));
                const std::string text = Run(batch);
                EXPECT_FALSE(Kept("甲装置")) << text;
                ASSERT_TRUE(server.WaitUntilDone());
                EXPECT_EQ(server.Failure(), "");
                EXPECT_EQ(server.ControlConnections(), 2);
                const std::vector<std::string> commands = server.Commands();
                const auto stores = std::count_if(commands.begin(), commands.end(),
                                                  [](const std::string& c) { return c.starts_with("STOR "); });
                EXPECT_EQ(stores, (mode.temporary ? 2 : 1) + (batch == TBatch::Window ? 1 : 0));
                EXPECT_EQ(commands.back(), mode.temporary ? "RNTO " + name : "SIZE " + name);
                if (batch == TBatch::Window) {
                    EXPECT_EQ(text, "完成上传。\n\n另外发送了 1 条之前留下的记录。留下的记录都已上传。");
                } else {
                    EXPECT_TRUE(Contains(text, mode.temporary
                                                   ? "已发送并删除 甲装置ljk.txt\n"
                                                   : "已发送并删除 甲装置ljk.txt（服务器已有这条记录，已确认）"))
                        << text;
                }
                EXPECT_EQ(Contains(ReadBytes(logPath), "服务器已有这条记录，已确认"), !mode.temporary);
                std::filesystem::remove(logPath);
            }
}

// What the boxes say of the server's copy matches what was sent, with an
// earlier complete copy of the record on the server.
class ServersCopy : public FormFixture {
protected:
    const std::string name = Gbk("数据采集装置ljk.txt");
    const std::string earlier = RecordOf("早先的装置");
};

// Esc while the server is still reading the data: with a temporary name the
// earlier copy is untouched and the box says so; with UploadName=direct the
// box says that an incomplete file may have replaced it.
TEST_F(ServersCopy, ACancelDuringTheDataSaysWhatTheServerMayHold) {
    FtpRealServerOptions options;
    options.readLimit = 50;   // bytes a second: the record takes seconds
    FtpRealServer server(options);
    for (const TUploadMode& mode : Modes) {
        SCOPED_TRACE(mode.name);
        server.WriteFile(name, earlier);
        UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), mode.settings));
        toolkit.boxes.clear();
        FillRecord();
        QTimer::singleShot(700, form.get(), [this] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(form.get(), &escape);
        });
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        const std::string box = toolkit.boxes[0].message.toStdString();
        EXPECT_TRUE(box.starts_with("上传已取消。\n\n连接已关闭。")) << box;
        EXPECT_FALSE(Contains(box, "没有再向服务器发送任何内容")) << box;
        if (mode.temporary) {
            EXPECT_TRUE(Contains(box, "服务器上原有的“数据采集装置ljk.txt”（如果有）没有改动")) << box;
            EXPECT_EQ(server.ReadFile(name), earlier);
        } else {
            EXPECT_TRUE(
                Contains(box, "服务器上可能留下了一个不完整的文件“数据采集装置ljk.txt”，它替换了原有的同名文件"))
                << box;
        }
        EXPECT_EQ(ReadBytes(RecordPath("数据采集装置ljk.txt")), FixtureBytes());
    }
}

// A server that will not replace a file refuses the rename onto the earlier
// copy: told as a permission the administrator must grant, the copy kept,
// the temporary file removed.
TEST_F(ServersCopy, ARefusedRenameIsAPermissionAndLeavesTheEarlierCopy) {
    FtpRealServerOptions options;
    options.noOverwrite = true;
    FtpRealServer server(options);
    server.WriteFile(name, earlier);
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    const std::string box = toolkit.boxes[0].message.toStdString();
    for (const std::string part :
         {"上传失败。\n\n服务器不允许把临时文件改名为记录的名字：“550 Rename permission denied.”",
          "这需要管理员检查上传设置，重试不会有用。", "中的 UploadName）。",
          "服务器上原有的“数据采集装置ljk.txt”（如果有）没有改动"})
        EXPECT_TRUE(Contains(box, part)) << part << " in\n" << box;
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{name});
    EXPECT_EQ(server.ReadFile(name), earlier);
    EXPECT_EQ(ReadBytes(RecordPath("数据采集装置ljk.txt")), FixtureBytes());
}

// The operator's own record, kept because the session ended once the server
// had it under its name (a reset on the SIZE after a direct store, on the
// RNTO of a temporary one): the next press looks first, finds it, and does
// not store it again. A record written anew in between, of the same size
// but another text, is another record and goes again.
TEST_F(ServersCopy, ARecordKeptAfterItsStoreIsLookedForAtTheNextPress) {
    const std::string size = std::to_string(FixtureBytes().size());
    for (const TUploadMode& mode : Modes)
        for (const bool rewritten : {false, true}) {
            SCOPED_TRACE(std::string(mode.name) + (rewritten ? ", rewritten" : ", the same"));
            FtpScriptedServer server;
            ScriptSignIn(server);
            server.Reply("250 CWD ok");
            if (mode.temporary) {
                ScriptActiveStore(server, "213 " + size);
                server.Reply("350 Ready for destination");
            } else {
                ScriptActiveStore(server);
            }
            server.ResetControl();
            ScriptSignIn(server);
            server.Reply("250 CWD ok");
            if (rewritten)
                ScriptConfirmedStore(server, size, mode.temporary);
            else
                server.Reply("213 " + size);
            UseSettings(UploadIni(server.Port(), records, "abc", "314159", mode.settings));
            toolkit.boxes.clear();
            FillRecord();
            Press();
            ASSERT_EQ(toolkit.boxes.size(), 1u);
            EXPECT_TRUE(toolkit.boxes[0].message.startsWith(QStringLiteral("上传失败。")))
                << toolkit.boxes[0].message.toStdString();
            if (rewritten) {
                Edit(7)->setText("有效=授予");   // as many bytes as "有效=授权"
                toolkit.answer = true;
            }
            Press();
            toolkit.answer = false;
            ASSERT_EQ(toolkit.boxes.size(), 2u);
            EXPECT_EQ(toolkit.boxes.back().message, QStringLiteral("完成上传。"));
            EXPECT_FALSE(std::filesystem::exists(RecordPath("数据采集装置ljk.txt")));
            ASSERT_TRUE(server.WaitUntilDone());
            EXPECT_EQ(server.Failure(), "");
            const std::vector<std::string> commands = server.Commands();
            EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                                    [](const std::string& c) { return c.starts_with("STOR "); }),
                      rewritten ? 2 : 1);
            EXPECT_EQ(Contains(ReadBytes(logPath), "服务器已有这条记录，已确认"), !rewritten);
            std::filesystem::remove(logPath);
        }
}
