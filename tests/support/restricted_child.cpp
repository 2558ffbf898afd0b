/*
 * Forks a child that takes on a restriction, runs the work there and hands its result back as the
 * exit status, so the calling process stays unrestricted. Both entry points share EndChild, which
 * ends the child, and ResultOf, which waits for it in the parent. Results must lie in 0 to 254,
 * since 255 stands for failure.
 */
#include "support/restricted_child.h"

#include <csignal>
#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t Nobody = 65534;

void GiveTree(const std::string& tree, uid_t user) {
    std::error_code ignored;
    lchown(tree.c_str(), user, user);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree, ignored))
        lchown(entry.path().c_str(), user, user);
}

// The child's result: work's, or 255 when it raised.
[[noreturn]] void EndChild(const std::function<int()>& work) {
    int result = 255;
    try {
        result = work();
    } catch (...) {
    }
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // process.
    _exit(result);
}

int ResultOf(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

}   // namespace

int RunUnprivileged(const std::string& tree, const std::function<int()>& work) {
    const bool privileged = geteuid() == 0;
    if (privileged) GiveTree(tree, Nobody);
    const pid_t pid = fork();
    if (pid == 0) {
        // Groups go first: after setuid the child would no longer have the right to change them.
        if (privileged && (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(255);
        EndChild(work);
    }
    const int result = ResultOf(pid);
    if (privileged) GiveTree(tree, 0);
    return result;
}

int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);   // a write past the limit fails instead (EFBIG)
        const rlimit bound{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &bound) != 0) _exit(255);
        EndChild(work);
    }
    return ResultOf(pid);
}
