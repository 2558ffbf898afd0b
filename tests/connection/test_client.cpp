/*
 * These tests drive a TCP client against a loopback peer and check the order of its reports, who
 * owns its IO handler, and how intercepts alter the traffic. Opening creates a handler when none
 * was set, connects it and then runs the connect hooks; closing reports, destroys a handler the
 * client owns and leaves one the user supplied. Client, handler and intercept point at each other,
 * so several tests destroy one of them early and expect the others to forget it. The peer is
 * mostly driven from the test's own thread, so each step there has to follow the one it depends
 * on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedClient.h"
#include "connection/IdIntercept.h"
#include "core/IdException.h"
#include "platform/Exception.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/loopback.h"

namespace {

// Unlike the ConnectedClient fixture, this one does not connect in SetUp, so a test can first
// change the port, handler or intercept. Status reports and connect events go into one list, which
// makes their relative order testable.
class Client : public ::testing::Test {
protected:
    void SetUp() override {
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.ReadTimeout = LoopbackPeer::DeadlineMs;
        client.OnStatus = [this](TIdComponent& sender, TIdStatus status, const std::string& text) {
            // The status is recorded as its enumerator value: the expected texts pair 1 with
            // Connecting, 2 with Connected, 3 with Disconnecting and 4 with Disconnected.
            events.push_back(Describe(sender) + " " + std::to_string(status) + " " + text);
        };
        client.OnConnected = [this](TComponent&) { events.push_back("connected"); };
        client.OnDisconnected = [this](TComponent&) { events.push_back("disconnected"); };
    }

    std::string Describe(TComponent& sender) const { return &sender == &client ? "client" : "handler"; }

    LoopbackPeer peer;
    TIdTCPClient client{nullptr};
    std::vector<std::string> events;
};

}   // namespace

TEST_F(Client, OpenCreatesAnOwnedHandlerAndReports) {
    client.OpenConnection();
    // Accepting after the open works on one thread because the system completes the handshake from
    // the listen queue.
    ASSERT_TRUE(peer.Accept());
    auto* handler = dynamic_cast<TIdIOHandlerSocket*>(client.IOHandler());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->Owner(), &client);
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(events,
              (std::vector<std::string>{"handler 1 Connecting to 127.0.0.1.", "client 2 Connected.", "connected"}));
    // The refused second open must not replace the handler of the live connection.
    EXPECT_THROW(client.OpenConnection(), EIdAlreadyConnected);
    EXPECT_EQ(client.IOHandler(), handler);

    events.clear();
    client.CloseConnection();
    // An owned handler goes away with the close, so the next open has to create a new one.
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"client 3 Disconnecting.", "disconnected", "client 4 Disconnected."}));
    EXPECT_EQ(peer.ReceiveUntilClosed(), "");

    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    EXPECT_NE(client.IOHandler(), nullptr);
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(Client, CloseOnANeverOpenedClientStillReports) {
    client.CloseConnection();
    EXPECT_EQ(events, (std::vector<std::string>{"client 3 Disconnecting.", "disconnected", "client 4 Disconnected."}));
}

TEST_F(Client, PeerCloseIsReportedOnDetectionAndAgainOnClose) {
    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    peer.CloseConnection();
    events.clear();
    // The read notices the peer's close and reports it at once, without a Disconnecting status and
    // with Disconnected ahead of the event. The explicit close afterwards reports again, hence two
    // disconnected entries.
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
    EXPECT_EQ(events, (std::vector<std::string>{"client 4 Disconnected.", "disconnected"}));
    client.CloseConnection();
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnected"), 2);
}

TEST_F(Client, FailedConnectKeepsTheHandlerForTheNextAttempt) {
    // A port on which nothing listens, so the connect fails.
    const ReservedLoopbackPort closed;
    client.SetPort(closed.Port());
    EXPECT_THROW(client.OpenConnection(), EIdSocketError);
    TIdIOHandler* handler = client.IOHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.OpenConnection(), EIdSocketError);
    // A failed connect leaves the handler in place, and both the retry and the later successful
    // open use that same object.
    EXPECT_EQ(client.IOHandler(), handler);

    client.SetPort(peer.Port());
    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(client.IOHandler(), handler);
    EXPECT_TRUE(client.IsConnected());
}

// Each of the bound-end settings reaches the bind in its own place.
TEST_F(Client, BoundEndSettingsReachTheBind) {
    const LoopbackListener taken("taken", 1);
    // Each row breaks one setting: an address this machine does not have, a port the listener
    // above already holds, and a range whose minimum 700 exceeds its maximum 600. The distinct
    // messages prove that each value arrived in its own place.
    const struct {
        const char* what;
        std::string ip;
        std::int32_t port, min, max;
        std::string message;
    } cases[] = {
        {"address", "192.0.2.1", 0, 0, 0, "Socket Error # 10049\r\nCannot assign requested address."},
        {"port", "", taken.Port(), 0, 0, "Could not bind socket. Address and port are already in use."},
        {"range", "", 0, 700, 600, "Invalid Port Range (700 - 600)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIdTCPClient bound(nullptr);
        bound.SetHost("127.0.0.1");
        bound.SetPort(peer.Port());
        bound.BoundIP = c.ip;
        bound.BoundPort = c.port;
        bound.BoundPortMin = c.min;
        bound.BoundPortMax = c.max;
        try {
            bound.OpenConnection();
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "connected";
        } catch (const EIdException& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST_F(Client, UserHandlerIsNeverDestroyedByTheClient) {
    // The test owns this handler. It has to survive both the close and the destruction of the
    // first client, because the second client is given it afterwards.
    auto handler = std::make_unique<TIdIOHandlerSocket>(nullptr);
    {
        TIdTCPClient other(nullptr);
        other.SetHost("127.0.0.1");
        other.SetPort(peer.Port());
        other.SetIOHandler(handler.get());
        other.OpenConnection();
        ASSERT_TRUE(peer.Accept());
        other.CloseConnection();
        EXPECT_EQ(other.IOHandler(), handler.get());
    }
    client.SetIOHandler(handler.get());
    // Destroying the handler clears the client's pointer, so IsConnected must cope with having
    // none.
    handler.reset();
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(Client, ConnectAndReadAll) {
    // The peer needs its own thread here: ConnectAndReadAll returns only after the other end has
    // closed, so a peer driven from this thread would never get its turn.
    std::thread server([this] {
        if (!peer.Accept()) return;
        peer.Send("all of it");
        peer.CloseConnection();
    });
    EXPECT_EQ(client.ConnectAndReadAll(), "all of it");
    server.join();
    // The call also closes the client, so the owned handler is gone and the final status has been
    // reported.
    EXPECT_EQ(client.IOHandler(), nullptr);
    EXPECT_EQ(events.back(), "client 4 Disconnected.");
}

// ---- intercepts

namespace {

struct OrderLog {
    std::vector<std::string> entries;
    // The hooks keep a pointer to this log, so it must exist whenever a watched intercept fires.
    void Watch(TIdConnectionIntercept& intercept, const std::string& name) {
        intercept.OnConnect = [this, name](TIdConnectionIntercept&) { entries.push_back(name + " connect"); };
        intercept.OnDisconnect = [this, name](TIdConnectionIntercept&) { entries.push_back(name + " disconnect"); };
        intercept.OnSend = [this, name](TIdConnectionIntercept&, TStream&) { entries.push_back(name + " send"); };
        intercept.OnReceive = [this, name](TIdConnectionIntercept&, TStream&) { entries.push_back(name + " receive"); };
    }
};

// Rewinds first, since the position may be anywhere, and leaves it at the end of the stream.
std::string Contents(TStream& stream) {
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

// Emptying the stream first keeps the tail of longer old content from surviving behind a shorter
// replacement.
void Replace(TStream& stream, const std::string& bytes) {
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteString(bytes);
}

}   // namespace

TEST_F(Client, InterceptRewritesBothDirections) {
    TIdConnectionIntercept intercept(nullptr);
    intercept.OnSend = [](TIdConnectionIntercept&, TStream& stream) {
        std::string doubled;
        // WriteLine sends ab plus CR LF, 4 bytes, and doubling each gives the 8 the peer waits
        // for.
        for (char byte : Contents(stream)) doubled += std::string(2, byte);
        Replace(stream, doubled);
    };
    intercept.OnReceive = [](TIdConnectionIntercept&, TStream& stream) {
        std::string upper = Contents(stream);
        // Without the unsigned char cast a negative char would be an invalid argument to toupper.
        for (char& byte : upper) byte = static_cast<char>(std::toupper(static_cast<unsigned char>(byte)));
        Replace(stream, upper);
    };
    client.SetIntercept(&intercept);
    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(intercept.AttachedConnection(), &client);

    client.WriteLine("ab");
    EXPECT_EQ(peer.Receive(8), "aabb\r\r\n\n");
    peer.Send("quiet\n");
    // The intercept runs before the line is split off, and upper-casing leaves the line feed
    // intact.
    EXPECT_EQ(client.ReadLine(), "QUIET");
    client.CloseConnection();
    EXPECT_EQ(intercept.AttachedConnection(), nullptr);
}

TEST_F(Client, ChainedInterceptsRunInLayerOrder) {
    TIdConnectionIntercept outer(nullptr);
    auto inner = std::make_unique<TIdConnectionIntercept>(nullptr);
    outer.SetNextIntercept(inner.get());
    OrderLog log;
    log.Watch(outer, "outer");
    log.Watch(*inner, "inner");
    client.SetIntercept(&outer);

    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    client.WriteLine("x");
    peer.Send("y\n");
    EXPECT_EQ(client.ReadLine(), "y");
    client.CloseConnection();
    // Connecting and sending go from the outer intercept to the inner one, receiving and
    // disconnecting the other way round, so the inner one stays nearest the wire.
    EXPECT_EQ(log.entries,
              (std::vector<std::string>{"outer connect", "inner connect", "outer send", "inner send", "inner receive",
                                        "outer receive", "inner disconnect", "outer disconnect"}));

    // outer already leads to inner, so this link would close a cycle and is refused.
    EXPECT_THROW(inner->SetNextIntercept(&outer), EArgumentError);
    inner.reset();
    EXPECT_EQ(outer.NextIntercept(), nullptr);
}

TEST_F(Client, DestroyedInterceptIsForgotten) {
    auto intercept = std::make_unique<TIdConnectionIntercept>(nullptr);
    client.SetIntercept(intercept.get());
    // Destroying the intercept clears the client's pointer; the later open and write then pass the
    // bytes through unchanged.
    intercept.reset();
    EXPECT_EQ(client.Intercept(), nullptr);
    client.OpenConnection();
    ASSERT_TRUE(peer.Accept());
    client.WriteLine("plain");
    EXPECT_EQ(peer.Receive(7), "plain\r\n");
}

TEST_F(Client, FailingConnectHookClosesWithoutConnectedStatus) {
    TIdConnectionIntercept intercept(nullptr);
    // The hook runs after the socket has connected, which is why the peer can still accept. The
    // exception reaches the caller, the connection is closed and no Connected status is sent.
    intercept.OnConnect = [](TIdConnectionIntercept&) { throw EIdException("refused by hook"); };
    client.SetIntercept(&intercept);
    EXPECT_THROW(client.OpenConnection(), EIdException);
    ASSERT_TRUE(peer.Accept());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(std::count(events.begin(), events.end(), "client 2 Connected."), 0);
    EXPECT_EQ(peer.ReceiveUntilClosed(), "");
}

TEST_F(Client, InterceptForgetsAConnectionDestroyedWhileAttached) {
    TIdConnectionIntercept intercept(nullptr);
    {
        auto handler = std::make_unique<TIdIOHandlerSocket>(nullptr);
        TIdTCPClient other(nullptr);
        other.SetHost("127.0.0.1");
        other.SetPort(peer.Port());
        other.SetIOHandler(handler.get());
        other.SetIntercept(&intercept);
        other.OpenConnection();
        ASSERT_TRUE(peer.Accept());
        EXPECT_EQ(intercept.AttachedConnection(), &other);
        // The handler dies before its client, whose destructor must still detach the intercept
        // although there is no transport left.
        handler.reset();   // no transport left for the client to close
    }
    EXPECT_EQ(intercept.AttachedConnection(), nullptr);
}
