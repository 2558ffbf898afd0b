#pragma once
// The Linux namespace steps the test helpers share: mapping a user into a
// user namespace just made, and a mount namespace of one's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

// `text` written whole to a /proc file (a map, setgroups).
inline bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// In a user namespace just made, the ids `user` and `group` of outside are
// `inside` and `insideGroup` there. Unprivileged, a namespace may map only
// these, and only once its groups are fixed.
inline bool MapUser(uid_t inside, gid_t insideGroup, uid_t user, gid_t group) {
    return WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", std::to_string(inside) + " " + std::to_string(user) + " 1") &&
           WriteProcFile("/proc/self/gid_map", std::to_string(insideGroup) + " " + std::to_string(group) + " 1");
}

// A mount namespace of its own, made private first: its mounts reach no other.
inline bool OwnPrivateMounts() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
