#pragma once
// Shared pieces of the entry window's tests: a toolkit that records message
// boxes instead of showing them, and a form built against a settings file in
// a temporary directory, with the fields of the fixture record at hand.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <ostream>
#include <sys/stat.h>

#include "app/records/RecordFolder.h"
#include "app/window/Toolkit.h"
#include "app/window/Unit_Form_FTP_Client.h"
#include "app_fixtures.h"

// WriteText, then the file's access `mode` (this window is Linux's).
inline void WriteText(const std::string& path, const std::string& text, mode_t mode) {
    WriteText(path, text);
    chmod(path.c_str(), mode);
}

// The lines of a status label (each a paragraph of its rich text), one per line.
inline QString ShownLines(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return label->text().isEmpty() ? QString() : document.toPlainText();
}

struct RecordedBox {
    TBoxIcon icon;
    QString message;
    bool statusLabelVisible;   // lb_st at the moment the box came up
    QString waiting;           // lb_waiting then
};

// As the failures of the window's tests print them: a box, its icon and
// texts as a person reads them rather than as bytes.
inline const char* IconName(TBoxIcon icon) {
    switch (icon) {
    case TBoxIcon::Information: return "information";
    case TBoxIcon::Warning: return "warning";
    case TBoxIcon::Critical: return "critical";
    }
    return "?";
}
inline void PrintTo(TBoxIcon icon, std::ostream* out) { *out << IconName(icon); }
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const RecordedBox& box, std::ostream* out) {
    *out << "[" << IconName(box.icon) << "] " << box.message.toStdString();
}

class RecordingToolkit : public TToolkit {
public:
    std::vector<RecordedBox> boxes;
    std::vector<QString> questions;
    bool answer = false;               // the default button's "否"
    int statusShownWhilePumping = 0;   // pending-message passes that saw lb_st shown
    QWidget* statusLabel = nullptr;
    QLabel* waitingLabel = nullptr;
    std::vector<QString> progressWhilePumping;   // lb_progress at each pending-message pass
    QLabel* progressLabel = nullptr;

    void ShowMessage(QWidget*, TBoxIcon icon, const QString& message) override {
        boxes.push_back({icon, message, StatusVisible(), waitingLabel != nullptr ? waitingLabel->text() : QString()});
    }
    bool Ask(QWidget*, const QString& question) override {
        questions.push_back(question);
        return answer;
    }
    void ProcessPendingMessages() override {
        if (StatusVisible()) ++statusShownWhilePumping;
        if (progressLabel != nullptr) progressWhilePumping.push_back(ShownLines(progressLabel));
        QCoreApplication::processEvents();
    }

private:
    // Shown on the form, whether or not the form itself is on the screen.
    bool StatusVisible() const { return statusLabel != nullptr && !statusLabel->isHidden(); }
};

// The form with its record directory, settings file and recording toolkit.
class FormFixture : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-app"};
    std::string records = dir / "records";
    std::string settingsPath = dir / "config/upload.ini";
    std::string logPath = dir / "state/tovrenza/tovrenza.log";
    RecordingToolkit toolkit;
    std::unique_ptr<TForm_FTP_Client> form;

    void SetUp() override {
        std::filesystem::create_directories(records);
        CreateForm();
    }

    // A new form in place of the old one, as a new start of the program.
    void CreateForm() {
        toolkit.statusLabel = nullptr;
        toolkit.progressLabel = nullptr;
        toolkit.waitingLabel = nullptr;
        form = std::make_unique<TForm_FTP_Client>(toolkit, settingsPath, logPath);
        toolkit.statusLabel = form->FindControl("lb_st");
        toolkit.progressLabel = qobject_cast<QLabel*>(form->FindControl("lb_progress"));
        toolkit.waitingLabel = qobject_cast<QLabel*>(form->FindControl("lb_waiting"));
    }

    // A port nobody listens on, held for the test.
    ReservedLoopbackPort closedPort;
    int ClosedPort() const { return closedPort.Port(); }

    // The fields of the fixture record, whose bytes are fixtures/record_gbk.txt.
    void FillRecord() {
        Edit(3)->setText("李明");
        Edit(5)->setText("数据采集装置");
        Edit(7)->setText("有效=授权");
        Edit(12)->setText("950");
    }
    static std::string FixtureBytes() { return ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"); }

    void UseSettings(const std::string& ini) { WriteOwnerOnly(settingsPath, ini); }

    QLineEdit* Edit(int n) const {
        return qobject_cast<QLineEdit*>(form->FindControl(QStringLiteral("Edit%1").arg(n)));
    }
    QLabel* Label(const QString& name) const { return qobject_cast<QLabel*>(form->FindControl(name)); }
    QPushButton* Button() const { return qobject_cast<QPushButton*>(form->FindControl("Button1")); }
    void Press() { Button()->click(); }

    std::string RecordPath(const std::string& utf8Name) const { return records + "/" + utf8Name; }
};
