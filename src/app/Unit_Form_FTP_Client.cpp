#include "app/Unit_Form_FTP_Client.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "app/Toolkit.h"
#include "app/UploadSettings.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "ui_Form_FTP_Client.h"

namespace {

constexpr int FieldCount = 22;

const QString MessageTitle = QStringLiteral("系统提示");
const QString MessageNameRequired = QStringLiteral("必须输入专利名称。");

// Exception messages are code-page bytes; one that is not (it should not
// happen) is still shown, as UTF-8 or byte for byte.
QString DisplayText(const std::string& message) {
    try {
        return QString::fromStdString(AnsiToUtf8(message, "message"));
    } catch (const EEncodingError&) {
        return QString::fromLatin1(message.data(), static_cast<qsizetype>(message.size()));
    }
}

// Sets a flag for the lifetime of a scope, whatever way it is left.
class TFlagScope {
public:
    explicit TFlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& flag_;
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
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    components_.SetName("Form_FTP_Client");
    connect(ui_->Button1, &QPushButton::clicked, this, &TForm_FTP_Client::OnButton1Clicked);
    ui_->Button1->setFocus();
    FormCreate();
}

TForm_FTP_Client::~TForm_FTP_Client() = default;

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
    return WriteRecordLines(lines, PatentNameOf(ControlText(QStringLiteral("Edit5"))), directory);
}

void TForm_FTP_Client::ShowMessage(const QString& message) {
    toolkit_.ShowInformation(this, message, MessageTitle);
}

bool TForm_FTP_Client::CheckPatentName() {
    if (!PatentNameOf(ControlText(QStringLiteral("Edit5"))).empty()) return true;
    ShowMessage(MessageNameRequired);
    ui_->Edit5->setFocus();
    return false;
}

void TForm_FTP_Client::Button1Click() {
    if (uploadRunning_) return;
    const TFlagScope running(uploadRunning_);
    ui_->Button1->setEnabled(false);
    const struct TEnableAgain {
        QPushButton* button;
        ~TEnableAgain() { button->setEnabled(true); }
    } enableAgain{ui_->Button1};

    if (!CheckPatentName()) return;
    WriteRecordFile(ExecutableDirectory());
}

void TForm_FTP_Client::OnButton1Clicked() {
    try {
        Button1Click();
    } catch (const Exception& error) {
        toolkit_.ShowError(this, DisplayText(error.Message()));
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
