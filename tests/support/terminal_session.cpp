/*
 * Runs a program as a child behind a pseudo-terminal, so that a test can read what it shows and
 * type into it. Await and Finish both take in output through ReadSome, which appends it to
 * screen_; seen_ marks where the next search begins. Finish comes last: once it has reaped the
 * child it clears pid_, which tells the destructor that there is nothing left to kill.
 */
#include "support/terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "support/child_process.h"

TerminalSession::TerminalSession(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = EnvironmentWith(environment);
    // The argument and environment lists are made before the fork, so the child has nothing to do
    // but execve.
    const std::vector<char*> execArgs = ExecList(args);
    const std::vector<char*> execEnvironment = ExecList(variables);
    pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        execve(execArgs[0], execArgs.data(), execEnvironment.data());
        // Reached only when execve failed. _exit skips the exit handlers and buffered output that
        // the child copied from the test process.
        _exit(127);
    }
}

TerminalSession::~TerminalSession() {
    if (pid_ > 0) {
        // SIGKILL cannot be caught or ignored, so the waitpid after it ends and leaves no zombie.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
}

// False at the deadline or once the program closed the terminal.
bool TerminalSession::ReadSome(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd pfd{terminal_, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
    // A signal cut the wait short; true makes the caller try again with the same deadline.
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(terminal_, buffer, sizeof buffer);
    if (n <= 0) return false;   // EIO: the program's side is closed
    screen_.append(buffer, static_cast<size_t>(n));
    return true;
}

bool TerminalSession::Await(const std::string& text, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Searches everything from seen_ again after each read, so text that arrives split over
        // two reads is still found.
        if (const size_t at = screen_.find(text, seen_); at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (!ReadSome(end)) return false;
    }
}

void TerminalSession::Type(const std::string& line) {
    // Enter sends a carriage return, which a terminal by default hands to the program as a
    // newline.
    const std::string keys = line + "\r";
    if (write(terminal_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        throw std::runtime_error("the terminal took no input");
}

int TerminalSession::Finish(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (ReadSome(end)) {
    }
    // ReadSome gives false both at the deadline and when the terminal closed; the clock tells the
    // two apart.
    if (std::chrono::steady_clock::now() >= end) return -1;   // still running: the destructor kills it
    int status = 0;
    waitpid(pid_, &status, 0);   // it closed the terminal: it is ending
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
