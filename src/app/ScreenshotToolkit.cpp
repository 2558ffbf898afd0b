/*
 * Turns the form's toolkit calls into two pictures without waiting for anyone. Message processing
 * grabs the window once lb_st is visible; a message box is shown without blocking, painted into a
 * fresh grab and destroyed on return. Succeeded() judges the flags and last message these calls
 * leave, and without a form from Watch() nothing is saved.
 */
#include "app/ScreenshotToolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QThread>

namespace {

// Lets the window system map and paint a new window; bounded.
void Settle(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

}  // namespace

void TScreenshotToolkit::ProcessPendingMessages() {
    QCoreApplication::processEvents();
    const auto* status = form_ != nullptr ? form_->findChild<QLabel*>("lb_st") : nullptr;
    // A failed save leaves the flag false, so the next call tries again; after a success the
    // picture is kept.
    if (!runningSaved_ && status != nullptr && status->isVisible())
        runningSaved_ = Save(form_->grab(), "upload_running.png");
}

void TScreenshotToolkit::ShowInformation(QWidget* owner, const QString& message,
                                         const QString& title) {
    PictureBox(owner, QMessageBox::Information, title, message);
}

void TScreenshotToolkit::ShowError(QWidget* owner, const QString& message) {
    PictureBox(owner, QMessageBox::Critical, QCoreApplication::applicationName(), message);
}

// The box drawn into the window's picture where it stands on the screen, so
// the picture does not depend on the window system's grabbing.
void TScreenshotToolkit::PictureBox(QWidget* owner, int icon, const QString& title,
                                    const QString& message) {
    lastMessage_ = message;
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), title, message, QMessageBox::Ok, owner);
    box.show();
    Settle(300);
    if (form_ == nullptr) return;
    QPixmap picture = form_->grab();
    QPainter painter(&picture);
    // Both corners are screen positions: a box at 300,250 over a form at 100,100 is drawn at
    // 200,150.
    painter.drawPixmap(box.frameGeometry().topLeft() - form_->geometry().topLeft(), box.grab());
    painter.end();
    doneSaved_ = Save(picture, "upload_done.png");
}

bool TScreenshotToolkit::Save(const QPixmap& picture, const QString& name) {
    return picture.save(directory_ + "/" + name, "PNG");
}

// The text must match the form's MessageUploaded, or a completed upload counts as failed.
bool TScreenshotToolkit::Succeeded() const {
    return runningSaved_ && doneSaved_ && lastMessage_ == QStringLiteral("完成上传。");
}
