/*
 * Returns the Windows wording of the two texts: what tovrenza.com and tovrenza.exe each do, and
 * paths under %APPDATA% and %LOCALAPPDATA%.
 */
#include "app/cli/CommandLine.h"

std::string WithoutCommandText() {
    return "不带命令时打开录入窗口。命令提示符和脚本里的 tovrenza 是 tovrenza.com：\n"
           "它等命令做完，并返回退出码；tovrenza.exe 打开窗口时不带控制台窗口。\n";
}

std::string FilesText() {
    return "设置文件：%APPDATA%\\tovrenza\\upload.ini\n"
           "记录文件夹：%LOCALAPPDATA%\\tovrenza\\records（设置里没有写 RecordDirectory 时）\n"
           "日志：%LOCALAPPDATA%\\tovrenza\\tovrenza.log\n";
}
