#include "app/records/FileErrorText.h"

#include <cerrno>
#include <cstring>

#include "platform/Format.h"

std::string SystemErrorText(int errorCode) {
    switch (errorCode) {
    case ENOENT: return "文件夹不存在";
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "所在的文件系统是只读的";
    case ENOSPC: return "磁盘已满";
    case EDQUOT: return "超出了磁盘配额";
    case EFBIG: return "文件超出了允许的大小";
    case ENAMETOOLONG: return "文件名太长";
    case EISDIR: return "同名的文件夹已经存在";
    case ENOTDIR: return "路径中的某一部分不是文件夹";
    case EWOULDBLOCK: return "文件正被另一个程序使用";
    case EIO: return "磁盘读写出错";
    default: return Format("系统错误 %d（%s）", {errorCode, std::string(std::strerror(errorCode))});
    }
}

std::string SystemErrorText(const std::error_code& error) { return SystemErrorText(error.value()); }

bool IsNoRegularFile(int errorCode) { return errorCode == EISDIR || errorCode == EINVAL || errorCode == ELOOP; }

bool IsNoSuchFile(int errorCode) { return errorCode == ENOENT; }
