// Starting the real FTP server on Linux: a child process that announces its
// port on its output and dies with the test process.
#include "support/ftp_real_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "support/child_process.h"

namespace {

constexpr int kStartDeadlineMs = 20000;
// ftp_server.py takes the password from this environment variable.
constexpr std::string_view kPasswordEntry = "TOVRENZA_FTP_PASSWORD=";

// Reads the "PORT <n>" line the server prints once it listens.
int ReadAnnouncedPort(int fd) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartDeadlineMs);
    std::string text;
    for (;;) {
        auto newline = text.find('\n');
        if (newline != std::string::npos) {
            if (text.rfind("PORT ", 0) != 0) throw std::runtime_error("ftp server said: " + text);
            return std::stoi(text.substr(5, newline - 5));
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        int n = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("ftp server did not start in time");
        char buffer[256];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) throw std::runtime_error("ftp server exited before listening: " + text);
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}   // namespace

void FtpRealServer::Start() {
    std::vector<std::string> args = ServerArguments([](const std::string& path) { return path; });
    args.insert(args.begin(), "/usr/bin/python3");
    // The password goes in the environment: a command line is visible to other users.
    std::vector<std::string> environment = {std::string(kPasswordEntry) + options_.password};
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with(kPasswordEntry)) environment.push_back(*entry);
    const std::vector<char*> argv = ExecList(args);
    const std::vector<char*> envp = ExecList(environment);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("ftp server: pipe failed");
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("ftp server: fork failed");
    }
    if (pid_ == 0) {
        // The server must not outlive a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        dup2(out[1], STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    try {
        port_ = ReadAnnouncedPort(out[0]);
    } catch (...) {
        close(out[0]);
        throw;
    }
    close(out[0]);
}

void FtpRealServer::Stop() {
    if (pid_ <= 0) return;
    StopChildProcess(pid_, false);
    pid_ = -1;
}
