// A busy machine: every port of the (narrowed) ephemeral range held by a
// TIME_WAIT socket toward another peer, in a network namespace of the test's
// own. --resend still gets its ports, as any plain connect does; a bind
// before the connect would get none.
#include <filesystem>

#include "app/cli/CommandLine.h"
#include "app_fixtures.h"
#include "support/busy_ports.h"

namespace {

using BusyPortsCommandLine = BusyPortsTest<CommandLineFixture>;

TEST_F(BusyPortsCommandLine, ResendOfAHundredRecordsGetsItsPorts) {
    constexpr int count = 100;
    for (int i = 0; i < count; ++i)
        WriteText(records + "/专利" + std::to_string(i) + "ljk.txt", RecordOf("专利" + std::to_string(i)));
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    EXPECT_EQ(Resend(), ExitPassed) << out.str().substr(0, 2000);
    EXPECT_EQ(server.FileNames().size(), static_cast<size_t>(count));
    EXPECT_TRUE(std::filesystem::is_empty(records));
}

}   // namespace
