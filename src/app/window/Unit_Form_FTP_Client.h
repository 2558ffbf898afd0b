#pragma once
// The entry window: 22 labelled fields, the title, the status labels and the
// upload button, built from Form_FTP_Client.ui. The form owns the network
// components IdFTP and IdAntiFreeze1.
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/form/FormView.h"
#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSession.h"
#include "app/window/InputMethod.h"
#include "app/window/Toolkit.h"
#include "platform/Component.h"

class QCloseEvent;
class QSize;
class QKeyEvent;
class QLineEdit;
class QShowEvent;
class TIdFTP;
class TUploadMonitor;
struct TLeftRecords;
struct TUploadSettings;

namespace Ui {
class Form_FTP_Client;
}

class TForm_FTP_Client : public QWidget, private TUploadObserver {
    Q_OBJECT

public:
    // Message boxes go through `toolkit`; the upload settings are read from
    // `settingsPath` when the window opens and each time the upload command
    // runs; every upload is logged to `logPath`.
    TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, std::string logPath, QWidget* parent = nullptr);
    ~TForm_FTP_Client() override;

    // Sets the process-wide date and time formats; run once by the constructor.
    void FormCreate();
    // On a screen whose available area is smaller than the form, the form,
    // its layout unchanged, goes into a scroll area the screen can hold;
    // otherwise nothing changes. Run by the constructor for the primary screen.
    void FitIntoScreen(const QSize& available);

    // The upload command: patent-name check, settings, record file, connect,
    // sign in, CWD RemoteDirectory, upload, delete the local file, the
    // records failed uploads left (SendLeftRecords), report, close. While it
    // runs the fields take no input, the status line names the step, and Esc
    // or the window's close button cancels it; presses of the button are
    // ignored. Every failure is reported in a box that gives the cause.
    void Button1Click();
    // Ends a running upload: closes its connections, so that its wait ends
    // within a slice and nothing more is sent; the record file is kept.
    void CancelUpload();

    // The record of the 22 lines built from the labels and edit boxes, as a
    // file of `directory`; nothing is written. Raises ERecordFileError (a
    // character the code page cannot hold, named with its field's caption; a
    // name that cannot be a file's).
    TRecordFile BuildRecordFile(const std::string& directory);
    // BuildRecordFile, then the record written durably while owned (see
    // TOwnedRecord). Raises ERecordFileError, ERecordBusyError.
    TRecordFile WriteRecordFile(const std::string& directory);

    // A control by its object name, letter case ignored (edit7 finds Edit7).
    QWidget* FindControl(const QString& name) const;
    // A label's caption or an edit box's text in the code page's bytes.
    std::string ControlText(const QString& name) const;

    TIdFTP& IdFTP() { return *idFTP_; }
    bool UploadRunning() const { return uploadRunning_; }

protected:
    // A close during an upload cancels it; the window closes once the upload
    // command has ended, so that it is never destroyed inside a network wait.
    void closeEvent(QCloseEvent* event) override;
    // A field taking the focus asks for the Chinese input method.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class TRunScope;
    class TProgressScope;

    QLineEdit* Edit(int n) const;
    std::string Caption(int n) const;
    std::string FieldName(int n) const;
    void TakeFieldInput(int n, const QString& text);
    void OnButton1Clicked();
    void CheckSettingsAtStart();
    void ShowBox(TBoxIcon icon, const QString& message);
    void CreateNetworkComponents();
    bool CheckPatentName();
    std::optional<TUploadSettings> LoadSettings();
    std::optional<TRecordFile> BuildRecord(const TUploadSettings& settings);
    std::optional<TOwnedRecord> TakeRecord(const TRecordFile& record);
    bool PlaceRecord(TOwnedRecord& owned, const TRecordFile& record);
    bool AskToReplace(const TRecordFile& record, const std::string& earlier);
    bool ConnectPhase(TUploadSession& session, const TRecordFile& record, const TOwnedRecord& owned);
    void UploadPhase(TUploadSession& session, const TUploadSettings& settings, const TRecordFile& record,
                     TOwnedRecord& owned);
    void ShowWaitingRecords(const std::string& directory);
    void RecordStarting(const TRecordFile& record) override;
    bool Cancelled() const override { return cancelRequested_; }
    void ReportFailure(const QString& sentence, const std::exception& error, const TUploadMonitor& monitor,
                       const TOwnedRecord& owned);
    void ShowProgress();

    std::unique_ptr<Ui::Form_FTP_Client> ui_;
    std::array<QString, FieldCount + 1> fieldTexts_;   // each field's text as taken, by number
    TToolkit& toolkit_;
    std::string settingsPath_;
    TUploadLog log_;
    TComponent components_{nullptr};   // owner of the network components
    TIdFTP* idFTP_ = nullptr;
    TInputMethod inputMethod_{QDBusConnection::sessionBus()};
    QTimer progressTimer_;
    const TUploadMonitor* progressMonitor_ = nullptr;   // the upload the status line follows
    std::string progressFileName_;
    bool uploadRunning_ = false;
    bool networkBusy_ = false;   // inside the connect or upload phase: cancel has work to do
    bool cancelRequested_ = false;
    bool closePending_ = false;
    bool settingsCheckedAtStart_ = false;
};
