// The one-shot data listener, against plain system sockets on loopback.
#include "support/socket_faults.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "core/IdAntiFreeze.h"
#include "core/IdException.h"
#include "ftp/IdSimpleServer.h"
#include "socket/IdIOHandlerSocket.h"
#include "socket/IdSocketHandle.h"
#include "socket/IdStack.h"
#include "support/loopback.h"

namespace {

// A client socket from fromIP, connected (or refused), closed with the object.
class Peer {
public:
    Peer(int port, const std::string& fromIP = "127.0.0.1") : socket_(0, false, fromIP) {
        connected_ = socket_.ConnectTo(port);
    }
    bool Connected() const { return connected_; }
    int LocalPort() const { return socket_.Port(); }
    // Everything until the other side closes, or "<timeout>" after 5 s of silence.
    std::string ReadUntilClosed() { return socket_.ReadUntilClosed(5000); }

private:
    BoundSocket socket_;
    bool connected_ = false;
};

std::unique_ptr<TIdSimpleServer> ListeningServer() {
    auto server = std::make_unique<TIdSimpleServer>(nullptr);
    server->BoundIP = "127.0.0.1";
    server->AcceptTimeout = 10000;
    server->PrepareListener();
    return server;
}

int ListenPort(TIdSimpleServer& server) { return server.Binding()->Port; }

// Runs an action from inside the listener's waits, as interface code would.
class ActingAntiFreeze : public TIdAntiFreezeBase {
public:
    explicit ActingAntiFreeze(std::function<void()> action) : TIdAntiFreezeBase(nullptr), action_(std::move(action)) {}
    void PumpMessages() override {
        ++pumps;
        if (action_) std::exchange(action_, nullptr)();
    }
    int pumps = 0;

private:
    std::function<void()> action_;
};

}   // namespace

TEST(SimpleServer, TwoListenersAnnounceThePortsTheyReallyGot) {
    auto first = ListeningServer();
    auto second = ListeningServer();
    ASSERT_NE(ListenPort(*first), 0);
    ASSERT_NE(ListenPort(*second), 0);
    EXPECT_NE(ListenPort(*first), ListenPort(*second));
    EXPECT_EQ(first->Binding()->IP, "127.0.0.1");

    Peer toSecond(ListenPort(*second));
    Peer toFirst(ListenPort(*first));
    ASSERT_TRUE(second->AwaitPeer());
    ASSERT_TRUE(first->AwaitPeer());
    EXPECT_EQ(first->Binding()->RemotePort(), toFirst.LocalPort());
    EXPECT_EQ(second->Binding()->RemotePort(), toSecond.LocalPort());
}

TEST(SimpleServer, PeerThatConnectedEarlyIsAcceptedAndGetsTheData) {
    auto server = ListeningServer();
    Peer peer(ListenPort(*server));
    ASSERT_TRUE(peer.Connected());
    ASSERT_TRUE(server->AwaitPeer());
    server->WriteText("payload");
    server.reset();   // closes the accepted connection
    EXPECT_EQ(peer.ReadUntilClosed(), "payload");
}

// The accepted socket is set as a connected one: without coalescing when
// the handler asks for none (TLS, whose close_notify would otherwise wait
// for the peer's delayed acknowledgement).
TEST(SimpleServer, AcceptedSocketTakesTheHandlersNoDelay) {
    for (const bool nagle : {true, false}) {
        SCOPED_TRACE(nagle ? "Nagle" : "no delay");
        TIdSimpleServer server(nullptr);
        auto* handler = CreateOwned<TIdIOHandlerSocket>(server);
        handler->UseNagle = nagle;
        server.SetIOHandler(handler);
        handler->OpenChannel();
        server.BoundIP = "127.0.0.1";
        server.AcceptTimeout = 10000;
        server.PrepareListener();
        Peer peer(ListenPort(server));
        ASSERT_TRUE(server.AwaitPeer());
        std::int32_t noDelay = 0;   // wine's Winsock writes one byte of it
        std::int32_t length = sizeof noDelay;
        ASSERT_EQ(SocketStack->GetSocketOption(server.Binding()->SocketId(), Id_IPPROTO_TCP, Id_TCP_NODELAY, &noDelay,
                                               length),
                  0);
        EXPECT_EQ(noDelay != 0, !nagle);
    }
}

TEST(SimpleServer, SecondConnectionIsRefusedAfterTheAccept) {
    auto server = ListeningServer();
    int port = ListenPort(*server);
    Peer first(port);
    ASSERT_TRUE(server->AwaitPeer());
    Peer second(port);
    EXPECT_FALSE(second.Connected());
}

TEST(SimpleServer, StopBeforeAwaitReturnsFalseAndClosesTheListener) {
    auto server = ListeningServer();
    int port = ListenPort(*server);
    server->RequestStop();
    EXPECT_FALSE(server->AwaitPeer());
    Peer late(port);
    EXPECT_FALSE(late.Connected());
    EXPECT_FALSE(server->IsConnected());
}

TEST(SimpleServer, GivesUpAfterTheAcceptTimeout) {
    auto server = ListeningServer();
    server->AcceptTimeout = 100;
    EXPECT_THROW(server->AwaitPeer(), EIdAcceptTimeout);
}

// A failed wait for the data connection is the machine's failure, raised
// with its code, not a 10-second wait that then blames the server.
TEST(SimpleServer, FailedWaitForThePeerRaisesItsCode) {
    auto server = ListeningServer();
    SocketFaults faults;
    faults.Arm(SocketFaults::Failing(1, ws2::WSAENOBUFS, "select"));
    try {
        server->AwaitPeer();
        FAIL() << "no error";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), ws2::WSAENOBUFS);
    }
}

// An IdleTimeOut below 1 slices the accept wait at 1 ms, as it does every
// other wait: the interface is serviced throughout, not once per 250 ms.
TEST(SimpleServer, IdleTimeOutBelowOneSlicesTheWaitAtOneMillisecond) {
    for (const std::int32_t idleTimeOut : {0, -5}) {
        auto server = ListeningServer();
        server->AcceptTimeout = 100;
        ActingAntiFreeze antiFreeze(nullptr);
        antiFreeze.IdleTimeOut = idleTimeOut;
        EXPECT_THROW(server->AwaitPeer(), EIdAcceptTimeout);
        EXPECT_GE(antiFreeze.pumps, 10) << idleTimeOut;
    }
}

TEST(SimpleServer, PeerFromAnotherAddressIsClosedUnreadAndTheWaitGoesOn) {
    auto server = ListeningServer();
    server->AllowedPeerIP = "127.0.0.1";
    Peer intruder(ListenPort(*server), "127.0.0.2");
    ASSERT_TRUE(intruder.Connected());
    Peer expected(ListenPort(*server));
    ASSERT_TRUE(server->AwaitPeer());
    EXPECT_EQ(server->Binding()->RemotePort(), expected.LocalPort());
    EXPECT_EQ(intruder.ReadUntilClosed(), "");
    server->WriteText("for the server");
    server.reset();
    EXPECT_EQ(expected.ReadUntilClosed(), "for the server");
}

TEST(SimpleServer, PortInUseFailsToBindAndDropsTheHandler) {
    auto holder = ListeningServer();
    TIdSimpleServer server(nullptr);
    server.BoundIP = "127.0.0.1";
    server.BoundPort = ListenPort(*holder);
    EXPECT_THROW(server.PrepareListener(), EIdCouldNotBindSocket);
    EXPECT_EQ(server.Binding(), nullptr);
}

// Interface code run inside the wait may stop it or close the listener; a
// refused intruder first makes sure the wait goes on without the handle
// holding the listening socket.
TEST(SimpleServer, WaitEndsWhenInterfaceCodeStopsOrCloses) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "CloseTransport" : "RequestStop");
        auto server = ListeningServer();
        server->AllowedPeerIP = "127.0.0.1";
        Peer intruder(ListenPort(*server), "127.0.0.2");
        TIdSimpleServer* raw = server.get();
        ActingAntiFreeze antiFreeze([raw, close] {
            if (close) {
                raw->CloseTransport();
            } else {
                raw->RequestStop();
            }
        });
        if (close) {
            EXPECT_THROW(server->AwaitPeer(), EIdConnClosedGracefully);
        } else {
            EXPECT_FALSE(server->AwaitPeer());
        }
        EXPECT_GE(antiFreeze.pumps, 1);
        Peer late(ListenPort(*server));
        EXPECT_FALSE(late.Connected());
    }
}
