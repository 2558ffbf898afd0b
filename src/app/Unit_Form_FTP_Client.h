#pragma once
// The entry window: 22 labelled fields, the title, the status label and the
// upload button, built from Form_FTP_Client.ui. The form owns the network
// components IdFTP and IdAntiFreeze1.
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "app/RecordFile.h"
#include "platform/Component.h"

class QCloseEvent;
class TIdFTP;
class TToolkit;
struct TUploadSettings;

namespace Ui {
class Form_FTP_Client;
}

class TForm_FTP_Client : public QWidget {
    Q_OBJECT

public:
    // Message boxes go through `toolkit`; the upload settings are read from
    // `settingsPath` each time the upload command runs.
    TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, QWidget* parent = nullptr);
    ~TForm_FTP_Client() override;

    // Sets the process-wide date and time formats; run once by the constructor.
    void FormCreate();

    // The upload command: patent-name check, settings, record file, connect,
    // sign in, CWD "/", upload, delete the local file, report, close. Presses
    // that arrive while it runs are ignored. An error writing the record file
    // passes on (the button's handler shows it in the error box).
    void Button1Click();

    // Builds the 22 record lines from the labels and edit boxes and writes
    // them into `directory`. Raises EEncodingError naming the field when a
    // text has no form in the code page, and the errors of WriteRecordLines.
    TRecordFile WriteRecordFile(const std::string& directory);

    // A control by its object name, letter case ignored (edit7 finds Edit7).
    QWidget* FindControl(const QString& name) const;
    // A label's caption or an edit box's text in the code page's bytes.
    std::string ControlText(const QString& name) const;

    TIdFTP& IdFTP() { return *idFTP_; }
    bool UploadRunning() const { return uploadRunning_; }

protected:
    // A close during an upload waits until the upload has ended, so that the
    // form is never destroyed inside a network wait and the record is kept.
    void closeEvent(QCloseEvent* event) override;

private:
    void OnButton1Clicked();
    void ShowMessage(const QString& message);
    void CreateNetworkComponents();
    bool CheckPatentName();
    bool LoadSettings(TUploadSettings& settings);
    bool ConnectPhase(const TUploadSettings& settings);
    void UploadPhase(const TRecordFile& record);
    void ApplyConnectionSettings(const TUploadSettings& settings);

    std::unique_ptr<Ui::Form_FTP_Client> ui_;
    TToolkit& toolkit_;
    std::string settingsPath_;
    TComponent components_{nullptr};   // owner of the network components
    TIdFTP* idFTP_ = nullptr;
    bool uploadRunning_ = false;
    bool closePending_ = false;
};
