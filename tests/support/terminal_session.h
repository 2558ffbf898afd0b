#pragma once
// A program run at a terminal of the test's own (a pseudo-terminal), as a
// person at a keyboard runs it: what it shows, and lines typed into it.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class TerminalSession {
public:
    // Starts `argv` (argv[0] a full path) with the test's environment and
    // `environment` laid over it, the terminal its standard input and output.
    TerminalSession(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Waits until `text` is shown after what the last wait found; false after
    // the deadline or when the program ended first.
    bool Await(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // A line typed, ended with the Enter key.
    void Type(const std::string& line);
    // Everything shown until the program ended, and its exit status (-1 when
    // killed, or still running after the deadline).
    int Finish(std::chrono::milliseconds deadline = std::chrono::seconds(30));

    const std::string& Screen() const { return screen_; }

private:
    bool ReadSome(std::chrono::steady_clock::time_point end);

    int terminal_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
    size_t seen_ = 0;
};
