// Program start: the entry window and its message loop, or one of the
// administrator's commands (see cli/CommandLine.h), which need no display.
//   tovrenza                              opens the window
//   tovrenza --configure [...] | --check | --resend [--dry-run] | --help | --version
// The window is a module of its own (window/WindowModule.h), loaded only to
// open it: the commands start without the window's libraries.
#include <dlfcn.h>

#include <clocale>
#include <iostream>

#include "app/cli/CommandLine.h"
#include "app/window/WindowModule.h"
#include "platform/PrivateLibrary.h"

namespace {

int RunWindow(int argc, char** argv) {
    void* module = dlopen(PrivateLibraryPath(WindowModuleFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* entry = module != nullptr ? reinterpret_cast<TWindowEntry>(dlsym(module, WindowEntryName)) : nullptr;
    if (entry == nullptr) {
        std::cerr << "tovrenza：无法打开录入窗口，它的模块没有载入：" << dlerror()
                  << "\n命令行的命令不需要它：tovrenza --help。\n";
        return ExitFailed;
    }
    return entry(argc, argv);   // the module stays loaded: its objects live until the process ends
}

}   // namespace

int main(int argc, char** argv) {
    const TCommandLine command = ParseCommandLine(argc, argv);
    if (command.Mode == TCommandMode::Window) return RunWindow(argc, argv);
    std::setlocale(LC_ALL, "");   // system error texts in the user's language, as in the window
    return RunCommand(command, std::cout, std::cerr);
}
