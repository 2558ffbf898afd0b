// A soak of the record on the desk: several windows (each the real form in a
// process of its own) and several --resend runs upload records of three
// patent names into one record folder at once, against one local pyftpdlib
// server that keeps a copy of every file it received whole; one window's
// server cannot be reached, so that records are left for --resend. Windows answer
// the same-name question with its default (keep the earlier record).
//   records lost: a record a window wrote that reached neither the server
//                 nor stayed in the folder;
//   boxes untrue: a "完成上传。" while the server's file of that name is not
//                 this window's record, or a "record kept" note while the
//                 folder's file is not.
// Both targets are 0.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/cli/CommandLine.h"
#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "platform/CodePage.h"
#include "support/ftp_real_server.h"
#include "support/temporary_file.h"

namespace {

constexpr int Windows = 4;
constexpr int ResendRuns = 3;
constexpr int UploadsPerWindow = 500;
constexpr int ResendPauseMs = 20;
const char* const Patents[] = {"数据采集装置", "信号处理方法", "图像压缩软件"};

std::set<std::string> ContentsIn(const std::string& directory, const std::string& suffix = "") {
    std::set<std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.path().filename().string().ends_with(suffix)) contents.insert(ReadBytes(entry.path()));
    return contents;
}

struct TDesk {
    std::string Settings;
    std::string UnreachableSettings;   // the same folder, a port nobody serves
    std::string Log;
    std::string Records;
    std::string ServerRoot;
    std::string Written;   // each window's written records, one file each
};

// Judges every box when it comes up: the window still owns its record then.
class JudgingToolkit : public TToolkit {
public:
    explicit JudgingToolkit(const TDesk& desk) : desk_(desk) {}

    std::string content;   // the record of the press under way
    std::string name;      // its file name (UTF-8)
    bool written = true;
    int untrue = 0;

    void ShowMessage(QWidget*, TBoxIcon, const QString& message) override {
        if (message.contains(QStringLiteral("正由另一个上传使用"))) written = false;
        if (message == QStringLiteral("完成上传。") &&
            ReadBytes(desk_.ServerRoot + "/" + Utf8ToAnsi(name, "record name")) != content)
            ++untrue;
        if (message.contains(QStringLiteral("记录已保留在文件")) && ReadBytes(desk_.Records + "/" + name) != content)
            ++untrue;
    }
    bool Ask(QWidget*, const QString&) override {
        written = false;
        return false;
    }
    void ProcessPendingMessages() override { QCoreApplication::processEvents(); }

private:
    const TDesk& desk_;
};

int RunWindow(const TDesk& desk, int window) {
    int argc = 1;
    char program[] = "bench_desk";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    JudgingToolkit toolkit(desk);
    int untrue = 0;
    {
        TForm_FTP_Client form(toolkit, window == Windows - 1 ? desk.UnreachableSettings : desk.Settings, desk.Log);
        std::minstd_rand choice(static_cast<unsigned>(window) + 1);
        for (int i = 0; i < UploadsPerWindow; ++i) {
            const char* patent = Patents[choice() % 3];
            form.findChild<QLineEdit*>("Edit5")->setText(QString::fromUtf8(patent));
            form.findChild<QLineEdit*>("Edit12")->setText(QStringLiteral("%1-%2").arg(window).arg(i));
            const TRecordFile record = form.Flow().BuildRecordFile(desk.Records);
            toolkit.content = record.Content;
            toolkit.name = std::string(patent) + "ljk.txt";
            toolkit.written = true;
            form.Flow().Button1Click();
            if (toolkit.written)
                std::ofstream(desk.Written + "/" + std::to_string(window) + "-" + std::to_string(i), std::ios::binary)
                    << record.Content;
        }
        untrue = toolkit.untrue;
    }
    InstallMessagePump(nullptr);
    return untrue;
}

// Until the windows are done (the stop file is there), and once more after.
int RunResends(const TDesk& desk, const std::string& stopFile) {
    std::ostringstream ignored;
    for (bool last = false; !last; usleep(ResendPauseMs * 1000)) {
        last = std::filesystem::exists(stopFile);
        RunResend(desk.Settings, desk.Log, false, ignored);
    }
    return 0;
}

// The discard port: nothing serves it on loopback here.
constexpr int UnservedPort = 9;

void WriteSettings(const std::string& path, int port, const FtpRealServer& server, const std::string& records) {
    std::ofstream(path) << "[upload]\nHost=127.0.0.1\nPort=" << port << "\nAccount=" << server.User()
                        << "\nPassword=" << server.Password() << "\nRecordDirectory=" << records << "\nPassive=true\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

template <class Work>
pid_t Start(Work work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work());
    return pid;
}

}   // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetAnsiCodePage("GBK");
    TemporaryDirectory work("tovrenza-bench-desk");
    const TDesk desk{work / "upload.ini", work / "unreachable.ini", work / "tovrenza.log", work / "records", "",
                     work / "written"};
    std::filesystem::create_directories(desk.Records);
    std::filesystem::create_directories(desk.Written);
    std::filesystem::create_directories(work / "archive");
    FtpRealServerOptions options;
    options.archiveDirectory = work / "archive";
    FtpRealServer server(options);
    TDesk running = desk;
    running.ServerRoot = server.Root();
    WriteSettings(desk.Settings, server.Port(), server, desk.Records);
    WriteSettings(desk.UnreachableSettings, UnservedPort, server, desk.Records);

    std::vector<pid_t> windows;
    std::vector<pid_t> resends;
    for (int w = 0; w < Windows; ++w) windows.push_back(Start([&running, w] { return RunWindow(running, w); }));
    const std::string stopFile = work / "windows-done";
    for (int r = 0; r < ResendRuns; ++r)
        resends.push_back(Start([&running, &stopFile] { return RunResends(running, stopFile); }));
    int untrue = 0;
    for (const pid_t pid : windows) {
        int status = 0;
        waitpid(pid, &status, 0);
        untrue += WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
    }
    std::ofstream{stopFile};
    for (const pid_t pid : resends) waitpid(pid, nullptr, 0);

    std::set<std::string> kept = ContentsIn(work / "archive");
    const std::set<std::string> left = ContentsIn(desk.Records, "ljk.txt");
    kept.insert(left.begin(), left.end());
    int lost = 0;
    const std::set<std::string> written = ContentsIn(desk.Written);
    for (const std::string& content : written) lost += kept.count(content) == 0;
    std::printf("DeskRecordsLost: %d of %zu written, %zu left (target <= 0)\n", lost, written.size(), left.size());
    std::printf("DeskBoxesUntrue: %d (target <= 0)\n", untrue);
    if (const char* keep = std::getenv("TOVRENZA_BENCH_DESK_LOG")) std::filesystem::copy_file(desk.Log, keep);
    return lost == 0 && untrue == 0 ? 0 : 1;
}
