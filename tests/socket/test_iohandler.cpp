#include "test_handle_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/socks_echo_server.h"

namespace {

class IOHandlerSocket : public ::testing::Test {
protected:
    StackInUse stack;
    TIdIOHandlerSocket handler{nullptr};

    void SetUp() override { handler.OpenChannel(); }

    void Connect(const std::string& host, int port, std::int32_t timeout = 0) {
        handler.ConnectToHost(host, port, {}, timeout);
    }
};

// A listener whose one-place queue is already full drops further SYNs, so a
// connect to it hangs until it is cut off.
struct NeverAnswers {
    NeverAnswers() {
        if (!filler.ConnectTo(listener.Port())) throw std::runtime_error("cannot fill the backlog");
    }
    LoopbackListener listener{"NeverAnswers", 0};
    BoundSocket filler;
};

// Under the anti-freeze the wait runs in 125 ms steps with a pump after each
// but the last: the whole limit passes, pumped, but never more than once a step.
TEST_F(IOHandlerSocket, TimedConnectToAPeerThatNeverAnswersTimesOutAndLeavesNothingBehind) {
    constexpr std::int32_t limit = 1000;
    NeverAnswers peer;
    AntiFreezeOn antiFreeze;
    const std::size_t threadsBefore = ThreadCount();
    const auto started = std::chrono::steady_clock::now();
    try {
        Connect("127.0.0.1", peer.listener.Port(), limit);
        FAIL() << "connected to a full backlog";
    } catch (const EIdConnectTimeout& error) {
        EXPECT_EQ(error.Message(), "Connect timed out.");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(limit));
    EXPECT_FALSE(handler.HasOpenSocket());
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_GE(antiFreeze.pump.AllPending, 1);
    EXPECT_LE(antiFreeze.pump.AllPending, limit / 125 - 1);
}

// Bound but not listening: the connect is refused, and the port stays ours.
TEST_F(IOHandlerSocket, RefusalIsASocketErrorWhenBlockingAndAConnectErrorWhenTimed) {
    BoundSocket closedPort;
    try {
        Connect("127.0.0.1", closedPort.Port(), 0);
        FAIL() << "connected to a closed port";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10061);
    }
    try {
        Connect("127.0.0.1", closedPort.Port(), InfiniteWait);
        FAIL() << "connected to a closed port";
    } catch (const EIdConnectException& error) {
        EXPECT_EQ(error.Message(), "Socket Error # 10061\r\nConnection refused.");
        EXPECT_EQ(error.SocketErrorCode(), 10061);
    }
}

TEST_F(IOHandlerSocket, ConnectsSendsAndReceivesUnderAnAntiFreeze) {
    AntiFreezeOn antiFreeze;
    SocksEchoServer echo;
    Connect("127.0.0.1", echo.Port());   // a timed connect, awaited in steps

    ASSERT_TRUE(handler.HasOpenSocket());
    EXPECT_EQ(handler.OwnedSocket()->RemotePort(), echo.Port());
    EXPECT_EQ(handler.OwnedSocket()->IP, "127.0.0.1");
    ASSERT_EQ(handler.SendFrom("ping", 4), 4);
    ASSERT_TRUE(handler.WaitReadable(10000));
    EXPECT_EQ(Read(handler, 4), "ping");
}

// No connect starts a thread: a timed one waits for its outcome in steps on
// the caller's thread.
TEST_F(IOHandlerSocket, EveryConnectRunsOnTheCallersThread) {
    SocksEchoServer echo;
    struct Case {
        bool antiFreeze;
        std::int32_t timeout;
    };
    for (const Case& c :
         {Case{false, 0}, Case{false, DefaultWait}, Case{true, 0}, Case{false, 1000}, Case{false, InfiniteWait}}) {
        RecordingStack recorder;
        std::unique_ptr<AntiFreezeOn> antiFreeze = c.antiFreeze ? std::make_unique<AntiFreezeOn>() : nullptr;
        Connect("127.0.0.1", echo.Port(), c.timeout);
        EXPECT_EQ(recorder.ConnectingThread, std::this_thread::get_id())
            << "anti-freeze " << c.antiFreeze << ", time-out " << c.timeout;
        ASSERT_EQ(handler.SendFrom("ping", 4), 4);   // blocking again once connected
        EXPECT_EQ(Read(handler, 4), "ping");
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

// Esc in the window closes the transport from a message handler: the wait
// ends at that step.
TEST_F(IOHandlerSocket, TimedConnectClosedFromTheInterfaceEndsAtOnce) {
    NeverAnswers peer;
    struct ClosingPump : CountingPump {
        TIdIOHandlerSocket* handler = nullptr;
        void ProcessAllPending() override {
            if (++AllPending == 2) handler->CloseChannel();
        }
    } pump;
    pump.handler = &handler;
    InstallMessagePump(&pump);
    TIdAntiFreeze antiFreeze(nullptr);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Connect("127.0.0.1", peer.listener.Port(), 60000), EIdClosedSocket);
    InstallMessagePump(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_EQ(pump.AllPending, 2);
    EXPECT_FALSE(handler.HasOpenSocket());
}

// Nothing asked for: no bind, the system picks the port at the connect.
// Asked for: bound before the connect, as asked.
TEST_F(IOHandlerSocket, BindsOnlyWhenALocalEndpointIsAskedFor) {
    SocksEchoServer echo;
    auto held = HoldConsecutivePorts(2);   // each is left in TIME_WAIT by its connection
    const int port = held[0]->Port();
    const int rangePort = held[1]->Port();
    held.clear();
    struct Case {
        TIdLocalBinding bound;
        std::vector<std::int32_t> binds;
        int localPort;   // 0: any the system picks
    };
    for (const Case& c :
         {Case{{}, {}, 0}, Case{{"", 0, 900, 0}, {}, 0}, Case{{"127.0.0.1", 0, 0, 0}, {0}, 0},
          Case{{"", port, 0, 0}, {port}, port}, Case{{"", 0, rangePort, rangePort}, {rangePort}, rangePort}}) {
        RecordingStack recorder;
        handler.ConnectToHost("127.0.0.1", echo.Port(), c.bound, 0);
        EXPECT_EQ(recorder.BoundPorts, c.binds) << c.bound.BoundIP << ":" << c.bound.BoundPort;
        EXPECT_EQ(handler.OwnedSocket()->IP, "127.0.0.1");
        EXPECT_NE(handler.OwnedSocket()->Port, 0);
        if (c.localPort != 0) {
            EXPECT_EQ(handler.OwnedSocket()->Port, c.localPort);
        }
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

TEST_F(IOHandlerSocket, LocalhostIsNotResolvedAndConnectingNamesTheAddress) {
    SocksEchoServer echo;
    std::vector<std::pair<TIdStatus, std::string>> reports;
    handler.OnStatus = [&](TIdComponent&, TIdStatus status, const std::string& text) {
        reports.emplace_back(status, text);
    };
    Connect("LOCALHOST", echo.Port());
    // The host is matched without regard to case. A single report in the list means that no
    // resolving step was announced before the connect.
    EXPECT_EQ(reports, (std::vector<std::pair<TIdStatus, std::string>>{{hsConnecting, "Connecting to 127.0.0.1."}}));
}

using TReports = std::vector<std::pair<TIdStatus, std::string>>;

// IPv6 text, plain or in brackets, is no name to look up.
TEST_F(IOHandlerSocket, IPv6AddressesConnectWithoutALookup) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    SocksEchoServer echo("::1");
    TReports reports;
    handler.OnStatus = [&](TIdComponent&, TIdStatus status, const std::string& text) {
        reports.emplace_back(status, text);
    };
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        reports.clear();
        Connect(host, echo.Port());
        EXPECT_EQ(reports, (TReports{{hsConnecting, "Connecting to ::1."}}));
        EXPECT_EQ(handler.OwnedSocket()->IP, "::1");
        ASSERT_EQ(handler.SendFrom("ping", 4), 4);
        EXPECT_EQ(Read(handler, 4), "ping");
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

// A name's first address refuses: the next one is tried at once, blocking or
// timed, and each attempt is reported with its address.
TEST_F(IOHandlerSocket, NameWhoseFirstAddressRefusesConnectsToTheNext) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    SocksEchoServer echo;   // on 127.0.0.1 only: nobody listens on ::1
    TReports reports;
    handler.OnStatus = [&](TIdComponent&, TIdStatus status, const std::string& text) {
        reports.emplace_back(status, text);
    };
    for (std::int32_t timeout : {0, 5000}) {
        SCOPED_TRACE(timeout);
        reports.clear();
        Connect(kDualStackName, echo.Port(), timeout);
        EXPECT_EQ(reports, (TReports{{hsResolving, std::string("Resolving hostname ") + kDualStackName + "."},
                                     {hsConnecting, "Connecting to ::1."},
                                     {hsConnecting, "Connecting to 127.0.0.1."}}));
        EXPECT_EQ(handler.OwnedSocket()->RemoteIP(), "127.0.0.1");
        ASSERT_EQ(handler.SendFrom("ping", 4), 4);
        EXPECT_EQ(Read(handler, 4), "ping");
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

// An address that never answers holds the connect only for its share of
// the limit (half, with two addresses); the next one gets the rest.
TEST_F(IOHandlerSocket, AddressThatNeverAnswersGetsItsShareOfTheLimit) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    LoopbackListener silent("never answers on ::1", 0, "::1");
    const PlainSocket filler = ConnectedTo("::1", silent.Port());
    ASSERT_NE(filler, kNoSocket);
    LoopbackListener answers("answers on 127.0.0.1", 1, "127.0.0.1", silent.Port());
    const auto started = std::chrono::steady_clock::now();
    Connect(kDualStackName, silent.Port(), 2000);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(handler.OwnedSocket()->RemoteIP(), "127.0.0.1");
    EXPECT_GE(waited, std::chrono::milliseconds(1000));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    CloseSocket(filler);
}

// A bound local address admits only addresses of its family; with none
// left, the cause is the family, before any connect.
TEST_F(IOHandlerSocket, BoundAddressKeepsTheConnectToItsFamily) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    SocksEchoServer echo;
    RecordingStack recorder;
    try {
        handler.ConnectToHost("::1", echo.Port(), {"127.0.0.1", 0, 0, 0}, 0);
        FAIL() << "an IPv4 socket reached an IPv6 address";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), ws2::WSAEAFNOSUPPORT);
        EXPECT_EQ(SocketFailureOf(error.SocketErrorCode()), TIdSocketFailure::NoUsableAddress);
    }
    EXPECT_EQ(recorder.ConnectingThread, std::thread::id()) << "a connect was made";
    handler.CloseChannel();
    handler.OpenChannel();
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    handler.ConnectToHost(kDualStackName, echo.Port(), {"127.0.0.1", 0, 0, 0}, 0);
    EXPECT_EQ(handler.OwnedSocket()->RemoteIP(), "127.0.0.1");
}

TEST_F(IOHandlerSocket, NoDelayFollowsUseNagle) {
    SocksEchoServer echo;
    for (bool useNagle : {true, false}) {
        handler.UseNagle = useNagle;
        Connect("127.0.0.1", echo.Port());
        std::int32_t value = 0;   // wine's Winsock writes one byte of it
        std::int32_t length = sizeof value;
        ASSERT_EQ(SocketStack->GetSocketOption(handler.OwnedSocket()->SocketId(), Id_IPPROTO_TCP, Id_TCP_NODELAY,
                                               &value, length),
                  0);
        EXPECT_EQ(value != 0, !useNagle) << "UseNagle " << useNagle;
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

TEST_F(IOHandlerSocket, ReceiveAndSendAfterCloseRaiseDisconnected) {
    SocksEchoServer echo;
    Connect("127.0.0.1", echo.Port());
    handler.CloseChannel();
    char buffer[1];
    try {
        handler.ReceiveInto(buffer, 1);
        FAIL() << "received on a closed channel";
    } catch (const EIdClosedSocket& error) {
        EXPECT_EQ(error.Message(), "Disconnected.");
    }
    EXPECT_THROW(handler.SendFrom("x", 1), EIdClosedSocket);
}

// What one receive ends with: the count received, or what it raised.
std::string ReceiveOutcome(TIdIOHandler& handler) {
    char buffer[1];
    try {
        const std::int32_t received = handler.ReceiveInto(buffer, 1);
        SocketStack->CheckSocketResult(received);
        return std::to_string(received);
    } catch (const EIdClosedSocket& error) {
        return error.Message();
    } catch (const EIdSocketError& error) {
        return "socket error " + std::to_string(error.SocketErrorCode());
    }
}

#ifdef _WIN32
// Winsock ends a blocking receive whose socket another thread closes with
// 10022: the handler closed it, so that is the disconnect above, not a socket
// error. (Linux's close does not end a blocked receive.) The close may come
// before the receive; either way it ends so.
TEST_F(IOHandlerSocket, BlockingReceiveEndedByClosingTheChannelRaisesDisconnected) {
    SocksEchoServer echo;   // sends nothing unasked
    Connect("127.0.0.1", echo.Port());
    std::string outcome;
    std::thread receiving([&] { outcome = ReceiveOutcome(handler); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    handler.CloseChannel();
    receiving.join();
    EXPECT_EQ(outcome, "Disconnected.");
}

#endif

// The real stack, but each receive is refused as an invalid argument (10022),
// which no real receive on an open socket of ours gives under wine.
class RefusingReceives : public RecordingStack {
public:
    std::int32_t ReceiveBytes(TSocket, void*, std::int32_t, int) override { return Id_SOCKET_ERROR; }
    std::int32_t QueryLastError() override { return ws2::WSAEINVAL; }
};

// 10022 from a socket still open is a plain invalid argument: a socket error.
TEST_F(IOHandlerSocket, InvalidArgumentOnAnOpenSocketStaysASocketError) {
    SocksEchoServer echo;
    Connect("127.0.0.1", echo.Port());
    RefusingReceives stack;
    EXPECT_EQ(ReceiveOutcome(handler), "socket error 10022");
}

TEST_F(IOHandlerSocket, OwnSocksSettingsAreCreatedOnceAndCopiedInto) {
    TIdSocksInfo& own = handler.SocksInfo();
    EXPECT_EQ(own.Version, svNoSocks);
    EXPECT_EQ(own.LinkedIOHandler, &handler);
    // No owner marks these settings as the handler's own, made at the first call of SocksInfo.
    EXPECT_EQ(own.Owner(), nullptr);

    TIdSocksInfo unowned(nullptr);
    unowned.Version = svSocks5;
    unowned.Host = "proxy";
    unowned.Port = 1081;
    // Settings without an owner are copied, not linked: the handler keeps its own object, and the
    // source may go away afterwards without harm to it.
    handler.SetSocksInfo(&unowned);

    EXPECT_EQ(&handler.SocksInfo(), &own);
    EXPECT_EQ(own.Version, svSocks5);
    EXPECT_EQ(own.Host, "proxy");
    EXPECT_EQ(own.Port, 1081);
    EXPECT_EQ(unowned.LinkedIOHandler, nullptr);
}

TEST_F(IOHandlerSocket, BorrowedSocksSettingsAreForgottenWhenDestroyed) {
    TIdComponent form(nullptr);
    // Settings that belong to another component are used in place, so handler and settings point
    // at each other.
    auto* placed = CreateOwned<TIdSocksInfo>(form);
    placed->Version = svSocks5;
    handler.SetSocksInfo(placed);
    EXPECT_EQ(&handler.SocksInfo(), placed);
    EXPECT_EQ(placed->LinkedIOHandler, &handler);

    delete placed;   // as its owner would, earlier than the handler

    // The handler has dropped its pointer to the deleted object and makes settings of its own,
    // back at svNoSocks.
    TIdSocksInfo& fresh = handler.SocksInfo();
    EXPECT_EQ(fresh.Version, svNoSocks);
    EXPECT_EQ(fresh.Owner(), nullptr);
    EXPECT_EQ(fresh.LinkedIOHandler, &handler);
}

TEST_F(IOHandlerSocket, BorrowedSocksSettingsOutlivingTheHandlerForgetIt) {
    TIdComponent form(nullptr);
    auto* placed = CreateOwned<TIdSocksInfo>(form);
    {
        TIdIOHandlerSocket shortLived(nullptr);
        shortLived.SetSocksInfo(placed);
        EXPECT_EQ(placed->LinkedIOHandler, &shortLived);
    }
    // The reverse order of destruction: the handler clears the link as it goes, or the form's
    // settings would point at a dead object.
    EXPECT_EQ(placed->LinkedIOHandler, nullptr);
}

}   // namespace
