// Program start: the entry window and its message loop, or one of the
// administrator's commands (see cli/CommandLine.h), which need no display.
//   tovrenza                              opens the window
//   tovrenza --configure [...] | --check | --resend [--dry-run] | --help | --version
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

}   // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ParseCommandLine(argc, argv);
    if (command.Mode == TCommandMode::Window) return RunWindow(argc, argv);
    std::setlocale(LC_ALL, "");   // system error texts in the user's language, as in the window
    return RunCommand(command, std::cout, std::cerr);
}
