#pragma once
// The entry window in Qt: 22 labelled fields, the title, the status labels
// and the upload button, built from Form_FTP_Client.ui. A view of the form
// flow (app/form/FormFlow.h), which does what the button asks and owns the
// network components.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QFileSystemWatcher>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/form/FormFlow.h"
#include "app/form/FormView.h"
#include "app/window/InputMethod.h"
#include "app/window/Toolkit.h"

class QCloseEvent;
class QKeyEvent;
class QLineEdit;
class QShowEvent;
class QSize;

namespace Ui {
class Form_FTP_Client;
}

class TForm_FTP_Client : public QWidget, private TFormView {
    Q_OBJECT

public:
    // Message boxes go through `toolkit`; the upload settings are read from
    // `settingsPath` when the window opens and each time the upload command
    // runs; every upload is logged to `logPath`.
    TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, std::string logPath, QWidget* parent = nullptr);
    ~TForm_FTP_Client() override;

    // On a screen whose available area (in its device-independent pixels,
    // `devicePixelRatio` screen pixels each) is smaller than the form, the
    // form is drawn smaller, its layout unchanged, at the largest scale that
    // fits, but never so small that its smallest text (Edit3's) falls below
    // ReadableTextPixels of the screen; a form that does not fit even then
    // goes into a scroll area the screen can hold. Otherwise nothing
    // changes. Run by the constructor for the primary screen.
    void FitIntoScreen(const QSize& available, qreal devicePixelRatio);

    // A control by its object name, letter case ignored (edit7 finds Edit7).
    QWidget* FindControl(const QString& name) const;
    // A label's caption or an edit box's text in the code page's bytes.
    std::string ControlText(const QString& name) const;

    // What the button, Esc and the close button ask for is done here.
    TFormFlow& Flow() { return flow_; }

protected:
    // A close during an upload cancels it; the window closes once the upload
    // command has ended, so that it is never destroyed inside a network wait.
    void closeEvent(QCloseEvent* event) override;
    // A field taking the focus asks for its input method (FieldInputMethod).
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ScaleForm(double factor);
    void ScrollForm(const QSize& room);
    QLineEdit* Edit(int n) const;
    void RequestInputMethod(int n);
    void TakeFieldInput(int n, const QString& text);

    // TFormView
    std::string FieldText(int n) const override;
    std::string LabelCaption(int n) const override;
    void FocusField(int n) override;
    void ShowBox(TBoxIcon icon, const std::string& message) override;
    bool Ask(const std::string& question) override;
    void ShowUploading(bool shown) override;
    void ShowProgress(const std::vector<std::string>& lines) override;
    void ShowWaiting(const std::string& text) override;
    void WatchRecordFolder(const std::string& directory) override;
    void SetBusy(bool busy) override;
    void ProcessPendingMessages() override;
    void StartTicking(int intervalMs, std::function<void()> tick) override;
    void StopTicking() override;
    void CloseWindow() override;

    std::unique_ptr<Ui::Form_FTP_Client> ui_;
    TToolkit& toolkit_;
    TFormFlow flow_;
    std::array<QString, FieldCount + 1> fieldTexts_;   // each field's text as taken, by number
    TInputMethod inputMethod_{QDBusConnection::sessionBus(),
                              [this](const std::string& line) { flow_.Log().Write(line); }};
    QTimer ticker_;
    QFileSystemWatcher recordFolder_;
    QTimer recordFolderSettle_;   // one count for a burst of changes
    std::function<void()> tick_;
    QPointer<QWidget> focusBeforeBusy_;
    bool settingsCheckedAtStart_ = false;
};
