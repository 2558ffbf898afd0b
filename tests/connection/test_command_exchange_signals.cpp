// Reading a reply while Linux signals interrupt the waits.
#include <gtest/gtest.h>

#include <chrono>

#include "ConnectedClient.h"
#include "core/IdException.h"
#include "support/signal_timer.h"

using CommandExchange = ConnectedClient;

// A silent server, an anti-freeze slicing the wait and a signal every 100 ms:
// the reply limit still ends the wait, without the signals stretching it.
TEST_F(CommandExchange, SignalsDoNotStretchTheReplyLimit) {
    CountingAntiFreeze antiFreeze;
    client.ReadTimeout = 700;
    SignalTimer signals(100);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.ReadReply({}), EIdReadTimeout);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 700);
    EXPECT_LT(elapsed, 1500);
    EXPECT_GT(signals.Delivered(), 0);
    EXPECT_GT(antiFreeze.pumps, 0);
}
