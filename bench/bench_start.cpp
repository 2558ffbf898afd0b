// The command line as the administrator starts it, whole processes against
// curl's: `tovrenza --version` against `curl --version`, and a --resend of
// one record against `curl -T record -Q "-SIZE record"` (both passive, the
// same local pyftpdlib). Wall time and peak resident memory, the medians of
// alternating runs, in a network namespace of its own (own_network.h).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measure.h"
#include "own_network.h"
#include "platform/FileSystem.h"
#include "process_run.h"
#include "support/ftp_real_server.h"
#include "support/temporary_file.h"

namespace {

// Odd, so each median is the ratio of one actual run, the 16th of 31 in order.
constexpr int Runs = 31;
const std::string RecordName = "数据采集装置ljk.txt";

// One entry per run in each list, ours divided by curl's, so below 1 means ours was quicker or
// smaller.
struct TPair {
    std::vector<double> Wall;
    std::vector<double> Memory;
};

// Each ratio comes from two processes run one right after the other, so a slow spell of the
// machine tends to hit both: 12 ms against 10 ms gives 1.2. AlternatingRatio handles one figure
// per run; here one pair of runs yields both time and memory.
template <typename Ours, typename Curl>
TPair Alternating(Ours ours, Curl curl) {
    TPair ratios;
    for (int run = 0; run < Runs; ++run) {
        const TProcessRun a = ours();
        const TProcessRun b = curl();
        ratios.Wall.push_back(a.Wall / b.Wall);
        ratios.Memory.push_back(a.PeakKiB / b.PeakKiB);
    }
    return ratios;
}

// The name is a prefix of both labels: "StartVersion" prints StartVersionWall and
// StartVersionPeakMemory.
void Print(const char* name, const TPair& ratios) {
    std::printf("%sWall: %.3f (target <= 1.0)\n", name, Median(ratios.Wall));
    std::printf("%sPeakMemory: %.3f (target <= 1.2)\n", name, Median(ratios.Memory));
    std::fflush(stdout);
}

std::string Program() { return ExecutableDirectory() + "/tovrenza"; }

void CompareVersion() {
    // RunProcess throws on a failed start or a nonzero exit, which ends the phase, so failed runs
    // never enter the medians.
    Print("StartVersion", Alternating(
                              [] {
                                  return RunProcess(Program(), {"tovrenza", "--version"});
                              },
                              [] {
                                  return RunProcess("/usr/bin/curl", {"curl", "--version"});
                              }));
}

void CompareOneRecord() {
    FtpRealServer server;
    TemporaryDirectory work("tovrenza-bench-start");
    const std::string records = work / "records";
    const std::string record = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
    // This path has to match the XDG_CONFIG_HOME passed below, which names its parent, config.
    std::filesystem::create_directories(work / "config/tovrenza");
    const std::string settings = work / "config/tovrenza/upload.ini";
    std::ofstream(settings) << "[upload]\nHost=127.0.0.1\nPort=" << server.Port() << "\nAccount=" << server.User()
                            << "\nPassword=" << server.Password() << "\nRecordDirectory=" << records
                            << "\nPassive=true\n";
    std::filesystem::permissions(settings, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Curl's copy lies outside the record directory, apart from the one our runs work on, and
    // serves all its runs.
    const std::string curlRecord = work / RecordName;
    std::ofstream(curlRecord, std::ios::binary) << record;
    const auto ours = [&] {
        // The record is put back before each run, so every --resend starts from the same state
        // whatever the last one left. RunProcess starts its clock later, so this work is not
        // timed.
        std::filesystem::create_directories(records);
        std::ofstream(records + "/" + RecordName, std::ios::binary) << record;
        return RunProcess(Program(), {"tovrenza", "--resend"},
                          {"XDG_CONFIG_HOME=" + (work / "config"), "XDG_STATE_HOME=" + (work / "state")});
    };
    const auto curl = [&] {
        // The URL ends in a slash, so curl stores under the local file's name. The dash before
        // SIZE makes it send that command after the transfer, and --disable-epsv keeps it to PASV.
        return RunProcess("/usr/bin/curl",
                          {"curl", "-sS", "--ftp-pasv", "--disable-epsv", "--user",
                           server.User() + ":" + server.Password(), "-T", curlRecord, "-Q", "-SIZE " + RecordName,
                           "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/"});
    };
    Print("StartResendOneRecord", Alternating(ours, curl));
}

}   // namespace

int main(int argc, char** argv) {
    // These names are what --phase is matched against when the program runs itself for a single
    // phase.
    return RunPhases(argc, argv, {{"version", CompareVersion}, {"one-record", CompareOneRecord}});
}
