// The module's one entry (see WindowModule.h): the window's program start.
#include "app/window/WindowModule.h"

#include <QApplication>

#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "platform/Thread.h"

extern "C" __attribute__((visibility("default"))) int TovrenzaRunWindow(int argc, char** argv) {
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

// The program checks the entry's shape by this declaration.
[[maybe_unused]] constexpr TWindowEntry CheckedEntry = &TovrenzaRunWindow;
