#pragma once
// The toolkit of the screenshot runs: the window pictured without an
// operator. upload_running.png is the window once lb_st shows (the whole
// screen with `wholeScreen`, to show what of the window is on it); every box
// is drawn into a picture of the window (the last one into `boxPicture`) and
// closed at once.
#include <QPixmap>
#include <memory>
#include <QString>

#include "app/window/Toolkit.h"

class QMessageBox;

class TScreenshotToolkit final : public TToolkit {
public:
    TScreenshotToolkit(QString directory, QString boxPicture, bool wholeScreen = false)
        : directory_(std::move(directory)),
          boxPicture_(std::move(boxPicture)),
          wholeScreen_(wholeScreen) {}

    void Watch(QWidget& form) { form_ = &form; }
    void ShowMessage(QWidget* owner, TBoxIcon icon, const QString& message) override;
    // Pictured like a box, answered with the default "否".
    bool Ask(QWidget* owner, const QString& question) override;
    void ProcessPendingMessages() override;

    // Saves a picture of the window now.
    bool SaveWindow(const QString& name);
    // A box was pictured; the last one said the upload was complete.
    bool BoxSaved() const { return boxSaved_; }
    bool UploadPictured() const { return runningSaved_ && boxSaved_ && lastMessage_ == QStringLiteral("完成上传。"); }
    const QString& LastMessage() const { return lastMessage_; }

private:
    void Picture(std::unique_ptr<QMessageBox> box, const QString& message);
    bool Save(const QPixmap& picture, const QString& name);

    QString directory_;
    QString boxPicture_;
    bool wholeScreen_;
    QWidget* form_ = nullptr;
    bool runningSaved_ = false;
    bool boxSaved_ = false;
    QString lastMessage_;
};
