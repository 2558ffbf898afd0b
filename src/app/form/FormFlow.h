#pragma once
// The entry form's logic, whichever window shows it: the upload command with
// its boxes, status lines, cancel and close, the settings check at start and
// the record built from the fields. It drives its window through TFormView
// and owns the form's network components IdFTP and IdAntiFreeze1.
#include <exception>
#include <optional>
#include <string>

#include "app/form/FormView.h"
#include "app/records/RecordFile.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSession.h"
#include "platform/Component.h"

class TIdFTP;
class TOwnedRecord;
class TUploadMonitor;
struct TUploadSettings;

class TFormFlow : private TUploadObserver {
public:
    // Drives `view`; the upload settings are read from `settingsPath` at the
    // check at start and each time the upload command runs; every upload is
    // logged to `logPath`. Creates the network components and runs FormCreate.
    TFormFlow(TFormView& view, std::string settingsPath, std::string logPath);
    ~TFormFlow() override;
    TFormFlow(const TFormFlow&) = delete;
    TFormFlow& operator=(const TFormFlow&) = delete;

    // Sets the process-wide date and time formats.
    void FormCreate();

    // The upload command, for a press of Button1: patent-name check,
    // settings, record file, connect, sign in, CWD RemoteDirectory, upload,
    // delete the local file, the records failed uploads left
    // (SendLeftRecords), report, close. While it runs the window is busy, the
    // status line names the step, and CancelUpload ends it; presses that
    // arrive meanwhile are ignored. Every failure is reported in a box that
    // gives the cause; nothing is raised.
    void Button1Click();
    // Ends a running upload (Esc): closes its connections, so that its wait
    // ends within a slice and nothing more is sent; the record file is kept.
    void CancelUpload();
    // The window's close button: true when the window may close now. During
    // an upload it cancels the upload and closes the window (CloseWindow)
    // once the command has ended, so that the window is never destroyed
    // inside a network wait.
    bool CloseRequested();
    // Once the window is first shown, from its message loop: a settings file
    // that cannot be used is better told now than after the operator has
    // typed 22 fields; the waiting count is shown, and kept true from then on
    // (see RecordFolderChanged).
    void CheckSettingsAtStart();
    // The record folder changed (the window's watch, WatchRecordFolder): a
    // --resend or another window sent or left records. The waiting count is
    // counted again; it is also before every box.
    void RecordFolderChanged();

    // Field `n` as the operator knows it: its label's caption (Label28's for
    // field 2, whose own label is hidden).
    std::string FieldName(int n) const;
    // Tells the operator that what went into field `n` was cut to the
    // field's length (see FieldInsert).
    void ReportFieldCut(int n);

    // The record of the 22 lines built from the labels and edit boxes, as a
    // file of `directory`; nothing is written. Raises ERecordFileError (see
    // BuildRecord).
    TRecordFile BuildRecordFile(const std::string& directory);
    // BuildRecordFile, then the record written durably while owned (see
    // TOwnedRecord). Raises ERecordFileError, ERecordBusyError.
    TRecordFile WriteRecordFile(const std::string& directory);

    TIdFTP& IdFTP() { return *idFTP_; }
    // The administrator's log, for what the window has to tell of the desk.
    TUploadLog& Log() { return log_; }
    bool UploadRunning() const { return uploadRunning_; }

private:
    class TRunScope;
    class TProgressScope;

    void UploadCommand();
    void ShowBox(TBoxIcon icon, const std::string& message);
    bool CheckPatentName();
    std::optional<TUploadSettings> LoadSettings();
    std::optional<TRecordFile> BuildRecord(const TUploadSettings& settings);
    std::optional<TOwnedRecord> TakeRecord(const TRecordFile& record);
    bool PlaceRecord(TOwnedRecord& owned, const TRecordFile& record);
    bool AskToReplace(const TRecordFile& record, const std::string& earlier);
    bool ConnectPhase(TUploadSession& session, const TRecordFile& record, const TOwnedRecord& owned);
    void UploadPhase(TUploadSession& session, const TUploadSettings& settings, const TRecordFile& record,
                     TOwnedRecord& owned);
    void UseRecordFolder(const std::string& directory);
    void ShowWaitingRecords();
    void RecordStarting(const TRecordFile& record) override;
    bool Cancelled() const override { return cancelRequested_; }
    void ReportFailure(const std::string& sentence, const std::exception& error, const TUploadMonitor& monitor,
                       const TOwnedRecord& owned);
    void ShowProgress();

    TFormView& view_;
    std::string settingsPath_;
    std::string recordFolder_;   // the folder of the settings last read, counted for the waiting line
    TUploadLog log_;
    TComponent components_{nullptr};   // owner of the network components
    TIdFTP* idFTP_ = nullptr;
    // A record kept after its STOR went out is looked for on the server at
    // the next press before it is stored again.
    TEarlierStores earlierStores_;
    const TUploadMonitor* progressMonitor_ = nullptr;   // the upload the status line follows
    std::string progressFileName_;
    bool uploadRunning_ = false;
    bool networkBusy_ = false;   // inside the connect or upload phase: cancel has work to do
    bool cancelRequested_ = false;
    bool closePending_ = false;
};
