// Program start on Windows: the administrator's commands only (see
// cli/CommandLine.h); this build has no window.
//   tovrenza --check | --resend [--dry-run] | --help | --version
#include <iostream>
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

#include "app/cli/CommandLine.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "platform/Exception.h"
#include "platform/Thread.h"
#include "platform/WideText.h"

namespace {

// The output is UTF-8: the console shows it so while the program runs, and
// gets its own code page back afterwards.
class TUtf8Console {
public:
    TUtf8Console() : earlier_(GetConsoleOutputCP()) { SetConsoleOutputCP(CP_UTF8); }
    ~TUtf8Console() { SetConsoleOutputCP(earlier_); }
    TUtf8Console(const TUtf8Console&) = delete;
    TUtf8Console& operator=(const TUtf8Console&) = delete;

private:
    UINT earlier_;
};

// The arguments as UTF-8, whatever the ANSI code page (the narrow argv is in it).
std::vector<std::string> Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i], "argument"));
    LocalFree(wide);
    return arguments;
}

TCommandLine ParsedArguments() {
    const std::vector<std::string> arguments = Arguments();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

int RunCommand(const TCommandLine& command) {
    RecordMainThread();
    const std::string settingsPath = UploadSettingsPath();
    const std::string logPath = UploadLogPath();
    return command.Mode == TCommandMode::Check ? RunCheck(settingsPath, logPath, std::cout)
                                               : RunResend(settingsPath, logPath, command.DryRun, std::cout);
}

int Run(const TCommandLine& command) {
    switch (command.Mode) {
    case TCommandMode::Unusable: std::cerr << "tovrenza：" << command.Error << "\n"; return ExitUsage;
    case TCommandMode::Help: std::cout << HelpText(); return ExitPassed;
    case TCommandMode::Version: std::cout << VersionText(); return ExitPassed;
    case TCommandMode::Check:
    case TCommandMode::Resend: return RunCommand(command);
    case TCommandMode::Window:
        std::cerr << "tovrenza：" << WithoutCommandText() << "用 tovrenza --help 查看用法。\n";
        return ExitUsage;
    }
    return ExitUsage;
}

}   // namespace

int main() {
    const TUtf8Console console;
    try {
        return Run(ParsedArguments());
    } catch (const Exception& error) {   // no application-data folder, say: told, never a crash
        std::cerr << "tovrenza：" << error.Message() << "\n";
        return ExitFailed;
    }
}
