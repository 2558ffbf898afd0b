// Program start: the entry window and its message loop.
//   tovrenza                             opens the window
//   tovrenza --screenshot FILE           opens it, saves a PNG of it to FILE, ends
//   tovrenza --screenshot-upload DIR     opens it, uploads one record (the name
//                                        in Edit5, or a demo name) and saves
//                                        upload_running.png and upload_done.png
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/QtMessagePump.h"
#include "app/ScreenshotToolkit.h"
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

const char* OptionValue(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return argv[i + 1];
    }
    return nullptr;
}

int RunWindow(QApplication& application, const std::string& settingsPath) {
    TQtToolkit toolkit;
    TForm_FTP_Client form(toolkit, settingsPath);
    form.show();
    return application.exec();
}

int SaveWindowPicture(QApplication& application, const std::string& settingsPath,
                      const char* file) {
    TQtToolkit toolkit;
    TForm_FTP_Client form(toolkit, settingsPath);
    form.show();
    int result = 0;
    QTimer::singleShot(500, &form, [&form, file, &result] {
        if (!form.grab().save(QString::fromLocal8Bit(file), "PNG")) {
            std::fprintf(stderr, "tovrenza: cannot save %s\n", file);
            result = 1;
        }
        form.close();
    });
    application.exec();
    return result;
}

int PictureOneUpload(QApplication& application, const std::string& settingsPath,
                     const char* directory) {
    TScreenshotToolkit toolkit(QString::fromLocal8Bit(directory));
    TForm_FTP_Client form(toolkit, settingsPath);
    toolkit.Watch(form);
    form.show();
    QTimer::singleShot(500, &form, [&form] {
        auto* name = qobject_cast<QLineEdit*>(form.FindControl("Edit5"));
        if (name->text().trimmed().isEmpty()) name->setText(QStringLiteral("数据采集装置"));
        qobject_cast<QPushButton*>(form.FindControl("Button1"))->click();
        form.close();
    });
    application.exec();
    std::fprintf(stderr, "tovrenza: the upload ended with \"%s\"\n",
                 toolkit.LastMessage().toLocal8Bit().constData());
    return toolkit.Succeeded() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    RecordMainThread();
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const std::string settingsPath = UploadSettingsPath();
    ApplyDeploymentCodePage(settingsPath);

    int result = 0;
    if (const char* file = OptionValue(argc, argv, "--screenshot"))
        result = SaveWindowPicture(application, settingsPath, file);
    else if (const char* directory = OptionValue(argc, argv, "--screenshot-upload"))
        result = PictureOneUpload(application, settingsPath, directory);
    else
        result = RunWindow(application, settingsPath);
    InstallMessagePump(nullptr);
    return result;
}
