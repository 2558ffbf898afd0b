#include "app/window/Unit_Form_FTP_Client.h"

#include <limits>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>

#include "app/form/FieldInput.h"
#include "app/upload/FailureCause.h"
#include "app/upload/RecordUpload.h"
#include "app/upload/StepText.h"
#include "app/upload/UploadMonitor.h"
#include "app/upload/UploadSession.h"
#include "app/upload/UploadSettings.h"
#include "core/IdAntiFreeze.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "tls/IdIOHandlerTLS.h"
#include "ui_Form_FTP_Client.h"

namespace {

constexpr int ProgressIntervalMs = 500;   // the status line's seconds stay current
// How long the input-method framework may take to learn of a new focus.
constexpr int FocusSettleMs = 150;
// What a window's frame and title bar take of the screen, about.
constexpr int FrameAllowance = 8;
constexpr int TitleAllowance = 32;

const QString MessageNameRequired = QStringLiteral("必须输入专利名称。");
const QString MessageConnectFailed = QString::fromUtf8(ConnectFailedSentence);
const QString MessageUploaded = QStringLiteral("完成上传。");
const QString MessageUploadFailed = QString::fromUtf8(UploadFailedSentence);
const QString MessageCancelled = QStringLiteral("上传已取消。");
const QString MessageEscCancels = QStringLiteral("按 Esc 键可以取消上传");

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A box's text as one log line.
std::string OneLine(const QString& text) { return text.simplified().toStdString(); }

// What the box after the operator's own record adds of the records failed
// uploads left: nothing when there were none.
std::string LeftRecordsNote(const TLeftRecords& left, bool cancelled) {
    if (left.Sent == 0 && left.Failures.empty() && left.Waiting == 0) return {};
    std::string note = "\n\n";
    if (left.Sent > 0) note += "另外发送了 " + std::to_string(left.Sent) + " 个之前留下的记录。";
    note += left.Waiting > 0 ? "还有 " + std::to_string(left.Waiting) + " 个记录尚未上传。" : "留下的记录都已上传。";
    if (cancelled) note += "发送留下的记录时，上传已取消。";
    for (const std::string& failure : left.Failures) note += "\n\n" + failure;
    return note;
}

// The control connection's protocol while it is encrypted, else empty.
std::string EncryptionOf(const TIdFTP& ftp) {
    const TIdIOHandlerTLS* tls = ftp.ControlTLS();
    return tls != nullptr ? tls->ProtocolName() : std::string();
}
}   // namespace

// For the lifetime of one run of the upload command: marked running, the
// button off, every field read-only and the keyboard focus parked on the
// window itself, so that nothing typed meanwhile lands in a field (disabling
// the button alone would hand its focus to the first field, text selected).
// Everything is put back however the command ends.
class TForm_FTP_Client::TRunScope {
public:
    explicit TRunScope(TForm_FTP_Client& form) : form_(form), savedFocus_(QApplication::focusWidget()) {
        form_.uploadRunning_ = true;
        form_.cancelRequested_ = false;
        form_.setFocus(Qt::OtherFocusReason);
        form_.ui_->Button1->setEnabled(false);
        for (QLineEdit* edit : form_.findChildren<QLineEdit*>()) edit->setReadOnly(true);
    }
    ~TRunScope() {
        for (QLineEdit* edit : form_.findChildren<QLineEdit*>()) edit->setReadOnly(false);
        form_.ui_->Button1->setEnabled(true);
        if (savedFocus_ != nullptr) savedFocus_->setFocus(Qt::OtherFocusReason);
        form_.uploadRunning_ = false;
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TForm_FTP_Client& form_;
    QPointer<QWidget> savedFocus_;
};

// While the network works: the status line follows the monitor, and a cancel
// has connections to close. Ended (the line cleared) before a result box.
class TForm_FTP_Client::TProgressScope {
public:
    TProgressScope(TForm_FTP_Client& form, const TUploadMonitor& monitor, const TRecordFile& record) : form_(form) {
        form_.progressMonitor_ = &monitor;
        form_.progressFileName_ = PeerText(record.RecordFileName);
        form_.networkBusy_ = true;
        form_.ShowProgress();
        form_.progressTimer_.start(ProgressIntervalMs);
    }
    ~TProgressScope() { End(); }
    TProgressScope(const TProgressScope&) = delete;
    TProgressScope& operator=(const TProgressScope&) = delete;

    void End() {
        form_.progressTimer_.stop();
        form_.networkBusy_ = false;
        form_.progressMonitor_ = nullptr;
        form_.ui_->lb_progress->clear();
    }

private:
    TForm_FTP_Client& form_;
};

TForm_FTP_Client::TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, std::string logPath, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::Form_FTP_Client>()),
      toolkit_(toolkit),
      settingsPath_(std::move(settingsPath)),
      log_(std::move(logPath)) {
    InstallFormFonts();
    ui_->setupUi(this);
    // A dialog frame: fixed size, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    // Qt's own limit (32767 by default) would cut a paste without a word;
    // TakeFieldInput bounds the fields instead.
    for (int n = 1; n <= FieldCount; ++n) {
        QLineEdit* edit = Edit(n);
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->installEventFilter(this);
        fieldTexts_[n] = edit->text();
        connect(edit, &QLineEdit::textChanged, this, [this, n](const QString& text) { TakeFieldInput(n, text); });
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        FitIntoScreen(screen->availableGeometry().size());
        move(screen->availableGeometry().center() - rect().center());
    }
    components_.SetName("Form_FTP_Client");
    CreateNetworkComponents();
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm_FTP_Client::OnButton1Clicked);
    connect(&progressTimer_, &QTimer::timeout, this, &TForm_FTP_Client::ShowProgress);
    ui_->Button1->setFocus();
    FormCreate();
}

TForm_FTP_Client::~TForm_FTP_Client() = default;

void TForm_FTP_Client::FitIntoScreen(const QSize& available) {
    const QSize room = available - QSize(FrameAllowance, FrameAllowance + TitleAllowance);
    if (width() <= room.width() && height() <= room.height()) return;
    auto* page = new QWidget;   // the scroll area's, from setWidget on
    page->setFixedSize(size());
    page->setPalette(palette());   // the form's colours, which a scroll area would not pass on
    page->setAutoFillBackground(true);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const bool hidden = child->isHidden();
        child->setParent(page);   // its geometry stays
        child->setHidden(hidden);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("FormScrollArea"));
    scroll->setWidget(page);
    setFixedSize(size().boundedTo(room));
    scroll->setGeometry(rect());
}

void TForm_FTP_Client::CreateNetworkComponents() {
    idFTP_ = &CreateUploadClient(components_);
    // It works by being registered; nothing here calls it.
    CreateOwned<TIdAntiFreeze>(components_)->SetName("IdAntiFreeze1");
}

void TForm_FTP_Client::FormCreate() {
    TFormatSettings& formats = FormatSettings();
    formats.DateSeparator = '-';
    formats.ShortDateFormat = "yyyy-MM-dd";
    formats.TimeSeparator = ':';
    formats.ShortTimeFormat = "hh:mm:ss";
}

QWidget* TForm_FTP_Client::FindControl(const QString& name) const {
    for (QWidget* control : findChildren<QWidget*>()) {
        if (control->objectName().compare(name, Qt::CaseInsensitive) == 0) return control;
    }
    return nullptr;
}

std::string TForm_FTP_Client::ControlText(const QString& name) const {
    const QWidget* control = FindControl(name);
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(control)) text = label->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) text = edit->text();
    return Utf8ToAnsi(text.toStdString(), name.toStdString());
}

QLineEdit* TForm_FTP_Client::Edit(int n) const {
    return qobject_cast<QLineEdit*>(FindControl(QStringLiteral("edit%1").arg(n)));
}

std::string TForm_FTP_Client::Caption(int n) const {
    return qobject_cast<const QLabel*>(FindControl(QStringLiteral("Label%1").arg(n)))->text().toStdString();
}

// Field 2's own label is hidden; the operator knows it by Label28's caption.
std::string TForm_FTP_Client::FieldName(int n) const { return Caption(n == 2 ? 28 : n); }

TRecordFile TForm_FTP_Client::BuildRecordFile(const std::string& directory) {
    TRecordFields fields;
    for (int n = 1; n <= FieldCount; ++n) fields[n - 1] = {Caption(n), FieldName(n), Edit(n)->text().toStdString()};
    return ::BuildRecord(fields, directory);
}

// Every change of a field's text, however it came (typed, pasted, dropped,
// an input method's text): what it inserted goes in as FieldInsert takes
// it, so that a field never holds a line break or a control character and
// never more than a record can carry. A cut is told once the edit is done.
void TForm_FTP_Client::TakeFieldInput(int n, const QString& text) {
    const QString& before = fieldTexts_[n];
    if (text == before) return;
    qsizetype prefix = 0;
    while (prefix < before.size() && prefix < text.size() && before[prefix] == text[prefix]) ++prefix;
    if (prefix > 0 && text[prefix - 1].isHighSurrogate()) --prefix;   // a character stays whole
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < text.size() - prefix &&
           before[before.size() - 1 - suffix] == text[text.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && text[text.size() - suffix].isLowSurrogate()) --suffix;
    const TFieldInsert insert =
        FieldInsert(text.mid(prefix, text.size() - prefix - suffix).toStdString(), static_cast<int>(prefix + suffix));
    const QString inserted = Utf8(insert.Text);
    fieldTexts_[n] = text.left(prefix) + inserted + text.right(suffix);
    if (fieldTexts_[n] != text) {
        Edit(n)->setText(fieldTexts_[n]);
        Edit(n)->setCursorPosition(static_cast<int>(prefix + inserted.size()));
    }
    if (insert.Cut)
        QTimer::singleShot(0, this, [this, n] { ShowBox(TBoxIcon::Warning, Utf8(FieldCutMessage(FieldName(n)))); });
}

TRecordFile TForm_FTP_Client::WriteRecordFile(const std::string& directory) {
    const TRecordFile record = BuildRecordFile(directory);
    TOwnedRecord(record.RecordFilePath).Write(record.Content);
    return record;
}

// Every box of the program, also in the log for the administrator.
void TForm_FTP_Client::ShowBox(TBoxIcon icon, const QString& message) {
    log_.Write("提示框：" + OneLine(message));
    toolkit_.ShowMessage(this, icon, message);
}

// A text the code page cannot hold counts as a name that cannot be used: the
// box names the field, and the caret goes there to mend it.
bool TForm_FTP_Client::CheckPatentName() {
    try {
        if (!PatentName(FieldInCodePage(FieldName(5), ui_->Edit5->text().toStdString())).empty()) return true;
        ShowBox(TBoxIcon::Information, MessageNameRequired);
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, Utf8(error.Message()));
    }
    ui_->Edit5->setFocus();
    return false;
}

// Presses that reach us from inside our own network waits (the anti-freeze
// processes input meanwhile) are ignored: a nested run would rewrite the
// record and start a transfer on the connection this run is using.
void TForm_FTP_Client::Button1Click() {
    if (uploadRunning_) return;
    if (!CheckPatentName()) return;
    const TRunScope running(*this);

    const std::optional<TUploadSettings> settings = LoadSettings();
    if (!settings) return;
    const std::optional<TRecordFile> record = BuildRecord(*settings);
    if (!record) return;
    // Owned from before it is written until it is deleted or kept.
    std::optional<TOwnedRecord> owned = TakeRecord(*record);
    if (!owned || !PlaceRecord(*owned, *record)) return;
    TUploadSession session(*idFTP_, *settings, log_, {}, this);
    session.Begin("记录文件 " + record->RecordFilePath);
    const bool connected = idFTP_->IsConnected() || ConnectPhase(session, *record, *owned);
    if (connected) UploadPhase(session, *settings, *record, *owned);
    session.Close();
    ShowWaitingRecords(settings->RecordDirectoryOrDefault());
}

// Settings that cannot be used end the command before anything is written,
// with a message that says what to fix; never a silent connection to nowhere.
std::optional<TUploadSettings> TForm_FTP_Client::LoadSettings() {
    try {
        return LoadUsableSettings(settingsPath_);
    } catch (const EUploadSettingsError& error) {
        ShowBox(TBoxIcon::Warning, Utf8(error.Message()));
        return std::nullopt;
    }
}

std::optional<TRecordFile> TForm_FTP_Client::BuildRecord(const TUploadSettings& settings) {
    try {
        return BuildRecordFile(settings.RecordDirectoryOrDefault());
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, Utf8(error.Message()));
        return std::nullopt;
    }
}

// A record another window or --resend owns is left to it; what was typed stays.
std::optional<TOwnedRecord> TForm_FTP_Client::TakeRecord(const TRecordFile& record) {
    try {
        return std::optional<TOwnedRecord>(std::in_place, record.RecordFilePath);
    } catch (const ERecordFileError& error) {
        log_.Write("未写入记录：" + RecordFileCause(error));
        ShowBox(TBoxIcon::Warning, Utf8(OperatorRecordFileCause(error, settingsPath_)) + "\n\n填写的内容仍在窗口里。");
        return std::nullopt;
    }
}

// The same record again (a retry) is sent as it lies; an unsent record of the
// same name that differs is replaced only when the operator says so.
bool TForm_FTP_Client::PlaceRecord(TOwnedRecord& owned, const TRecordFile& record) {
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
    } catch (const ERecordFileError& error) {
        ShowBox(TBoxIcon::Warning, Utf8(OperatorRecordFileCause(error, settingsPath_)));
        return false;
    }
}

bool TForm_FTP_Client::AskToReplace(const TRecordFile& record, const std::string& earlier) {
    const std::optional<std::vector<std::string>> fields = DifferingFields(earlier, record.Content);
    std::string differences = "原来的文件不是完整的记录。";
    if (fields) {
        differences = "两者在这些字段上不同：";
        for (size_t i = 0; i < fields->size(); ++i) differences += (i > 0 ? "、" : "") + (*fields)[i];
        differences += "。";
    }
    const size_t slash = record.RecordFilePath.rfind('/');
    const QString question =
        QStringLiteral("记录文件夹里已经有一条同名的记录尚未上传：\n\n“") +
        Utf8(record.RecordFilePath.substr(slash + 1)) + QStringLiteral("”，文件夹：") +
        Utf8(record.RecordFilePath.substr(0, slash)) + QStringLiteral("\n\n") + Utf8(differences) +
        QStringLiteral("\n\n要用这次填写的内容替换它吗？选“否”则保留原来的记录，这次什么也不写入、不上传。");
    log_.Write("询问：" + OneLine(question));
    return toolkit_.Ask(this, question);
}

// A settings file that can be used also names the record folder, where
// temporary files of writers killed in the middle are cleared away.
void TForm_FTP_Client::CheckSettingsAtStart() {
    if (uploadRunning_) return;
    const std::optional<TUploadSettings> settings = LoadSettings();
    if (!settings) return;
    RemoveStaleTemporaryFiles(settings->RecordDirectoryOrDefault());
    ShowWaitingRecords(settings->RecordDirectoryOrDefault());
}

void TForm_FTP_Client::ShowWaitingRecords(const std::string& directory) {
    const int waiting = WaitingRecords(directory);
    ui_->lb_waiting->setText(waiting > 0 ? QStringLiteral("有 %1 个记录尚未上传").arg(waiting) : QString());
}

bool TForm_FTP_Client::ConnectPhase(TUploadSession& session, const TRecordFile& record, const TOwnedRecord& owned) {
    TProgressScope progress(*this, session.Monitor(), record);
    try {
        session.Open();
        return true;
    } catch (const std::exception& error) {
        progress.End();
        ReportFailure(MessageConnectFailed, error, session.Monitor(), owned);
        return false;
    }
}

void TForm_FTP_Client::UploadPhase(TUploadSession& session, const TUploadSettings& settings, const TRecordFile& record,
                                   TOwnedRecord& owned) {
    session.Monitor().Enter(TUploadStep::Uploading);
    TProgressScope progress(*this, session.Monitor(), record);
    try {
        ui_->lb_st->show();
        toolkit_.ProcessPendingMessages();   // drawn before the network work starts
        log_.Write(DeliveryResult(session.Send(record, owned)));
        TLeftRecords left;
        if (settings.SendLeftRecords) left = session.SendLeft(settings.RecordDirectoryOrDefault());
        ui_->lb_st->hide();
        progress.End();
        ShowBox(TBoxIcon::Information, MessageUploaded + Utf8(LeftRecordsNote(left, cancelRequested_)));
    } catch (const std::exception& error) {
        ui_->lb_st->hide();
        progress.End();
        ReportFailure(MessageUploadFailed, error, session.Monitor(), owned);
    }
}

void TForm_FTP_Client::RecordStarting(const TRecordFile& record) {
    progressFileName_ = PeerText(record.RecordFileName);
    ShowProgress();
}

// The phase's own sentence first, then what happened and what to do, what
// the server may hold once the record went out, then where the record is;
// a cancel says so instead of blaming the server.
void TForm_FTP_Client::ReportFailure(const QString& sentence, const std::exception& error,
                                     const TUploadMonitor& monitor, const TOwnedRecord& owned) {
    const TUploadFacts& facts = monitor.Facts();
    const std::string kept = RecordKeptNote(owned.Path(), owned.Kept());
    if (cancelRequested_) {
        log_.Write("结果：操作员取消了上传");
        ShowBox(TBoxIcon::Information,
                MessageCancelled + "\n\n连接已关闭。" + Utf8(ServerCopyNote(facts)) + "\n\n" + Utf8(kept));
        return;
    }
    log_.Write("结果：" + LoggedFailure(sentence.toStdString(), error, facts));
    const std::string copy = facts.StoreSent ? "\n\n" + ServerCopyNote(facts, &error) : "";
    ShowBox(TBoxIcon::Warning,
            sentence + "\n\n" + Utf8(OperatorFailureCause(error, facts) + copy) + "\n\n" + Utf8(kept));
}

// Each clause of the step ("已连接 h:p", "正在等待……") on a line of its own,
// then how to stop: lines are never wrapped, so no word is broken, and a line
// too long for the area (a long host name) loses its middle instead.
void TForm_FTP_Client::ShowProgress() {
    if (progressMonitor_ == nullptr) return;
    QStringList lines =
        Utf8(StepText(progressMonitor_->Facts(), progressFileName_) + EncryptionNote(EncryptionOf(*idFTP_)))
            .split(QStringLiteral("，"));
    lines.last() += QStringLiteral("……已用 %1 秒").arg(progressMonitor_->ElapsedSeconds());
    lines.append(MessageEscCancels);
    const QFontMetrics metrics = ui_->lb_progress->fontMetrics();
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, ui_->lb_progress->width());
    ui_->lb_progress->setText(lines.join(QLatin1Char('\n')));
}

void TForm_FTP_Client::CancelUpload() {
    if (!networkBusy_ || cancelRequested_) return;
    cancelRequested_ = true;
    log_.Write("操作员要求取消上传");
    idFTP_->CloseDataChannel();
    idFTP_->CloseTransport();
}

void TForm_FTP_Client::OnButton1Clicked() {
    try {
        Button1Click();
    } catch (const Exception& error) {
        ShowBox(TBoxIcon::Critical, QStringLiteral("出现意外错误：") + Utf8(PeerText(error.Message())));
    } catch (const std::exception& error) {
        // Nothing may unwind through Qt's event loop.
        ShowBox(TBoxIcon::Critical, QStringLiteral("出现意外错误：") + QString::fromLocal8Bit(error.what()));
    }
    if (closePending_ && !uploadRunning_) close();
}

void TForm_FTP_Client::closeEvent(QCloseEvent* event) {
    if (uploadRunning_) {
        closePending_ = true;
        CancelUpload();
        event->ignore();
        return;
    }
    event->accept();
}

// Asked once the focus has moved, and once more a moment later when the
// framework did not know the field yet: its own front end tells it which
// field has the focus (at a field's first focus only after a round trip),
// and activating applies to that one.
bool TForm_FTP_Client::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && qobject_cast<QLineEdit*>(watched) != nullptr) {
        QTimer::singleShot(0, this, [this] {
            if (!inputMethod_.RequestPinyin())
                QTimer::singleShot(FocusSettleMs, this, [this] { inputMethod_.RequestPinyin(); });
        });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm_FTP_Client::keyPressEvent(QKeyEvent* event) {
    if (uploadRunning_ && event->key() == Qt::Key_Escape) {
        CancelUpload();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Once, after the window is first shown: a settings file that cannot be used
// is better told now than after the operator has typed 22 fields.
void TForm_FTP_Client::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (settingsCheckedAtStart_) return;
    settingsCheckedAtStart_ = true;
    QTimer::singleShot(0, this, &TForm_FTP_Client::CheckSettingsAtStart);
}
