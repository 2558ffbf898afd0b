#include "app/records/FileErrorText.h"

#include <cerrno>
#include <cstring>

#include "platform/Format.h"

namespace {

bool Writing(TFileOperation operation) { return operation == TFileOperation::WriteFile; }

}   // namespace

std::string SystemErrorText(TFileOperation operation, int errorCode) {
    switch (errorCode) {
    case ENOENT: return operation == TFileOperation::ReadFile ? "文件不存在" : "文件夹不存在";
    case EACCES:
    case EPERM:
        switch (operation) {
        case TFileOperation::ReadFile: return "没有读取权限";
        case TFileOperation::WriteFile: return "没有写入权限";
        case TFileOperation::ReadFolder: return "没有读取这个文件夹的权限";
        }
        break;
    case EROFS: return "所在的文件系统是只读的";
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出了磁盘配额";
    case EFBIG: return "文件超出了允许的大小";
    case ENAMETOOLONG: return "文件名太长";
    case ELOOP: return "路径中有本程序不跟随的链接";   // O_NOFOLLOW, or a link another user owns
    case EISDIR: return Writing(operation) ? "同名的文件夹已经存在" : "它是文件夹";
    case ENOTDIR: return operation == TFileOperation::ReadFolder ? "它不是文件夹" : "路径中的某一部分不是文件夹";
    case EWOULDBLOCK: return "文件正被另一个程序使用";
    case EIO: return "磁盘读写出错";
    }
    return SystemCodeText(errorCode);
}

std::string SystemErrorText(TFileOperation operation, const std::error_code& error) {
    return SystemErrorText(operation, error.value());
}

std::string SystemCodeText(int errorCode) {
    return Format("系统错误 %d（%s）", {errorCode, std::string(std::strerror(errorCode))});
}

bool IsNoSuchFile(int errorCode) { return errorCode == ENOENT; }
