#include "app/cli/CommandLine.h"

std::string WithoutCommandText() {
    return "这个 Windows 版本没有录入窗口，只有管理员的命令：--configure、--check、--resend [--dry-run]、--help、--version。\n";
}

std::string FilesText() {
    return "设置文件：%APPDATA%\\tovrenza\\upload.ini\n"
           "记录文件夹：%LOCALAPPDATA%\\tovrenza\\records（设置里没有写 RecordDirectory 时）\n"
           "日志：%LOCALAPPDATA%\\tovrenza\\tovrenza.log\n";
}
