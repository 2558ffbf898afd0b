// The upload button end to end: against a real FTP server for the outcomes an
// operator meets, against the scripted server for the exact conversation and
// the faults a real server will not make.
#include <QTimer>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app_fixtures.h"
#include "ftp/IdFTP.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

namespace {

// Written here in UTF-8; checks on the server's side pass it through Gbk(), those on the local
// copy through RecordPath().
const std::string RecordName = "数据采集装置ljk.txt";

// True once a new control connection is greeted: the scripted server serves one
// connection at a time, so by then it has read the previous one to its end.
bool GreetedAgain(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    bool greeted = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // A finished connect proves nothing: the system completes it for a connection still
        // waiting in the listen queue. So the answer rests on the greeting's first byte, awaited
        // for at most 10 seconds. poll also reports a connection the peer has closed; recv then
        // gives 0 and the answer is false.
        pollfd readable{fd, POLLIN, 0};
        char byte = 0;
        greeted = poll(&readable, 1, 10000) == 1 && recv(fd, &byte, 1, 0) == 1;
    }
    close(fd);
    return greeted;
}

}  // namespace

class UploadCommand : public FormFixture {
protected:
    bool RecordKept() const { return std::filesystem::exists(RecordPath(RecordName)); }
    // Joins two samples: how often the label was seen while the toolkit pumped events, and whether
    // it was visible when a box came up. A label shown and hidden between these moments goes
    // unseen.
    bool StatusEverShown() const {
        return toolkit.statusShownWhilePumping > 0 ||
               std::any_of(toolkit.boxes.begin(), toolkit.boxes.end(),
                           [](const RecordedBox& box) { return box.statusLabelVisible; });
    }
    void ExpectOnlyMessage(const QString& message) {
        ASSERT_EQ(toolkit.boxes.size(), 1u) << toolkit.boxes.back().message.toStdString();
        EXPECT_EQ(toolkit.boxes[0].kind, RecordedBox::Information);
        EXPECT_EQ(toolkit.boxes[0].message, message);
        EXPECT_EQ(toolkit.boxes[0].title, "系统提示");
        EXPECT_FALSE(toolkit.boxes[0].statusLabelVisible) << "lb_st hidden before the box";
    }
};

// The parameter is the transfer mode: true adds Passive=true to the settings, false leaves the key
// out, which means active mode.
class RealServerUpload : public UploadCommand, public ::testing::WithParamInterface<bool> {};

TEST_P(RealServerUpload, StoresTheGbkRecordUnderItsGbkNameAndRemovesTheLocalCopy) {
    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(),
                          GetParam() ? "Passive=true\n" : ""));
    FillRecord();
    Press();
    ExpectOnlyMessage("完成上传。");
    EXPECT_GT(toolkit.statusShownWhilePumping, 0) << "lb_st drawn before the transfer";
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{Gbk(RecordName)});
    EXPECT_EQ(server.ReadFile(Gbk(RecordName)), FixtureBytes());
    EXPECT_FALSE(RecordKept());
    EXPECT_FALSE(form->IdFTP().IsConnected());
    EXPECT_TRUE(Button()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, RealServerUpload, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_F(UploadCommand, ServerThatCannotBeReachedOrRefusesSignInKeepsTheRecord) {
    FtpRealServer server;
    const struct {
        const char* what;
        int port;
        const char* password;
    } cases[] = {{"wrong password", server.Port(), "wrong"}, {"closed port", ClosedPort(), "secret"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one form and toolkit, and ExpectOnlyMessage takes exactly one box. The
        // label's count is not reset, so StatusEverShown in the second round covers both.
        toolkit.boxes.clear();
        UseSettings(UploadIni(c.port, records, server.User(), c.password));
        FillRecord();
        Press();
        ExpectOnlyMessage("服务器连接失败。");
        EXPECT_FALSE(StatusEverShown());
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
        EXPECT_TRUE(server.FileNames().empty());
    }
}

TEST_F(UploadCommand, SettingsThatCannotBeUsedAreReportedBeforeAnythingHappens) {
    FillRecord();
    const std::string cases[] = {"", "[upload]\nHost=127.0.0.1\nAccount=abc\n",
                                 "[upload]\nHost=127.0.0.1\nAccount=abc\nPassword=314159\nCodePage=NOPE\n"};
    for (const std::string& ini : cases) {
        toolkit.boxes.clear();
        if (!ini.empty()) UseSettings(ini);
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u) << ini;
        EXPECT_TRUE(toolkit.boxes[0].message.contains("upload.ini")) << toolkit.boxes[0].message.toStdString();
        EXPECT_FALSE(toolkit.boxes[0].message.contains("314159"));
        // FillRecord puts the record in the form alone; the press writes it to disk after the
        // settings are accepted, so a refusal leaves the folder empty.
        EXPECT_TRUE(std::filesystem::is_empty(records));
    }
    // These settings hold a password, yet others may read the file: mode 0644 is refused, and the
    // message gives the command that cures it.
    WriteText(settingsPath, "[upload]\nHost=127.0.0.1\nAccount=abc\nPassword=314159\n", 0644);
    toolkit.boxes.clear();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.contains("chmod 600"));
    EXPECT_FALSE(toolkit.boxes[0].message.contains("314159"));
}

// Runs the press against replies queued beforehand: a test scripts the conversation, presses, then
// reads back the commands. Reply answers the client's next command; Send goes out without one, as
// the end of a transfer does. The replies must therefore stand in the order of the commands. The
// 2-second limit ends a wait for a missing reply soon; a test needing other limits calls
// UseSettings again.
class ScriptedUpload : public UploadCommand {
protected:
    FtpScriptedServer server;

    void SetUp() override {
        UploadCommand::SetUp();
        UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=2000\n"));
        FillRecord();
    }
    void ScriptSignInAndCwd(const std::string& cwdReply = "250 CWD ok") {
        ScriptSignIn(server);
        server.Reply(cwdReply);
    }
    void ScriptStore() {
        server.Reply("200 PORT ok");
        server.Reply("150 Opening data connection");
        server.ReceiveData();
        server.Send("226 Transfer complete");
    }
    // Every command of the upload's control connection, once it has ended.
    std::vector<std::string> ConversationAfterClose() {
        // The probe comes first: once it is greeted, the server is done with the upload's
        // connection and the list of commands is complete. The probe sends no command, so it adds
        // none, though it counts as a control connection.
        EXPECT_TRUE(GreetedAgain(server.Port())) << "the control connection was not closed";
        EXPECT_EQ(server.Failure(), "");
        return server.Commands();
    }
    static std::vector<std::string> SignInAndCwd() {
        return {"USER abc", "PASS 314159", "TYPE I", "SYST", "CWD /"};
    }
};

TEST_F(ScriptedUpload, SendsExactlyTheUploadConversationThenJustCloses) {
    ScriptSignInAndCwd();
    ScriptStore();
    Press();
    ExpectOnlyMessage("完成上传。");
    std::vector<std::string> commands = ConversationAfterClose();
    // Five commands for the sign-in and CWD, then PORT and STOR: a QUIT at the end would make
    // eight.
    ASSERT_EQ(commands.size(), 7u);
    // The last two numbers of PORT are the data port's high and low bytes (port 50000 gives
    // 195,80), which change from run to run. So the loopback address alone is compared, and the
    // command is taken out before the exact comparison.
    EXPECT_EQ(commands[5].rfind("PORT 127,0,0,1,", 0), 0u) << commands[5];
    commands.erase(commands.begin() + 5);
    std::vector<std::string> expected = SignInAndCwd();
    expected.push_back("STOR " + Gbk(RecordName));
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    EXPECT_FALSE(RecordKept());
}

TEST_F(ScriptedUpload, RefusedChangeToRootFailsTheConnectionWithoutUploading) {
    ScriptSignInAndCwd("550 Permission denied");
    Press();
    ExpectOnlyMessage("服务器连接失败。");
    EXPECT_EQ(ConversationAfterClose(), SignInAndCwd());
    EXPECT_FALSE(StatusEverShown());
    EXPECT_TRUE(RecordKept());
}

TEST_F(ScriptedUpload, RefusedStoreFailsTheUploadAndKeepsTheRecord) {
    ScriptSignInAndCwd();
    server.Reply("200 PORT ok");
    // The refusal answers STOR itself, after the label was shown and PORT accepted, so the message
    // differs from that of a refused CWD.
    server.Reply("553 Could not create file");
    Press();
    ExpectOnlyMessage("上传失败。");
    EXPECT_GT(toolkit.statusShownWhilePumping, 0);
    EXPECT_EQ(ConversationAfterClose().back(), "STOR " + Gbk(RecordName));
    EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
}

// The data went out, but a 426 we did not cause means the server did not
// keep the file, whatever reply comes after it.
TEST_F(ScriptedUpload, AbortReplyAfterTheDataFailsTheUploadAndKeepsTheRecord) {
    ScriptSignInAndCwd();
    server.Reply("200 PORT ok");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("426 Connection closed; transfer aborted");
    server.Send("226 Transfer complete");
    Press();
    ExpectOnlyMessage("上传失败。");
    EXPECT_EQ(ConversationAfterClose().back(), "STOR " + Gbk(RecordName));
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
}

TEST_F(ScriptedUpload, ServerSilentAfterTheGreetingFailsOnceTheReplyLimitPasses) {
    server.UnscriptedReply("");
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=1200\n"));
    // A hidden window gets no paint events, so the count needs the form shown.
    form->show();
    int paintsDuringWait = 0;
    struct PaintCounter : QObject {
        TForm_FTP_Client* form;
        int* paints;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && form->UploadRunning()) ++*paints;
            return false;
        }
    } counter;
    counter.form = form.get();
    counter.paints = &paintsDuringWait;
    form->installEventFilter(&counter);
    QTimer repaint;
    // update() just asks for a repaint; the paint event comes when events are processed. With a
    // request each 100 ms and a wait of 1200 ms, a count of zero means that the wait held up the
    // event loop.
    QObject::connect(&repaint, &QTimer::timeout, form.get(), [this] { form->update(); });
    repaint.start(100);
    Press();
    form->removeEventFilter(&counter);
    ExpectOnlyMessage("服务器连接失败。");
    EXPECT_GT(paintsDuringWait, 0) << "the window was not repainted while waiting";
    EXPECT_EQ(ConversationAfterClose(), std::vector<std::string>{"USER abc"});
    EXPECT_TRUE(RecordKept());
}

TEST_F(ScriptedUpload, ServerThatNeverOpensTheDataConnectionFailsOnceTheDataLimitPasses) {
    UseSettings(UploadIni(server.Port(), records, "abc", "314159",
                          "ReplyTimeoutMs=5000\nDataTimeoutMs=600\n"));
    ScriptSignInAndCwd();
    server.Reply("200 PORT ok");
    // In active mode the server connects to the port the client named. Here it announces the
    // transfer but no ReceiveData follows, so the client waits for a connection until its 600 ms
    // are over, well before the reply limit.
    server.Reply("150 Opening data connection");
    Press();
    ExpectOnlyMessage("上传失败。");
    EXPECT_TRUE(RecordKept());
}

TEST_F(ScriptedUpload, PressesDuringAnUploadStartNothing) {
    server.Reply("331 Password required");
    // Holds back the answer to PASS for 800 ms, so the timer at 300 ms fires inside the sign-in
    // wait; 800 ms stays below the reply limit of 2000 ms, and the upload still succeeds.
    server.Hold(800);
    server.Reply("230 Signed in");
    server.Reply("200 Type set to I");
    server.Reply("215 UNIX Type: L8");
    server.Reply("250 CWD ok");
    ScriptStore();
    bool pressedDuringUpload = false;
    QTimer::singleShot(300, form.get(), [&] {
        pressedDuringUpload = form->UploadRunning();
        EXPECT_FALSE(Button()->isEnabled());
        Button()->click();        // disabled: no click
        form->Button1Click();     // a press that arrives anyway
    });
    Press();
    EXPECT_TRUE(pressedDuringUpload);
    ExpectOnlyMessage("完成上传。");
    const std::vector<std::string> commands = ConversationAfterClose();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("STOR ", 0) == 0; }), 1);
    EXPECT_EQ(server.ControlConnections(), 2) << "one upload and the probe";
    EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(ScriptedUpload, ClosingTheWindowDuringAnUploadWaitsForItsEnd) {
    ScriptSignInAndCwd();
    server.Reply("200 PORT ok");
    // The pause delays the answer to STOR, so the close at 300 ms falls inside a reply wait.
    server.Hold(800);
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Transfer complete");
    form->show();
    bool openAfterClose = false;
    QTimer::singleShot(300, form.get(), [&] {
        form->close();
        // close() hides a window that accepts it; still visible means that the request was put off
        // until the upload's end, where the last check finds the form hidden.
        openAfterClose = form->isVisible();
    });
    Press();
    EXPECT_TRUE(openAfterClose) << "closed inside the network wait";
    ExpectOnlyMessage("完成上传。");
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    EXPECT_FALSE(form->isVisible()) << "the deferred close did not happen";
}
