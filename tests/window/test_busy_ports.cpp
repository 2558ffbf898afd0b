// A busy machine: every port of the (narrowed) ephemeral range held by a
// TIME_WAIT socket toward another peer, in a network namespace of the test's
// own. The window's upload and --resend still get their ports, as any plain
// connect does; a bind before the connect would get none.
#include <filesystem>

#include "app/cli/CommandLine.h"
#include "window_fixtures.h"
#include "support/busy_ports.h"
#include "support/ftp_real_server.h"

namespace {

constexpr int RangeFirst = 40000;
constexpr int RangePorts = 1000;
constexpr int Records = 100;

// Passive ports below the range: the server is another machine's.
FtpRealServerOptions ServerBesideTheRange() {
    FtpRealServerOptions options;
    options.passivePort = 21000;
    options.passivePorts = 200;
    return options;
}

template <typename Fixture>
class BusyPorts : public Fixture {
protected:
    void SetUp() override {
        if (!BusyEphemeralPorts::Possible()) GTEST_SKIP() << "no network namespace of our own";
        Fixture::SetUp();
        busy = std::make_unique<BusyEphemeralPorts>(RangeFirst, RangePorts);
        ASSERT_FALSE(BusyEphemeralPorts::BindToAnyPortSucceeds()) << busy->Held() << " ports held";
    }

    FtpRealServer server{ServerBesideTheRange()};   // listening before the range fills
    std::unique_ptr<BusyEphemeralPorts> busy;
};

using BusyPortsWindow = BusyPorts<FormFixture>;
using BusyPortsCommandLine = BusyPorts<CommandLineFixture>;

TEST_F(BusyPortsWindow, UploadGetsItsPorts) {
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
    EXPECT_EQ(server.ReadFile(Gbk("数据采集装置ljk.txt")), FixtureBytes());
}

TEST_F(BusyPortsCommandLine, ResendOfAHundredRecordsGetsItsPorts) {
    for (int i = 0; i < Records; ++i)
        WriteText(records + "/专利" + std::to_string(i) + "ljk.txt", RecordOf("专利" + std::to_string(i)));
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    EXPECT_EQ(Resend(), ExitPassed) << out.str().substr(0, 2000);
    EXPECT_EQ(server.FileNames().size(), static_cast<size_t>(Records));
    EXPECT_TRUE(std::filesystem::is_empty(records));
}

}   // namespace
