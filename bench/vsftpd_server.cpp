/*
 * Runs a private vsftpd process for as long as a VsftpdServer object lives. The constructor makes
 * up to three attempts; each picks a free port, writes a configuration for it, forks and executes
 * the server, then polls until a greeting arrives, the child exits or the deadline passes. The
 * value of pid_ carries the state: positive while there is a child to stop and reap, -1 otherwise.
 * A failed attempt puts it back to -1, so the next one starts with no child left over.
 */
#include "vsftpd_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/loopback.h"

namespace {

constexpr int kStartAttempts = 3;   // the free port may be taken before vsftpd binds it
constexpr auto kStartDeadline = std::chrono::seconds(10);

// True once a connection to the port gets a greeting that starts with 220.
bool Greets(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(port);
    bool greeted = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd entry{fd, POLLIN, 0};
        // One byte more than is received, all zero, so the three bytes form a terminated string.
        char reply[4] = {};
        // A server that accepts but stays silent costs at most two seconds here. MSG_WAITALL
        // gathers the three digits even if they arrive in pieces.
        greeted = poll(&entry, 1, 2000) == 1 && recv(fd, reply, 3, MSG_WAITALL) == 3 &&
                  std::string(reply) == "220";
    }
    close(fd);
    return greeted;
}

}  // namespace

VsftpdServer::VsftpdServer(const std::string& parentDirectory)
    : home_("tovrenza-vsftpd", parentDirectory), root_("tovrenza-vsftpd-root", parentDirectory) {
    for (int attempt = 0; attempt < kStartAttempts; ++attempt)
        if (TryStart()) return;
    // The destructor does not run when the constructor throws, but each failed attempt has already
    // dealt with its child.
    throw std::runtime_error("vsftpd did not start");
}

VsftpdServer::~VsftpdServer() { Stop(); }

// Data connections from port 20 and a chroot would need root; the sandbox
// and the logs are not wanted here.
void VsftpdServer::WriteConfiguration() const {
    std::ofstream out(home_ / "vsftpd.conf");
    out << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
        << "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
        << "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\n"
        << "write_enable=YES\nanon_upload_enable=YES\nanon_root=" << root_.Path() << "\n"
        << "secure_chroot_dir=" << (home_ / "empty") << "\n"
        << "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
        << "xferlog_enable=NO\ndirmessage_enable=NO\ncheck_shell=NO\n";
    if (!out) throw std::runtime_error("cannot write the vsftpd configuration");
}

bool VsftpdServer::TryStart() {
    port_ = FreeLoopbackPort();
    std::filesystem::create_directories(home_ / "empty");
    WriteConfiguration();
    const std::string configuration = home_ / "vsftpd.conf";
    // Taken before the fork so that the child can compare it with its own parent.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("vsftpd: fork failed");
    if (pid_ == 0) {
        // The server must not outlive a benchmark that dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent) _exit(1);
        execl("/usr/sbin/vsftpd", "vsftpd", configuration.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves the parent's exit handlers and copied stdio
        // buffers alone, and the loop below sees the child end.
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Greets(port_)) return true;
        // This call also reaps the child, so pid_ must be cleared: the system may give the number
        // to another process, which Stop would then signal.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {   // it could not listen
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void VsftpdServer::Stop() {
    if (pid_ <= 0) return;
    StopChildProcess(pid_, false);
    pid_ = -1;
}
