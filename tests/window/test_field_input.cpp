// What the fields take of a paste or of an input method's text: one line,
// no control character, no more than a record can carry, and the operator
// told when a paste was cut.
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>

#include "window_fixtures.h"
#include "app/records/RecordFile.h"
#include "support/ftp_real_server.h"

namespace {

void Paste(QLineEdit* edit, const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    edit->paste();
}

void TypeWithInputMethod(QLineEdit* edit, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QCoreApplication::sendEvent(edit, &commit);
}

}   // namespace

using FieldInput = FormFixture;

TEST_F(FieldInput, PastedOrTypedTextBecomesOneLineWithoutControlCharacters) {
    const struct {
        const char* what;
        QString text;
        QString field;   // 备注 after "[" + text at the caret + "]"
    } cases[] = {
        {"CR LF", "一行\r\n专利号=ZL1", "[一行 专利号=ZL1]"},
        {"lone LF", "a\nb\n", "[a b ]"},
        {"lone CR", "a\rb", "[a b]"},
        {"several lines", "a\r\n\r\nb", "[a  b]"},
        {"tab", "a\tb", "[ab]"},
        {"NUL", QString("a") + QChar(0) + "b", "[ab]"},
        {"DEL and ESC", QString("a") + QChar(0x7F) + QChar(0x1B) + "b", "[ab]"},
        {"U+2028", QString("a") + QChar(0x2028) + "b", "[a b]"},
        {"key=value", "专利号=ZL1", "[专利号=ZL1]"},
        {"only =", "=", "[=]"},
    };
    for (const auto& c : cases) {
        for (const bool pasted : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (pasted ? ", pasted" : ", typed"));
            Edit(11)->setText("[]");
            Edit(11)->setCursorPosition(1);
            pasted ? Paste(Edit(11), c.text) : TypeWithInputMethod(Edit(11), c.text);
            EXPECT_EQ(Edit(11)->text(), c.field);
            EXPECT_EQ(Edit(11)->cursorPosition(), c.field.size() - 1) << "the caret after what went in";
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(toolkit.boxes.empty());
}

// Qt's own limit would cut without a word; the field's is told, naming the
// field as the window shows it.
TEST_F(FieldInput, APasteLongerThanTheFieldTakesIsCutAndTheOperatorTold) {
    const struct {
        int field;
        const char* name;
    } cases[] = {{11, "“备注”"}, {2, "“发明人所在院系”"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        toolkit.boxes.clear();
        Edit(c.field)->setText("ab");
        Edit(c.field)->setCursorPosition(1);
        Paste(Edit(c.field), QString(LongestFieldText, QChar(0x4E2D)));
        EXPECT_EQ(Edit(c.field)->text(), "a" + QString(LongestFieldText - 2, QChar(0x4E2D)) + "b");
        QCoreApplication::processEvents();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].icon, TBoxIcon::Warning);
        EXPECT_TRUE(toolkit.boxes[0].message.contains(c.name)) << toolkit.boxes[0].message.toStdString();
        EXPECT_TRUE(toolkit.boxes[0].message.contains("10000 个字符")) << toolkit.boxes[0].message.toStdString();
    }
    toolkit.boxes.clear();
    Edit(11)->clear();
    Paste(Edit(11), QString(LongestFieldText, 'x'));
    QCoreApplication::processEvents();
    EXPECT_EQ(Edit(11)->text().size(), LongestFieldText);
    EXPECT_TRUE(toolkit.boxes.empty()) << "what fits is no news";
}

// The record a failed upload leaves of a pasted remark of several lines is
// one that --resend takes, and the server gets exactly it.
TEST_F(FieldInput, ARecordWithAPastedRemarkOfSeveralLinesIsTheOneResendDelivers) {
    UseSettings(UploadIni(ClosedPort(), records));
    FillRecord();
    Paste(Edit(11), "第一行\r\n专利号=ZL 2024 1\r\n");
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    ASSERT_TRUE(toolkit.boxes[0].message.startsWith("服务器连接失败。"));
    const std::string path = RecordPath("数据采集装置ljk.txt");
    const std::string kept = ReadBytes(path);
    EXPECT_EQ(ReadRecordFile(path).Content, kept);
    EXPECT_EQ(DifferingFields(FixtureBytes(), kept), std::vector<std::string>{"备注"});
    EXPECT_NE(kept.find(Gbk("\r\n备注=第一行 专利号=ZL 2024 1 \r\n")), std::string::npos);

    FtpRealServer server;
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password()));
    std::ostringstream out;
    EXPECT_EQ(RunResend(settingsPath, logPath, false, out), 0) << out.str();
    EXPECT_EQ(server.ReadFile(Gbk("数据采集装置ljk.txt")), kept);
    EXPECT_FALSE(std::filesystem::exists(path));
}
