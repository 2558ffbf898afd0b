#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/IdAntiFreeze.h"

namespace {

// A message loop that records what the anti-freeze asked of it.
class TRecordingPump : public TMessagePump {
public:
    int pending = 0;
    std::vector<std::string> calls;

    void ProcessAllPending() override {
        calls.push_back("all");
        pending = 0;
    }
    bool MessagePending() override {
        calls.push_back("pending?");
        return pending > 0;
    }
    // Taking one from pending lets a test see how many messages stay queued, while
    // ProcessAllPending drops the count to 0.
    void ProcessOneMessage() override {
        calls.push_back("one");
        --pending;
    }
};

class IdAntiFreezeTest : public ::testing::Test {
protected:
    TRecordingPump pump;
    void SetUp() override { InstallMessagePump(&pump); }
    // The pump dies with the fixture, so its address must not stay installed.
    void TearDown() override { InstallMessagePump(nullptr); }
};

TEST_F(IdAntiFreezeTest, WithoutAntiFreezeNothingIsPumped) {
    EXPECT_EQ(CurrentAntiFreeze(), nullptr);
    EXPECT_FALSE(ShouldPumpMessages());
    KeepInterfaceAlive(true, true);
    EXPECT_TRUE(pump.calls.empty());
}

TEST_F(IdAntiFreezeTest, PumpsWhenActiveOnTheMainThreadAndIdleUnlessToldOtherwise) {
    struct TCase {
        bool active, onlyWhenIdle, idle, override_;
        bool pumps;
    };
    const TCase cases[] = {
        {true, true, true, false, true},   {true, true, false, false, false},   // a send: no pumping by default
        {true, true, false, true, true},   {true, false, false, false, true},
        {false, true, true, false, false}, {false, false, true, true, false},
    };
    TIdAntiFreeze antiFreeze(nullptr);
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " onlyWhenIdle " << c.onlyWhenIdle << " idle "
                                        << c.idle << " override " << c.override_);
        antiFreeze.Active = c.active;
        antiFreeze.OnlyWhenIdle = c.onlyWhenIdle;
        pump.calls.clear();
        EXPECT_EQ(ShouldPumpMessages(), c.active);
        KeepInterfaceAlive(c.idle, c.override_);
        EXPECT_EQ(pump.calls, c.pumps ? std::vector<std::string>{"all"} : std::vector<std::string>{});
    }
}

TEST_F(IdAntiFreezeTest, OtherThreadsNeverPump) {
    TIdAntiFreeze antiFreeze(nullptr);
    // With the idle rule switched off, the thread is the only thing left that can stop the
    // pumping.
    antiFreeze.OnlyWhenIdle = false;
    // Starts as true so that the false expected below must come from the worker, which is joined
    // before the value is read.
    bool should = true;
    std::thread([&] {
        should = ShouldPumpMessages();
        KeepInterfaceAlive(true, true);
    }).join();
    EXPECT_FALSE(should);
    EXPECT_TRUE(pump.calls.empty());
}

TEST_F(IdAntiFreezeTest, WithoutApplicationPriorityAtMostOneMessageIsProcessed) {
    TIdAntiFreeze antiFreeze(nullptr);
    antiFreeze.ApplicationHasPriority = false;
    pump.pending = 3;
    antiFreeze.PumpMessages();
    EXPECT_EQ(pump.calls, (std::vector<std::string>{"pending?", "one"}));
    EXPECT_EQ(pump.pending, 2);

    pump.pending = 0;
    pump.calls.clear();
    antiFreeze.PumpMessages();   // an empty queue returns at once
    EXPECT_EQ(pump.calls, std::vector<std::string>{"pending?"});
}

TEST_F(IdAntiFreezeTest, DefaultsAndRegistration) {
    auto first = std::make_unique<TIdAntiFreeze>(nullptr);
    EXPECT_TRUE(first->Active);
    EXPECT_TRUE(first->ApplicationHasPriority);
    EXPECT_EQ(first->IdleTimeOut, 250);
    EXPECT_TRUE(first->OnlyWhenIdle);
    EXPECT_EQ(CurrentAntiFreeze(), first.get());

    auto second = std::make_unique<TIdAntiFreeze>(nullptr);
    EXPECT_EQ(CurrentAntiFreeze(), second.get());
    first.reset();   // clears the registration, whichever one it held
    EXPECT_EQ(CurrentAntiFreeze(), nullptr);
    // The second object is still alive here but no longer registered, so it does not pump.
    KeepInterfaceAlive(true, true);
    EXPECT_TRUE(pump.calls.empty());
}

TEST_F(IdAntiFreezeTest, NoInstalledPumpIsHarmless) {
    InstallMessagePump(nullptr);
    TIdAntiFreeze antiFreeze(nullptr);
    // An idle wait with a default anti-freeze passes every condition, so the call gets as far as
    // the missing pump.
    EXPECT_NO_THROW(KeepInterfaceAlive(true, false));
}

}   // namespace
