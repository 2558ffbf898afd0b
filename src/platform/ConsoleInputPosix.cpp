#include "platform/ConsoleInput.h"

#include <csignal>
#include <iostream>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings before the echo was turned off, for the handlers.
termios shown{};

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreAndRaise(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &shown);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The terminal's echo off (but for the line end) while it lives.
class TEchoOff {
public:
    TEchoOff() {
        tcgetattr(STDIN_FILENO, &shown);
        termios hidden = shown;
        hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden.c_lflag |= ECHONL;
        struct sigaction restore {};
        restore.sa_handler = RestoreAndRaise;
        for (size_t i = 0; i < std::size(EndingSignals); ++i) sigaction(EndingSignals[i], &restore, &earlier_[i]);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
    }
    ~TEchoOff() {
        tcsetattr(STDIN_FILENO, TCSANOW, &shown);
        for (size_t i = 0; i < std::size(EndingSignals); ++i) sigaction(EndingSignals[i], &earlier_[i], nullptr);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    struct sigaction earlier_[std::size(EndingSignals)]{};
};

}   // namespace

bool InputIsTerminal() { return isatty(STDIN_FILENO) != 0; }

std::optional<std::string> ReadInputLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::optional<std::string> ReadHiddenInputLine(std::ostream& out, const std::string& prompt) {
    std::optional<TEchoOff> hidden;
    if (InputIsTerminal()) hidden.emplace();
    out << prompt << std::flush;
    return ReadInputLine();
}
