// The record written from the 22 fields: each value stays on its own line
// under its own key, or the record is refused naming the field; whatever it
// writes, the reader of left records takes.
#include <gtest/gtest.h>

#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "platform/CodePage.h"
#include "support/temporary_file.h"

namespace {

// The fields of an empty form for patent "x", 专利号 known as "专利号".
TRecordFields Fields() {
    TRecordFields fields;
    for (size_t n = 0; n < fields.size(); ++n)
        fields[n] = {std::string(RecordKeys[n]), std::string(RecordKeys[n]), n == 4 ? "x" : ""};
    fields[1].Name = "发明人所在院系";   // the caption shown in place of the key
    return fields;
}

std::string Gbk(const std::string& utf8) { return Utf8ToAnsi(utf8, "test"); }

class RecordWriter : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-writer"};
    void TearDown() override { SetAnsiCodePage("GBK"); }
};

}   // namespace

TEST_F(RecordWriter, KeepsEveryValueOnItsOwnLineOrRefusesItNamingTheField) {
    const struct {
        const char* what;
        size_t field;   // 0-based
        std::string text;
        const char* refusal;   // empty: written
    } cases[] = {
        {"CR LF", 10, "第一行\r\n专利号=ZL1", "“备注”里有换行或其他控制字符（U+000D）"},
        {"lone LF", 10, "a\nb", "“备注”里有换行或其他控制字符（U+000A）"},
        {"lone CR", 8, "a\rb", "“专利号”里有换行或其他控制字符（U+000D）"},
        {"tab", 1, "a\tb", "“发明人所在院系”里有换行或其他控制字符（U+0009）"},
        {"NUL", 10, std::string("a\0b", 3), "（U+0000）"},
        {"DEL", 10, "a\x7F", "（U+007F）"},
        {"U+2028, which GBK cannot hold", 10,
         "a\xE2\x80\xA8"
         "b",
         "“备注”里的字符“\xE2\x80\xA8”（U+2028）无法用代码页 GBK"},
        {"a value that reads as another line", 10, "专利号=ZL1", ""},
        {"only =", 10, "=", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRecordFields fields = Fields();
        fields[c.field].Text = c.text;
        if (*c.refusal != '\0') {
            try {
                BuildRecord(fields, dir.Path());
                ADD_FAILURE() << "written";
            } catch (const ERecordFileError& error) {
                EXPECT_NE(error.Message().find(c.refusal), std::string::npos) << error.Message();
            }
            continue;
        }
        const TRecordFile record = BuildRecord(fields, dir.Path());
        TOwnedRecord(record.RecordFilePath).Write(record.Content);
        EXPECT_EQ(ReadRecordFile(record.RecordFilePath).Content, record.Content);
        EXPECT_NE(record.Content.find(Gbk("\r\n备注=" + c.text + "\r\n")), std::string::npos);
        EXPECT_EQ(DifferingFields(BuildRecord(Fields(), dir.Path()).Content, record.Content),
                  std::vector<std::string>{"备注"})
            << "every other line, 专利号 included, as it was";
    }
}

// The most bytes a unit can take is 4, in GB18030 (Ā is 81 30 8B 38): 22
// fields full of it still make a record the reader takes; one unit more in a
// field is refused, naming the field.
TEST_F(RecordWriter, BoundsEachFieldSoThatTheReaderTakesEveryRecord) {
    const auto known = [](const char* name) {
        try {
            SetAnsiCodePage(name);
            return true;
        } catch (const EEncodingError&) {
            return false;
        }
    };
    if (!known("GB18030") && !known("CP54936")) GTEST_SKIP() << "no GB18030 here (wine has no code page 54936)";
    ASSERT_EQ(Utf8ToAnsi("Ā", "test").size(), 4u);
    std::string longest;
    for (int i = 0; i < LongestFieldText; ++i) longest += "Ā";
    TRecordFields fields = Fields();
    for (TRecordField& field : fields) field.Text = longest;
    fields[4].Text = "x";
    const TRecordFile record = BuildRecord(fields, dir.Path());
    EXPECT_GT(record.Content.size(), 800000u);
    TOwnedRecord(record.RecordFilePath).Write(record.Content);
    EXPECT_EQ(ReadRecordFile(record.RecordFilePath).Content, record.Content);

    fields[21].Text += "a";
    try {
        BuildRecord(fields, dir.Path());
        ADD_FAILURE() << "written";
    } catch (const ERecordFileError& error) {
        EXPECT_NE(error.Message().find("“备注3”里有 10001 个字符，一个字段最多只能有 10000 个字符"), std::string::npos)
            << error.Message();
    }
}
