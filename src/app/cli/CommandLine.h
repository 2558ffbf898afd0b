#pragma once
// The administrator's command line: setting a desk up, checking the settings
// against the server and resending the records that failed uploads left
// behind, without a window. Output is UTF-8 Chinese, like the window's boxes.
#include <iosfwd>
#include <optional>
#include <string>

enum class TCommandMode {
    Window,
    Configure,
    Check,
    Resend,
    Help,
    Version,
    Unusable   // Error says why
};

// --configure's values given as options, as the settings file writes them
// (Mode is "active" or "passive"); none given: each is asked.
struct TConfigureOptions {
    std::optional<std::string> Host, Port, Account, Mode, Security, RemoteDirectory;
    bool PasswordInFile = false;   // the password into the settings file, not the store

    bool Interactive() const { return !Host && !Port && !Account && !Mode && !Security && !RemoteDirectory; }
};

struct TCommandLine {
    TCommandMode Mode = TCommandMode::Window;
    bool DryRun = false;
    TConfigureOptions Configure;
    std::string Error;
};

// Exit statuses of the commands.
inline constexpr int ExitPassed = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;

TCommandLine ParseCommandLine(int argc, const char* const* argv);

std::string HelpText();
std::string VersionText();

// What differs between the systems (CommandLinePosix.cpp, CommandLineWin32.cpp):
// what the program does without a command (Linux: opens the window; the
// Windows build has none), and where the settings and the log are; each
// line ends in "\n".
std::string WithoutCommandText();
std::string FilesText();

// Runs a command that opens no window (any mode but Window), with the
// settings and the log where this system keeps them: the exit status. Usage
// errors go to `err`, everything else to `out`.
int RunCommand(const TCommandLine& command, std::ostream& out, std::ostream& err);

// Reads the settings as the window does, connects, signs in and changes to
// "/", writing each step, command (the password as ***) and reply to `out`,
// and closes. ExitPassed, or ExitFailed after the same cause as the window's
// box. Everything is logged to `logPath` as well.
int RunCheck(const std::string& settingsPath, const std::string& logPath, std::ostream& out);

// Uploads every record file (*ljk.txt) in the record directory, by name, each
// with the window's steps, deleting the ones the server confirmed; a file that
// is not a record as the window writes it is never sent. One line per file.
// With `dryRun` nothing is sent or deleted: the lines say what would be.
// ExitFailed when any file is left (or would be).
int RunResend(const std::string& settingsPath, const std::string& logPath, bool dryRun, std::ostream& out);
