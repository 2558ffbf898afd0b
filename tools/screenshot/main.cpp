// Pictures of the real window for scripts/screenshot, never installed:
//   tovrenza-screenshot window FILE     opens it, saves a PNG of it to FILE, ends
//   tovrenza-screenshot start-box FILE  opens it and saves the box that the
//                                       settings check shows at start to FILE
//   tovrenza-screenshot upload DIR      opens it, uploads one record (the name
//                                       in Edit5, or a demo name) and saves
//                                       upload_running.png and upload_done.png
//                                       (the window with the result box)
//   tovrenza-screenshot cancel DIR      as upload, but saves status_line.png
//                                       after 1.5 s, then presses Esc and saves
//                                       the result box as cancel_box.png
//   tovrenza-screenshot on-screen DIR   as upload, but upload_running.png is
//                                       the whole screen
//   tovrenza-screenshot screen FILE     saves the whole screen as it is now (a
//                                       window another program opened)
// The settings and the log are the program's own (XDG_CONFIG_HOME, XDG_STATE_HOME).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "ScreenshotToolkit.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "app/window/QtMessagePump.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "platform/Thread.h"

namespace {

constexpr int SettleMs = 500;
constexpr int StatusPictureMs = 1500;

struct TPaths {
    std::string Settings = UploadSettingsPath();
    std::string Log = UploadLogPath();
};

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
            std::fprintf(stderr, "tovrenza-screenshot: cannot save %s\n", file.toLocal8Bit().constData());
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
    if (!toolkit.BoxSaved()) std::fprintf(stderr, "tovrenza-screenshot: no box at start\n");
    return toolkit.BoxSaved() ? 0 : 1;
}

void PressUpload(TForm_FTP_Client& form) {
    auto* name = qobject_cast<QLineEdit*>(form.FindControl("Edit5"));
    if (name->text().trimmed().isEmpty()) name->setText(QStringLiteral("数据采集装置"));
    qobject_cast<QPushButton*>(form.FindControl("Button1"))->click();
}

// One upload pictured; with cancelAfterMs the status line is pictured then
// and Esc pressed.
int PictureOneUpload(QApplication& application, const TPaths& paths, const QString& directory,
                     const QString& boxPicture, int cancelAfterMs, bool wholeScreen = false) {
    TScreenshotToolkit toolkit(directory, boxPicture, wholeScreen);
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
    std::fprintf(stderr, "tovrenza-screenshot: the upload ended with \"%s\"\n",
                 toolkit.LastMessage().toLocal8Bit().constData());
    return toolkit.BoxSaved() ? 0 : 1;
}

int SaveScreen(const QString& file) {
    if (QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG")) return 0;
    std::fprintf(stderr, "tovrenza-screenshot: cannot save %s\n", file.toLocal8Bit().constData());
    return 1;
}

int Picture(QApplication& application, const char* mode, const QString& argument) {
    if (std::strcmp(mode, "screen") == 0) return SaveScreen(argument);
    const TPaths paths;
    ApplyDeploymentCodePage(paths.Settings);
    if (std::strcmp(mode, "window") == 0) return SaveWindowPicture(application, paths, argument);
    if (std::strcmp(mode, "start-box") == 0) return PictureStartBox(application, paths, argument);
    if (std::strcmp(mode, "upload") == 0)
        return PictureOneUpload(application, paths, argument, QStringLiteral("upload_done.png"), 0);
    if (std::strcmp(mode, "on-screen") == 0)
        return PictureOneUpload(application, paths, argument, QStringLiteral("upload_done.png"), 0, true);
    if (std::strcmp(mode, "cancel") == 0)
        return PictureOneUpload(application, paths, argument, QStringLiteral("cancel_box.png"), StatusPictureMs);
    std::fprintf(stderr, "tovrenza-screenshot: unknown mode %s\n", mode);
    return 2;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tovrenza-screenshot window|start-box|upload|cancel|on-screen|screen FILE-OR-DIR\n");
        return 2;
    }
    QApplication application(argc, argv);
    RecordMainThread();
    InstallQtTranslations(application);
    TQtMessagePump pump;
    InstallMessagePump(&pump);
    const int result = Picture(application, argv[1], QString::fromLocal8Bit(argv[2]));
    InstallMessagePump(nullptr);
    return result;
}
