#pragma once
// The toolkit of the screenshot run (tovrenza --screenshot-upload DIR): one
// upload, pictured twice without an operator. upload_running.png is the
// window while the upload runs (lb_st showing), upload_done.png the window
// with the final message box, which is then closed at once.
#include <QPixmap>
#include <QString>

#include "app/Toolkit.h"

class TScreenshotToolkit final : public TToolkit {
public:
    explicit TScreenshotToolkit(QString directory) : directory_(std::move(directory)) {}

    void Watch(QWidget& form) { form_ = &form; }
    void ShowInformation(QWidget* owner, const QString& message, const QString& title) override;
    void ShowError(QWidget* owner, const QString& message) override;
    void ProcessPendingMessages() override;

    // Both pictures saved and the last box said the upload was complete.
    bool Succeeded() const;
    const QString& LastMessage() const { return lastMessage_; }

private:
    void PictureBox(QWidget* owner, int icon, const QString& title, const QString& message);
    bool Save(const QPixmap& picture, const QString& name);

    QString directory_;
    QWidget* form_ = nullptr;
    bool runningSaved_ = false;
    bool doneSaved_ = false;
    QString lastMessage_;
};
