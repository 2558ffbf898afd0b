// Program start: the entry window and its message loop.
//   tovrenza                              opens the window
//   tovrenza --screenshot FILE            opens it, saves a PNG of it to FILE, ends
//   tovrenza --screenshot-start-box FILE  opens it and saves the box that the
//                                         settings check shows at start to FILE
//   tovrenza --screenshot-upload DIR      opens it, uploads one record (the name
//                                         in Edit5, or a demo name) and saves
//                                         upload_running.png and upload_done.png
//                                         (the window with the result box)
//   tovrenza --screenshot-cancel DIR      as --screenshot-upload, but saves
//                                         status_line.png after 1.5 s, then
//                                         presses Esc and saves the result box
//                                         as cancel_box.png
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/QtMessagePump.h"
#include "app/ScreenshotToolkit.h"
#include "app/Toolkit.h"
#include "app/Unit_Form_FTP_Client.h"
#include "app/UploadLog.h"
#include "app/UploadSettings.h"
#include "platform/Thread.h"

namespace {

constexpr int SettleMs = 500;
constexpr int StatusPictureMs = 1500;

// The code page decides how every caption becomes bytes, so it is set before
// the form exists. A settings file that cannot be used is reported by the
// window once it is shown.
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

struct TPaths {
    std::string Settings = UploadSettingsPath();
    std::string Log = UploadLogPath();
};

int RunWindow(QApplication& application, const TPaths& paths) {
    TQtToolkit toolkit;
    TForm_FTP_Client form(toolkit, paths.Settings, paths.Log);
    form.show();
    return application.exec();
}

QString FolderOf(const QString& file) {
    const qsizetype slash = file.lastIndexOf('/');
    return slash < 0 ? QStringLiteral(".") : file.left(slash);
}

QString NameOf(const QString& file) { return file.mid(file.lastIndexOf('/') + 1); }

int SaveWindowPicture(QApplication& application, const TPaths& paths, const QString& file) {
    TScreenshotToolkit toolkit(FolderOf(file), QStringLiteral("start_box.png"));
    TForm_FTP_Client form(toolkit, paths.Settings, paths.Log);
    toolkit.Watch(form);
    form.show();
    int result = 0;
    QTimer::singleShot(SettleMs, &form, [&] {
        if (!toolkit.SaveWindow(NameOf(file))) {
            std::fprintf(stderr, "tovrenza: cannot save %s\n", file.toLocal8Bit().constData());
            result = 1;
        }
        form.close();
    });
    application.exec();
    return result;
}

int PictureStartBox(QApplication& application, const TPaths& paths, const QString& file) {
    TScreenshotToolkit toolkit(FolderOf(file), NameOf(file));
    TForm_FTP_Client form(toolkit, paths.Settings, paths.Log);
    toolkit.Watch(form);
    form.show();
    QTimer::singleShot(SettleMs, &form, [&form] { form.close(); });
    application.exec();
    if (!toolkit.BoxSaved()) std::fprintf(stderr, "tovrenza: no box at start\n");
    return toolkit.BoxSaved() ? 0 : 1;
}

void PressUpload(TForm_FTP_Client& form) {
    auto* name = qobject_cast<QLineEdit*>(form.FindControl("Edit5"));
    if (name->text().trimmed().isEmpty()) name->setText(QStringLiteral("数据采集装置"));
    qobject_cast<QPushButton*>(form.FindControl("Button1"))->click();
}

// One upload pictured; with cancelAfterMs the status line is pictured then
// and Esc pressed.
int PictureOneUpload(QApplication& application, const TPaths& paths, const char* directory,
                     const QString& boxPicture, int cancelAfterMs) {
    TScreenshotToolkit toolkit(QString::fromLocal8Bit(directory), boxPicture);
    TForm_FTP_Client form(toolkit, paths.Settings, paths.Log);
    toolkit.Watch(form);
    form.show();
    if (cancelAfterMs > 0) {
        QTimer::singleShot(SettleMs + cancelAfterMs, &form, [&toolkit, &form] {
            toolkit.SaveWindow(QStringLiteral("status_line.png"));
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&form, &escape);
        });
    }
    QTimer::singleShot(SettleMs, &form, [&form] {
        PressUpload(form);
        form.close();
    });
    application.exec();
    std::fprintf(stderr, "tovrenza: the upload ended with \"%s\"\n", toolkit.LastMessage().toLocal8Bit().constData());
    return toolkit.BoxSaved() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    RecordMainThread();
    InstallQtTranslations(application);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const TPaths paths;
    ApplyDeploymentCodePage(paths.Settings);

    int result = 0;
    if (const char* file = OptionValue(argc, argv, "--screenshot"))
        result = SaveWindowPicture(application, paths, QString::fromLocal8Bit(file));
    else if (const char* box = OptionValue(argc, argv, "--screenshot-start-box"))
        result = PictureStartBox(application, paths, QString::fromLocal8Bit(box));
    else if (const char* directory = OptionValue(argc, argv, "--screenshot-upload"))
        result = PictureOneUpload(application, paths, directory, QStringLiteral("upload_done.png"), 0);
    else if (const char* cancelDirectory = OptionValue(argc, argv, "--screenshot-cancel"))
        result = PictureOneUpload(application, paths, cancelDirectory, QStringLiteral("cancel_box.png"),
                                  StatusPictureMs);
    else
        result = RunWindow(application, paths);
    InstallMessagePump(nullptr);
    return result;
}
