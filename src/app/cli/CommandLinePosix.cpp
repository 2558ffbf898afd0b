/*
 * Returns the two command-line texts that depend on the platform, here with XDG paths and their
 * defaults.
 */
#include "app/cli/CommandLine.h"

std::string WithoutCommandText() { return "不带命令时打开录入窗口。\n"; }

std::string FilesText() {
    return "设置文件：$XDG_CONFIG_HOME/tovrenza/upload.ini（默认 ~/.config/tovrenza/upload.ini）\n"
           "日志：$XDG_STATE_HOME/tovrenza/tovrenza.log（默认 ~/.local/state/tovrenza/tovrenza.log）\n";
}
