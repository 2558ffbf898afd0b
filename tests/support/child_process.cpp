#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

namespace {

constexpr int kStopDeadlineMs = 5000;
constexpr int kReadyCheckMs = 20;

// Waits for the child's end, at most timeoutMs; true when it was reaped.
bool ReapWithin(pid_t pid, int timeoutMs) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd pfd{pidfd, POLLIN, 0};
        while (poll(&pfd, 1, timeoutMs) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }
    return waitpid(pid, nullptr, WNOHANG) == pid;
}

}   // namespace

ChildStart AwaitChildReady(pid_t pid, std::chrono::milliseconds deadline, const std::function<bool()>& ready) {
    for (const auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;) {
        if (ready()) return ChildStart::Ready;
        if (ReapWithin(pid, kReadyCheckMs)) return ChildStart::Ended;
    }
    return ChildStart::Late;
}

void StopChildProcess(pid_t pid, bool wholeGroup) {
    const pid_t target = wholeGroup ? -pid : pid;
    kill(target, SIGTERM);
    if (ReapWithin(pid, kStopDeadlineMs)) {
        if (wholeGroup) kill(target, SIGKILL);   // any helper still in the group
        return;
    }
    kill(target, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<char*> ExecList(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& text : strings) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment = overrides;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = std::string_view(*entry).substr(0, std::string_view(*entry).find('='));
        bool replaced = false;
        for (const std::string& given : overrides) replaced |= given.starts_with(std::string(name) + "=");
        if (!replaced) environment.push_back(*entry);
    }
    return environment;
}

pid_t StartChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input,
                        int output, int errors) {
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = EnvironmentWith(environment);
    const std::vector<char*> execArgs = ExecList(args);
    const std::vector<char*> execEnvironment = ExecList(variables);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed for " + argv[0]);
    if (pid > 0) return pid;
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int null = open("/dev/null", O_RDWR);
    dup2(input >= 0 ? input : null, STDIN_FILENO);
    dup2(output >= 0 ? output : null, STDOUT_FILENO);
    dup2(errors >= 0 ? errors : null, STDERR_FILENO);
    closefrom(STDERR_FILENO + 1);
    execve(execArgs[0], execArgs.data(), execEnvironment.data());
    _exit(127);
}

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                      const std::string& input, std::chrono::milliseconds deadline) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = StartChildProcess(argv, environment, in[0], out[1], out[1]);
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);   // a program that does not read its input
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(in[1]);
    ProgramRun run;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (char buffer[4096];;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd pfd{out[0], POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&pfd, 1, static_cast<int>(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(-pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}
