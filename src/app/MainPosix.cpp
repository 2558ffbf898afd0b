// Program start: the entry window and its message loop, or one of the
// administrator's commands (see cli/CommandLine.h), which need no display.
//   tovrenza                              opens the window
//   tovrenza --check | --resend [--dry-run] | --help | --version
#include <QApplication>
#include <clocale>
#include <iostream>

#include "app/cli/CommandLine.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "platform/Thread.h"

namespace {

int RunWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    RecordMainThread();
    InstallQtTranslations(application);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const std::string settingsPath = UploadSettingsPath();
    ApplyDeploymentCodePage(settingsPath);
    int result = 0;
    {
        TQtToolkit toolkit;
        TForm_FTP_Client form(toolkit, settingsPath, UploadLogPath());
        form.show();
        result = application.exec();
    }
    InstallMessagePump(nullptr);
    return result;
}

int RunCommand(const TCommandLine& command) {
    std::setlocale(LC_ALL, "");   // system error texts in the user's language, as in the window
    RecordMainThread();
    const std::string settingsPath = UploadSettingsPath();
    const std::string logPath = UploadLogPath();
    return command.Mode == TCommandMode::Check ? RunCheck(settingsPath, logPath, std::cout)
                                               : RunResend(settingsPath, logPath, command.DryRun, std::cout);
}

}   // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ParseCommandLine(argc, argv);
    switch (command.Mode) {
    case TCommandMode::Unusable: std::cerr << "tovrenza：" << command.Error << "\n"; return ExitUsage;
    case TCommandMode::Help: std::cout << HelpText(); return ExitPassed;
    case TCommandMode::Version: std::cout << VersionText(); return ExitPassed;
    case TCommandMode::Check:
    case TCommandMode::Resend: return RunCommand(command);
    case TCommandMode::Window: return RunWindow(argc, argv);
    }
    return ExitUsage;
}
