// The system's reason for a file error, as the record's boxes give it (the
// Windows side: tests/app/test_windows_filesWin32.cpp).
#include <cerrno>
#include <gtest/gtest.h>

#include "app/records/FileErrorText.h"

TEST(FileErrorText, SaysTheSystemsReasonInChinese) {
    EXPECT_EQ(SystemErrorText(ENOSPC), "磁盘已满");
    EXPECT_NE(SystemErrorText(EXDEV).find("系统错误 18"), std::string::npos);
}
