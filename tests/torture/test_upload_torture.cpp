// One record upload through the window's upload command against a real
// server, once to count its socket calls, then once for every call with that
// call failed, cut short or interrupted. Whatever the call, the operator gets
// one box that tells the truth: the phase's failure with the record kept, or
// success with the record's exact bytes on the server; nothing is left open
// and no wait runs past its limit.
// First: the socket library's declarations must come before any system
// socket header.
#include "support/socket_faults.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

#include "window/window_fixtures.h"
#include "support/ftp_real_server.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string RecordName = "数据采集装置ljk.txt";
constexpr int LimitMs = 1500;   // ReplyTimeoutMs and DataTimeoutMs of every run

struct FaultKind {
    const char* name;
    ws2::TFaultKind fault;
    int error;
};

const FaultKind Kinds[] = {
    {"reset", ws2::TFaultKind::Error, ws2::WSAECONNRESET},
    {"refused", ws2::TFaultKind::Error, ws2::WSAECONNREFUSED},
    {"timed_out", ws2::TFaultKind::Error, ws2::WSAETIMEDOUT},
    {"broken_pipe", ws2::TFaultKind::Error, ws2::WSAESHUTDOWN},
    {"no_buffers", ws2::TFaultKind::Error, ws2::WSAENOBUFS},
    {"interrupted", ws2::TFaultKind::Interruption, 0},
    {"short", ws2::TFaultKind::ShortCount, 0},
};

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }

int EntriesIn(const char* directory) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}
int OpenDescriptors() { return EntriesIn("/proc/self/fd"); }
int Threads() { return EntriesIn("/proc/self/task"); }

// Which call counts stood where: when the upload step began (lb_st shown)
// and when the box came up.
class PhaseToolkit : public RecordingToolkit {
public:
    explicit PhaseToolkit(const SocketFaults& faults) : faults_(faults) {}
    unsigned callsAtUploadStart = 0;
    unsigned callsAtBox = 0;

    void Reset() {
        boxes.clear();
        callsAtUploadStart = 0;
        callsAtBox = 0;
    }
    void ProcessPendingMessages() override {
        if (callsAtUploadStart == 0 && statusLabel != nullptr && !statusLabel->isHidden())
            callsAtUploadStart = faults_.Report().calls;
        RecordingToolkit::ProcessPendingMessages();
    }
    void ShowMessage(QWidget* parent, TBoxIcon icon, const QString& message) override {
        callsAtBox = faults_.Report().calls;
        RecordingToolkit::ShowMessage(parent, icon, message);
    }

private:
    const SocketFaults& faults_;
};

// Faults the layers above take in their stride, so that the upload still
// succeeds: short counts and signals; a failed shutdown or close, which has
// let the socket go all the same, so that the server's reply alone says
// whether the record arrived; and a send (of bytes or of a file part) that
// timed out, which under the send slices means "no room yet" and is tried
// again within the write limit.
bool Absorbed(const FaultKind& kind, const std::string& call) {
    if (kind.fault != ws2::TFaultKind::Error) return true;
    if (call == "shutdown" || call == "closesocket") return true;
    return kind.error == ws2::WSAETIMEDOUT && (call == "send" || call == "TransmitFile");
}

enum class Outcome { Connection, Upload, Success };
const char* NameOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Connection: return "connection";
    case Outcome::Upload: return "upload";
    case Outcome::Success: return "success";
    }
    return "?";
}

}   // namespace

class UploadTorture : public FormFixture, public ::testing::WithParamInterface<std::tuple<bool, FaultKind>> {
protected:
    SocketFaults faults;
    PhaseToolkit phases{faults};
    FtpRealServer server;

    void SetUp() override {
        FormFixture::SetUp();
        const std::string limits =
            "ReplyTimeoutMs=" + std::to_string(LimitMs) + "\nDataTimeoutMs=" + std::to_string(LimitMs) + "\n";
        UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(),
                              (Passive() ? "Passive=true\n" : "") + limits));
    }

    bool Passive() const { return std::get<0>(GetParam()); }
    const FaultKind& Kind() const { return std::get<1>(GetParam()); }

    // One press under `plan`, in a window of its own (a window remembers a
    // store that went out, and looks for it at its next press); the box it
    // ended in, checked against what the record file and the server hold.
    Outcome Upload(const ws2::TFaultPlan& plan, ws2::TFaultReport& report) {
        form.reset();
        form = std::make_unique<TForm_FTP_Client>(phases, settingsPath, logPath);
        phases.statusLabel = form->FindControl("lb_st");
        std::filesystem::remove(std::filesystem::path(server.Root()) / Gbk(RecordName));
        // The server may still be busy with the connection the last fault
        // broke off (pyftpdlib takes its time over a client gone mid-reply).
        EXPECT_TRUE(Greeted(server.Port()));
        phases.Reset();
        FillRecord();
        faults.Arm(plan);
        const auto start = Clock::now();
        Press();
        const auto took = Clock::now() - start;
        report = faults.Disarm();
        SCOPED_TRACE("boxes: " + Boxes());
        EXPECT_LT(took, std::chrono::milliseconds(2 * LimitMs + 1000)) << "a wait ran past its limit";
        EXPECT_EQ(phases.boxes.size(), 1u);
        if (phases.boxes.empty()) return Outcome::Upload;
        const RecordedBox& box = phases.boxes.back();
        if (box.message == "完成上传。") {
            EXPECT_EQ(box.icon, TBoxIcon::Information);
            EXPECT_FALSE(std::filesystem::exists(RecordPath(RecordName))) << "delivered, yet kept";
            const std::string onServer = server.HasFile(Gbk(RecordName)) ? server.ReadFile(Gbk(RecordName)) : "";
            EXPECT_EQ(BytesDifference(FixtureBytes(), onServer), "") << "the server's copy";
            return Outcome::Success;
        }
        EXPECT_EQ(box.icon, TBoxIcon::Warning);
        EXPECT_EQ(BytesDifference(FixtureBytes(), ReadBytes(RecordPath(RecordName))), "") << "the record kept";
        const bool connection = box.message.startsWith("服务器连接失败。\n\n");
        EXPECT_TRUE(connection || box.message.startsWith("上传失败。\n\n"));
        return connection ? Outcome::Connection : Outcome::Upload;
    }

    // The boxes of the last press, as the operator read them.
    std::string Boxes() const { return phases.boxes.empty() ? "none" : ::testing::PrintToString(phases.boxes); }
};

TEST_P(UploadTorture, EveryCallFailedInTurnEndsInThePhasesBox) {
    ws2::TFaultReport clean;
    ASSERT_EQ(Upload(SocketFaults::CountOnly(), clean), Outcome::Success);
    const unsigned calls = clean.calls;
    const unsigned connectCalls = phases.callsAtUploadStart;
    const unsigned uploadCalls = phases.callsAtBox;
    ASSERT_GT(connectCalls, 0u);
    ASSERT_LE(calls, static_cast<unsigned>(ws2::FaultTraceCapacity));
    const std::vector<std::string> names = SocketFaults::Names(clean);
    const int descriptors = OpenDescriptors();
    const int threads = Threads();

    std::map<Outcome, int> outcomes;
    unsigned delivered = 0;
    for (unsigned n = 1; n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " (" + names[n - 1] + ")");
        ws2::TFaultReport report;
        const Outcome outcome = Upload({Kind().fault, n, nullptr, Kind().error}, report);
        SCOPED_TRACE("boxes: " + Boxes());
        ++outcomes[outcome];
        delivered += report.delivered;
        // The calls before the fault are the clean run's: it struck where intended.
        const std::vector<std::string> seen = SocketFaults::Names(report);
        EXPECT_TRUE(seen.size() >= n && std::equal(seen.begin(), seen.begin() + n, names.begin()))
            << "calls made: " << ::testing::PrintToString(seen);
        Outcome expected = Outcome::Success;
        if (!Absorbed(Kind(), names[n - 1])) {
            if (n <= connectCalls)
                expected = Outcome::Connection;
            else if (n <= uploadCalls)
                expected = Outcome::Upload;
        }
        EXPECT_EQ(NameOf(outcome), std::string(NameOf(expected)));
        EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
        EXPECT_EQ(Threads(), threads) << "a thread was left running";
    }
    if (Kind().fault == ws2::TFaultKind::Error) {
        EXPECT_EQ(delivered, calls);
    }
    std::printf("torture: %s %s calls=%u runs=%u connection=%d upload=%d success=%d faults_made=%u\n",
                Passive() ? "passive" : "active", Kind().name, calls, calls, outcomes[Outcome::Connection],
                outcomes[Outcome::Upload], outcomes[Outcome::Success], delivered);
}

INSTANTIATE_TEST_SUITE_P(ModesAndKinds, UploadTorture,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(Kinds)), [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Passive_" : "Active_") +
                                    std::get<1>(info.param).name;
                         });
