// --resend of 1,000 left records (the program itself, as a process) against
// curl uploading the same 1,000 files in one invocation, which keeps one
// connection: both passive, against pyftpdlib and vsftpd in the clear and
// vsftpd over TLS (pyftpdlib's TLS handshake fails with curl here). The wall
// time of the whole command, the median of alternating rounds; ours checks
// each record (its size, or its MLST entry where the name is at stake) and
// stores it under a temporary name renamed onto its own, which curl does
// not: reference lines give ours storing under the name itself
// (UploadName=direct), and that without the check. Each run also prints the
// commands ours sent per record.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "measure.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/ftp_real_server.h"
#include "support/temporary_file.h"
#include "support/tls_certificates.h"
#include "support/vsftpd_server.h"

extern char** environ;

namespace {

constexpr int Records = 1000;
// Few rounds: every record is a data connection, and each leaves its client
// port in TIME_WAIT for a minute; ours binds its data socket before the
// connect, which takes only a port with none, and would run out first.
constexpr int Rounds = 3;

double lastCommandsPerRecord = 0;   // of ours' last run

// The fixture record under patent names 专利0 … 专利999, as failed uploads leave them.
struct TRecords {
    std::vector<std::pair<std::string, std::string>> Files;   // local name (UTF-8), content
};

TRecords MakeRecords() {
    const std::string fixture = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
    const std::string patent = Utf8ToAnsi("数据采集装置", "patent");
    TRecords records;
    for (int i = 0; i < Records; ++i) {
        const std::string name = "专利" + std::to_string(i);
        std::string content = fixture;
        content.replace(content.find(patent), patent.size(), Utf8ToAnsi(name, "patent"));
        records.Files.emplace_back(name + "ljk.txt", content);
    }
    return records;
}

void Lay(const TRecords& records, const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : records.Files) std::ofstream(folder + "/" + name, std::ios::binary) << content;
}

double Run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = std::filesystem::temp_directory_path() / "tovrenza-bench-resend.out";
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string said = ReadBytes(output);
        throw std::runtime_error(program + " failed: " + said.substr(said.size() > 2000 ? said.size() - 2000 : 0));
    }
    return wall.count();
}

struct TServer {
    int Port;
    std::string User;
    std::string Password;
    std::string CaFile;            // empty: plain
    std::string RemoteDirectory;   // where uploads go (vsftpd unprivileged has no chroot)
};

// The commands of the log's session, per record.
double CommandsPerRecord(const std::string& log) {
    const size_t stamp = std::string("2027-01-02 03:04:05 ").size();
    int commands = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > stamp + 2 && line.compare(stamp, 2, "> ") == 0) ++commands;
    return static_cast<double>(commands) / Records;
}

// How ours stores: the default (a temporary name renamed onto the record's),
// directly under the record's name, or that without any check.
enum class TOurs { Default, Direct, DirectUnchecked };

double OursResend(const TServer& server, const TRecords& records, const TemporaryDirectory& work,
                  TOurs how = TOurs::Default) {
    Lay(records, work / "records");
    std::filesystem::create_directories(work / "config/tovrenza");
    const std::string settings = work / "config/tovrenza/upload.ini";
    std::ofstream(settings) << "[upload]\nHost=127.0.0.1\nPort=" << server.Port << "\nAccount=" << server.User
                            << "\nPassword=" << server.Password << "\nRecordDirectory=" << (work / "records")
                            << "\nPassive=true\nRemoteDirectory=" << server.RemoteDirectory
                            << "\nVerifySize=" << (how == TOurs::DirectUnchecked ? "false" : "true")
                            << "\nUploadName=" << (how == TOurs::Default ? "temporary" : "direct") << "\n"
                            << (server.CaFile.empty() ? "" : "Security=tls\nCAFile=" + server.CaFile + "\n");
    std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const double wall = Run(ExecutableDirectory() + "/tovrenza", {"tovrenza", "--resend"},
                            {"XDG_CONFIG_HOME=" + (work / "config"), "XDG_STATE_HOME=" + (work / "state")});
    if (!std::filesystem::is_empty(work / "records")) throw std::runtime_error("--resend left records");
    // The log keeps its previous part beside it once it passes 1 MiB.
    const std::string log = work / "state/tovrenza/tovrenza.log";
    const std::string earlier = log + ".1";
    lastCommandsPerRecord =
        CommandsPerRecord((std::filesystem::exists(earlier) ? ReadBytes(earlier) : "") + ReadBytes(log));
    std::filesystem::remove(earlier);
    std::filesystem::remove(log);
    return wall;
}

// One invocation, one connection: an upload-file and url pair per file.
double CurlUploads(const TServer& server, const TRecords& records, const TemporaryDirectory& work) {
    Lay(records, work / "curl");
    const std::string config = work / "curl.config";
    std::ofstream out(config);
    out << "silent\nshow-error\nftp-pasv\ndisable-epsv\nuser = \"" << server.User << ":" << server.Password << "\"\n";
    if (!server.CaFile.empty()) out << "ssl-reqd\ncacert = \"" << server.CaFile << "\"\n";
    for (const auto& entry : records.Files)
        out << "upload-file = \"" << (work / "curl") << "/" << entry.first
            << "\"\nurl = \"ftp://127.0.0.1:" << server.Port << "/\"\n";
    out.close();
    return Run("/usr/bin/curl", {"curl", "--config", config}, {});
}

void Compare(const std::string& name, const TServer& server, const TRecords& records, bool reference) {
    TemporaryDirectory work("tovrenza-bench-resend");
    const auto ratioOf = [&](TOurs how) {
        return AlternatingRatio(
            Rounds, [&] { return OursResend(server, records, work, how); },
            [&] { return CurlUploads(server, records, work); });
    };
    const double ratio = ratioOf(TOurs::Default);
    std::printf("%s: %.3f (target <= 1.0; %.2f commands a record)\n", name.c_str(), ratio, lastCommandsPerRecord);
    std::fflush(stdout);
    const double direct = ratioOf(TOurs::Direct);
    std::printf("%sDirect: %.3f (reference: UploadName=direct, no rename; %.2f commands a record)\n", name.c_str(),
                direct, lastCommandsPerRecord);
    std::fflush(stdout);
    if (!reference) return;
    const double unchecked = ratioOf(TOurs::DirectUnchecked);
    std::printf("%sDirectWithoutCheck: %.3f (reference: no look at the stored file either; %.2f commands a record)\n",
                name.c_str(), unchecked, lastCommandsPerRecord);
    std::fflush(stdout);
}

// Passive ports below the ephemeral range: a random one above it may still be
// held by one of the clients' closed data connections, which vsftpd's bind
// then fails on ("500 OOPS: vsf_sysutil_bind") after a few hundred uploads.
void SparePassivePorts(VsftpdOptions& options) {
    options.passivePort = 20000;
    options.passivePorts = 10000;
}

TServer ServerOf(const VsftpdServer& server, const std::string& caFile) {
    return {server.Port(), server.User(), server.Password(), caFile, server.Root()};
}

}   // namespace

int main() {
    SetAnsiCodePage("GBK");
    const TRecords records = MakeRecords();
    {
        FtpRealServer server;
        Compare("Resend1000PyftpdlibPassiveWall", {server.Port(), server.User(), server.Password(), "", "/"}, records,
                true);
    }
    {
        VsftpdOptions options;
        options.tls = false;
        options.protocolLog = false;
        options.renameAndDelete = true;   // each round stores over the last one's files
        SparePassivePorts(options);
        VsftpdServer server(options);
        Compare("Resend1000VsftpdPassiveWall", ServerOf(server, ""), records, false);
    }
    {
        VsftpdOptions options;
        options.certFile = RunCertificates().good.certFile;
        options.keyFile = RunCertificates().good.keyFile;
        options.protocolLog = false;
        options.requireReuse = false;   // curl's session cache does not last 1,000 data connections
        options.renameAndDelete = true;
        SparePassivePorts(options);
        VsftpdServer server(options);
        Compare("Resend1000VsftpdTlsPassiveWall", ServerOf(server, RunCertificates().caFile), records, false);
    }
    return 0;
}
