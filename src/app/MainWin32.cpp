// Program start on Windows: the administrator's commands only (see
// cli/CommandLine.h); this build has no window.
//   tovrenza --configure [...] | --check | --resend [--dry-run] | --help | --version
#include <iostream>
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

#include "app/cli/CommandLine.h"
#include "platform/Exception.h"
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

}   // namespace

int main() {
    const TUtf8Console console;
    try {
        return RunCommand(ParsedArguments(), std::cout, std::cerr);
    } catch (const Exception& error) {   // no application-data folder, say: told, never a crash
        std::cerr << "tovrenza：" << error.Message() << "\n";
        return ExitFailed;
    }
}
