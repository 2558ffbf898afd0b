#include "app/Unit_Form_FTP_Client.h"

#include <limits>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "app/Toolkit.h"
#include "app/UploadSettings.h"
#include "core/IdAntiFreeze.h"
#include "core/IdGlobal.h"
#include "ftp/IdFTP.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "ui_Form_FTP_Client.h"

namespace {

constexpr int FieldCount = 22;

const QString MessageTitle = QStringLiteral("系统提示");
const QString MessageNameRequired = QStringLiteral("必须输入专利名称。");
const QString MessageConnectFailed = QStringLiteral("服务器连接失败。");
const QString MessageUploaded = QStringLiteral("完成上传。");
const QString MessageUploadFailed = QStringLiteral("上传失败。");
const std::string RemoteDirectory = "/";

// Exception messages are code-page bytes; one that is not (it should not
// happen) is still shown, byte for byte.
QString DisplayText(const std::string& message) {
    try {
        return QString::fromStdString(AnsiToUtf8(message, "message"));
    } catch (const EEncodingError&) {
        return QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size()));
    }
}

// Marks an upload as running, with its button disabled, for the lifetime of a
// scope, whatever way it is left.
class TRunningScope {
public:
    TRunningScope(bool& running, QPushButton& button) : running_(running), button_(button) {
        running_ = true;
        button_.setEnabled(false);
    }
    ~TRunningScope() {
        button_.setEnabled(true);
        running_ = false;
    }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;

private:
    bool& running_;
    QPushButton& button_;
};

}  // namespace

TForm_FTP_Client::TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::Form_FTP_Client>()),
      toolkit_(toolkit),
      settingsPath_(std::move(settingsPath)) {
    InstallFormFonts();
    ui_->setupUi(this);
    // A dialog frame: fixed size, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    // The fields have no length limit of their own (Qt's default is 32767).
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setMaxLength(std::numeric_limits<int>::max());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    components_.SetName("Form_FTP_Client");
    CreateNetworkComponents();
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm_FTP_Client::OnButton1Clicked);
    ui_->Button1->setFocus();
    FormCreate();
}

TForm_FTP_Client::~TForm_FTP_Client() = default;

void TForm_FTP_Client::CreateNetworkComponents() {
    idFTP_ = CreateOwned<TIdFTP>(components_);
    idFTP_->SetName("IdFTP");
    idFTP_->MaxLineAction = maException;
    idFTP_->ProxySettings().ProxyType = fpcmNone;
    idFTP_->ProxySettings().Port = 0;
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

TRecordFile TForm_FTP_Client::WriteRecordFile(const std::string& directory) {
    TStringList lines;
    for (int n = 1; n <= FieldCount; ++n) {
        const std::string caption = ControlText(QStringLiteral("Label%1").arg(n));
        const auto* edit = qobject_cast<const QLineEdit*>(FindControl(QStringLiteral("edit%1").arg(n)));
        // A text the code page cannot hold is named by its field's caption.
        lines.Add(RecordLine(caption, Utf8ToAnsi(edit->text().toStdString(), caption)));
    }
    return WriteRecordLines(lines, PatentName(ControlText(QStringLiteral("Edit5"))), directory);
}

void TForm_FTP_Client::ShowMessage(const QString& message) {
    toolkit_.ShowInformation(this, message, MessageTitle);
}

bool TForm_FTP_Client::CheckPatentName() {
    if (!PatentName(ControlText(QStringLiteral("Edit5"))).empty()) return true;
    ShowMessage(MessageNameRequired);
    ui_->Edit5->setFocus();
    return false;
}

// Presses that reach us from inside our own network waits (the anti-freeze
// processes input meanwhile) are ignored: a nested run would rewrite the
// record and start a transfer on the connection this run is using.
void TForm_FTP_Client::Button1Click() {
    if (uploadRunning_) return;
    const TRunningScope running(uploadRunning_, *ui_->Button1);

    if (!CheckPatentName()) return;
    TUploadSettings settings;
    if (!LoadSettings(settings)) return;
    const TRecordFile record = WriteRecordFile(settings.RecordDirectoryOrDefault());
    const bool connected = idFTP_->IsConnected() || ConnectPhase(settings);
    if (connected) UploadPhase(record);
    idFTP_->CloseConnection();
}

// Settings that cannot be used end the command before anything is written,
// with a message that says what to fix; never a silent connection to nowhere.
bool TForm_FTP_Client::LoadSettings(TUploadSettings& settings) {
    try {
        settings = LoadUploadSettings(settingsPath_);
        ApplyCodePage(settings, settingsPath_);
        ConvertConnectionValues(settings, settingsPath_);
        return true;
    } catch (const EUploadSettingsError& error) {
        ShowMessage(DisplayText(error.Message()));
        return false;
    }
}

void TForm_FTP_Client::ApplyConnectionSettings(const TUploadSettings& settings) {
    idFTP_->Username = settings.UploadAccount;
    idFTP_->Password = settings.UploadPassword;
    idFTP_->SetHost(settings.UploadHost);
    idFTP_->SetPort(settings.Port());
    idFTP_->Passive = settings.Passive;
    // Unbounded waits would leave the operator staring at lb_st when a
    // server stops answering; 0 in the settings still means no limit.
    idFTP_->ReadTimeout = settings.ReplyTimeoutMs;
    idFTP_->DataTimeout = settings.DataTimeoutMs;
}

bool TForm_FTP_Client::ConnectPhase(const TUploadSettings& settings) {
    try {
        ApplyConnectionSettings(settings);
        idFTP_->ConnectAndSignIn(true, DefaultWait);
        idFTP_->ChangeWorkingDirectory(RemoteDirectory);
        return true;
    } catch (const std::exception&) {
        ShowMessage(MessageConnectFailed);
        return false;
    }
}

void TForm_FTP_Client::UploadPhase(const TRecordFile& record) {
    try {
        ui_->lb_st->show();
        toolkit_.ProcessPendingMessages();   // drawn before the network work starts
        idFTP_->StoreFile(record.RecordFilePath, record.RecordFileName, false);
        DeleteFile(record.RecordFilePath);             // a copy left behind is harmless
        ui_->lb_st->hide();
        ShowMessage(MessageUploaded);
    } catch (const std::exception&) {
        ui_->lb_st->hide();
        ShowMessage(MessageUploadFailed);
    }
}

void TForm_FTP_Client::OnButton1Clicked() {
    try {
        Button1Click();
    } catch (const Exception& error) {
        toolkit_.ShowError(this, DisplayText(error.Message()));
    } catch (const std::exception& error) {
        // Nothing may unwind through Qt's event loop.
        toolkit_.ShowError(this, QString::fromLocal8Bit(error.what()));
    }
    if (closePending_ && !uploadRunning_) close();
}

void TForm_FTP_Client::closeEvent(QCloseEvent* event) {
    if (uploadRunning_) {
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}
