// When a batch signs in again after its session ended, and what that bounds:
// the waits a batch sits through against a server that stops answering.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/upload/RecordBatch.h"

namespace {

struct End {
    TSessionEnd how;
    int delivered;
    bool another;   // the bound lets a new session follow
};

// The expired waits of a batch of `records` whose server stops answering
// after the first session delivered some: each wait ends its session, and
// the batch signs in again while the bound lets it.
int WaitsAgainstASilentServer(int records) {
    TSessionBound bound(records);
    int waits = 1;
    for (int delivered = 3; bound.MayBeginAnother(TSessionEnd::TimedOut, delivered); delivered = 0) ++waits;
    return waits;
}

}   // namespace

TEST(SessionBound, SignsInAgainWhileSessionsDeliverAndStopsAtTheSecondOfAKind) {
    const struct {
        const char* what;
        int records;
        std::vector<End> ends;
    } cases[] = {
        {"20 records, the server ends each session after 5",
         20,
         {{TSessionEnd::Ended, 5, true}, {TSessionEnd::Ended, 5, true}, {TSessionEnd::Ended, 5, true}}},
        {"a session that delivered nothing gets one more",
         10,
         {{TSessionEnd::Ended, 0, true}, {TSessionEnd::Ended, 0, false}}},
        {"a delivery in between starts the count again",
         10,
         {{TSessionEnd::Ended, 0, true}, {TSessionEnd::Ended, 1, true}, {TSessionEnd::Ended, 0, true}}},
        {"one new session after a time-out, none after the second",
         10,
         {{TSessionEnd::TimedOut, 3, true}, {TSessionEnd::Ended, 4, true}, {TSessionEnd::TimedOut, 2, false}}},
        {"no more new sessions than records",
         2,
         {{TSessionEnd::Ended, 1, true}, {TSessionEnd::Ended, 1, true}, {TSessionEnd::Ended, 1, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSessionBound bound(c.records);
        for (size_t i = 0; i < c.ends.size(); ++i)
            EXPECT_EQ(bound.MayBeginAnother(c.ends[i].how, c.ends[i].delivered), c.ends[i].another) << "end " << i + 1;
    }
}

// 28 records left behind a silent server used to wait 28 limits (14 minutes
// at the default 30 s); the batch now waits two, whatever the limit.
TEST(SessionBound, ASilentServerHoldsABatchForTwoTimeOutsInAll) {
    const struct {
        std::int64_t limitMs;
        std::int64_t boundMs;
    } cases[] = {{30000, 60000}, {3000, 6000}};
    for (const auto& c : cases) {
        EXPECT_EQ(WaitsAgainstASilentServer(28) * c.limitMs, c.boundMs) << c.limitMs;
        EXPECT_EQ(WaitsAgainstASilentServer(1) * c.limitMs, c.boundMs) << c.limitMs;
    }
}
