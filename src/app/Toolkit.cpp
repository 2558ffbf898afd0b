/*
 * Performs the form's message boxes and event processing with Qt. Each box blocks in exec(), whose
 * nested event loop still delivers timers and repaints.
 */
#include "app/Toolkit.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>

void TQtToolkit::ShowInformation(QWidget* owner, const QString& message, const QString& title) {
    QMessageBox box(QMessageBox::Information, title, message, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TQtToolkit::ShowError(QWidget* owner, const QString& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                    QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TQtToolkit::ProcessPendingMessages() {
    // User input is included, so a click or close can re-enter the form here; its uploadRunning_
    // flag handles both.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Must run before a form's text is laid out.
void InstallFormFonts() {
    // "宋体" is not installed on Linux; these Song (Ming) faces are the closest.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               {QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
                                QStringLiteral("WenQuanYi Zen Hei")});
}
