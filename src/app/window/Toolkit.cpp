#include "app/window/Toolkit.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>

namespace {

// The size of the form's own captions.
constexpr int BoxTextPixels = 19;
// About a dozen wrapped lines of the box's text: the longest cause (a refused
// certificate, with what to do and its fingerprint) whole, and a box of a few
// such paragraphs still within a 900-pixel screen.
constexpr int LongestLinePixels = 6000;

QFont BoxFont() {
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(BoxTextPixels);
    return font;
}

QString ShortenedLines(const QString& message, const QFont& font) {
    const QFontMetrics metrics(font);
    QStringList lines = message.split(QLatin1Char('\n'));
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, LongestLinePixels);
    return lines.join(QLatin1Char('\n'));
}

QMessageBox::Icon QtIcon(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Information: return QMessageBox::Information;
    case TBoxIcon::Warning: return QMessageBox::Warning;
    case TBoxIcon::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}   // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget* owner, TBoxIcon icon, const QString& message) {
    const QFont font = BoxFont();
    auto box = std::make_unique<QMessageBox>(QtIcon(icon), QString::fromUtf8(MessageTitle),
                                             ShortenedLines(message, font), QMessageBox::Ok, owner);
    // The style's own message font would win over the box's.
    box->setStyleSheet(QStringLiteral("QLabel, QPushButton { font: %1px \"宋体\"; }").arg(BoxTextPixels));
    box->setWindowModality(Qt::ApplicationModal);
    return box;
}

std::unique_ptr<QMessageBox> BuildQuestionBox(QWidget* owner, const QString& question) {
    std::unique_ptr<QMessageBox> box = BuildMessageBox(owner, TBoxIcon::Warning, question);
    box->setIcon(QMessageBox::Question);
    box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    return box;
}

bool TQtToolkit::Ask(QWidget* owner, const QString& question) {
    return BuildQuestionBox(owner, question)->exec() == QMessageBox::Yes;
}

void TQtToolkit::ShowMessage(QWidget* owner, TBoxIcon icon, const QString& message) {
    BuildMessageBox(owner, icon, message)->exec();
}

void TQtToolkit::ProcessPendingMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool InstallQtTranslations(QCoreApplication& application) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&application);   // lives as long as the application
    return true;
}

void InstallFormFonts() {
    // "宋体" is not installed on Linux; these Song (Ming) faces are the closest.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                QStringLiteral("WenQuanYi Zen Hei")});
}
