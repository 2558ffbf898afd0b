// The window's upload on a busy machine: every port of the (narrowed)
// ephemeral range held by a TIME_WAIT socket toward another peer, in a
// network namespace of the test's own (support/busy_ports.h).
#include "window_fixtures.h"
#include "support/busy_ports.h"

namespace {

using BusyPortsWindow = BusyPortsTest<FormFixture>;

TEST_F(BusyPortsWindow, UploadGetsItsPorts) {
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    FillRecord();
    Press();
    ASSERT_EQ(toolkit.boxes.size(), 1u);
    EXPECT_EQ(toolkit.boxes[0].message, "完成上传。");
    EXPECT_EQ(server.ReadFile(Gbk("数据采集装置ljk.txt")), FixtureBytes());
}

}   // namespace
