/*
 * Exercises a socket handle against real sockets: binding to a port, a port range or an address,
 * accepting, copying, and waiting for readability. The fixture puts a recording stack in place of
 * SocketStack, so a test can check both what the handle ends up with and which binds and selects
 * it made on the way. Ports come from plain sockets that a test holds or lets go to stage a
 * conflict. Waits run with and without an anti-freeze, and the parameterized cases list the select
 * limits each wait must produce.
 */
#include "test_handle_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "platform/Exception.h"
#include "socket/IdSocketHandle.h"
#include "support/socket_faults.h"

namespace {

class SocketHandle : public ::testing::Test {
protected:
    // Declared first because the recorder saves the current SocketStack when it is built and puts
    // it back when destroyed, so the component that keeps that stack alive must be there before
    // and after it.
    StackInUse stack;
    RecordingStack recorder;
    // Declared last, so it is destroyed first, while the recording stack is still installed.
    TIdSocketHandle handle;

    void SetUp() override { handle.OpenSocket(); }

    // Takes the ends unchecked, so a test can set an inverted range or a zero end; BindLocal is
    // what judges them.
    void UseRange(std::int32_t min, std::int32_t max) {
        handle.ClientPortMin = min;
        handle.ClientPortMax = max;
    }

    // An open handle listening on 127.0.0.1 on a port of the system's choice.
    static void ListenOnLoopback(TIdSocketHandle& listener) {
        // The fixture's own handle is already open after SetUp, while a local one in a test is
        // not; both can be passed.
        if (!listener.IsOpen()) listener.OpenSocket();
        listener.IP = "127.0.0.1";
        listener.BindLocal();
        listener.StartListening(1);
    }
};

// The recorder notes a port before the bind is tried, so failed attempts show up too: with low =
// 5000 the list must read 5002, 5001, 5000.
TEST_F(SocketHandle, RangeIsTriedFromTheTopDownToTheFirstFreePort) {
    auto held = HoldConsecutivePorts(3);
    const int low = held[0]->Port();
    held[0].reset();   // only the lowest port is free
    UseRange(low, low + 2);

    handle.BindLocal();

    EXPECT_EQ(recorder.BoundPorts, (std::vector<std::int32_t>{low + 2, low + 1, low}));
    EXPECT_EQ(handle.Port, low);
    // No address was set; the handle reports the any-address it was bound to.
    EXPECT_EQ(handle.IP, "0.0.0.0");
}

TEST_F(SocketHandle, RangeFullyTakenRaisesWithTheRangeInItsText) {
    auto held = HoldConsecutivePorts(3);
    const int low = held[0]->Port();
    UseRange(low, low + 2);

    try {
        handle.BindLocal();
        FAIL() << "bound although every port was taken";
    } catch (const EIdCanNotBindPortInRange& error) {
        EXPECT_EQ(error.Message(),
                  "Can not bind in port range (" + std::to_string(low) + " - " + std::to_string(low + 2) + ")");
    }
    EXPECT_EQ(recorder.BoundPorts.size(), 3u);
    // The port of the last attempt stays in the handle, and the socket stays open, so a failed
    // range does not cost the caller its handle.
    EXPECT_EQ(handle.Port, low);
    EXPECT_TRUE(handle.IsOpen());
}

TEST_F(SocketHandle, InvertedRangeRaisesWithoutABind) {
    UseRange(700, 600);
    try {
        handle.BindLocal();
        FAIL() << "an inverted range was accepted";
    } catch (const EIdInvalidPortRange& error) {
        EXPECT_EQ(error.Message(), "Invalid Port Range (700 - 600)");
    }
    // The range is checked before the stack is asked, so no attempt is recorded.
    EXPECT_TRUE(recorder.BoundPorts.empty());
}

TEST_F(SocketHandle, ExplicitPortInUseIgnoresTheRange) {
    BoundSocket taken(0, true);
    auto freeRange = HoldConsecutivePorts(2);
    const int low = freeRange[0]->Port();
    // The range has to be free here: were its ports taken, a handle that wrongly fell back to it
    // would fail as well, and the test could not tell.
    freeRange.clear();
    handle.Port = taken.Port();
    UseRange(low, low + 1);

    EXPECT_THROW(handle.BindLocal(), EIdCouldNotBindSocket);
    // One attempt, on the explicit port; a port set in the handle wins over the range, with no
    // second try elsewhere.
    EXPECT_EQ(recorder.BoundPorts, (std::vector<std::int32_t>{taken.Port()}));
}

// Both ends must be non-zero for a range to count. Taken literally, 0 to 900 would start with a
// bind to 900; instead there is one bind to port 0, and the number the system chose is read back
// into Port.
TEST_F(SocketHandle, RangeWithOneEndZeroLetsTheSystemChoose) {
    UseRange(0, 900);
    handle.BindLocal();
    EXPECT_EQ(recorder.BoundPorts, (std::vector<std::int32_t>{0}));
    EXPECT_NE(handle.Port, 0);
    EXPECT_EQ(handle.IP, "0.0.0.0");
}

// An IPv6 handle binds its range on ::1, listens and accepts from ::1; an
// empty address of its family is the IPv6 any-address.
TEST_F(SocketHandle, IPv6HandlesBindARangeListenAndAccept) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    auto range = HoldConsecutivePorts(2);
    const int low = range[0]->Port();
    range.clear();
    TIdSocketHandle top;
    top.OpenSocket(Id_SOCK_STREAM, 0, Id_PF_INET6);
    top.IP = "::1";
    top.Port = low + 1;
    top.BindLocal();   // takes the range's top port on ::1

    TIdSocketHandle listener;
    listener.OpenSocket(Id_SOCK_STREAM, 0, Id_PF_INET6);
    listener.IP = "::1";
    listener.ClientPortMin = low;
    listener.ClientPortMax = low + 1;
    listener.BindLocal();
    // The range is tried from low + 1 down; top holds that port on ::1, so the listener lands on
    // low.
    EXPECT_EQ(listener.Port, low);
    EXPECT_EQ(listener.Family(), Id_PF_INET6);
    listener.StartListening(1);

    // SetUp opened this handle with the default arguments; opening it again must leave it with an
    // IPv6 socket, or the connect to ::1 could not succeed.
    handle.OpenSocket(Id_SOCK_STREAM, 0, Id_PF_INET6);
    handle.SetRemote("::1", low);
    ASSERT_NE(handle.ConnectToPeer(), Id_SOCKET_ERROR);
    EXPECT_EQ(handle.IP, "::1");
    EXPECT_EQ(handle.RemotePort(), low);
    TIdSocketHandle accepted;
    // Connect and accept can share one thread because the system completes the connection in the
    // listener's queue before it is accepted.
    ASSERT_TRUE(accepted.AcceptFrom(listener.SocketId()));
    EXPECT_EQ(accepted.RemoteIP(), "::1");
    EXPECT_EQ(accepted.RemotePort(), handle.Port);
    EXPECT_EQ(accepted.Family(), Id_PF_INET6);

    TIdSocketHandle any;
    any.OpenSocket(Id_SOCK_STREAM, 0, Id_PF_INET6);
    any.BindLocal();
    EXPECT_EQ(any.IP, "::");
}

TEST_F(SocketHandle, BindToAnAddressThatIsNotLocalRaisesTheSocketError) {
    handle.IP = "192.0.2.1";   // never assigned to a host; bind fails locally
    try {
        handle.BindLocal();
        FAIL() << "bound to a foreign address";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10049);
    }
}

TEST_F(SocketHandle, WaitOnAHandleThatIsNotOpenRaisesEvenWithoutTimeOut) {
    TIdSocketHandle neverOpened;
    EXPECT_THROW(neverOpened.WaitReadable(0), EIdConnClosedGracefully);

    handle.ShutdownAndClose();
    handle.ShutdownAndClose();   // a second close does nothing
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_THROW(handle.WaitReadable(0), EIdConnClosedGracefully);
    // The open check comes before the select, so not even a zero wait reaches the stack.
    EXPECT_TRUE(recorder.SelectTimeouts.empty());
}

TEST_F(SocketHandle, AcceptIntoItselfRecordsBothEndpoints) {
    TIdSocketHandle listener;
    ListenOnLoopback(listener);
    BoundSocket client;
    ASSERT_TRUE(client.ConnectTo(listener.Port));

    ASSERT_TRUE(handle.AcceptFrom(listener.SocketId()));

    EXPECT_TRUE(handle.IsOpen());
    // Accepting replaces the socket SetUp opened with the new connection's own; the listener's
    // stays separate, though both share the local port.
    EXPECT_NE(handle.SocketId(), listener.SocketId());
    EXPECT_EQ(handle.IP, "127.0.0.1");
    EXPECT_EQ(handle.Port, listener.Port);
    EXPECT_EQ(handle.RemoteIP(), "127.0.0.1");
    EXPECT_EQ(handle.RemotePort(), client.Port());
}

#ifdef _WIN32
// Winsock ends a blocking accept whose listener another thread closes with
// 995: the accept returns false, as for 10038. (Linux's close does not end a
// blocked accept.) The close may come before the accept; either way it ends.
TEST_F(SocketHandle, BlockingAcceptEndedByClosingTheListenerReturnsFalse) {
    TIdSocketHandle listener;
    ListenOnLoopback(listener);
    // Starts as true, so the false expected below can only come from AcceptFrom.
    bool accepted = true;
    std::thread accepting([&] { accepted = handle.AcceptFrom(listener.SocketId()); });
    // Gives the thread time to block in the accept, the case of interest.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    listener.ShutdownAndClose();
    // The thread writes the result and the handle without a lock, so neither may be read before
    // the join.
    accepting.join();
    EXPECT_FALSE(accepted);
    EXPECT_EQ(SocketFailureOf(ws2::WSA_OPERATION_ABORTED), TIdSocketFailure::ClosedUnderUs);
}
#endif

TEST_F(SocketHandle, AcceptOnAListenerClosedMeanwhileReturnsFalse) {
    TIdSocketHandle listener;
    ListenOnLoopback(listener);
    // Saved before the close, so that the accept gets the number the listener had while open.
    const TSocket gone = listener.SocketId();
    listener.ShutdownAndClose();

    EXPECT_FALSE(handle.AcceptFrom(gone));
    // The handle was open before the call; a failed accept leaves it closed, not holding its
    // earlier socket.
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_EQ(handle.SocketId(), Id_INVALID_SOCKET);
}

TEST_F(SocketHandle, CopyTakesTheEndpointsButNotTheSocket) {
    TIdSocketHandle source;
    source.IP = "10.1.1.1";
    source.Port = 21;
    source.SetRemote("10.2.2.2", 2121);
    source.ClientPortMin = 5;

    handle.Assign(source);

    EXPECT_EQ(handle.IP, "10.1.1.1");
    EXPECT_EQ(handle.Port, 21);
    EXPECT_EQ(handle.RemoteIP(), "10.2.2.2");
    EXPECT_EQ(handle.RemotePort(), 2121);
    // The port range is not copied: the source's 5 stays behind.
    EXPECT_EQ(handle.ClientPortMin, 0);
    // The source was never opened, so this is still the handle's own socket from SetUp.
    EXPECT_TRUE(handle.IsOpen());

    TPersistent other;
    EXPECT_THROW(handle.Assign(other), EAssignError);
}

// Readability waits under an active anti-freeze, on a listening handle: a
// pending connection makes it readable.
struct SliceCase {
    std::int32_t idleTimeOut;
    std::int32_t timeout;
    bool peerWaiting;
    // The limit given to each select, in order.
    std::vector<std::int32_t> selects;
    // One pump follows each select that found nothing; the select that finds the peer is not
    // followed by one.
    int idlePumps;
    bool readable;
};

std::string WaitText(std::int32_t timeout) { return timeout == InfiniteWait ? "Infinite" : std::to_string(timeout); }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SliceCase.
void PrintTo(const SliceCase& c, std::ostream* out) {
    *out << "IdleTimeOut " << c.idleTimeOut << ", wait " << WaitText(c.timeout)
         << (c.peerWaiting ? ", peer waiting" : ", silent");
}

std::string SliceCaseName(const ::testing::TestParamInfo<SliceCase>& info) {
    const SliceCase& c = info.param;
    // GoogleTest allows no minus sign in a test name, so -5 with a wait of 3 becomes
    // IdleMinus5Wait3Silent.
    const std::string idle =
        c.idleTimeOut < 0 ? "Minus" + std::to_string(-c.idleTimeOut) : std::to_string(c.idleTimeOut);
    return "Idle" + idle + "Wait" + WaitText(c.timeout) + (c.peerWaiting ? "PeerWaiting" : "Silent");
}

class SlicedWait : public SocketHandle, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SlicedWait, SelectsInSlicesAndPumpsAfterEachIdleOne) {
    const SliceCase& c = GetParam();
    AntiFreezeOn antiFreeze(c.idleTimeOut);
    ListenOnLoopback(handle);
    BoundSocket client;
    // The peer connects before the wait starts, so the first select already finds it.
    if (c.peerWaiting) {
        ASSERT_TRUE(client.ConnectTo(handle.Port));
    }

    EXPECT_EQ(handle.WaitReadable(c.timeout), c.readable);
    EXPECT_EQ(recorder.SelectTimeouts, c.selects);
    EXPECT_EQ(antiFreeze.pump.AllPending, c.idlePumps);
}

// The odd remainder goes first: 600 in slices of 250 leaves 100, hence 100, 250, 250, while 1000
// divides evenly into four. A zero wait still makes one select, and an infinite one uses full
// slices.
INSTANTIATE_TEST_SUITE_P(Cases, SlicedWait,
                         ::testing::Values(SliceCase{250, 600, false, {100, 250, 250}, 3, false},
                                           SliceCase{250, 1000, false, {250, 250, 250, 250}, 4, false},
                                           SliceCase{250, 0, false, {0}, 1, false},
                                           SliceCase{250, 600, true, {100}, 0, true},
                                           SliceCase{250, InfiniteWait, true, {250}, 0, true},
                                           // A slice of at least 1 ms, or the wait would never shorten.
                                           SliceCase{0, 3, false, {1, 1, 1}, 3, false},
                                           SliceCase{-5, 3, false, {1, 1, 1}, 3, false}),
                         SliceCaseName);

// A wait the library fails is no silence of the peer: it raises with the
// library's code at once, where taken as "not yet" it would be a time-out
// or, without a limit, a wait retried for ever.
TEST_F(SocketHandle, FailedSelectRaisesItsCodeInsteadOfWaitingOn) {
    ListenOnLoopback(handle);
    SocketFaults faults;
    faults.Arm(SocketFaults::Failing(1, ws2::WSAENOBUFS, "select"));
    try {
        handle.WaitReadable(InfiniteWait);
        FAIL() << "the failed select passed for a readable socket";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), ws2::WSAENOBUFS);
    }
}

// Counterpart of the sliced cases: with no anti-freeze installed, the 20 ms reach the stack
// undivided.
TEST_F(SocketHandle, WaitWithoutAntiFreezeIsOneSelectOfTheWholeTime) {
    ListenOnLoopback(handle);
    EXPECT_FALSE(handle.WaitReadable(20));
    EXPECT_EQ(recorder.SelectTimeouts, (std::vector<std::int32_t>{20}));
}

}   // namespace
