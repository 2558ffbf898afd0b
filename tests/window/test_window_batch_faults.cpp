// The window's records that failed uploads left, sent after the operator's
// own as one batch, against servers that misbehave between files (see
// tests/app/test_batch_faults.cpp for --resend's): each record confirmed and
// deleted once, or kept, and the box says which; within the batch's bound.
#include <chrono>

#include "batch_fixtures.h"
#include "window_fixtures.h"

using Clock = std::chrono::steady_clock;

class WindowBatchFaults : public FormFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The operator's record, then `patents` left by failed uploads, against
    // `server`: the one box, each record checked against where it ended.
    // The records delivered, the operator's first.
    std::vector<std::string> UploadTo(const FtpRealServer& server, const std::vector<std::string>& patents,
                                      const std::string& settings = "") {
        UseSettings(
            UploadIni(server.Port(), records, server.User(), server.Password(), ModeSettings(GetParam(), settings)));
        Leave(records, patents);
        FillRecord();
        Press();
        EXPECT_EQ(toolkit.boxes.size(), 1u);
        std::vector<std::pair<std::string, std::string>> all = {{"数据采集装置ljk.txt", FixtureBytes()}};
        for (const auto& record : WithBytes(patents)) all.push_back(record);
        return Delivered(all, server, records);
    }
    std::string Box() const { return toolkit.boxes.empty() ? "" : toolkit.boxes.back().message.toStdString(); }
};

INSTANTIATE_TEST_SUITE_P(Modes, WindowBatchFaults, ::testing::Bool(), ModeName);

TEST_P(WindowBatchFaults, AServerThatEndsEachSessionAfterFiveFilesDrainsAllTwenty) {
    FtpRealServerOptions options;
    options.endSessionAfter = 5;
    FtpRealServer server(options);
    EXPECT_EQ(UploadTo(server, Patents(19)).size(), 20u);
    EXPECT_EQ(Box(), "完成上传。\n\n另外发送了 19 个之前留下的记录。留下的记录都已上传。");
}

// Under a temporary name the partial file of the record that met it is
// asked away on the new session: nothing but the records stays.
TEST_P(WindowBatchFaults, AFileConfirmedTwiceEndsOnlyItsSession) {
    FtpRealServerOptions options;
    options.extraFinalAfter = 2;
    FtpRealServer server(options);
    EXPECT_EQ(UploadTo(server, Patents(5), "UploadName=temporary\n").size(), 6u);
    EXPECT_EQ(Box(), "完成上传。\n\n另外发送了 5 个之前留下的记录。留下的记录都已上传。");
}

// The operator's own and two left ones arrive; the third waits out its
// reply, the new session its greeting, and the rest stay with one line.
TEST_P(WindowBatchFaults, ASilentServerStopsTheBatchAfterTwoTimeOuts) {
    FtpRealServerOptions options;
    options.silentAfter = 3;
    FtpRealServer server(options);
    const std::vector<std::string> patents = Patents(9);
    const auto start = Clock::now();
    EXPECT_EQ(UploadTo(server, patents, Limits).size(), 3u);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2 * LimitMs));
    EXPECT_LT(took, std::chrono::milliseconds(3 * LimitMs)) << "a third wait";
    EXPECT_EQ(Box().substr(0, Box().find(NameOf(patents[2]))),
              "完成上传。\n\n另外发送了 2 个之前留下的记录。还有 7 个记录尚未上传。\n\n");
    EXPECT_TRUE(Contains(Box(), NameOf(patents[2]) + "：等待服务器的欢迎信息时，服务器在 3 秒内没有应答。")) << Box();
    EXPECT_TRUE(Box().ends_with("\n\n另有 6 个记录没有再试：服务器连接失败。")) << Box();
}
