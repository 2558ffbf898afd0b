#pragma once
// tovrenza --configure: the administrator sets a desk up in one go. The
// values go into the settings file, whose other lines and comments stay; the
// password into the desktop's secret store, or the file when asked to; then
// the checks of --check.
#include <iosfwd>
#include <string>

#include "app/cli/CommandLine.h"

// Without values in `options`, asks for each one at the terminal (the current
// ones as defaults, the password without echo); with them, takes the rest
// from the current file and the password from standard input's first line.
// The new settings are checked as the window checks them before anything is
// kept; then the password is stored and the file written owner-only through
// a temporary file, synced and renamed. The exit status is RunCheck's, or
// ExitFailed when nothing was written.
int RunConfigure(const TConfigureOptions& options, const std::string& settingsPath, const std::string& logPath,
                 std::ostream& out);
