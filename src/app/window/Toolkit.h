#pragma once
// The toolkit operations the entry form's logic uses. They sit behind one
// interface so that tests can record the message boxes instead of showing them.
#include <memory>

#include <QString>

#include "app/form/FormView.h"

class QCoreApplication;
class QMessageBox;
class QWidget;

class TToolkit {
public:
    virtual ~TToolkit() = default;
    // A modal box owned by `owner` (see BuildMessageBox); returns when the
    // operator has closed it.
    virtual void ShowMessage(QWidget* owner, TBoxIcon icon, const QString& message) = 0;
    // A modal yes/no question, "否" the default button; true for "是".
    virtual bool Ask(QWidget* owner, const QString& question) = 0;
    // Processes every pending interface message; returns at once when none is left.
    virtual void ProcessPendingMessages() = 0;
};

// The operations as Qt performs them.
class TQtToolkit final : public TToolkit {
public:
    void ShowMessage(QWidget* owner, TBoxIcon icon, const QString& message) override;
    bool Ask(QWidget* owner, const QString& question) override;
    void ProcessPendingMessages() override;
};

// The box every message is shown in: title "系统提示", the icon, one OK button,
// the text in the form's Song face at the size of its captions. A line
// too long for a few lines of the box is shortened in its middle, so that the
// box never grows past the screen.
std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, TBoxIcon icon, const QString& message);
// The same box asking: the question icon, "是" and "否", "否" the default.
std::unique_ptr<QMessageBox> BuildQuestionBox(QWidget* owner, const QString& question);

// Qt's own texts (the OK button's "确定" and the like) in Chinese, from the
// system's Qt translations; false when they are not installed.
bool InstallQtTranslations(QCoreApplication& application);

// Lets the captions' face "宋体" fall back to the installed Song-style faces.
// Idempotent.
void InstallFormFonts();
