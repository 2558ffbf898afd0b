// A refusal of the system reads as what was being done: reading a file,
// writing one into its folder, listing a folder (the Windows side:
// tests/app/test_windows_filesWin32.cpp).
#include <cerrno>
#include <gtest/gtest.h>

#include "app/records/FileErrorText.h"

TEST(FileErrorText, FollowsTheOperation) {
    using enum TFileOperation;
    const struct {
        TFileOperation operation;
        int code;
        const char* text;
    } cases[] = {
        {ReadFile, EACCES, "没有读取权限"},
        {WriteFile, EACCES, "没有写入权限"},
        {ReadFolder, EACCES, "没有读取这个文件夹的权限"},
        {ReadFile, EPERM, "没有读取权限"},
        {ReadFile, ENOENT, "文件不存在"},
        {WriteFile, ENOENT, "文件夹不存在"},
        {ReadFolder, ENOENT, "文件夹不存在"},
        {WriteFile, EISDIR, "同名的文件夹已经存在"},
        {ReadFile, EISDIR, "它是文件夹"},
        {ReadFolder, ENOTDIR, "它不是文件夹"},
        {ReadFile, ENOTDIR, "路径中的某一部分不是文件夹"},
        {WriteFile, ENOSPC, "磁盘已满"},
        {WriteFile, EROFS, "所在的文件系统是只读的"},
        {ReadFile, EIO, "磁盘读写出错"},
        {WriteFile, ELOOP, "路径中有本程序不跟随的链接"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorText(c.operation, c.code), c.text) << static_cast<int>(c.operation) << " " << c.code;
    EXPECT_EQ(SystemErrorText(ReadFile, EXDEV).rfind("系统错误 18（", 0), 0u) << "the number and the system's text";
    EXPECT_EQ(SystemErrorText(ReadFolder, std::make_error_code(std::errc::permission_denied)),
              "没有读取这个文件夹的权限");
}
