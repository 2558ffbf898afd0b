/*
 * Runs a real proxy program as a child process on a reserved loopback port. The derived
 * constructors build the command line, and for dante a configuration file, in a callback that
 * Launch calls with the port. Launch then spawns the program and waits until a connection to that
 * port succeeds, the child ends or the deadline passes.
 */
#include "support/socks_proxies.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "support/child_process.h"
#include "support/loopback.h"

extern char** environ;

namespace {

constexpr auto StartDeadline = std::chrono::seconds(10);

// A completed connect proves that something listens. The probe closes without sending a byte, so
// the proxy sees an empty connection for each successful try.
bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(port);
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

std::string CurrentUser() {
    const passwd* entry = getpwuid(getuid());
    if (entry == nullptr) throw std::runtime_error("no user name for the current user");
    return entry->pw_name;
}

}   // namespace

SocksProxyProcess::~SocksProxyProcess() { Stop(); }

void SocksProxyProcess::Launch(const CommandForPort& command) {
    const std::vector<std::string> line = command(Port());
    Spawn(line);
    switch (AwaitChildReady(pid_, StartDeadline, [this] { return Accepts(Port()); })) {
    case ChildStart::Ready: return;
    case ChildStart::Ended:
        // The child is already gone, so the pid is forgotten and Stop will not signal a number
        // that may belong to another process.
        pid_ = -1;
        throw std::runtime_error(line[0] + " ended before it listened; see " + LogPath());
    case ChildStart::Late: Stop(); throw std::runtime_error(line[0] + " did not listen in time; see " + LogPath());
    }
}

// Its output goes to the log; it runs in a process group of its own, stopped as one.
void SocksProxyProcess::Spawn(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string log = LogPath();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order counts: descriptor 1 is opened on the log first, then 2 is made a copy of it, so
    // both streams share one file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child's own pid its group id, so helpers it forks can be stopped with it.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) throw std::runtime_error("cannot start " + command[0]);
}

std::string SocksProxyProcess::LogPath() const { return directory_ / "proxy.log"; }

void SocksProxyProcess::Stop() {
    // Stop can run twice: after a late start Launch calls it, and then the destructor of the
    // already built base does, finding pid_ at -1.
    if (pid_ <= 0) return;
    StopChildProcess(pid_, true);
    pid_ = -1;
}

DanteProxy::DanteProxy(bool toIPv6) {
    const std::string user = CurrentUser();
    Launch([&](int port) {
        const std::string config = Directory() / "danted.conf";
        // The stream closes when the callback returns, which is before Spawn, so dante finds a
        // complete file.
        std::ofstream out(config);
        out << "logoutput: stderr\n"
            << "internal: 127.0.0.1 port = " << port << "\n"
            << "external: 127.0.0.1\n";
        if (toIPv6) out << "external: ::1\n";
        out << "clientmethod: none\n"
            << "socksmethod: none\n"
            << "user.privileged: " << user << "\n"
            << "user.unprivileged: " << user << "\n"
            << "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
            << "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 command: connect }\n";
        if (toIPv6) out << "socks pass { from: 127.0.0.1/32 to: ::1/128 command: connect }\n";
        out << "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n";
        return std::vector<std::string>{DantePath, "-f", config, "-N", "1", "-p", Directory() / "danted.pid"};
    });
}

MicrosocksProxy::MicrosocksProxy(const std::string& user, const std::string& password) {
    Launch([&](int port) {
        // -b binds its outgoing side to loopback as well.
        return std::vector<std::string>{MicrosocksPath, "-i",        "127.0.0.1", "-p", std::to_string(port),
                                        "-b",           "127.0.0.1", "-u",        user, "-P",
                                        password};
    });
}

bool ProxyProgramAvailable(const char* path) { return access(path, X_OK) == 0; }
