#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/Exception.h"
#include "platform/Thread.h"

namespace {

using namespace std::chrono_literals;

// Works until told to stop, then reports where it ran.
class TWorker : public TThread {
public:
    std::atomic<bool> ranOnMain{true};
    std::atomic<bool> sawStop{false};
    ~TWorker() override { WaitFor(); }

protected:
    void Execute() override {
        ranOnMain = IsCurrentThreadMain();
        sawStop = WaitForTerminated(60s);
    }
};

TEST(Thread, TerminateWakesAWaitingThread) {
    TWorker worker;
    worker.Start();
    EXPECT_FALSE(worker.Terminated());
    worker.Terminate();
    worker.WaitFor();
    EXPECT_TRUE(worker.sawStop);
    EXPECT_FALSE(worker.ranOnMain);
    EXPECT_TRUE(worker.Terminated());
    EXPECT_TRUE(IsCurrentThreadMain());
    EXPECT_THROW(worker.Start(), Exception);
}

TEST(Thread, WaitForTerminatedGivesUpAtItsLimit) {
    TWorker idle;   // never started
    EXPECT_FALSE(idle.WaitForTerminated(1ms));
    idle.Terminate();
    EXPECT_TRUE(idle.WaitForTerminated(0ms));
}

// A worker whose derived destructor does not wait: the base one must stop it.
class TLoopingWorker : public TThread {
public:
    std::promise<void> entered;

protected:
    void Execute() override {
        entered.set_value();
        while (!WaitForTerminated(60s)) {
        }
    }
};

TEST(Thread, DestroyingAStartedThreadStopsAndJoinsIt) {
    auto worker = std::make_unique<TLoopingWorker>();
    std::future<void> entered = worker->entered.get_future();
    worker->Start();
    // Execute must be under way before its class is torn down around it.
    ASSERT_EQ(entered.wait_for(60s), std::future_status::ready);
    worker.reset();   // returns only because the destructor sets the stop flag
}

TEST(Thread, MainThreadCanBeRecordedAgain) {
    EXPECT_TRUE(IsCurrentThreadMain());
    std::thread other([] {
        RecordMainThread();
        EXPECT_TRUE(IsCurrentThreadMain());
    });
    other.join();
    EXPECT_FALSE(IsCurrentThreadMain());
    RecordMainThread();
    EXPECT_TRUE(IsCurrentThreadMain());
}

}   // namespace
