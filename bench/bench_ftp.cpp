// FTP uploads side by side with curl against the same local servers (pyftpdlib
// and vsftpd, both modes), and the CPU the client burns while a scripted
// server holds its reply or the data connection. For the big uploads ours is
// a process of its own (upload_client), measured exactly as curl: wall, and
// the whole process's user + system time. They are measured over the transfer
// alone: a session with the file less one with an empty file, so that start-up,
// sign-in and close count no more for one client than for the other. Ours and
// curl's runs come in pairs that alternate who goes first; the ratio is the
// median of the pairs' ratios.
// Pinned, both clients run on one fixed processor and the server on another,
// so neither client meets the server on its own processor; unpinned, the
// system places all of them. Where the kernel charges the receiver's share of
// loopback work depends on that placement, and with it the client's CPU.
// Against a server on the same machine the wall is the server's processor
// time: bytes sent straight from the file reach the server uncached, where
// those a client copied come from the cache. So the server's busy time is
// shown beside the wall, and ours copying the file through its process (the
// path of every stream that is not a file) against the same curl runs.
// One record over a fresh connection is compared by its median time with the
// same commands sent by bare system calls (the least that any client could
// take there), with curl's beside it, and by its tail (95th percentile over
// the median), where a stall of a few hundred milliseconds would show.
// The same over explicit TLS against vsftpd in passive mode, with curl
// --ssl-reqd; curl's active-mode TLS upload to vsftpd fails here, so active
// mode over TLS is shown only against our own passive one, for the big
// upload and for one record.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "ftp/IdFTP.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"
#include "support/tls_certificates.h"
#include "support/vsftpd_server.h"

#include "bare_upload.h"
#include "measure.h"

extern char** environ;

namespace {

constexpr std::size_t kBigSize = 256u * 1024 * 1024;
// Uploads through loopback vary a lot from run to run (how much of the
// receiver's TCP work the kernel charges to the sender depends on who is
// running at the moment, and that state lasts for several uploads), so many
// alternating pairs after one warm-up pair.
constexpr int kWarmUpPairs = 1;
constexpr int kBigPairs = 41;
constexpr int kRecordRuns = 61;   // enough for a 95th percentile
constexpr int kHoldMs = 5000;

// Where both clients upload to: one of the local servers.
struct Target {
    std::string name;   // in the line names
    int port = 0;
    std::string user;
    std::string password;
    std::string root;
    // The account's home as a directory of the server, where the upload
    // command's change to "/" goes: vsftpd, as an unprivileged user, cannot
    // put its accounts in a root of their own.
    std::string home;
    std::string caFile;   // set: explicit TLS, trusting this CA
    int processor = -1;   // the one the server runs on; -1: unpinned

    bool Tls() const { return !caFile.empty(); }
    bool Pinned() const { return processor >= 0; }
};

Target PyftpdlibTarget(const FtpRealServer& server, int processor) {
    return {"Pyftpdlib", server.Port(), server.User(), server.Password(), server.Root(), "/", "", processor};
}

Target VsftpdTarget(const VsftpdServer& server, int processor) {
    return {"Vsftpd", server.Port(), server.User(), server.Password(), server.Root(), server.Root(), "", processor};
}

Target VsftpdTlsTarget(const VsftpdServer& server, int processor, const std::string& caFile) {
    Target target = VsftpdTarget(server, processor);
    target.caFile = caFile;
    return target;
}

struct Sample {
    double wall = 0;         // seconds
    double cpu = 0;          // user + system seconds
    double serverBusy = 0;   // seconds the server's processor worked
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double CpuOf(const rusage& usage) { return Seconds(usage.ru_utime) + Seconds(usage.ru_stime); }

double SelfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuOf(usage);
}

Sample MeasureInProcess(const std::function<void()>& body) {
    double cpuBefore = SelfCpu();
    auto start = std::chrono::steady_clock::now();
    body();
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return {wall.count(), SelfCpu() - cpuBefore};
}

// Time one processor has spent working (not idle, not waiting for the host), from /proc/stat.
double BusySeconds(int processor) {
    std::ifstream stat("/proc/stat");
    const std::string label = "cpu" + std::to_string(processor);
    for (std::string name; stat >> name;) {
        if (name != label) {
            stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            continue;
        }
        long long user, nice, system, idle, iowait, irq, softirq;
        stat >> user >> nice >> system >> idle >> iowait >> irq >> softirq;
        return static_cast<double>(user + nice + system + irq + softirq) / sysconf(_SC_CLK_TCK);
    }
    throw std::runtime_error("no " + label + " in /proc/stat");
}

// Runs a client program, returns its wall and CPU time; `output` receives its stdout.
Sample RunClient(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
    if (output) *output = text;
    return {wall.count(), CpuOf(usage)};
}

Sample RunCurl(const std::vector<std::string>& args, std::string* output = nullptr) {
    return RunClient("/usr/bin/curl", args, output);
}

std::vector<std::string> CurlUpload(const Target& server, bool passive, const std::string& file,
                                    const std::string& name) {
    std::vector<std::string> args = {"curl", "-s", "-S", "--disable-epsv", "--disable-eprt"};
    if (server.Tls()) args.insert(args.end(), {"--ssl-reqd", "--cacert", server.caFile});
    if (passive) {
        args.push_back("--ftp-pasv");
    } else {
        args.insert(args.end(), {"-P", "127.0.0.1"});
    }
    args.insert(args.end(), {"-T", file,
                             "ftp://" + server.user + ":" + server.password +
                                 "@127.0.0.1:" + std::to_string(server.port) + "/" + name});
    return args;
}

void SignIn(TIdFTP& ftp, const Target& server, bool passive) {
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(server.port);
    ftp.Username = server.user;
    ftp.Password = server.password;
    ftp.Passive = passive;
    ftp.UseTLS = server.Tls();
    ftp.TLSOptions.CAFile = server.caFile;
    ftp.ConnectAndSignIn();
}

// The record both clients upload from a file, as the upload command does.
std::string Record() { return std::string(1536, 'r'); }

void PrintRatio(const std::string& name, double ratio, const char* target) {
    std::printf("%s: %.3f (target %s)\n", name.c_str(), ratio, target);
    std::fflush(stdout);
}

// A line without a target, showing what bounds one on this machine.
void PrintReference(const std::string& name, double ratio, const char* what) {
    std::printf("%s: %.3f (reference: %s)\n", name.c_str(), ratio, what);
    std::fflush(stdout);
}

// The server's copy is removed after each upload, outside the measured time:
// truncating a previous quarter gigabyte at STOR would cost the next upload
// (and vsftpd does not let an anonymous upload replace a file).
template <class Upload>
auto FreshUpload(const Target& server, const std::string& name, Upload upload) {
    auto result = upload();
    std::filesystem::remove(std::filesystem::path(server.root) / name);
    return result;
}

enum class Sending { Directly, Copied };

// The upload client beside this program.
std::string UploadClient() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "upload_client").string();
}

Sample OursUpload(const Target& server, bool passive, const std::string& file, Sending sending = Sending::Directly) {
    std::vector<std::string> args = {"upload_client",
                                     std::to_string(server.port),
                                     server.user,
                                     server.password,
                                     passive ? "passive" : "active",
                                     sending == Sending::Directly ? "direct" : "copied",
                                     file,
                                     "upload.bin"};
    if (server.Tls()) args.push_back(server.caFile);
    return FreshUpload(server, "upload.bin", [&] { return RunClient(UploadClient(), args); });
}

Sample CurlUploadRun(const Target& server, bool passive, const std::string& file) {
    return FreshUpload(server, "upload.bin", [&] { return RunCurl(CurlUpload(server, passive, file, "upload.bin")); });
}

// One pair: each client's session with the big file and with an empty one
// (and, pinned, ours once more with the big file copied).
struct UploadPair {
    Sample oursBig, oursCopiedBig, oursEmpty, curlBig, curlEmpty;
};

// Unpinned, the server has no one processor whose time could be told.
template <class Upload>
Sample WithServerBusy(const Target& server, Upload upload) {
    if (!server.Pinned()) return upload();
    const double before = BusySeconds(server.processor);
    Sample sample = upload();
    sample.serverBusy = BusySeconds(server.processor) - before;
    return sample;
}

UploadPair MeasurePair(const Target& server, bool passive, const std::string& big, const std::string& empty,
                       bool oursFirst) {
    UploadPair pair;
    auto runOurs = [&] {
        pair.oursBig = WithServerBusy(server, [&] { return OursUpload(server, passive, big); });
        if (server.Pinned() && !server.Tls()) {   // over TLS every upload is copied
            pair.oursCopiedBig =
                WithServerBusy(server, [&] { return OursUpload(server, passive, big, Sending::Copied); });
        }
        pair.oursEmpty = WithServerBusy(server, [&] { return OursUpload(server, passive, empty); });
    };
    auto runCurl = [&] {
        pair.curlBig = WithServerBusy(server, [&] { return CurlUploadRun(server, passive, big); });
        pair.curlEmpty = WithServerBusy(server, [&] { return CurlUploadRun(server, passive, empty); });
    };
    if (oursFirst) {
        runOurs();
        runCurl();
    } else {
        runCurl();
        runOurs();
    }
    return pair;
}

// Ours against curl's cost of the file's bytes, pair by pair: the two runs of
// a pair share the machine's load of the moment.
double TransferRatio(const std::vector<UploadPair>& pairs, Sample UploadPair::*oursBig, double Sample::*metric) {
    std::vector<double> oursEmpty, curlEmpty;
    for (const UploadPair& pair : pairs) {
        oursEmpty.push_back(pair.oursEmpty.*metric);
        curlEmpty.push_back(pair.curlEmpty.*metric);
    }
    const double oursBase = Median(oursEmpty);
    const double curlBase = Median(curlEmpty);
    std::vector<double> ratios;
    for (const UploadPair& pair : pairs)
        ratios.push_back((pair.*oursBig.*metric - oursBase) / (pair.curlBig.*metric - curlBase));
    return Median(ratios);
}

// The same over the sums of all pairs, for a metric counted in the system's
// clock ticks (some twenty per big upload), which pair by pair would be coarse.
double SummedTransferRatio(const std::vector<UploadPair>& pairs, Sample UploadPair::*oursBig, double Sample::*metric) {
    double ours = 0, curl = 0;
    for (const UploadPair& pair : pairs) {
        ours += pair.*oursBig.*metric - pair.oursEmpty.*metric;
        curl += pair.curlBig.*metric - pair.curlEmpty.*metric;
    }
    return ours / curl;
}

std::string ModeName(bool passive) { return passive ? "Passive" : "Active"; }

// The targets of one kind of connection: plain, or TLS (whose record work
// both clients share, so ours can only come close to curl's, and whose record
// upload has no bare commands to be held against).
struct Targets {
    const char* wall;
    const char* cpuPinned;
    const char* cpuUnpinned;
    const char* record;
};
constexpr Targets kPlainTargets = {"<= 1.05", "<= 1.0", "<= 0.7", "<= 1.15"};
constexpr Targets kTlsTargets = {"<= 1.05", "<= 1.0", "<= 1.0", "<= 1.2"};

std::string LineName(const char* what, const Target& server, bool passive) {
    return std::string(server.Tls() ? "FTPS" : "FTP") + what + server.name + ModeName(passive);
}

std::vector<UploadPair> MeasurePairs(const Target& server, const std::string& big, const std::string& empty,
                                     bool passive) {
    std::vector<UploadPair> pairs;
    for (int run = 0; run < kWarmUpPairs + kBigPairs; ++run) {
        // Who goes first alternates, so that a drift of the machine's load
        // or of the server's state favours neither.
        UploadPair pair = MeasurePair(server, passive, big, empty, run % 2 == 0);
        if (run >= kWarmUpPairs) pairs.push_back(pair);
    }
    return pairs;
}

void CompareBigUploads(const Target& server, const std::string& big, const std::string& empty, bool passive,
                       const Targets& targets) {
    const std::vector<UploadPair> pairs = MeasurePairs(server, big, empty, passive);
    const std::string line = LineName("Upload", server, passive);
    const double cpu = TransferRatio(pairs, &UploadPair::oursBig, &Sample::cpu);
    if (!server.Pinned()) {
        PrintRatio(line + "CPUUnpinned", cpu, targets.cpuUnpinned);
        return;
    }
    PrintRatio(line + "Wall", TransferRatio(pairs, &UploadPair::oursBig, &Sample::wall), targets.wall);
    PrintRatio(line + "CPUPinned", cpu, targets.cpuPinned);
    PrintReference(line + "ServerBusy", SummedTransferRatio(pairs, &UploadPair::oursBig, &Sample::serverBusy),
                   "the server's processor busy with ours over with curl");
    if (server.Tls()) return;
    for (auto [name, metric] : {std::pair{"Wall", &Sample::wall}, std::pair{"CPU", &Sample::cpu}}) {
        PrintReference(line + "Copied" + name, TransferRatio(pairs, &UploadPair::oursCopiedBig, metric),
                       "ours copying the file through its process, over curl");
    }
    PrintReference(line + "CopiedServerBusy",
                   SummedTransferRatio(pairs, &UploadPair::oursCopiedBig, &Sample::serverBusy),
                   "the same, the server's processor busy");
}

// Ours alone, in active mode over passive: curl has no active TLS upload to
// compare with here.
void CompareOwnModes(const Target& server, const std::string& big, const std::string& empty) {
    auto transfer = [&](bool passive, double Sample::*metric) {
        std::vector<double> ratios;
        for (int run = 0; run < kWarmUpPairs + kBigPairs; ++run) {
            const Sample full = OursUpload(server, passive, big);
            const Sample none = OursUpload(server, passive, empty);
            if (run >= kWarmUpPairs) ratios.push_back(full.*metric - none.*metric);
        }
        return Median(ratios);
    };
    const std::string line = LineName("Upload", server, false) + "OverPassive";
    for (auto [name, metric] : {std::pair{"Wall", &Sample::wall}, std::pair{"CPU", &Sample::cpu}}) {
        PrintReference(line + name, transfer(false, metric) / transfer(true, metric),
                       "ours in active mode over ours in passive mode");
    }
}

// Ours alone, one record over TLS in active mode against passive mode: the
// data socket taken from the listener sends its close_notify as promptly as
// a connected one, so the two should take about as long.
void CompareOwnRecordModes(const Target& server, const std::string& recordFile) {
    std::vector<double> times[2];
    for (int run = 0; run < kRecordRuns; ++run) {
        for (const bool passive : {false, true}) {
            TIdFTP ftp(nullptr);
            times[passive].push_back(FreshUpload(server, "record.txt", [&] {
                                         return MeasureInProcess([&] {
                                             SignIn(ftp, server, passive);
                                             ftp.ChangeWorkingDirectory(server.home);
                                             ftp.StoreFile(recordFile, "record.txt", false);
                                         });
                                     }).wall);
        }
    }
    PrintReference(LineName("RecordUpload", server, false) + "OverPassive", Median(times[0]) / Median(times[1]),
                   "ours in active mode over ours in passive mode, one record (about 1.0)");
}

// Start to final reply of one record on a fresh connection, as the upload
// command does it, against the same commands from bare system calls (plain
// FTP only), which leave only the server's and the loopback's time, and
// against curl's own time_total for the same upload (which also ends at the
// final reply: neither client's close is counted).
void CompareRecordUploads(const Target& server, const std::string& recordFile, bool passive, const Targets& targets) {
    std::vector<double> ours, bare, curl;
    auto runOurs = [&] {
        TIdFTP ftp(nullptr);
        ours.push_back(FreshUpload(server, "record.txt", [&] {
                           return MeasureInProcess([&] {
                               SignIn(ftp, server, passive);
                               ftp.ChangeWorkingDirectory(server.home);
                               ftp.StoreFile(recordFile, "record.txt", false);
                           });
                       }).wall);
    };
    auto runBare = [&] {
        const BareTarget target{server.port, server.user, server.password, server.home};
        bare.push_back(FreshUpload(server, "record.txt",
                                   [&] { return BareRecordUpload(target, passive, recordFile, "record.txt"); }));
    };
    auto runCurl = [&] {
        std::vector<std::string> args = CurlUpload(server, passive, recordFile, "record.txt");
        args.insert(args.begin() + 1, {"-w", "%{time_total}"});
        std::string total;
        FreshUpload(server, "record.txt", [&] { return RunCurl(args, &total); });
        curl.push_back(std::stod(total));
    };
    // Each of ours and the bare commands follows a curl run: the server ends
    // a session that was just closed under the next one's connect, and curl's
    // start-up gives it the time to do so before curl's own.
    const bool plain = !server.Tls();   // the bare commands speak no TLS
    for (int run = 0; run < kRecordRuns; ++run) {
        runCurl();
        runOurs();
        if (!plain) continue;
        runCurl();
        runBare();
    }
    const std::string line = LineName("RecordUpload", server, passive);
    if (plain) {
        PrintRatio(line, Median(ours) / Median(bare), targets.record);
        PrintReference(line + "Curl", Median(ours) / Median(curl), "ours over curl");
    } else {
        PrintRatio(line, Median(ours) / Median(curl), targets.record);
    }
    PrintRatio(line + "Tail", Percentile(ours, 0.95) / Median(ours), "<= 1.5");
    PrintReference(line + "CurlTail", Percentile(curl, 0.95) / Median(curl),
                   "curl's own 95th percentile over its median");
}

// CPU of the whole process (the scripted server's thread sleeps meanwhile)
// while the server holds the greeting, then while it holds the data connection.
void MeasureWaitCpu() {
    TIdAntiFreeze antiFreeze(nullptr);   // waits slice as they do under the window
    FtpScriptedServer heldReply;
    heldReply.Greeting("");
    heldReply.Hold(kHoldMs);
    heldReply.Send("220 Ready at last");
    ScriptSignIn(heldReply);
    TIdFTP first(nullptr);
    first.SetHost("127.0.0.1");
    first.SetPort(heldReply.Port());
    Sample replyWait = MeasureInProcess([&] { first.ConnectAndSignIn(); });

    FtpScriptedServer heldData;
    heldData.StepTimeoutMs(kHoldMs * 3);
    ScriptSignIn(heldData);
    heldData.Reply("200 PORT command successful");
    heldData.Reply("150 Opening data connection");
    heldData.Hold(kHoldMs);
    heldData.ReceiveData();
    heldData.Send("226 Done");
    TIdFTP second(nullptr);
    second.SetHost("127.0.0.1");
    second.SetPort(heldData.Port());
    second.ConnectAndSignIn();
    TMemoryStream stream;
    stream.WriteString("x");
    Sample dataWait = MeasureInProcess([&] { second.StoreStream(stream, "a.txt", false); });

    double worst = std::max(replyWait.cpu / replyWait.wall, dataWait.cpu / dataWait.wall);
    PrintRatio("FTPWaitCPU", worst, "<= 0.01");
}

// The two highest processors this process may use: the client's and the
// server's. Low numbers tend to take the machine's housekeeping.
struct Processors {
    int client = -1;
    int server = -1;
    cpu_set_t allowed;   // all of them, for the unpinned runs
};

Processors ChooseProcessors() {
    Processors chosen;
    CPU_ZERO(&chosen.allowed);
    if (sched_getaffinity(0, sizeof chosen.allowed, &chosen.allowed) != 0)
        throw std::runtime_error("sched_getaffinity failed");
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && chosen.server < 0; --cpu) {
        if (!CPU_ISSET(cpu, &chosen.allowed)) continue;
        (chosen.client < 0 ? chosen.client : chosen.server) = cpu;
    }
    if (chosen.server < 0) throw std::runtime_error("needs two processors");
    return chosen;
}

// Sets the calling thread's processors; processes started from it afterwards inherit them.
void RunOn(const cpu_set_t& processors) {
    if (sched_setaffinity(0, sizeof processors, &processors) != 0) throw std::runtime_error("sched_setaffinity failed");
}

void PinTo(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    RunOn(one);
}

// The local servers, on the processors of the thread that starts them (their
// session processes inherit those).
struct LocalServers {
    explicit LocalServers(const std::filesystem::path& parent)
        : pyftpdlib(PyftpdlibOptions(parent)),
          vsftpd(VsftpdOptionsIn(parent, false)),
          vsftpdTls(VsftpdOptionsIn(parent, true)) {}

    static FtpRealServerOptions PyftpdlibOptions(const std::filesystem::path& parent) {
        FtpRealServerOptions options;
        options.parentDirectory = parent.string();
        return options;
    }
    static VsftpdOptions VsftpdOptionsIn(const std::filesystem::path& parent, bool tls) {
        VsftpdOptions options;
        options.tls = tls;
        if (tls) {
            options.certFile = RunCertificates().good.certFile;
            options.keyFile = RunCertificates().good.keyFile;
        }
        options.askPassword = false;
        options.protocolLog = false;
        options.parentDirectory = parent.string();
        return options;
    }

    FtpRealServer pyftpdlib;
    VsftpdServer vsftpd;
    VsftpdServer vsftpdTls;
};

// Everything against curl with the clients on one processor and the servers on another.
void ComparePinned(const Processors& processors, const std::filesystem::path& parent, const std::string& big,
                   const std::string& empty, const std::string& record) {
    PinTo(processors.server);
    const LocalServers servers(parent);
    PinTo(processors.client);
    for (const Target& server :
         {PyftpdlibTarget(servers.pyftpdlib, processors.server), VsftpdTarget(servers.vsftpd, processors.server)}) {
        for (bool passive : {false, true}) CompareBigUploads(server, big, empty, passive, kPlainTargets);
        for (bool passive : {false, true}) CompareRecordUploads(server, record, passive, kPlainTargets);
    }
    const Target tls = VsftpdTlsTarget(servers.vsftpdTls, processors.server, RunCertificates().caFile);
    CompareBigUploads(tls, big, empty, true, kTlsTargets);
    CompareRecordUploads(tls, record, true, kTlsTargets);
    CompareOwnModes(tls, big, empty);
    CompareOwnRecordModes(tls, record);
}

// The big uploads' CPU once more, with clients and servers where the system puts them.
void CompareUnpinned(const Processors& processors, const std::filesystem::path& parent, const std::string& big,
                     const std::string& empty) {
    RunOn(processors.allowed);
    const LocalServers servers(parent);
    for (const Target& server : {PyftpdlibTarget(servers.pyftpdlib, -1), VsftpdTarget(servers.vsftpd, -1)})
        for (bool passive : {false, true}) CompareBigUploads(server, big, empty, passive, kPlainTargets);
    CompareBigUploads(VsftpdTlsTarget(servers.vsftpdTls, -1, RunCertificates().caFile), big, empty, true, kTlsTargets);
}

// Memory-backed when the machine has room for the file and the server's copy
// of it: the server writes a quarter of a gigabyte per upload, and a disk's
// write-back stalls would land on whichever client happens to be running.
std::filesystem::path ScratchParent() {
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space("/dev/shm", error);
    if (!error && space.available >= 3 * kBigSize) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// The benchmark's files, removed however the run ends.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::filesystem::path& parent)
        : path_(parent / ("tovrenza-bench-ftp-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteBigFile(const std::string& path) {
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kBigSize; written += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}   // namespace

int main() {
    try {
        const std::filesystem::path parent = ScratchParent();
        ScratchDirectory scratch(parent);
        std::string big = scratch.File("big.bin");
        std::string empty = scratch.File("empty.bin");
        std::string record = scratch.File("record.txt");
        WriteBigFile(big);
        std::ofstream(empty, std::ios::binary);
        std::ofstream(record, std::ios::binary) << Record();
        const Processors processors = ChooseProcessors();
        ComparePinned(processors, parent, big, empty, record);
        CompareUnpinned(processors, parent, big, empty);
        MeasureWaitCpu();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ftp: %s\n", error.what());
        return 1;
    }
    return 0;
}
