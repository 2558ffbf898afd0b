// The record folder on Windows: Chinese record names through the folder's
// listing and ownership, and records written owner-only.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "platform/OwnerOnly.h"
#include "platform/WideText.h"
#include "support/temporary_file.h"

namespace {

// The record the window writes for patent `name`, in the code page (GBK).
TRecordFile RecordNamed(const std::string& name, const std::string& directory) {
    TRecordFields fields;
    for (size_t n = 0; n < RecordKeys.size(); ++n)
        fields[n] = {std::string(RecordKeys[n]), std::string(RecordKeys[n]), n == 4 ? name : "内容"};
    return BuildRecord(fields, directory);
}

TEST(RecordFolderWin32, ChineseNamesAreListedReadWrittenAndDeleted) {
    const TemporaryDirectory dir("tovrenza-records");
    const TRecordFile record = RecordNamed("数据采集装置", dir.Path());
    EXPECT_EQ(LocalNameOf(record.RecordFilePath), "数据采集装置ljk.txt");
    {
        TOwnedRecord owned(record.RecordFilePath);
        owned.Write(record.Content);
        EXPECT_FALSE(OthersMayAccess(record.RecordFilePath)) << "written owner-only";
        EXPECT_THROW(TOwnedRecord{record.RecordFilePath}, ERecordBusyError);
    }
    EXPECT_EQ(RecordCandidates(dir.Path()), std::vector<std::string>{record.RecordFilePath});
    EXPECT_EQ(RecordsOldestFirst(dir.Path()), std::vector<std::string>{record.RecordFilePath});
    EXPECT_EQ(WaitingRecords(dir.Path()), 1);
    const TRecordFile read = ReadRecordFile(record.RecordFilePath);
    EXPECT_EQ(read.Content, record.Content);
    EXPECT_EQ(read.RecordFileName, record.RecordFileName);

    {
        TOwnedRecord owned(record.RecordFilePath);
        const std::string* adopted = owned.Adopt();
        ASSERT_NE(adopted, nullptr);
        EXPECT_EQ(*adopted, record.Content);
        EXPECT_TRUE(owned.DeleteDelivered());
    }
    EXPECT_EQ(dir.FileNames(), std::vector<std::string>{}) << "the lock file goes with the owner too";
}

TEST(RecordFolderWin32, AFolderOrANameWindowsRefusesIsToldInChinese) {
    const TemporaryDirectory dir("tovrenza-records");
    try {
        RecordCandidates(dir / "没有这个文件夹");
        FAIL() << "listed a missing folder";
    } catch (const ERecordFileError& error) {
        EXPECT_NE(error.Message().find("文件夹不存在"), std::string::npos) << error.Message();
    }
    // "?" is a patent name's character on Linux, but no file name's on Windows.
    const TRecordFile record = RecordNamed("何为?", dir.Path());
    try {
        TOwnedRecord(record.RecordFilePath).Write(record.Content);
        FAIL() << "wrote a name Windows refuses";
    } catch (const ERecordFileError& error) {
        EXPECT_NE(error.Message().find("Windows 不允许的字符"), std::string::npos) << error.Message();
    }
    EXPECT_EQ(dir.FileNames(), std::vector<std::string>{});
}

TEST(RecordFolderWin32, AFolderReadAsARecordIsNoRecord) {
    const TemporaryDirectory dir("tovrenza-records");
    const std::string folder = dir / "装置ljk.txt";
    ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr));
    try {
        ReadRecordFile(folder);
        FAIL();
    } catch (const ERecordFileError& error) {
        EXPECT_NE(error.Message().find("不是普通文件"), std::string::npos) << error.Message();
    }
}

}   // namespace
