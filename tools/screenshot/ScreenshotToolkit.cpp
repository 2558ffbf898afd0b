#include "ScreenshotToolkit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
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

}   // namespace

void TScreenshotToolkit::ProcessPendingMessages() {
    QCoreApplication::processEvents();
    const auto* status = form_ != nullptr ? form_->findChild<QLabel*>("lb_st") : nullptr;
    if (runningSaved_ || status == nullptr || !status->isVisible()) return;
    if (wholeScreen_) {
        Settle(300);   // drawn on the screen, not only in the window
        runningSaved_ = Save(form_->screen()->grabWindow(0), "upload_running.png");
    } else {
        runningSaved_ = SaveWindow("upload_running.png");
    }
}

// The box drawn into the window's picture where it stands on the screen, so
// the picture does not depend on the window system's grabbing.
void TScreenshotToolkit::ShowMessage(QWidget* owner, TBoxIcon icon, const QString& message) {
    Picture(BuildMessageBox(owner, icon, message), message);
}

bool TScreenshotToolkit::Ask(QWidget* owner, const QString& question) {
    Picture(BuildQuestionBox(owner, question), question);
    return false;
}

void TScreenshotToolkit::Picture(std::unique_ptr<QMessageBox> box, const QString& message) {
    lastMessage_ = message;
    box->show();
    Settle(300);
    if (form_ == nullptr) return;
    QPixmap picture = form_->grab();
    QPainter painter(&picture);
    painter.drawPixmap(box->frameGeometry().topLeft() - form_->geometry().topLeft(), box->grab());
    painter.end();
    boxSaved_ = Save(picture, boxPicture_);
}

bool TScreenshotToolkit::SaveWindow(const QString& name) { return form_ != nullptr && Save(form_->grab(), name); }

bool TScreenshotToolkit::Save(const QPixmap& picture, const QString& name) {
    return picture.save(directory_ + "/" + name, "PNG");
}
