// The record on the desk: a same-name record is replaced only when the
// operator says so, two windows and --resend on one folder never send or
// delete each other's bytes, and a full file system loses nothing.
#include <QTimer>
#include <chrono>
#include <signal.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/cli/CommandLine.h"
#include "window_fixtures.h"
#include "platform/FileSystem.h"
#include "support/ftp_scripted_server.h"

namespace {

const std::string RecordName = "数据采集装置ljk.txt";
const QString KeptNote = QStringLiteral("记录已保留在文件“数据采集装置ljk.txt”中");

// The process's file size limit for a scope: a file system that takes no more.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_DFL);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

}   // namespace

class RecordOnTheDesk : public FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        UseSettings(UploadIni(ClosedPort(), records));
        FillRecord();
    }
    std::string Record() const { return ReadBytes(RecordPath(RecordName)); }
};

// A retry of the same record asks nothing; a different one asks, and the
// default answer keeps the earlier record and writes and sends nothing.
TEST_F(RecordOnTheDesk, ASameNameRecordIsReplacedOnlyWhenTheOperatorSaysSo) {
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.contains(KeptNote)) << toolkit.boxes[0].message.toStdString();
    Press();
    EXPECT_TRUE(toolkit.questions.empty()) << "the same record again";
    EXPECT_EQ(toolkit.boxes.size(), 2u);

    Edit(12)->setText("1200");
    Edit(3)->setText("王芳");
    Press();
    ASSERT_EQ(toolkit.questions.size(), 1u);
    const QString& question = toolkit.questions[0];
    for (const QString& part :
         {QString::fromStdString(RecordName), QString::fromStdString(records), QStringLiteral("发明人、申请费")})
        EXPECT_TRUE(question.contains(part)) << question.toStdString();
    EXPECT_EQ(toolkit.boxes.size(), 2u) << "nothing sent: no box";
    EXPECT_EQ(Record(), FixtureBytes());
    EXPECT_EQ(Edit(12)->text(), "1200") << "what was typed stays";

    toolkit.answer = true;
    Press();
    EXPECT_EQ(toolkit.questions.size(), 2u);
    EXPECT_EQ(toolkit.boxes.size(), 3u);
    EXPECT_NE(Record().find(Gbk("申请费=1200\r\n")), std::string::npos);
}

TEST_F(RecordOnTheDesk, AFullFileSystemKeepsTheEarlierRecordAndSaysWhy) {
    Press();   // the earlier record, left by a failed upload
    Edit(12)->setText("1200");
    toolkit.answer = true;
    {
        const ScopedFileSizeLimit full(100);
        Press();
    }
    ASSERT_EQ(toolkit.boxes.size(), 2u);
    const QString& box = toolkit.boxes[1].message;
    EXPECT_EQ(toolkit.boxes[1].icon, TBoxIcon::Warning);
    EXPECT_TRUE(box.contains(QString::fromStdString(RecordPath(RecordName)))) << box.toStdString();
    EXPECT_TRUE(box.contains("文件超出了允许的大小")) << box.toStdString();
    // The operator is sent to the administrator, who is told where to look.
    EXPECT_TRUE(box.contains("转告管理员")) << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString("设置文件“" + settingsPath + "”中的 RecordDirectory")))
        << box.toStdString();
    EXPECT_EQ(Record(), FixtureBytes());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records), std::filesystem::directory_iterator()), 1);
}

// Window A's upload is held by the server after its data; meanwhile window B
// (the same patent, other fields) and --resend meet the record A owns.
class OneFolderManyOwners : public FormFixture, public ::testing::WithParamInterface<const char*> {
protected:
    FtpScriptedServer server;
    RecordingToolkit otherToolkit;
    std::unique_ptr<TForm_FTP_Client> other;

    void SetUp() override {
        FormFixture::SetUp();
        UseSettings(
            UploadIni(server.Port(), records, "abc", "314159", std::string("ReplyTimeoutMs=5000\n") + DirectName));
        FillRecord();
        other = std::make_unique<TForm_FTP_Client>(otherToolkit, settingsPath, logPath);
        for (int n : {3, 5, 7})
            qobject_cast<QLineEdit*>(other->FindControl(QStringLiteral("Edit%1").arg(n)))->setText(Edit(n)->text());
        qobject_cast<QLineEdit*>(other->FindControl("Edit12"))->setText("1200");
        ScriptSignIn(server);
        server.Reply("250 CWD ok");
        server.Reply("200 PORT ok");
        server.Reply("150 Opening data connection");
        server.ReceiveData();
        server.Hold(1500);
        server.Send(GetParam());
    }
};

TEST_P(OneFolderManyOwners, EachTouchesOnlyTheRecordItOwns) {
    std::ostringstream resend;
    int resendStatus = -1;
    QTimer::singleShot(400, form.get(), [&] {
        other->Flow().Button1Click();
        resendStatus = RunResend(settingsPath, logPath, false, resend);
    });
    Press();

    ASSERT_EQ(otherToolkit.boxes.size(), 1u);
    EXPECT_TRUE(otherToolkit.boxes[0].message.contains("正由另一个上传使用"))
        << otherToolkit.boxes[0].message.toStdString();
    EXPECT_EQ(qobject_cast<QLineEdit*>(other->FindControl("Edit12"))->text(), "1200");
    EXPECT_NE(resend.str().find("忙 " + RecordName), std::string::npos) << resend.str();
    EXPECT_EQ(resendStatus, ExitFailed);

    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()}) << "window A's bytes, once";
    if (std::string(GetParam()).starts_with("226")) {
        EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
        EXPECT_FALSE(std::filesystem::exists(RecordPath(RecordName)));
    } else {
        EXPECT_TRUE(toolkit.boxes[0].message.contains(KeptNote)) << toolkit.boxes[0].message.toStdString();
        EXPECT_EQ(ReadBytes(RecordPath(RecordName)), FixtureBytes());
    }
    EXPECT_EQ(server.Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(ConfirmedOrRefused, OneFolderManyOwners,
                         ::testing::Values("226 Transfer complete", "451 Local error in processing"),
                         [](const auto& info) { return info.index == 0 ? "Confirmed" : "Refused"; });

// A record whose file went while the upload ran is not said to be kept.
TEST_F(RecordOnTheDesk, AFailureBoxSaysPlainlyWhenTheRecordIsNoLongerThere) {
    FtpScriptedServer server;
    UseSettings(UploadIni(server.Port(), records, "abc", "314159", "ReplyTimeoutMs=5000\n"));
    ScriptSignIn(server);
    server.Hold(800);
    server.Reply("550 Permission denied");
    QTimer::singleShot(300, form.get(), [&] { std::filesystem::remove(RecordPath(RecordName)); });
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    const QString& box = toolkit.boxes[0].message;
    EXPECT_FALSE(box.contains(KeptNote)) << box.toStdString();
    EXPECT_TRUE(box.contains("这条记录没有保留下来")) << box.toStdString();
}

// The other way round: a --resend run (the installed program's command, in
// a process of its own) is sending the left record when the operator presses
// "上传" for the same patent: the window keeps out and says so.
TEST_F(RecordOnTheDesk, AWindowKeepsOutOfTheRecordAResendRunIsSending) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("250 CWD ok");
    server.Reply("200 PORT ok");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Hold(1000);
    server.Send("226 Transfer complete");
    WriteOwnerOnly(dir / "xdg/tovrenza/upload.ini", UploadIni(server.Port(), records, "abc", "314159", DirectName));
    WriteText(RecordPath(RecordName), FixtureBytes());
    const std::string output = dir / "resend.out";
    const pid_t resend = fork();
    if (resend == 0) {
        setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
        setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
        freopen(output.c_str(), "w", stdout);
        const std::string program = ExecutableDirectory() + "/tovrenza";
        execl(program.c_str(), program.c_str(), "--resend", static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto storing = [&server] {
        const std::vector<std::string> commands = server.Commands();
        return !commands.empty() && commands.back().starts_with("STOR ");
    };
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !storing() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(storing());
    Press();
    int status = 0;
    waitpid(resend, &status, 0);

    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_TRUE(toolkit.boxes[0].message.contains("正由另一个上传使用")) << toolkit.boxes[0].message.toStdString();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ExitPassed) << ReadBytes(output);
    EXPECT_NE(ReadBytes(output).find("已发送并删除 " + RecordName), std::string::npos) << ReadBytes(output);
    EXPECT_EQ(server.DataReceived(), std::vector<std::string>{FixtureBytes()});
    EXPECT_FALSE(std::filesystem::exists(RecordPath(RecordName)));
    EXPECT_EQ(Edit(12)->text(), "950") << "what was typed stays";
}
