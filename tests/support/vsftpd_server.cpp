#include "support/vsftpd_server.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/namespaces.h"

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(10);

// True once a connection to the port gets a greeting that starts with 220.
bool Greets(const std::string& ip, int port) {
    const int fd = ConnectedTo(ip, port);
    if (fd < 0) return false;
    pollfd entry{fd, POLLIN, 0};
    char reply[4] = {};
    const bool greeted =
        poll(&entry, 1, 2000) == 1 && recv(fd, reply, 3, MSG_WAITALL) == 3 && std::string(reply) == "220";
    close(fd);
    return greeted;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* YesNo(bool value) { return value ? "YES" : "NO"; }

// Mounts of our own, seen by nobody else: as root a mount namespace, else
// one under a user namespace where we are root (the forked child has one
// thread, as unshare wants).
bool OwnMounts() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (user != 0 && (unshare(CLONE_NEWUSER) != 0 || !MapUser(0, 0, user, group))) return false;
    return OwnPrivateMounts();
}

// `path` of the machine at the same path in the jail; read-only unless
// `writable`, so that nothing in the jail can change the machine's files.
bool Bind(const std::filesystem::path& jail, const std::filesystem::path& path, bool writable) {
    const std::filesystem::path target = jail / path.relative_path();
    std::error_code ignored;
    std::filesystem::create_directories(target, ignored);
    if (mount(path.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
    return writable || mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// The program's own folders (bin, lib, ... as links into usr where the
// machine has them so).
bool BindSystem(const std::filesystem::path& jail) {
    if (!Bind(jail, "/usr", false)) return false;
    for (const char* name : {"bin", "sbin", "lib", "lib64"}) {
        const std::filesystem::path path = std::filesystem::path("/") / name;
        std::error_code error;
        if (std::filesystem::is_symlink(path, error)) {
            std::filesystem::create_directory_symlink(std::filesystem::read_symlink(path), jail / name, error);
            if (error) return false;
        } else if (std::filesystem::is_directory(path, error) && !Bind(jail, path, false)) {
            return false;
        }
    }
    return true;
}

}   // namespace

// vsftpd looks its ftp_username ("ftp") up even when it never switches to
// it: the jail's accounts are that one alone.
void VsftpdServer::WriteJailAccounts() const {
    const passwd* account = getpwnam("ftp");
    const group* accounts = account != nullptr ? getgrgid(account->pw_gid) : nullptr;
    if (accounts == nullptr) throw std::runtime_error("vsftpd: the system has no ftp account");
    std::filesystem::create_directories(jail_ / "etc");
    std::ofstream(jail_ / "etc/passwd") << "ftp:x:" << account->pw_uid << ":" << account->pw_gid
                                        << "::/:/usr/sbin/nologin\n";
    std::ofstream(jail_ / "etc/group") << accounts->gr_name << ":x:" << accounts->gr_gid << ":\n";
}

// The server's "/" is the jail: a client's CWD / reaches the system's
// program folders (read-only) and the server's own folders, never the
// machine's root. What fails here ends the child before vsftpd runs.
void VsftpdServer::EnterJail() const {
    const std::filesystem::path jail = jail_.Path();
    bool ready = OwnMounts() && BindSystem(jail) && Bind(jail, home_.Path(), true) && Bind(jail, root_.Path(), true);
    for (const std::string& file : {options_.certFile, options_.keyFile})
        if (ready && !file.empty()) ready = Bind(jail, std::filesystem::path(file).parent_path(), false);
    if (!ready || chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(126);
}

namespace {}   // namespace

VsftpdServer::VsftpdServer(VsftpdOptions options)
    : options_(std::move(options)),
      home_("tovrenza-vsftpd", options_.parentDirectory),
      root_("tovrenza-vsftpd-root", options_.parentDirectory),
      jail_("tovrenza-vsftpd-jail", options_.parentDirectory) {
    Start();
}

VsftpdServer::~VsftpdServer() { Stop(); }

// Running as the launching user rules out vsftpd's own chroot, port 20 and local
// accounts; the sandbox is not wanted in containers. A drop folder is
// world-readable-only with a private umask: the anonymous account can then
// neither list its folder (ours, 0700) nor read back what it stored. HIGH ciphers: the
// built-in default is one OpenSSL 3 no longer offers.
void VsftpdServer::WriteConfiguration() const {
    std::ofstream out(home_ / "vsftpd.conf");
    if (options_.ipv6)
        out << "listen=NO\nlisten_ipv6=YES\nlisten_address6=::1\n";
    else
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n";
    out << "listen_port=" << Port() << "\n"
        << "background=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
        << "anonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
        << "anon_umask=" << (options_.dropFolder ? "077" : "022") << "\nanon_root=" << root_.Path() << "\n"
        << "anon_world_readable_only=" << YesNo(options_.dropFolder) << "\n"
        << "secure_chroot_dir=" << (home_ / "empty") << "\n"
        << "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
        << "dirmessage_enable=NO\ncheck_shell=NO\nno_anon_password=" << YesNo(!options_.askPassword) << "\n"
        << "anon_other_write_enable=" << YesNo(options_.renameAndDelete) << "\n";
    if (options_.protocolLog)
        out << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\ndual_log_enable=NO\n"
            << "vsftpd_log_file=" << (home_ / "vsftpd.log") << "\n";
    else
        out << "xferlog_enable=NO\n";
    if (options_.passivePort != 0)
        out << "pasv_min_port=" << options_.passivePort
            << "\npasv_max_port=" << options_.passivePort + options_.passivePorts - 1 << "\n";
    if (options_.tls)
        out << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
            << "require_ssl_reuse=" << YesNo(options_.requireReuse) << "\nstrict_ssl_read_eof=YES\n"
            << "ssl_sslv2=NO\nssl_sslv3=NO\nssl_tlsv1=YES\nssl_ciphers=HIGH\ndebug_ssl=YES\n"
            << "rsa_cert_file=" << options_.certFile << "\nrsa_private_key_file=" << options_.keyFile << "\n";
    if (!out) throw std::runtime_error("cannot write the vsftpd configuration");
}

void VsftpdServer::Start() {
    std::filesystem::create_directories(home_ / "empty");
    WriteConfiguration();
    WriteJailAccounts();
    const std::string configuration = home_ / "vsftpd.conf";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("vsftpd: fork failed");
    if (pid_ == 0) {
        // The server must not outlive a test process that dies.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        EnterJail();
        execl("/usr/sbin/vsftpd", "vsftpd", configuration.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    switch (AwaitChildReady(pid_, kStartDeadline, [this] { return Greets(Host(), Port()); })) {
    case ChildStart::Ready: return;
    case ChildStart::Ended: pid_ = -1; throw std::runtime_error("vsftpd ended before it greeted (126: no jail)");
    case ChildStart::Late: Stop(); throw std::runtime_error("vsftpd did not greet in time");
    }
}

void VsftpdServer::Stop() {
    // Makes a repeated Stop harmless, and keeps 0 and -1 away from process calls, where they stand
    // for groups of processes.
    if (pid_ <= 0) return;
    StopChildProcess(pid_, false);
    pid_ = -1;
}

std::string VsftpdServer::ReadFile(const std::string& name) const { return ReadWhole(root_ / name); }

bool VsftpdServer::HasFile(const std::string& name) const { return std::filesystem::is_regular_file(root_ / name); }

std::string VsftpdServer::Log() const {
    std::error_code ignored;
    // Without protocolLog the configuration names no log file, and the result is an empty string,
    // whereas ReadWhole would throw.
    if (!std::filesystem::exists(home_ / "vsftpd.log", ignored)) return {};
    return ReadWhole(home_ / "vsftpd.log");
}
