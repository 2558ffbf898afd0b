// A link or a folder under a record's name is no record (the Windows side:
// tests/records/test_record_folderWin32.cpp).
#include <filesystem>

#include "app/records/RecordFile.h"
#include "app_fixtures.h"

TEST(RecordFileReadBack, RefusesWhatIsNoRegularFile) {
    TemporaryDirectory dir("tovrenza-records");
    WriteText(dir / "target", ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"));
    std::filesystem::create_directory(dir / "目录ljk.txt");
    std::filesystem::create_symlink(dir / "target", dir / "数据采集装置ljk.txt");
    for (const std::string name : {"目录ljk.txt", "数据采集装置ljk.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(ReadRecordFile(dir / name), ERecordFileError);
    }
}
