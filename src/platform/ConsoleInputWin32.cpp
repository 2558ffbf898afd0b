#include "platform/ConsoleInput.h"

#include <iostream>
#include <windows.h>

#include "platform/WideText.h"

// A console is read as UTF-16, whatever its code page; piped input is taken
// as UTF-8 bytes, as the program's output is.

namespace {

HANDLE InputHandle() { return GetStdHandle(STD_INPUT_HANDLE); }

bool InputIsConsole(DWORD& mode) { return GetConsoleMode(InputHandle(), &mode) != 0; }

std::optional<std::string> ConsoleLine() {
    std::wstring line;
    for (wchar_t c = 0; c != L'\n';) {
        DWORD read = 0;
        if (!ReadConsoleW(InputHandle(), &c, 1, &read, nullptr) || read == 0) return std::nullopt;
        if (c == 0x1A && line.empty()) return std::nullopt;   // Ctrl+Z, the console's end of input
        line += c;
    }
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return Utf8FromWide(line, "input");
}

std::optional<std::string> PipedLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The console's echo off while it lives; its line end is written then.
class TEchoOff {
public:
    explicit TEchoOff(DWORD mode) : mode_(mode) { SetConsoleMode(InputHandle(), mode & ~ENABLE_ECHO_INPUT); }
    ~TEchoOff() {
        SetConsoleMode(InputHandle(), mode_);
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), L"\r\n", 2, &written, nullptr);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    DWORD mode_;
};

}   // namespace

bool InputIsTerminal() {
    DWORD mode = 0;
    return InputIsConsole(mode);
}

std::optional<std::string> ReadInputLine() {
    DWORD mode = 0;
    return InputIsConsole(mode) ? ConsoleLine() : PipedLine();
}

std::optional<std::string> ReadHiddenInputLine(std::ostream& out, const std::string& prompt) {
    DWORD mode = 0;
    if (!InputIsConsole(mode)) {
        out << prompt << std::flush;
        return PipedLine();
    }
    const TEchoOff hidden(mode);
    out << prompt << std::flush;
    return ConsoleLine();
}
