// Program start: the entry window and its message loop.
//   tovrenza                     opens the window
//   tovrenza --screenshot FILE   opens it, saves a PNG of it to FILE and ends
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/QtMessagePump.h"
#include "app/Toolkit.h"
#include "app/Unit_Form_FTP_Client.h"
#include "app/UploadSettings.h"
#include "platform/Thread.h"

namespace {

// The code page decides how every caption becomes bytes, so it is set before
// the form exists. A settings file that cannot be used is reported by the
// upload command, where it matters.
void ApplyDeploymentCodePage(const std::string& settingsPath) {
    try {
        ApplyCodePage(LoadUploadSettings(settingsPath), settingsPath);
    } catch (const EUploadSettingsError&) {
    }
}

const char* ScreenshotPath(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0) return argv[i + 1];
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    RecordMainThread();
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const std::string settingsPath = UploadSettingsPath();
    ApplyDeploymentCodePage(settingsPath);

    TQtToolkit toolkit;
    TForm_FTP_Client form(toolkit, settingsPath);
    form.show();

    int result = 0;
    if (const char* shot = ScreenshotPath(argc, argv)) {
        QTimer::singleShot(500, &form, [&form, shot, &result] {
            if (!form.grab().save(QString::fromLocal8Bit(shot), "PNG")) {
                std::fprintf(stderr, "tovrenza: cannot save %s\n", shot);
                result = 1;
            }
            form.close();
        });
    }
    const int loopResult = application.exec();
    InstallMessagePump(nullptr);
    return result != 0 ? result : loopResult;
}
