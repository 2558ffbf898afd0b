// --resend of 1,000 left records (the program itself, as a process) against
// curl doing the same work in one invocation, which keeps one connection:
// STOR then SIZE of each file (--next with a SIZE after each), both passive,
// against pyftpdlib and vsftpd in the clear and vsftpd over TLS (pyftpdlib's
// TLS handshake fails with curl here); and ours without the size check
// against curl's plain batch. Each line is the median of alternating rounds
// of the whole command: its wall time, and the client's processor time (user
// and system). The servers' passive ports lie below the ephemeral range, as
// another machine's would. Last, 100 records on a busy machine: every port
// of a narrowed ephemeral range held by a TIME_WAIT toward another peer,
// against the same namespace quiet. Each server's phase runs in a network
// namespace of its own (own_network.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure.h"
#include "own_network.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "process_run.h"
#include "support/busy_ports.h"
#include "support/ftp_real_server.h"
#include "support/temporary_file.h"
#include "support/tls_certificates.h"
#include "support/vsftpd_server.h"

namespace {

constexpr int Records = 1000;
constexpr int Rounds = 5;
constexpr int BusyRecords = 100;
constexpr int BusyRounds = 5;
// Below the ephemeral range: no client's TIME_WAIT holds them.
constexpr int PassivePort = 20000;
constexpr int PassivePorts = 10000;

// The fixture record under patent names 专利0 … 专利N-1, as failed uploads leave them.
struct TRecords {
    std::vector<std::pair<std::string, std::string>> Files;   // local name (UTF-8), content
};

TRecords MakeRecords(int count) {
    const std::string fixture = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
    const std::string patent = Utf8ToAnsi("数据采集装置", "patent");
    TRecords records;
    for (int i = 0; i < count; ++i) {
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

struct TServer {
    int Port;
    std::string User;
    std::string Password;
    std::string CaFile;            // empty: plain
    std::string RemoteDirectory;   // where uploads go (vsftpd unprivileged has no chroot)
};

TProcessRun OursResend(const TServer& server, const TRecords& records, const TemporaryDirectory& work,
                       bool verifySize) {
    Lay(records, work / "records");
    std::filesystem::create_directories(work / "config/tovrenza");
    const std::string settings = work / "config/tovrenza/upload.ini";
    std::ofstream(settings) << "[upload]\nHost=127.0.0.1\nPort=" << server.Port << "\nAccount=" << server.User
                            << "\nPassword=" << server.Password << "\nRecordDirectory=" << (work / "records")
                            << "\nPassive=true\nRemoteDirectory=" << server.RemoteDirectory << "\nVerifySize="
                            << (verifySize ? "true" : "false")
                            // curl stores under the name itself: no temporary name to rename
                            << "\nUploadName=direct"
                            // and sends the names as the file system holds them, in UTF-8
                            << "\nNameCodePage=UTF-8\n"
                            << (server.CaFile.empty() ? "" : "Security=tls\nCAFile=" + server.CaFile + "\n");
    std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const TProcessRun run = RunProcess(ExecutableDirectory() + "/tovrenza", {"tovrenza", "--resend"},
                                       {"XDG_CONFIG_HOME=" + (work / "config"), "XDG_STATE_HOME=" + (work / "state")});
    if (!std::filesystem::is_empty(work / "records")) throw std::runtime_error("--resend left records");
    return run;
}

// One invocation, one connection: an upload-file and url per file, each
// followed by a SIZE of it when `withSize`.
TProcessRun CurlUploads(const TServer& server, const TRecords& records, const TemporaryDirectory& work, bool withSize) {
    Lay(records, work / "curl");
    const std::string config = work / "curl.config";
    std::ofstream out(config);
    bool first = true;
    for (const auto& entry : records.Files) {
        if (!first) out << "next\n";
        first = false;
        out << "silent\nshow-error\nftp-pasv\ndisable-epsv\nuser = \"" << server.User << ":" << server.Password
            << "\"\n";
        if (!server.CaFile.empty()) out << "ssl-reqd\ncacert = \"" << server.CaFile << "\"\n";
        // The account starts in the folder ours names by its full path.
        out << "upload-file = \"" << (work / "curl") << "/" << entry.first
            << "\"\nurl = \"ftp://127.0.0.1:" << server.Port << "/\"\n";
        if (withSize) out << "quote = \"-SIZE " << entry.first << "\"\n";
    }
    out.close();
    return RunProcess("/usr/bin/curl", {"curl", "--config", config});
}

struct TRatios {
    std::vector<double> Wall;
    std::vector<double> Cpu;
    std::vector<double> OursWall;
    std::vector<double> CurlWall;
};

// Ours without the size check is held to curl's plain batch.
void Compare(const std::string& name, const TServer& server, const TRecords& records, bool sizeCheck) {
    TemporaryDirectory work("tovrenza-bench-resend");
    TRatios ratios;
    for (int round = 0; round < Rounds; ++round) {
        const TProcessRun ours = OursResend(server, records, work, sizeCheck);
        const TProcessRun curl = CurlUploads(server, records, work, sizeCheck);
        ratios.Wall.push_back(ours.Wall / curl.Wall);
        ratios.Cpu.push_back(ours.Cpu / curl.Cpu);
        ratios.OursWall.push_back(ours.Wall);
        ratios.CurlWall.push_back(curl.Wall);
    }
    const std::string line = name + (sizeCheck ? "" : "WithoutSizeCheck");
    std::printf("%sWall: %.3f (target <= 0.8)\n", line.c_str(), Median(ratios.Wall));
    std::printf("%sCpu: %.3f (target <= 1.0)\n", line.c_str(), Median(ratios.Cpu));
    // curl now and then waits a second before a data connection whose PASV
    // reply it has already read: its fastest round shows it without them.
    std::printf(
        "%sWallAgainstCurlsFastest: %.3f (reference: our median wall over curl's fastest round; %.3f s, "
        "curl %.3f-%.3f s)\n",
        line.c_str(), Median(ratios.OursWall) / Percentile(ratios.CurlWall, 0.0), Median(ratios.OursWall),
        Percentile(ratios.CurlWall, 0.0), Percentile(ratios.CurlWall, 1.0));
    std::fflush(stdout);
}

void ComparePyftpdlib(bool sizeCheck) {
    FtpRealServerOptions options;
    options.passivePort = PassivePort;
    options.passivePorts = PassivePorts;
    FtpRealServer server(options);
    Compare("Resend1000PyftpdlibPassive", {server.Port(), server.User(), server.Password(), "", "/"},
            MakeRecords(Records), sizeCheck);
}

VsftpdOptions BenchVsftpd(bool tls) {
    VsftpdOptions options;
    options.tls = tls;
    if (tls) {
        options.certFile = RunCertificates().good.certFile;
        options.keyFile = RunCertificates().good.keyFile;
        options.requireReuse = false;   // curl's session cache does not last 1,000 data connections
    }
    options.protocolLog = false;
    options.renameAndDelete = true;   // each round stores over the last one's files
    options.passivePort = PassivePort;
    options.passivePorts = PassivePorts;
    return options;
}

void CompareVsftpd(bool tls, bool sizeCheck) {
    VsftpdServer server(BenchVsftpd(tls));
    Compare(tls ? "Resend1000VsftpdTlsPassive" : "Resend1000VsftpdPassive",
            {server.Port(), server.User(), server.Password(), tls ? RunCertificates().caFile : "", server.Root()},
            MakeRecords(Records), sizeCheck);
}

// The quiet rounds first: a range once filled stays so for a minute.
void CompareBusyPorts() {
    if (!BusyEphemeralPorts::Possible()) {
        std::printf("Resend100BusyPortsWall: not measured (no network namespace of its own)\n");
        return;
    }
    FtpRealServerOptions options;
    options.passivePort = PassivePort;
    options.passivePorts = PassivePorts;
    FtpRealServer server(options);
    const TServer target{server.Port(), server.User(), server.Password(), "", "/"};
    const TRecords records = MakeRecords(BusyRecords);
    TemporaryDirectory work("tovrenza-bench-busy");
    std::vector<double> quiet, busy;
    for (int round = 0; round < BusyRounds; ++round) quiet.push_back(OursResend(target, records, work, true).Wall);
    const BusyEphemeralPorts filled(40000, 1000);
    for (int round = 0; round < BusyRounds; ++round) busy.push_back(OursResend(target, records, work, true).Wall);
    std::printf("Resend100BusyPortsWall: %.3f (target <= 1.1)\n", Median(busy) / Median(quiet));
    std::printf("Resend100BusyPortsHeld: %d (reference: TIME_WAIT ports of 1000, none left for a bind)\n",
                filled.Held());
}

}   // namespace

int main(int argc, char** argv) {
    SetAnsiCodePage("GBK");
    return RunPhases(argc, argv,
                     {{"pyftpdlib", [] { ComparePyftpdlib(true); }},
                      {"pyftpdlib-plain", [] { ComparePyftpdlib(false); }},
                      {"vsftpd", [] { CompareVsftpd(false, true); }},
                      {"vsftpd-plain", [] { CompareVsftpd(false, false); }},
                      {"vsftpd-tls", [] { CompareVsftpd(true, true); }},
                      {"vsftpd-tls-plain", [] { CompareVsftpd(true, false); }},
                      {"busy-ports", CompareBusyPorts}});
}
