#include "app/form/FormFlow.h"

#include "app/form/FieldInput.h"
#include "app/records/RecordFolder.h"
#include "app/upload/FailureCause.h"
#include "app/upload/RecordBatch.h"
#include "app/upload/RecordUpload.h"
#include "app/upload/StepText.h"
#include "app/upload/UploadMonitor.h"
#include "app/upload/UploadSettings.h"
#include "core/IdAntiFreeze.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

constexpr int ProgressIntervalMs = 500;   // the status line's seconds stay current

constexpr char MessageNameRequired[] = "必须输入专利名称。";
constexpr char MessageUploaded[] = "完成上传。";
constexpr char MessageCancelled[] = "上传已取消。";
constexpr char MessageEscCancels[] = "按 Esc 键可以取消上传";
constexpr char MessageUnexpected[] = "出现意外错误：";

// A box's text as one log line: every run of blanks and line breaks one space.
std::string LogLine(const std::string& text) {
    std::string line;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!blank) {
            line += c;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// What the box after the operator's own record adds of the records failed
// uploads left: nothing when there were none.
std::string LeftRecordsNote(const TLeftRecords& left, bool cancelled) {
    std::string note;
    if (left.Sent > 0) note += "另外发送了 " + std::to_string(left.Sent) + " 条之前留下的记录。";
    const std::string waiting = WaitingRecordsText(left.Waiting);
    note += waiting.empty() && left.Sent > 0 ? "留下的记录都已上传。" : waiting;
    if (cancelled) note += "发送留下的记录时，上传已取消。";
    if (!note.empty()) note = "\n\n" + note;
    for (const std::string& failure : left.Failures) note += "\n\n" + failure;
    return note;
}

// The control connection's protocol while it is encrypted, else empty.
std::string EncryptionOf(const TIdFTP& ftp) {
    const TIdIOHandlerTLS* tls = ftp.ControlTLS();
    return tls != nullptr ? tls->ProtocolName() : std::string();
}

// The clauses of `text` ("已连接 h:p，正在等待……"), each on a line of its own.
std::vector<std::string> Clauses(const std::string& text) {
    static constexpr std::string_view comma = "，";
    std::vector<std::string> clauses;
    for (size_t start = 0;;) {
        const size_t end = text.find(comma, start);
        clauses.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return clauses;
        start = end + comma.size();
    }
}

}   // namespace

// For the lifetime of one run of the upload command: marked running and the
// window busy; everything is put back however the command ends.
class TFormFlow::TRunScope {
public:
    explicit TRunScope(TFormFlow& flow) : flow_(flow) {
        flow_.uploadRunning_ = true;
        flow_.cancelRequested_ = false;
        flow_.view_.SetBusy(true);
    }
    ~TRunScope() {
        flow_.view_.SetBusy(false);
        flow_.uploadRunning_ = false;
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TFormFlow& flow_;
};

// While the network works: the status line follows the monitor, and a cancel
// has connections to close. Ended (the line cleared) before a result box.
class TFormFlow::TProgressScope {
public:
    TProgressScope(TFormFlow& flow, const TUploadMonitor& monitor, const TRecordFile& record) : flow_(flow) {
        flow_.progressMonitor_ = &monitor;
        flow_.progressFileName_ = PeerText(record.RecordFileName);
        flow_.networkBusy_ = true;
        flow_.ShowProgress();
        flow_.view_.StartTicking(ProgressIntervalMs, [&flow] { flow.ShowProgress(); });
    }
    ~TProgressScope() { End(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

    void End() {
        flow_.view_.StopTicking();
        flow_.networkBusy_ = false;
        flow_.progressMonitor_ = nullptr;
        flow_.view_.ShowProgress({});
    }

private:
    TFormFlow& flow_;
};

TFormFlow::TFormFlow(TFormView& view, std::string settingsPath, std::string logPath)
    : view_(view),
      settingsPath_(std::move(settingsPath)),
      log_(std::move(logPath), [this](const std::string& text) { logFailure_ = text; }) {
    components_.SetName("Form_FTP_Client");
    idFTP_ = &CreateUploadClient(components_);
    // It works by being registered; nothing here calls it.
    CreateOwned<TIdAntiFreeze>(components_)->SetName("IdAntiFreeze1");
    FormCreate();
}

TFormFlow::~TFormFlow() = default;

void TFormFlow::FormCreate() {
    TFormatSettings& formats = FormatSettings();
    formats.DateSeparator = '-';
    formats.ShortDateFormat = "yyyy-MM-dd";
    formats.TimeSeparator = ':';
    formats.ShortTimeFormat = "hh:mm:ss";
}

std::string TFormFlow::FieldName(int n) const { return view_.LabelCaption(n == 2 ? 28 : n); }

void TFormFlow::ReportFieldCut(int n) { ShowBox(TBoxIcon::Warning, FieldCutMessage(FieldName(n))); }

TRecordFile TFormFlow::BuildRecordFile(const std::string& directory) {
    TRecordFields fields;
    for (int n = 1; n <= FieldCount; ++n) fields[n - 1] = {view_.LabelCaption(n), FieldName(n), view_.FieldText(n)};
    return ::BuildRecord(fields, directory);
}

TRecordFile TFormFlow::WriteRecordFile(const std::string& directory) {
    const TRecordFile record = BuildRecordFile(directory);
    TOwnedRecord(record.RecordFilePath).Write(record.Content);
    return record;
}

// Every box of the program, also in the log for the administrator, who may
// read it while the box is up. The waiting count beside it agrees with what
// the box says.
void TFormFlow::ShowBox(TBoxIcon icon, const std::string& message) {
    log_.Write("提示框：" + LogLine(message));
    log_.Flush();
    ShowWaitingRecords();
    view_.ShowBox(icon, message);
}

// A text the code page cannot hold counts as a name that cannot be used: the
// box names the field, and the caret goes there to mend it.
bool TFormFlow::CheckPatentName() {
    try {
        if (!PatentName(FieldInCodePage(FieldName(5), view_.FieldText(5))).empty()) return true;
        ShowBox(TBoxIcon::Information, MessageNameRequired);
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, error.Message());
    }
    view_.FocusField(5);
    return false;
}

// Nothing may unwind through the window's message loop.
void TFormFlow::Button1Click() {
    try {
        UploadCommand();
    } catch (const Exception& error) {
        ShowBox(TBoxIcon::Critical, MessageUnexpected + PeerText(error.Message()));
    } catch (const std::exception& error) {
        ShowBox(TBoxIcon::Critical, MessageUnexpected + PeerText(error.what()));
    }
    TellLogFailure();
    if (closePending_ && !uploadRunning_) view_.CloseWindow();
}

// Once, after the command that met it: never a box inside a network wait.
void TFormFlow::TellLogFailure() {
    if (!logFailure_ || logFailureTold_) return;
    logFailureTold_ = true;
    ShowBox(TBoxIcon::Warning, *logFailure_ + "请把这个提示转告管理员。");
}

// Presses that reach us from inside our own network waits (the anti-freeze
// processes input meanwhile) are ignored: a nested run would rewrite the
// record and start a transfer on the connection this run is using.
void TFormFlow::UploadCommand() {
    if (uploadRunning_) return;
    if (!CheckPatentName()) return;
    const TRunScope running(*this);

    const std::optional<TUploadSettings> settings = LoadSettings(true);
    if (!settings) return;
    const std::optional<TRecordFile> record = BuildRecord(*settings);
    if (!record) return;
    // Owned from before it is written until it is deleted or kept.
    std::optional<TOwnedRecord> owned = TakeRecord(*record);
    if (!owned || !PlaceRecord(*owned, *record)) return;
    TUploadSession session(*idFTP_, *settings, log_, {}, this, &earlierStores_);
    session.Begin("上传记录文件 " + record->RecordFilePath);
    const bool connected = idFTP_->IsConnected() || ConnectPhase(session, *record, *owned);
    if (connected) UploadPhase(session, *settings, *record, *owned);
    session.Close();
}

// Settings that cannot be used end the command before anything is written,
// never a silent connection to nowhere: the operator is told to hand it on,
// the log has what the administrator does about it.
std::optional<TUploadSettings> TFormFlow::LoadSettings(bool forUpload) {
    try {
        TUploadSettings settings = LoadUsableSettings(settingsPath_);
        UseRecordFolder(settings.RecordDirectoryOrDefault());
        return settings;
    } catch (const EUploadSettingsError& error) {
        log_.Write("设置不能使用：" + error.Message());
        ShowBox(TBoxIcon::Warning, OperatorSettingsCause(error) +
                                       (forUpload ? "\n\n记录没有写入，也没有上传；填写的内容仍在窗口里。" : ""));
        return std::nullopt;
    }
}

std::optional<TRecordFile> TFormFlow::BuildRecord(const TUploadSettings& settings) {
    try {
        return BuildRecordFile(settings.RecordDirectoryOrDefault());
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, error.Message());
        return std::nullopt;
    }
}

// A record another window or --resend owns is left to it; what was typed stays.
std::optional<TOwnedRecord> TFormFlow::TakeRecord(const TRecordFile& record) {
    try {
        return std::optional<TOwnedRecord>(std::in_place, record.RecordFilePath);
    } catch (const ERecordFileError& error) {
        log_.Write("未写入记录：" + RecordFileCause(error));
        ShowBox(TBoxIcon::Warning, OperatorRecordFileCause(error, settingsPath_) + "\n\n填写的内容仍在窗口里。");
        return std::nullopt;
    }
}

// The same record again (a retry) is sent as it lies; an unsent record of the
// same name that differs is replaced only when the operator says so. A record
// written whose place on the disk is not confirmed is not sent on: the disk
// is looked at first, and the record is there for the next press.
bool TFormFlow::PlaceRecord(TOwnedRecord& owned, const TRecordFile& record) {
    try {
        const std::optional<std::string> earlier = owned.Earlier();
        if (earlier == record.Content) {
            owned.Adopt();
            return true;
        }
        if (earlier && !AskToReplace(record, *earlier)) {
            log_.Write("操作员保留了同名的未上传记录 " + record.RecordFilePath + "，没有写入新记录");
            return false;
        }
        owned.Write(record.Content);
        return true;
    } catch (const ERecordNotDurable& error) {
        log_.Write("未上传：" + RecordFileCause(error));
        ShowBox(TBoxIcon::Warning, OperatorRecordFileCause(error, settingsPath_) + "\n\n这次没有上传。" +
                                       RecordKeptNote(owned.Path(), owned.Kept()));
        return false;
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, OperatorRecordFileCause(error, settingsPath_));
        return false;
    }
}

bool TFormFlow::AskToReplace(const TRecordFile& record, const std::string& earlier) {
    const std::optional<std::vector<std::string>> fields = DifferingFields(earlier, record.Content);
    std::string differences = "原来的文件不是完整的记录。";
    if (fields) {
        differences = "两者在这些字段上不同：";
        for (size_t i = 0; i < fields->size(); ++i) differences += (i > 0 ? "、" : "") + (*fields)[i];
        differences += "。";
    }
    const std::string question = "记录文件夹里已经有一条同名的记录尚未上传：\n\n“" + NameOfPath(record.RecordFilePath) +
                                 "”，文件夹：" + FolderOfPath(record.RecordFilePath) + "\n\n" + differences +
                                 "\n\n要用这次填写的内容替换它吗？选“否”则保留原来的记录，这次什么也不写入、不上传。";
    log_.Write("询问：" + LogLine(question));
    log_.Flush();
    ShowWaitingRecords();
    return view_.Ask(question);
}

// A settings file that can be used also names the record folder, where
// temporary files of writers killed in the middle are cleared away.
void TFormFlow::CheckSettingsAtStart() {
    if (uploadRunning_) return;
    if (const std::optional<TUploadSettings> settings = LoadSettings(false)) {
        RemoveStaleTemporaryFiles(settings->RecordDirectoryOrDefault());
        ShowWaitingRecords();
    }
    TellLogFailure();
}

void TFormFlow::RecordFolderChanged() { ShowWaitingRecords(); }

// Watched again at every reading of the settings: they may name another
// folder now, or the folder may exist now.
void TFormFlow::UseRecordFolder(const std::string& directory) {
    recordFolder_ = directory;
    view_.WatchRecordFolder(directory);
}

void TFormFlow::ShowWaitingRecords() {
    if (recordFolder_.empty()) return;
    view_.ShowWaiting(WaitingRecordsText(WaitingRecords(recordFolder_)));
}

bool TFormFlow::ConnectPhase(TUploadSession& session, const TRecordFile& record, const TOwnedRecord& owned) {
    TProgressScope progress(*this, session.Monitor(), record);
    try {
        session.Open();
        return true;
    } catch (const std::exception& error) {
        progress.End();
        ReportFailure(ConnectFailedSentence, error, session.Monitor(), owned);
        return false;
    }
}

void TFormFlow::UploadPhase(TUploadSession& session, const TUploadSettings& settings, const TRecordFile& record,
                            TOwnedRecord& owned) {
    TProgressScope progress(*this, session.Monitor(), record);
    try {
        view_.ShowUploading(true);
        const TDelivery delivery = session.Send(record, owned);
        LogResult(log_, {.Path = record.RecordFilePath,
                         .Fate = delivery.Deleted ? TRecordFate::Delivered : TRecordFate::DeliveredNotDeleted,
                         .Note = DeliveryNote(delivery)});
        TLeftRecords left;
        if (settings.SendLeftRecords) left = session.SendLeft(settings.RecordDirectoryOrDefault());
        view_.ShowUploading(false);
        progress.End();
        ShowBox(TBoxIcon::Information, MessageUploaded + LeftRecordsNote(left, cancelRequested_));
    } catch (const std::exception& error) {
        view_.ShowUploading(false);
        progress.End();
        ReportFailure(UploadFailedSentence, error, session.Monitor(), owned);
    }
}

// Drawn before the record's network work starts.
void TFormFlow::RecordStarting(const TRecordFile& record) {
    progressFileName_ = PeerText(record.RecordFileName);
    ShowProgress();
    view_.ProcessPendingMessages();
}

// The phase's own sentence first, then what happened and what to do, what
// the server may hold once the record went out, then where the record is;
// a cancel says so instead of blaming the server.
void TFormFlow::ReportFailure(const std::string& sentence, const std::exception& error, const TUploadMonitor& monitor,
                              const TOwnedRecord& owned) {
    const TUploadFacts& facts = monitor.Facts();
    const std::string kept = RecordKeptNote(owned.Path(), owned.Kept());
    if (cancelRequested_) {
        log_.Write("结果：操作员取消了上传");
        ShowBox(TBoxIcon::Information,
                std::string(MessageCancelled) + "\n\n连接已关闭。" + ServerCopyNote(facts) + "\n\n" + kept);
        return;
    }
    log_.Write("结果：" + LoggedFailure(sentence, error, facts));
    const std::string copy = facts.StoreSent ? "\n\n" + ServerCopyNote(facts, &error) : "";
    ShowBox(TBoxIcon::Warning, sentence + "\n\n" + OperatorFailureCause(error, facts) + copy + "\n\n" + kept);
}

// Each clause of the step ("已连接 h:p", "正在等待……") on a line of its own,
// then the seconds and how to stop: short lines, that the narrow room
// beside the button holds whole.
void TFormFlow::ShowProgress() {
    if (progressMonitor_ == nullptr) return;
    std::vector<std::string> lines =
        Clauses(StepText(progressMonitor_->Facts(), progressFileName_) + EncryptionNote(EncryptionOf(*idFTP_)));
    lines.push_back("已用 " + std::to_string(progressMonitor_->ElapsedSeconds()) + " 秒");
    lines.emplace_back(MessageEscCancels);
    view_.ShowProgress(lines);
}

void TFormFlow::CancelUpload() {
    if (!networkBusy_ || cancelRequested_) return;
    cancelRequested_ = true;
    log_.Write("操作员要求取消上传");
    idFTP_->CloseDataChannel();
    idFTP_->CloseTransport();
}

bool TFormFlow::CloseRequested() {
    if (!uploadRunning_) return true;
    closePending_ = true;
    CancelUpload();
    return false;
}
