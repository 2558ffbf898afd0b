// Faults a real peer will not make on demand: a handler that takes a few
// bytes per send, reports a closed peer on send while input is unread, or
// fails with chosen socket error codes.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "connection/IdIntercept.h"
#include "connection/IdTCPConnection.h"
#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "socket/IdIOHandler.h"
#include "socket/IdWinsock2.h"

namespace {

// Answers each receive and send from the public fields instead of a socket, so a test sets the
// fields before the call that is to meet the fault. Failures look like those of a socket call: -1
// is returned and the code is left in the last-error slot.
class ScriptedHandler : public TIdIOHandler {
public:
    using TIdIOHandler::TIdIOHandler;

    std::deque<std::string> receives;   // one entry per receive; "" = the peer closed
    std::int32_t receiveError = 0;      // once the entries are used up: fail with this code
    std::int32_t sendLimit = 1 << 30;   // most bytes taken per send; 0 = the peer closed
    std::int32_t sendError = 0;         // fail every send with this code
    std::string sent;
    std::vector<std::int32_t> sendCalls;
    bool open = true;

    void CloseChannel() override { open = false; }
    bool HasOpenSocket() override { return open; }
    bool WaitReadable(std::int32_t) override { return true; }
    // Hands out at most count bytes of the front entry and keeps the remainder for the next call,
    // so one entry can take several receives. An empty entry returns 0, which reads as a closed
    // peer, and is then removed.
    std::int32_t ReceiveInto(void* buffer, std::int32_t count) override {
        if (!open) throw EIdClosedSocket(RSClosedSocket);
        if (receives.empty()) return Fail(receiveError);
        std::string& next = receives.front();
        const auto n = std::min<std::int32_t>(count, static_cast<std::int32_t>(next.size()));
        next.copy(static_cast<char*>(buffer), static_cast<std::size_t>(n));
        next.erase(0, static_cast<std::size_t>(n));
        if (next.empty()) receives.pop_front();
        return n;
    }
    // A closed channel wins over sendError, and sendError wins over sendLimit. A limit of 0 still
    // adds a 0 to sendCalls, because the call was made and took nothing.
    std::int32_t SendFrom(const void* buffer, std::int32_t count) override {
        if (!open) throw EIdClosedSocket(RSClosedSocket);
        if (sendError != 0) return Fail(sendError);
        const std::int32_t n = std::min(count, sendLimit);
        sent.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
        sendCalls.push_back(n);
        return n;
    }

private:
    static std::int32_t Fail(std::int32_t code) {
        ws2::WSASetLastError(code);
        return -1;
    }
};

// The connection keeps the handler's address. Members are destroyed in reverse order, so the
// handler has to be declared first to outlive the connection.
struct Fixture : ::testing::Test {
    void SetUp() override {
        connection.SetIOHandler(&handler);
        connection.OnDisconnected = [this](TComponent&) { ++disconnects; };
    }
    ScriptedHandler handler{nullptr};
    TIdTCPConnection connection{nullptr};
    int disconnects = 0;
};

}   // namespace

using TransportFaults = Fixture;

TEST_F(TransportFaults, PartialSendsAreContinuedAndCounted) {
    handler.sendLimit = 3;
    std::vector<std::int64_t> progress;
    connection.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { progress.push_back(count); };
    TMemoryStream stream;
    stream.WriteString("0123456789");
    connection.WriteFromStream(stream, true, false, 0);
    EXPECT_EQ(handler.sent, "0123456789");
    EXPECT_EQ(handler.sendCalls, (std::vector<std::int32_t>{3, 3, 3, 1}));
    // OnWork gets running totals, not block sizes: sends of 3, 3, 3 and 1 bytes report 3, 6, 9 and
    // 10.
    EXPECT_EQ(progress, (std::vector<std::int64_t>{3, 6, 9, 10}));
}

TEST_F(TransportFaults, ZeroByteSendClosesAndRaises) {
    handler.sendLimit = 0;
    EXPECT_THROW(connection.WriteLine("x"), EIdConnClosedGracefully);
    EXPECT_FALSE(handler.open);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(TransportFaults, ZeroByteSendWithUnreadInputEndsInTheHandlersError) {
    handler.receives = {"unread"};
    // Moves the 6 bytes of "unread" into the input buffer before the send fails. With input
    // waiting, the closed peer is not raised as a graceful close, and the bytes must still be
    // there afterwards.
    connection.FillInputBuffer(true, DefaultWait, true);
    handler.sendLimit = 0;
    EXPECT_THROW(connection.WriteLine("x"), EIdClosedSocket);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(connection.InputBuffer().Size(), 6);
}

TEST_F(TransportFaults, InterceptThatSwallowsABlockLeavesTheConnectionOpen) {
    TIdConnectionIntercept intercept(nullptr);
    intercept.OnReceive = [](TIdConnectionIntercept&, TStream& stream) {
        std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
        stream.Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // Emptying the stream makes a receive of 4 bytes deliver nothing. That must not be
        // mistaken for the 0 bytes of a closed peer, so the read has to go on to the next entry.
        if (bytes == "drop") stream.SetSize(0);
    };
    connection.SetIntercept(&intercept);
    handler.receives = {"drop", "kept\n"};
    EXPECT_EQ(connection.ReadLine(), "kept");
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_EQ(disconnects, 0);
}

namespace {

// Turns the outcome into a number that can be compared: the socket error code, or 0 when nothing
// was raised. Other exception types pass through and fail the test.
std::int32_t SocketErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EIdSocketError& error) {
        return error.SocketErrorCode();
    }
    return 0;
}

}   // namespace

TEST_F(TransportFaults, ShutDownOrAbortedReceiveEndsTheStreamWhileBytesAreBuffered) {
    for (const std::int32_t code : {10058, 10053}) {
        // The round before left the connection ended with 7 bytes buffered. The reset clears that,
        // otherwise the second round would find 14 bytes.
        connection.ResetConnectionState();
        handler.open = true;
        // The entry has no line end, so ReadLine has to receive again, and that second receive
        // meets the error code.
        handler.receives = {"partial"};
        handler.receiveError = code;
        EXPECT_EQ(connection.ReadLine(), "") << code;
        EXPECT_TRUE(connection.EndedWithoutLine());
        EXPECT_FALSE(handler.open);
        EXPECT_EQ(connection.InputBuffer().Size(), 7);
    }
}

TEST_F(TransportFaults, ReceiveErrorsWithNothingBufferedRaise) {
    handler.receiveError = 10058;
    EXPECT_EQ(SocketErrorOf([&] { connection.ReadLine(); }), 10058);
    EXPECT_FALSE(handler.open);

    handler.open = true;
    connection.ResetConnectionState();
    handler.receiveError = 10060;   // not a close: the transport stays open
    EXPECT_EQ(SocketErrorOf([&] { connection.ReadLine(); }), 10060);
    EXPECT_TRUE(handler.open);
}

TEST_F(TransportFaults, SendErrors) {
    handler.sendError = 10060;
    EXPECT_EQ(SocketErrorOf([&] { connection.WriteLine("x"); }), 10060);
    EXPECT_TRUE(handler.open);
    // These three codes close the transport as well as raising, so the channel must be reopened
    // and the state reset before each round. Without that, the closed-channel check in SendFrom
    // would answer first.
    for (const std::int32_t code : {10054, 10053, 10058}) {
        handler.open = true;
        connection.ResetConnectionState();
        handler.sendError = code;
        EXPECT_EQ(SocketErrorOf([&] { connection.WriteLine("x"); }), code);
        EXPECT_FALSE(handler.open) << code;
    }
    EXPECT_EQ(disconnects, 0);   // a failed send closes quietly
}
