// Linux signals against the library's blocking calls: as with Winsock, none
// cuts a call short, and none stretches a wait with a limit.
#include "ws2_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/signal_timer.h"

namespace {

// A signal every 40 ms neither ends a 300 ms wait early nor starts it afresh.
TEST_F(Ws2LibraryTest, SignalsNeitherEndASelectEarlyNorStretchIt) {
    Socket listener;
    listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = *listener;
    const ws2::timeval limit{0, 300000};
    SignalTimer signals(40);
    const auto start = Clock::now();
    EXPECT_EQ(lib::select(0, &read, nullptr, nullptr, &limit), 0);
    const long long elapsed = MillisecondsSince(start);
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 2000);
    EXPECT_GT(signals.Delivered(), 0);
}

// Interrupted, the OS connect goes on in the background; the library waits
// for its outcome as Winsock's blocking connect would. The listener's
// one-place queue is full, so the SYN is dropped and sent again after about
// a second, by which time the queue has room again.
TEST_F(Ws2LibraryTest, InterruptedConnectIsWaitedForAndSucceeds) {
    Socket listener;
    const ws2::u_short port = listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 0), 0);
    Socket filler;
    ASSERT_EQ(filler.ConnectTo(port), 0);
    std::thread acceptor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Socket taken(lib::accept(*listener, nullptr, nullptr));
    });
    Socket client;
    {
        SignalTimer signals(40);
        EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
        EXPECT_GT(signals.Delivered(), 0);
    }
    acceptor.join();
}

TEST_F(Ws2LibraryTest, SignalsStretchNoSendTimeLimit) {
    Connection pair;
    const ws2::DWORD limit = 300;
    ASSERT_EQ(lib::setsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                              4),
              0);
    SignalTimer signals(40);
    const TSendsUntilFull sends = SendUntilNoRoom(*pair.client);
    EXPECT_EQ(sends.code, ws2::WSAETIMEDOUT);
    EXPECT_GE(sends.longestMs, 300);
    EXPECT_LT(sends.longestMs, 2000);
    EXPECT_GT(signals.Delivered(), 0);
}

}   // namespace
