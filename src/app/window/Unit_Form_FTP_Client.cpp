#include "app/window/Unit_Form_FTP_Client.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>

#include "app/form/FieldInput.h"
#include "platform/CodePage.h"
#include "ui_Form_FTP_Client.h"

namespace {

// How long the input-method framework may take to learn of a new focus.
constexpr int FocusSettleMs = 150;
// A record written is a temporary file, its lock and a rename: counted once.
constexpr int RecordFolderSettleMs = 100;
// What a window's frame and title bar take of the screen, about.
constexpr int FrameAllowance = 8;
constexpr int TitleAllowance = 32;

// The smallest text of the form (Edit3's) stays at least ReadableTextPixels
// of the screen high when the form is drawn smaller: the Song face loses
// strokes below.
constexpr double SmallestTextPixels = 14;
constexpr double ReadableTextPixels = 12;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A style sheet with every text size ("19px") times `factor`, rounded down.
QString ScaledTextSizes(const QString& style, double factor) {
    static const QRegularExpression pixels(QStringLiteral("(\\d+)px"));
    QString scaled;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = pixels.globalMatch(style); it.hasNext();) {
        const QRegularExpressionMatch size = it.next();
        scaled += style.mid(from, size.capturedStart() - from) +
                  QString::number(static_cast<int>(size.captured(1).toInt() * factor)) + QStringLiteral("px");
        from = size.capturedEnd();
    }
    return scaled + style.mid(from);
}

}   // namespace

TForm_FTP_Client::TForm_FTP_Client(TToolkit& toolkit, std::string settingsPath, std::string logPath, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::Form_FTP_Client>()),
      toolkit_(toolkit),
      flow_(*this, std::move(settingsPath), std::move(logPath)) {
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
        FitIntoScreen(screen->availableGeometry().size(), screen->devicePixelRatio());
        move(screen->availableGeometry().center() - rect().center());
    }
    connect(ui_->Button1, &QPushButton::clicked, this, [this] { flow_.Button1Click(); });
    connect(&ticker_, &QTimer::timeout, this, [this] { tick_(); });
    recordFolderSettle_.setSingleShot(true);
    recordFolderSettle_.setInterval(RecordFolderSettleMs);
    connect(&recordFolder_, &QFileSystemWatcher::directoryChanged, &recordFolderSettle_, qOverload<>(&QTimer::start));
    connect(&recordFolderSettle_, &QTimer::timeout, this, [this] { flow_.RecordFolderChanged(); });
    ui_->Button1->setFocus();
}

TForm_FTP_Client::~TForm_FTP_Client() = default;

void TForm_FTP_Client::FitIntoScreen(const QSize& available, qreal devicePixelRatio) {
    const QSize room = available - QSize(FrameAllowance, FrameAllowance + TitleAllowance);
    const double fits =
        std::min({1.0, static_cast<double>(room.width()) / width(), static_cast<double>(room.height()) / height()});
    if (fits >= 1) return;
    const double readable = std::ceil(ReadableTextPixels / devicePixelRatio) / SmallestTextPixels;
    ScaleForm(std::max(fits, std::min(readable, 1.0)));
    if (width() > room.width() || height() > room.height()) ScrollForm(room);
}

// Every control's box and every text size by `factor`. Text sizes are
// rounded down, so that no caption outgrows the box it was made to fill.
void TForm_FTP_Client::ScaleForm(double factor) {
    const auto scaled = [factor](int length) { return static_cast<int>(std::lround(length * factor)); };
    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect box = control->geometry();
        // Edges scaled, not sizes: neighbours stay as far apart as designed.
        control->setGeometry(QRect(QPoint(scaled(box.left()), scaled(box.top())),
                                   QPoint(scaled(box.right() + 1) - 1, scaled(box.bottom() + 1) - 1)));
        control->setStyleSheet(ScaledTextSizes(control->styleSheet(), factor));
    }
    setStyleSheet(ScaledTextSizes(styleSheet(), factor));
    setFixedSize(scaled(width()), scaled(height()));
}

// The form, its layout unchanged, in a scroll area that `room` holds.
void TForm_FTP_Client::ScrollForm(const QSize& room) {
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
    if (insert.Cut) QTimer::singleShot(0, this, [this, n] { flow_.ReportFieldCut(n); });
}

std::string TForm_FTP_Client::FieldText(int n) const { return Edit(n)->text().toStdString(); }

std::string TForm_FTP_Client::LabelCaption(int n) const {
    return qobject_cast<const QLabel*>(FindControl(QStringLiteral("Label%1").arg(n)))->text().toStdString();
}

void TForm_FTP_Client::FocusField(int n) { Edit(n)->setFocus(); }

void TForm_FTP_Client::ShowBox(TBoxIcon icon, const std::string& message) {
    toolkit_.ShowMessage(this, icon, Utf8(message));
}

bool TForm_FTP_Client::Ask(const std::string& question) { return toolkit_.Ask(this, Utf8(question)); }

void TForm_FTP_Client::ShowUploading(bool shown) { ui_->lb_st->setVisible(shown); }

// Lines are never wrapped, so no word is broken; a line too long for the area
// (a long host name) loses its middle instead. A little room between the
// lines: the Song face has no leading of its own.
void TForm_FTP_Client::ShowProgress(const std::vector<std::string>& lines) {
    const QFontMetrics metrics = ui_->lb_progress->fontMetrics();
    QString shown;
    for (const std::string& line : lines)
        shown += QStringLiteral("<p style=\"margin: 0 0 3px 0; white-space: pre\">%1</p>")
                     .arg(metrics.elidedText(Utf8(line), Qt::ElideMiddle, ui_->lb_progress->width()).toHtmlEscaped());
    ui_->lb_progress->setText(shown);
}

void TForm_FTP_Client::ShowWaiting(const std::string& text) { ui_->lb_waiting->setText(Utf8(text)); }

void TForm_FTP_Client::WatchRecordFolder(const std::string& directory) {
    const QString folder = QString::fromStdString(directory);
    if (recordFolder_.directories() == QStringList{folder}) return;
    if (!recordFolder_.directories().isEmpty()) recordFolder_.removePaths(recordFolder_.directories());
    recordFolder_.addPath(folder);
}

// The focus is parked on the window itself: disabling the button alone would
// hand its focus to the first field, text selected.
void TForm_FTP_Client::SetBusy(bool busy) {
    if (busy) {
        focusBeforeBusy_ = QApplication::focusWidget();
        setFocus(Qt::OtherFocusReason);
    }
    ui_->Button1->setEnabled(!busy);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setReadOnly(busy);
    if (!busy && focusBeforeBusy_ != nullptr) focusBeforeBusy_->setFocus(Qt::OtherFocusReason);
}

void TForm_FTP_Client::ProcessPendingMessages() { toolkit_.ProcessPendingMessages(); }

void TForm_FTP_Client::StartTicking(int intervalMs, std::function<void()> tick) {
    tick_ = std::move(tick);
    ticker_.start(intervalMs);
}

void TForm_FTP_Client::StopTicking() { ticker_.stop(); }

void TForm_FTP_Client::CloseWindow() { close(); }

void TForm_FTP_Client::closeEvent(QCloseEvent* event) {
    if (flow_.CloseRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TForm_FTP_Client::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        for (int n = 1; n <= FieldCount; ++n)
            if (watched == Edit(n)) QTimer::singleShot(0, this, [this, n] { RequestInputMethod(n); });
    }
    return QWidget::eventFilter(watched, event);
}

// Asked once the focus has moved, and once more a moment later when the
// framework did not know the field yet: its own front end tells it which
// field has the focus (at a field's first focus only after a round trip),
// and what is asked applies to that one.
void TForm_FTP_Client::RequestInputMethod(int n) {
    const TFieldInputMethod method = FieldInputMethod(n);
    if (!inputMethod_.Request(method))
        QTimer::singleShot(FocusSettleMs, this, [this, method] { inputMethod_.Request(method); });
}

void TForm_FTP_Client::keyPressEvent(QKeyEvent* event) {
    if (flow_.UploadRunning() && event->key() == Qt::Key_Escape) {
        flow_.CancelUpload();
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
    QTimer::singleShot(0, this, [this] { flow_.CheckSettingsAtStart(); });
}
