// Program start: the entry window and its message loop, or one of the
// administrator's commands (see CommandLine.h), which need no display.
//   tovrenza                              opens the window
//   tovrenza --check | --resend [--dry-run] | --help | --version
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
#include <clocale>
#include <cstdio>
#include <iostream>

#include "app/CommandLine.h"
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

// The window and its pictures: a Qt application with a display.
int RunWithWindow(int argc, char** argv, const TCommandLine& command) {
    QApplication application(argc, argv);
    RecordMainThread();
    InstallQtTranslations(application);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const TPaths paths;
    ApplyDeploymentCodePage(paths.Settings);

    const QString argument = QString::fromLocal8Bit(command.Argument.c_str());
    int result = 0;
    switch (command.Mode) {
    case TCommandMode::ScreenshotWindow: result = SaveWindowPicture(application, paths, argument); break;
    case TCommandMode::ScreenshotStartBox: result = PictureStartBox(application, paths, argument); break;
    case TCommandMode::ScreenshotUpload:
        result = PictureOneUpload(application, paths, command.Argument.c_str(), QStringLiteral("upload_done.png"), 0);
        break;
    case TCommandMode::ScreenshotCancel:
        result = PictureOneUpload(application, paths, command.Argument.c_str(), QStringLiteral("cancel_box.png"),
                                  StatusPictureMs);
        break;
    default: result = RunWindow(application, paths); break;
    }
    InstallMessagePump(nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ParseCommandLine(argc, argv);
    switch (command.Mode) {
    case TCommandMode::Unusable: std::cerr << "tovrenza：" << command.Error << "\n"; return ExitUsage;
    case TCommandMode::Help: std::cout << HelpText(); return ExitPassed;
    case TCommandMode::Version: std::cout << VersionText(); return ExitPassed;
    case TCommandMode::Check:
    case TCommandMode::Resend: {
        std::setlocale(LC_ALL, "");   // system error texts in the user's language, as in the window
        RecordMainThread();
        const TPaths paths;
        return command.Mode == TCommandMode::Check ? RunCheck(paths.Settings, paths.Log, std::cout)
                                                   : RunResend(paths.Settings, paths.Log, command.DryRun, std::cout);
    }
    default: return RunWithWindow(argc, argv, command);
    }
}
