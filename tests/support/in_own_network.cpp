// Usage: in_own_network PROGRAM [ARGUMENT...]
// Runs a test program in a network namespace of its own, with only its own
// loopback up: no other program on the machine can take its ports or fill
// its ephemeral range with TIME_WAIT sockets, and the ones it leaves die
// with it. It then finds TOVRENZA_PRIVATE_NETWORK=1 in its environment (a
// test may narrow that namespace's port range, say). In a mount namespace of
// its own it also sees the names of tests/support/test_hosts added to the
// system's /etc/hosts (and finds TOVRENZA_TEST_HOSTS=1), so that a test can
// resolve a name to the addresses it wants; the system's file is untouched. As root the namespace
// is the network's alone; otherwise it comes with a user namespace that maps
// the user to itself, so the program runs as the same user with no
// privilege it did not have. Where the system allows neither, the program
// runs as it is.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "namespaces.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "in_own_network: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

// False where the system allows no such namespace; what fails once inside
// one ends the run.
bool EnterOwnNetwork() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user == 0) return unshare(CLONE_NEWNET) == 0;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    // The user and group stay who they were.
    if (!MapUser(user, group, user, group)) Fail("cannot map the user into its namespace");
    return true;
}

bool BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

std::string WholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's hosts file with the tests' names after it, mounted over
// /etc/hosts in this mount namespace only (made private first, so that the
// mount reaches no other). The copy's own name is gone once it is mounted.
bool AddTestHosts() {
    if (!OwnPrivateMounts()) return false;
    std::string hosts = WholeFile("/etc/hosts");
    if (!hosts.empty() && hosts.back() != '\n') hosts += '\n';
    hosts += WholeFile(TOVRENZA_TEST_HOSTS_FILE);
    char path[] = "/tmp/tovrenza-hosts-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    const bool written = write(fd, hosts.data(), hosts.size()) == static_cast<ssize_t>(hosts.size()) &&
                         fchmod(fd, 0644) == 0 && close(fd) == 0;
    const bool mounted = written && mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    unlink(path);
    return mounted;
}

}   // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: in_own_network PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    if (EnterOwnNetwork()) {
        if (!BringLoopbackUp()) Fail("cannot bring up lo");
        setenv("TOVRENZA_PRIVATE_NETWORK", "1", 1);
    } else {
        unsetenv("TOVRENZA_PRIVATE_NETWORK");
    }
    if (AddTestHosts())
        setenv("TOVRENZA_TEST_HOSTS", "1", 1);
    else
        unsetenv("TOVRENZA_TEST_HOSTS");
    execvp(argv[1], argv + 1);
    std::fprintf(stderr, "in_own_network: cannot run %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
