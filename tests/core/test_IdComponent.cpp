#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/IdComponent.h"
#include "platform/Exception.h"

namespace {

// Records what the registered stack lifetime does.
struct TStackLog {
    // The members are static because Create and Destroy are registered as plain functions without
    // an object. Their values outlast a test, so SetUp has to reset them.
    static inline int created = 0;
    static inline int destroyed = 0;
    static inline bool failCreation = false;
    static inline std::vector<std::string> events;

    static void Create() {
        // Throws before anything is counted or logged, so a refused creation leaves created and
        // events as they were.
        if (failCreation) throw std::runtime_error("stack refused");
        ++created;
        events.push_back("stack created");
    }
    static void Destroy() {
        ++destroyed;
        events.push_back("stack destroyed");
    }
};

class IdComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        TStackLog::created = TStackLog::destroyed = 0;
        TStackLog::failCreation = false;
        TStackLog::events.clear();
        RegisterSocketStackLifetime(TStackLog::Create, TStackLog::Destroy);
    }
    // Keeps components made after this fixture from calling the recording functions.
    void TearDown() override { RegisterSocketStackLifetime(nullptr, nullptr); }
};

struct TStatusCase {
    TIdStatus status;
    std::vector<std::string> arguments;   // empty: no arguments given
    std::string expected;
};

TEST_F(IdComponentTest, ReportStatusFormatsTheStatusTemplate) {
    // A missing argument fills the placeholder with nothing, hence "Resolving hostname ." with the
    // blank and the full stop kept. Templates without a placeholder ignore the argument, as
    // "Connected." does with "host", and the ftp statuses consist of the argument alone.
    const TStatusCase cases[] = {
        {hsResolving, {}, "Resolving hostname ."},
        {hsResolving, {"ftp.example"}, "Resolving hostname ftp.example."},
        {hsConnecting, {"127.0.0.1"}, "Connecting to 127.0.0.1."},
        {hsConnected, {"host"}, "Connected."},
        {hsDisconnecting, {}, "Disconnecting."},
        {hsDisconnected, {}, "Disconnected."},
        {ftpReady, {"Transfer complete"}, "Transfer complete"},
        {ftpReady, {}, ""},
        {ftpAborted, {"Transfer aborted"}, "Transfer aborted"},
    };
    TIdComponent component(nullptr);
    for (const TStatusCase& c : cases) {
        SCOPED_TRACE(c.expected);
        // Fresh lists for each case make the comparisons below also prove that one call raises
        // exactly one event.
        std::vector<TIdStatus> statuses;
        std::vector<std::string> texts;
        component.OnStatus = [&](TIdComponent& sender, TIdStatus status, const std::string& text) {
            EXPECT_EQ(&sender, &component);
            statuses.push_back(status);
            texts.push_back(text);
        };
        if (c.arguments.empty())
            component.ReportStatus(c.status);
        else
            component.ReportStatus(c.status, {c.arguments[0]});
        EXPECT_EQ(statuses, std::vector<TIdStatus>{c.status});
        EXPECT_EQ(texts, std::vector<std::string>{c.expected});
    }
}

TEST_F(IdComponentTest, ReportStatusWithoutHandlerFormatsNothing) {
    TIdComponent component(nullptr);
    // An integer for "%s" would make Format raise, so nothing may be formatted.
    EXPECT_NO_THROW(component.ReportStatus(hsConnecting, {std::int64_t{7}}));
    component.OnStatus = [](TIdComponent&, TIdStatus, const std::string&) {};
    EXPECT_THROW(component.ReportStatus(hsConnecting, {std::int64_t{7}}), EConvertError);
}

// Records the work events of one component as text.
struct TWorkLog {
    std::vector<std::string> events;

    void Attach(TIdComponent& component) {
        component.OnWorkBegin = [this](TIdComponent&, TWorkMode mode, std::int64_t max) {
            events.push_back(Mode(mode) + "begin " + std::to_string(max));
        };
        component.OnWork = [this](TIdComponent&, TWorkMode mode, std::int64_t count) {
            events.push_back(Mode(mode) + "work " + std::to_string(count));
        };
        component.OnWorkEnd = [this](TIdComponent&, TWorkMode mode) { events.push_back(Mode(mode) + "end"); };
    }
    static std::string Mode(TWorkMode mode) { return mode == wmRead ? "read " : "write "; }
};

TEST_F(IdComponentTest, NestedWorkPhasesReportTheOutermostPhase) {
    TIdComponent component(nullptr);
    TWorkLog log;
    log.Attach(component);
    component.BeginWorkPhase(wmWrite, 1000);
    component.ReportWork(wmWrite, 300);
    component.BeginWorkPhase(wmWrite, 50);
    component.ReportWork(wmWrite, 200);
    component.EndWorkPhase(wmWrite);
    component.EndWorkPhase(wmWrite);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"write begin 1000", "write work 300", "write work 500", "write end"}));
}

TEST_F(IdComponentTest, WorkOutsideAPhaseIsNotCountedAndModesAreSeparate) {
    TIdComponent component(nullptr);
    TWorkLog log;
    log.Attach(component);
    component.ReportWork(wmRead, 10);   // no read phase open
    component.BeginWorkPhase(wmWrite, 100);
    component.ReportWork(wmWrite, 40);
    component.BeginWorkPhase(wmRead, 0);
    component.ReportWork(wmRead, 5);
    component.EndWorkPhase(wmRead);
    component.EndWorkPhase(wmWrite);
    component.BeginWorkPhase(wmWrite, 20);   // a new phase counts from 0
    component.ReportWork(wmWrite, 7);
    component.EndWorkPhase(wmWrite);
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"write begin 100", "write work 40", "read begin 0", "read work 5", "read end",
                                        "write end", "write begin 20", "write work 7", "write end"}));
}

// Streams may be larger than 4 GiB: neither the announced size nor the
// running total may wrap.
TEST_F(IdComponentTest, WorkSizesAndCountsPastFourGiBStayWhole) {
    TIdComponent component(nullptr);
    TWorkLog log;
    log.Attach(component);
    const std::int64_t fiveGiB = std::int64_t{5} << 30;
    component.BeginWorkPhase(wmWrite, fiveGiB);
    component.ReportWork(wmWrite, INT32_MAX);
    component.ReportWork(wmWrite, INT32_MAX);
    component.ReportWork(wmWrite, 10);
    component.EndWorkPhase(wmWrite);
    EXPECT_EQ(log.events, (std::vector<std::string>{"write begin 5368709120", "write work 2147483647",
                                                    "write work 4294967294", "write work 4294967304", "write end"}));
}

TEST_F(IdComponentTest, StackLivesWhileAnyComponentDoes) {
    auto first = std::make_unique<TIdComponent>(nullptr);
    auto second = std::make_unique<TIdComponent>(nullptr);
    EXPECT_EQ(NetworkComponentCount(), 2);
    // One component is left, so the stack must survive this even though the component that caused
    // its creation is gone.
    first.reset();
    EXPECT_EQ(TStackLog::destroyed, 0);
    second.reset();
    EXPECT_EQ(NetworkComponentCount(), 0);
    EXPECT_EQ(TStackLog::created, 1);
    EXPECT_EQ(TStackLog::destroyed, 1);

    TIdComponent again(nullptr);   // a new first component builds a new stack
    EXPECT_EQ(TStackLog::created, 2);
}

TEST_F(IdComponentTest, FailedStackCreationLeavesTheCountUnchanged) {
    TStackLog::failCreation = true;
    // The destructor of an object whose constructor throws does not run, so the constructor itself
    // has to take back any count it made before the stack was refused.
    EXPECT_THROW(TIdComponent(nullptr), std::runtime_error);
    EXPECT_EQ(NetworkComponentCount(), 0);
    TStackLog::failCreation = false;
    TIdComponent component(nullptr);
    // A count left behind by the failure would make this component look like a second one, and no
    // stack would be created for it.
    EXPECT_EQ(TStackLog::created, 1);
}

// Notes how many components are still counted while it is being destroyed.
class TCountingComponent : public TIdComponent {
public:
    using TIdComponent::TIdComponent;
    // A derived destructor body runs before the base destructor, so this object still includes
    // itself in the number it logs.
    ~TCountingComponent() override {
        TStackLog::events.push_back("owned gone at count " + std::to_string(NetworkComponentCount()));
    }
};

TEST_F(IdComponentTest, OwnerDestroysItsOwnedComponentsBeforeLeavingTheCount) {
    auto owner = std::make_unique<TIdComponent>(nullptr);
    CreateOwned<TCountingComponent>(*owner);
    EXPECT_EQ(NetworkComponentCount(), 2);
    owner.reset();
    EXPECT_EQ(TStackLog::events,
              (std::vector<std::string>{"stack created", "owned gone at count 2", "stack destroyed"}));
}

TEST_F(IdComponentTest, WithoutRegistrationNoStackIsCreated) {
    // Replaces the recording functions from SetUp. With null functions the component must skip
    // both calls instead of calling through a null pointer.
    RegisterSocketStackLifetime(nullptr, nullptr);
    { TIdComponent component(nullptr); }
    // Neither counter can go below 0, so a sum of 0 means that both are 0.
    EXPECT_EQ(TStackLog::created + TStackLog::destroyed, 0);
}

}   // namespace
