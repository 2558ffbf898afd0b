// Program start on Windows, for both programs of the pair (tovrenza.exe
// without a console, tovrenza.com with one): the entry window and its
// message loop, or one of the administrator's commands (see
// cli/CommandLine.h).
//   tovrenza                              opens the window
//   tovrenza --configure [...] | --check [--no-write] | --resend [--dry-run] | --help | --version
#include <string>
#include <vector>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "app/cli/CommandLine.h"
#include "app/cli/ConsoleStream.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "app/win32window/EntryWindow.h"
#include "platform/Exception.h"
#include "platform/Thread.h"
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

// The window's thread is a COM apartment for as long as it runs: the text
// services, which hold the input methods, need one.
class TComApartment {
public:
    TComApartment() : opened_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~TComApartment() {
        if (opened_) CoUninitialize();
    }
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;

private:
    bool opened_;
};

int RunWindow() {
    RecordMainThread();
    const TComApartment apartment;
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const std::string settingsPath = UploadSettingsPath();
    ApplyDeploymentCodePage(settingsPath);
    TEntryWindow window(GetModuleHandleW(nullptr), TChineseInput::OfThisDesk(), settingsPath, UploadLogPath());
    InstallMessagePump(&window.Pump());
    window.Show();
    const int result = window.Pump().Run();
    InstallMessagePump(nullptr);
    return result;
}

}   // namespace

int main() {
    TConsoleStream out(STD_OUTPUT_HANDLE);
    TConsoleStream err(STD_ERROR_HANDLE);
    try {
        const TCommandLine command = ParsedArguments();
        if (command.Mode == TCommandMode::Window) return RunWindow();
        return RunCommand(command, out, err);
    } catch (const Exception& error) {   // no application-data folder, say: told, never a crash
        err << "tovrenza：" << error.Message() << "\n";
        return ExitFailed;
    }
}
