#pragma once
// The toolkit operations the entry form's logic uses. They sit behind one
// interface so that tests can record the message boxes instead of showing them.
#include <QString>

class QWidget;

class TToolkit {
public:
    virtual ~TToolkit() = default;
    // A modal box owned by `owner` with the message, the title, the information
    // icon and one OK button; returns when the operator has closed it.
    virtual void ShowInformation(QWidget* owner, const QString& message, const QString& title) = 0;
    // An error that escaped a handler: its message, the application's title as
    // caption and the error icon; the message loop then goes on.
    virtual void ShowError(QWidget* owner, const QString& message) = 0;
    // Processes every pending interface message; returns at once when none is left.
    virtual void ProcessPendingMessages() = 0;
};

// The operations as Qt performs them.
class TQtToolkit final : public TToolkit {
public:
    void ShowInformation(QWidget* owner, const QString& message, const QString& title) override;
    void ShowError(QWidget* owner, const QString& message) override;
    void ProcessPendingMessages() override;
};

// Lets the captions' face "宋体" fall back to the installed Song-style faces.
// Idempotent.
void InstallFormFonts();
