// Program start on Windows: the administrator's commands only (see
// cli/CommandLine.h); this build has no window.
//   tovrenza --check | --resend [--dry-run] | --help | --version
#include <string>
#include <vector>
#include <windows.h>
#include <shellapi.h>

#include "app/cli/CommandLine.h"
#include "app/cli/ConsoleStream.h"
#include "platform/Exception.h"
#include "platform/WideText.h"

namespace {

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
    TConsoleStream out(STD_OUTPUT_HANDLE);
    TConsoleStream err(STD_ERROR_HANDLE);
    try {
        return RunCommand(ParsedArguments(), out, err);
    } catch (const Exception& error) {   // no application-data folder, say: told, never a crash
        err << "tovrenza：" << error.Message() << "\n";
        return ExitFailed;
    }
}
