#include "support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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
