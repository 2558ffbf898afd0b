// A left-behind record file read back, as --resend and the left-records
// sending take it.
#include <filesystem>
#include <regex>

#include "app/records/RecordFile.h"
#include "app_fixtures.h"

// A left-behind file is sent again only when it is what the window writes.
TEST(RecordFileReadBack, TakesOnlyWhatTheWindowWrites) {
    TemporaryDirectory dir("tovrenza-records");
    const std::string good = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
    const std::string name = "数据采集装置ljk.txt";
    // The fixture leaves this value empty, so line2At + line2.size() - 2 is the spot just before
    // the line's CR LF, where two cases below insert a stray byte.
    const std::string line2 = Gbk("发明人所在单位=") + "\r\n";
    const size_t line2At = good.find(line2);
    // Fatal, because the table below uses line2At as a position, and replace or insert at npos
    // would throw.
    ASSERT_NE(line2At, std::string::npos);
    std::string renamedPatent = good;
    // Only the content changes, 12 GBK bytes becoming 8; the file keeps its old name, so the two
    // disagree.
    renamedPatent.replace(good.find(Gbk("数据采集装置")), Gbk("数据采集装置").size(), Gbk("另一装置"));
    const struct {
        const char* what;
        std::string bytes;
        std::string fileName;
        // Searched for as a part of the error message, so it need hold only the words that tell
        // this refusal from the others.
        const char* reason;   // empty: a record
    } cases[] = {
        {"the window's record", good, name, ""},
        {"line ends LF only", std::regex_replace(good, std::regex("\r\n"), "\n"), name, "最后一行没有以 CR LF 结束"},
        {"last line unterminated", good.substr(0, good.size() - 2), name, "最后一行没有以 CR LF 结束"},
        {"21 lines", good.substr(0, good.size() - Gbk("备注3=\r\n").size()), name, "只有 21 行"},
        {"23 lines", good + Gbk("备注3=") + "\r\n", name, "多于 22 行"},
        {"the caption shown, not the key",
         std::string(good).replace(line2At, Gbk("发明人所在单位").size(), Gbk("发明人所在院系")), name,
         "第 2 行不是以“发明人所在单位=”开始"},
        {"byte-order mark", "\xEF\xBB\xBF" + good, name, "第 1 行"},
        {"no text in the code page", std::string(good).insert(line2At + line2.size() - 2, "\x81"), name,
         "第 2 行不是代码页 GBK 的文字"},
        {"lone CR in a value", std::string(good).insert(line2At + line2.size() - 2, "\r"), name, "单独的 CR 或 LF"},
        {"name of another patent", renamedPatent, name, "文件名与第 5 行的专利名称不符"},
        {"larger than 1 MiB", good + std::string(1024 * 1024, 'x'), name, "大于 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one file name, so each write has to replace the file of the case before.
        const std::string path = dir / c.fileName;
        WriteText(path, c.bytes);
        if (*c.reason == '\0') {
            const TRecordFile record = ReadRecordFile(path);
            EXPECT_EQ(record.RecordFilePath, path);
            // The path stays as it was passed in, while the name comes back in GBK.
            EXPECT_EQ(record.RecordFileName, Gbk(name));
        } else {
            try {
                ReadRecordFile(path);
                // Does not leave the test, so the check of the bytes below and the remaining cases
                // still run.
                ADD_FAILURE() << "taken as a record";
            } catch (const ERecordFileError& error) {
                EXPECT_NE(error.Message().find(c.reason), std::string::npos) << error.Message();
            }
        }
        EXPECT_EQ(ReadBytes(path), c.bytes) << "left as it was";
    }
}
