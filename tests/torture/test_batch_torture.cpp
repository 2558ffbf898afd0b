// The batch of 30 records failed uploads left, sent by --resend against a
// real server, once to count its socket calls, then once for every call
// with that call failed. Whatever the call, no record is lost: each ends
// confirmed (on the server with its exact bytes, gone from the folder) or
// kept as it was, and its line says which; the batch ends within its bound.
// First: the socket library's declarations must come before any system
// socket header.
#include "support/socket_faults.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "app_fixtures.h"
#include "support/ftp_real_server.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Records = 30;
constexpr int LimitMs = 1500;   // ReplyTimeoutMs and DataTimeoutMs of every run

// Each mode with one way a session ends: a connection lost in active mode,
// a time-out in passive mode (some 700 runs each; every pair would take
// twice as long).
const struct Variant {
    const char* name;
    bool passive;
    int error;
} Variants[] = {{"Active_reset", false, ws2::WSAECONNRESET}, {"Passive_timed_out", true, ws2::WSAETIMEDOUT}};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

std::string PatentOf(int i) { return (i < 10 ? "遗留0" : "遗留") + std::to_string(i); }
std::string NameOf(int i) { return PatentOf(i) + "ljk.txt"; }

struct Ending {
    int delivered = 0;
    int kept = 0;
};

}   // namespace

class BatchTorture : public CommandLineFixture, public ::testing::WithParamInterface<Variant> {
protected:
    SocketFaults faults;
    FtpRealServer server;

    void SetUp() override {
        CommandLineFixture::SetUp();
        const std::string limits =
            "ReplyTimeoutMs=" + std::to_string(LimitMs) + "\nDataTimeoutMs=" + std::to_string(LimitMs) + "\n";
        // The batch's own steps under faults: records stored under their
        // names (the rename's calls are the single upload's torture's).
        UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(),
                              (Passive() ? "Passive=true\n" : "") + limits + DirectName));
    }

    bool Passive() const { return GetParam().passive; }

    // One --resend of the 30 records under `plan`, each record checked
    // against its line.
    Ending Resend(const ws2::TFaultPlan& plan, ws2::TFaultReport& report) {
        for (const std::string& name : server.FileNames()) std::filesystem::remove(server.Root() + "/" + name);
        std::filesystem::remove_all(records);
        for (int i = 1; i <= Records; ++i) WriteText(records + "/" + NameOf(i), RecordOf(PatentOf(i)));
        out.str("");
        // The server may still be busy with a connection the last fault broke off.
        EXPECT_TRUE(Greeted(server.Port()));
        faults.Arm(plan);
        const auto start = Clock::now();
        CommandLineFixture::Resend();
        const auto took = Clock::now() - start;
        report = faults.Disarm();
        EXPECT_LT(took, std::chrono::milliseconds(2 * LimitMs + 2000)) << "past the batch's bound";
        return WhereEachEnded();
    }

    Ending WhereEachEnded() {
        Ending ending;
        const std::string lines = out.str();
        for (int i = 1; i <= Records; ++i) {
            const std::string name = NameOf(i);
            const std::string bytes = RecordOf(PatentOf(i));
            if (!std::filesystem::exists(records + "/" + name)) {
                const std::string onServer = server.HasFile(Gbk(name)) ? server.ReadFile(Gbk(name)) : "";
                EXPECT_EQ(BytesDifference(bytes, onServer), "") << name << " gone from the folder, on the server\n"
                                                                << lines;
                // A note in brackets says how: found on the server after a new sign-in, say.
                EXPECT_TRUE(Contains(lines, "已发送并删除 " + name + "\n") ||
                            Contains(lines, "已发送并删除 " + name + "（"))
                    << name << " in\n"
                    << lines;
                ++ending.delivered;
            } else {
                EXPECT_EQ(BytesDifference(bytes, ReadBytes(records + "/" + name)), "") << name << " kept\n" << lines;
                EXPECT_TRUE(Contains(lines, "保留 " + name + "：")) << name << " in\n" << lines;
                ++ending.kept;
            }
        }
        EXPECT_TRUE(Contains(lines, "共 30 个，留下 " + std::to_string(ending.kept) + " 个。")) << lines;
        return ending;
    }
};

TEST_P(BatchTorture, EveryCallFailedInTurnLosesNoRecord) {
    ws2::TFaultReport clean;
    const Ending all = Resend(SocketFaults::CountOnly(), clean);
    ASSERT_EQ(all.delivered, Records);
    const unsigned calls = clean.calls;
    // The trace names the first calls only.
    const std::vector<std::string> names = SocketFaults::Names(clean);
    int keptRuns = 0;
    int keptRecords = 0;
    for (unsigned n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + (n <= names.size() ? " (" + names[n - 1] + ")" : ""));
        ws2::TFaultReport report;
        const Ending ending = Resend(SocketFaults::Failing(n, GetParam().error), report);
        // One fault keeps every record when it fails the first sign-in, else
        // at most the one it struck: the batch stays in step after it.
        if (Contains(out.str(), "保留 " + NameOf(1) + "：服务器连接失败。"))
            EXPECT_EQ(ending.kept, Records) << out.str();
        else
            EXPECT_LE(ending.kept, 1) << out.str();
        keptRuns += ending.kept > 0;
        keptRecords += ending.kept;
    }
    std::printf("batch torture: %s calls=%u runs=%u runs_with_kept=%d records_kept=%d\n", GetParam().name, calls, calls,
                keptRuns, keptRecords);
}

INSTANTIATE_TEST_SUITE_P(ModesAndEnds, BatchTorture, ::testing::ValuesIn(Variants),
                         [](const auto& info) { return std::string(info.param.name); });
