// The patent-name check and the record file built from the form (a record
// read back: tests/app/test_record_read_back.cpp).
#include <map>

#include "platform/Exception.h"
#include "window_fixtures.h"

namespace {

// Splits a record's bytes at CRLF and drops the separators. "a\r\n\r\nb" gives "a", "" and
// "(unterminated) b"; a closing CRLF adds no empty entry, and empty input gives no lines.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < bytes.size();) {
        const size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            // The mark makes a last line without its CRLF differ from the expected text, where the
            // bare text would have passed for a complete line.
            lines.push_back("(unterminated) " + bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}   // namespace

class RecordFile : public FormFixture {
protected:
    // Sets just the fields listed, by their Edit number; the rest keep what they held, so a test
    // that needs them empty clears them first.
    void Fill(const std::map<int, QString>& texts) {
        for (const auto& [n, text] : texts) Edit(n)->setText(text);
    }
    std::vector<std::string> WrittenLines(const std::string& utf8Name) {
        return Lines(ReadBytes(RecordPath(utf8Name)));
    }
};

TEST_F(RecordFile, HoldsExactlyTheGbkBytesOfTheFixture) {
    FillRecord();
    const TRecordFile record = form->Flow().WriteRecordFile(records);
    EXPECT_EQ(record.RecordFilePath, RecordPath("数据采集装置ljk.txt"));
    // The name is expected in GBK, while the path one line up is compared as UTF-8.
    EXPECT_EQ(record.RecordFileName, Gbk("数据采集装置ljk.txt"));
    EXPECT_EQ(ReadBytes(record.RecordFilePath), FixtureBytes());
}

struct LineCase {
    const char* what;
    std::map<int, QString> texts;
    const char* fileName;
    int line;               // 1-based
    const char* expected;   // UTF-8 of the line's text
};

TEST_F(RecordFile, WritesCaptionEqualsTextPerField) {
    const LineCase cases[] = {
        {"blanks trimmed from the name only, a tab dropped on input",
         {{5, "  数据采集\t装置 "}},
         "数据采集装置ljk.txt",
         5,
         "专利名称\\软件著作权名称=  数据采集装置 "},
        {"hidden caption keys field 2", {{5, "x"}, {2, "计算机学院"}}, "xljk.txt", 2, "发明人所在单位=计算机学院"},
        {"empty field ends after =", {{5, "x"}}, "xljk.txt", 22, "备注3="},
        {"= inside a value", {{5, "x"}, {7, "a=b=c"}}, "xljk.txt", 7, "法律状态=a=b=c"},
        {"default patentee", {{5, "x"}}, "xljk.txt", 1, "专利权人=Norvane"},
        // 乗 is 81 5C in GBK: its trail byte is no directory separator.
        {"GBK trail byte 5C", {{5, "乗"}}, "乗ljk.txt", 5, "专利名称\\软件著作权名称=乗"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at 2 so that Edit1 keeps its preset text, which the default patentee case reads.
        // Without the clearing, 计算机学院 in field 2 would carry over into the later cases.
        for (int n = 2; n <= 22; ++n) Edit(n)->clear();
        Fill(c.texts);
        form->Flow().WriteRecordFile(records);
        const std::vector<std::string> lines = WrittenLines(c.fileName);
        // Empty fields still get their line, so the count stays 22. It is asserted because the
        // next check indexes by line number, up to lines[21].
        ASSERT_EQ(lines.size(), 22u);
        EXPECT_EQ(lines[c.line - 1], Gbk(c.expected));
    }
}

TEST_F(RecordFile, ReplacesAnOlderFileOfTheSameName) {
    // The first record is far longer than the second, so a rewrite that did not cut the old file
    // would leave part of the 500 letters behind "short" and upset the lines.
    Fill({{5, "x"}, {11, QString(500, 'a')}});
    form->Flow().WriteRecordFile(records);
    Edit(11)->setText("short");
    form->Flow().WriteRecordFile(records);
    const std::vector<std::string> lines = WrittenLines("xljk.txt");
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[10], Gbk("备注=short"));
    // One entry in the folder: the replacement leaves no temporary or backup file beside the
    // record.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(records), std::filesystem::directory_iterator()), 1);
}

TEST_F(RecordFile, JoinsADirectoryGivenWithItsTrailingSeparator) {
    Edit(5)->setText("x");
    EXPECT_EQ(form->Flow().WriteRecordFile(records + "/").RecordFilePath, records + "/xljk.txt");
}

TEST_F(RecordFile, BlankPatentNameAsksForItAndWritesNothing) {
    UseSettings(UploadIni(ClosedPort(), records));
    for (const QString& name : {QString(), QStringLiteral("   "), QStringLiteral(" \t ")}) {
        // Boxes pile up over presses; emptied here, the count of one below belongs to this name
        // alone.
        toolkit.boxes.clear();
        Edit(5)->setText(name);
        form->show();
        // Focus starts elsewhere, so finding it on Edit5 afterwards shows that the press moved it;
        // from the second name on it would already be there.
        Edit(1)->setFocus();
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].icon, TBoxIcon::Information);
        EXPECT_EQ(toolkit.boxes[0].message, "必须输入专利名称。");
        EXPECT_EQ(form->focusWidget(), Edit(5));
        EXPECT_TRUE(std::filesystem::is_empty(records));
    }
}

// Such a name would write outside the record directory, and later outside
// the server's root.
TEST_F(RecordFile, RefusesANameThatLeavesTheDirectory) {
    UseSettings(UploadIni(ClosedPort(), records));
    const struct {
        QString name;
        const char* reason;
    } cases[] = {{"../x", "目录分隔符"}, {"a\\b", "目录分隔符"}, {"数据/采集", "目录分隔符"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        toolkit.boxes.clear();
        Edit(5)->setText(c.name);
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].icon, TBoxIcon::Warning);
        EXPECT_TRUE(toolkit.boxes[0].message.contains(c.name + "ljk.txt")) << toolkit.boxes[0].message.toStdString();
        EXPECT_TRUE(toolkit.boxes[0].message.contains(c.reason));
        EXPECT_TRUE(std::filesystem::is_empty(records));
        // The two literals join to "xljk.txt", the place "../x" would reach from a record folder
        // directly under dir.
        EXPECT_FALSE(std::filesystem::exists(dir / "x"
                                                   "ljk.txt"));
    }
}

// The field is named as the operator sees it, by its caption, never by the
// control's name; the patent name is checked before anything else.
TEST_F(RecordFile, RefusesATextTheCodePageCannotHoldNamingItsField) {
    UseSettings(UploadIni(ClosedPort(), records));
    const struct {
        int field;
        const char* caption;
    } cases[] = {{9, "“专利号”"}, {5, "“专利名称\\软件著作权名称”"}};
    for (const auto& c : cases) {
        toolkit.boxes.clear();
        // Field 9 is reached only with a usable patent name; in the second case the next line
        // overwrites this one.
        Edit(5)->setText("x");
        // The four bytes are the UTF-8 of U+1F600, which a QString holds as two surrogates; the
        // message must name the whole code point, not its halves.
        Edit(c.field)->setText(QString::fromUtf8("ZL 2024 \xF0\x9F\x98\x80"));
        Press();
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        const QString& message = toolkit.boxes[0].message;
        EXPECT_EQ(toolkit.boxes[0].icon, TBoxIcon::Warning);
        EXPECT_TRUE(message.contains(c.caption)) << message.toStdString();
        EXPECT_TRUE(message.contains("U+1F600")) << message.toStdString();
        EXPECT_TRUE(message.contains("GBK"));
        EXPECT_FALSE(message.contains("Edit"));
        EXPECT_TRUE(std::filesystem::is_empty(records));
        // Otherwise field 9 would still hold the character while field 5 is tested.
        Edit(c.field)->clear();
    }
}

// Calls the flow directly, without the button, so the exception itself arrives here and its text
// can be read.
TEST_F(RecordFile, ReportsAFileSystemRefusalNamingTheFileAndReason) {
    Edit(5)->setText("x");
    try {
        form->Flow().WriteRecordFile(dir / "missing");
        // FAIL records the failure and returns from the test; it throws nothing, so the handler
        // below does not swallow it.
        FAIL() << "no error";
    } catch (const ERecordFolderError& error) {
        EXPECT_NE(error.Message().find("missing/xljk.txt"), std::string::npos) << error.Message();
        EXPECT_NE(error.Message().find("文件夹不存在"), std::string::npos) << error.Message();
    }
}

TEST_F(RecordFile, KeysAreTheCaptionsOfTheForm) {
    // Labels count from 1 and the keys from 0: Label5 is held against RecordKeys[4]. A caption
    // reworded on one side only fails here with its number.
    for (int n = 1; n <= 22; ++n)
        EXPECT_EQ(Label(QStringLiteral("Label%1").arg(n))->text().toStdString(), RecordKeys[n - 1]) << n;
}
