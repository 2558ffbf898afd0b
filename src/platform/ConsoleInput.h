#pragma once
// What the user types at the program's standard input: a terminal (on
// Windows a console), or the lines a script pipes in. Text is UTF-8.
#include <iosfwd>
#include <optional>
#include <string>

// The input is a terminal (a console): someone types it.
bool InputIsTerminal();

// One line, without its line end; none at the end of the input.
std::optional<std::string> ReadInputLine();

// The same, not shown as it is typed when the input is a terminal (a
// password); the line end is shown. `prompt` goes to `out` once the echo is
// off, so that what is typed after it is never flushed away with the echo's
// change. A terminal left by a signal meanwhile gets its echo back.
std::optional<std::string> ReadHiddenInputLine(std::ostream& out, const std::string& prompt);
