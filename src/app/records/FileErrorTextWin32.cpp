#include "app/records/FileErrorText.h"

#include <cerrno>
#include <windows.h>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/WinHandle.h"

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers lack.
constexpr int ErrorDiskQuotaExceeded = 1295;

bool Writing(TFileOperation operation) { return operation == TFileOperation::WriteFile; }

}   // namespace

std::string SystemErrorText(TFileOperation operation, int errorCode) {
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND: return operation == TFileOperation::ReadFile ? "文件不存在" : "文件夹不存在";
    case ERROR_PATH_NOT_FOUND: return "文件夹不存在";
    case ERROR_ACCESS_DENIED:
        switch (operation) {
        case TFileOperation::ReadFile: return "没有读取权限";
        case TFileOperation::WriteFile: return "没有写入权限";
        case TFileOperation::ReadFolder: return "没有读取这个文件夹的权限";
        }
        break;
    case ERROR_WRITE_PROTECT: return "所在的磁盘是写保护的";
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return "磁盘已满";
    case ErrorDiskQuotaExceeded: return "超出了磁盘配额";
    case ERROR_FILE_TOO_LARGE: return "文件超出了允许的大小";
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return "文件名太长";
    case ERROR_INVALID_NAME: return "文件名里有 Windows 不允许的字符（\\ / : * ? \" < > |）";
    case ErrorDirectoryNotSupported: return Writing(operation) ? "同名的文件夹已经存在" : "它是文件夹";
    case ERROR_DIRECTORY:
        return operation == TFileOperation::ReadFolder ? "它不是文件夹" : "路径中的某一部分不是文件夹";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "文件正被另一个程序使用";
    case ERROR_CRC:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE: return "磁盘读写出错";
    }
    return SystemCodeText(errorCode);
}

// std::filesystem reports the C library's errno values here, or the system's codes.
std::string SystemErrorText(TFileOperation operation, const std::error_code& error) {
    if (error.category() != std::generic_category()) return SystemErrorText(operation, error.value());
    switch (error.value()) {
    case ENOENT: return SystemErrorText(operation, ERROR_PATH_NOT_FOUND);
    case EACCES: return SystemErrorText(operation, ERROR_ACCESS_DENIED);
    case ENOTDIR: return SystemErrorText(operation, ERROR_DIRECTORY);
    default: return Format("系统错误 %d", {error.value()});
    }
}

std::string SystemCodeText(int errorCode) {
    // The system's text comes in the code page's bytes; messages are UTF-8.
    std::string text = SysErrorMessage(errorCode);
    try {
        text = AnsiToUtf8(text, "system error text");
    } catch (const EEncodingError&) {
    }
    return Format("系统错误 %d（%s）", {errorCode, text});
}

bool IsNoSuchFile(int errorCode) { return errorCode == ERROR_FILE_NOT_FOUND || errorCode == ERROR_PATH_NOT_FOUND; }
