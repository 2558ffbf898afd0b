/*
 * Sends raw bytes to the client and checks how it cuts lines out of its input buffer, whatever the
 * blocks they arrive in. Received bytes stay in that buffer until a read consumes them, so they
 * survive a refused line, a timeout, a close and a reset. The tests therefore often look at the
 * buffer after an error, and count the disconnect events to show that a close is reported once.
 * The last tests use a connection without a peer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ConnectedClient.h"
#include "socket/IdIOHandlerSocket.h"
#include "core/IdException.h"
#include "platform/Exception.h"

using LineReading = ConnectedClient;

TEST_F(LineReading, TwoLinesInOneBlock) {
    peer.Send("ab\ncd\r\n");
    EXPECT_EQ(client.ReadLine(), "ab");
    // The default terminator is LF, and a CR right before it is dropped as well.
    EXPECT_EQ(client.ReadLine(), "cd");
    EXPECT_EQ(client.InputBuffer().Size(), 0);
}

TEST_F(LineReading, TerminatorSplitAcrossReceives) {
    peer.Send("ab\r");
    // Makes sure that the first part is buffered before the LF is sent, so the terminator has to
    // be found across two receives.
    ASSERT_GT(client.FillInputBuffer(true, DefaultWait, true), 0);
    peer.Send("\nrest");
    EXPECT_EQ(client.ReadLine("\r\n"), "ab");
    // Only an LF terminator strips a CR of its own.
    peer.Send("x\r\r\n");
    EXPECT_EQ(client.ReadLine("\r\n"), "restx\r");
}

TEST_F(LineReading, OtherTerminatorsAreRemovedWhole) {
    peer.Send("one||two\r||");
    EXPECT_EQ(client.ReadLine("||"), "one");
    EXPECT_EQ(client.ReadLine("||"), "two\r");
}

TEST_F(LineReading, LengthLimit) {
    const std::string longest(16384, 'x');
    peer.Send(longest + "\n");
    // The limit of 16384 counts the text without its terminator, so a line of exactly that length
    // passes.
    EXPECT_EQ(client.ReadLine(), longest);

    peer.Send(longest + "yz\n");
    EXPECT_THROW(client.ReadLine(), EIdReadLnMaxLineLengthExceeded);
    // 16384 + 2 + 1 for the LF. As all of it is still buffered, the reads below can take the same
    // line again in pieces.
    EXPECT_EQ(client.InputBuffer().Size(), 16387);   // nothing consumed

    client.MaxLineAction = maSplit;
    EXPECT_EQ(client.ReadLine(), longest);
    EXPECT_TRUE(client.LineWasSplit());
    // The rest of a split line comes as a line of its own, and reaching its terminator clears the
    // split flag.
    EXPECT_EQ(client.ReadLine(), "yz");
    EXPECT_FALSE(client.LineWasSplit());
}

TEST_F(LineReading, LimitAppliesBeforeWaitingForTheRest) {
    // No terminator ever comes: a read that waited would end in EIdReadTimeout.
    client.ReadTimeout = 200;
    // One byte over the limit, and without a terminator.
    peer.Send(std::string(16385, 'x'));
    while (client.InputBuffer().Size() < 16385) client.FillInputBuffer(true, DefaultWait, true);
    EXPECT_THROW(client.ReadLine(), EIdReadLnMaxLineLengthExceeded);
}

TEST_F(LineReading, LimitZeroAcceptsAnyLength) {
    const std::string line(100000, 'q');
    peer.Send(line + "\n");
    // The last argument replaces the limit of 16384 for this call only, and 0 means none.
    EXPECT_EQ(client.ReadLine("", DefaultWait, 0), line);
}

TEST_F(LineReading, SmallReceivesStillFindEveryTerminator) {
    // With two bytes per receive the blocks can be "ab", "cd", "ef", "g\r", "\nh", "i\n", which
    // part the CR from its LF and join the LF to the next line.
    client.SetRecvBufferSize(2);
    peer.Send("abcdefg\r\nhi\n");
    EXPECT_EQ(client.ReadLine("\r\n"), "abcdefg");
    EXPECT_EQ(client.ReadLine(), "hi");
}

TEST_F(LineReading, PartialLineThenClose) {
    peer.Send("abc");
    peer.CloseConnection();
    // The first read that meets the close returns an empty line instead of raising, because bytes
    // are buffered; EndedWithoutLine tells this from a blank line. The next read raises.
    EXPECT_EQ(client.ReadLine(), "");
    EXPECT_TRUE(client.EndedWithoutLine());
    EXPECT_EQ(Count(hsDisconnected), 1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
    EXPECT_EQ(client.TakeAvailableInput(), "abc");
    EXPECT_EQ(Count(hsDisconnected), 1);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(LineReading, CloseWithNothingBuffered) {
    peer.CloseConnection();
    // With nothing buffered there is no partial line to report, so even the first read raises.
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
    EXPECT_THROW(client.ReadLine(), EIdConnClosedGracefully);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(LineReading, ResetByPeerIsAnErrorAndKeepsTheBytes) {
    peer.Send("abc");
    while (client.InputBuffer().Size() < 3) client.FillInputBuffer(true, DefaultWait, true);
    // The bytes had to be in the client's buffer by now, as a reset may discard data not yet
    // received.
    peer.ResetConnection();
    try {
        client.ReadLine();
        FAIL() << "no error";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10054);
    }
    EXPECT_EQ(client.InputBuffer().TakeBytes(3), "abc");
}

// Lines of every length up to 299 bytes, 90 KB in all: blocks end inside
// lines and terminators, and the buffer is compacted while it is read.
TEST_F(LineReading, ManyLinesAcrossReceivesAreWholeAndCounted) {
    std::vector<std::string> lines;
    std::string bytes;
    for (int i = 0; i < 600; ++i) {
        lines.emplace_back(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
        bytes += lines.back() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    std::int64_t counted = 0;
    client.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { counted = count; };
    client.BeginWorkPhase(wmRead, 0);
    // Sends from a second thread, since a send this large may block until the client reads.
    std::thread sender([&] { peer.Send(bytes); });
    std::vector<std::string> read;
    for (std::size_t i = 0; i < lines.size(); ++i) read.push_back(client.ReadLine());
    sender.join();
    client.EndWorkPhase(wmRead);
    EXPECT_EQ(read, lines);
    // The count includes the terminators: 89700 bytes of text, 600 LF and 200 CR make 90500.
    EXPECT_EQ(counted, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(client.InputBuffer().Size(), 0);
}

TEST_F(LineReading, ReadLineWaitingSkipsBlankLinesAndTrims) {
    peer.Send("\n   \n\r\n  x  \nnext\n");
    EXPECT_EQ(client.ReadLineWaiting(100), "x");
    EXPECT_EQ(client.ReadLine(), "next");
    peer.Send("\nlater\n");
    // The argument limits how many lines are tried. With 1 the blank line uses it up, and "later"
    // stays for the next read.
    EXPECT_EQ(client.ReadLineWaiting(1), "");
    EXPECT_EQ(client.ReadLine(), "later");
}

TEST_F(LineReading, ASCIIFilterClearsBitSeven) {
    client.ASCIIFilter = true;
    // Clearing the top bit turns 0xC1 into 0x41, "A", and 0xE1 into 0x61, "a". The literal is
    // split because "b" is a hex digit and would otherwise join the escape before it.
    peer.Send(
        "\xC1"
        "b\xC1\xE1\n");
    EXPECT_EQ(client.ReadLine(), "AbAa");
}

TEST_F(LineReading, WaitsThatExpire) {
    // The last argument chooses how an expired wait is reported: -1 when false, an exception when
    // true.
    EXPECT_EQ(client.FillInputBuffer(true, 0, false), -1);
    EXPECT_THROW(client.FillInputBuffer(true, 0, true), EIdReadTimeout);
    client.ReadTimeout = 1;
    EXPECT_THROW(client.ReadLine(), EIdReadTimeout);
    EXPECT_THROW(client.TakeAvailableInput(), EIdReadTimeout);
    // A timeout leaves the connection open.
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(LineReading, ProbeAbsorbsPendingBytesAndNoticesTheClose) {
    client.ProbePeerClosed(true);   // nothing pending: no error
    peer.Send("tail");
    peer.CloseConnection();
    // The close may arrive after the first probes, so probing goes on until it is noticed, but not
    // beyond the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackPeer::DeadlineMs);
    while (client.IsConnected() && std::chrono::steady_clock::now() < deadline) client.ProbePeerClosed(false);
    EXPECT_EQ(client.TakeAvailableInput(), "tail");
    EXPECT_EQ(disconnects, 1);
}

TEST_F(LineReading, ReadAllUntilClosedInOneReadPhase) {
    std::vector<std::string> work;
    client.OnWorkBegin = [&](TIdComponent&, TWorkMode mode, std::int64_t max) {
        work.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
    };
    std::int64_t counted = 0;
    client.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { counted = count; };
    client.OnWorkEnd = [&](TIdComponent&, TWorkMode mode) { work.push_back("end " + std::to_string(mode)); };
    const std::string payload(100000, 'p');
    peer.Send(payload);
    peer.Send("last");
    peer.CloseConnection();
    EXPECT_EQ(client.ReadAllUntilClosed(), payload + "last");
    EXPECT_EQ(counted, 100004);
    // The phase begins with a maximum of 0, as the total is unknown until the peer closes, and
    // both sends fall into one phase.
    EXPECT_EQ(work, (std::vector<std::string>{"begin 0 0", "end 0"}));
}

TEST(LineReadingWithoutPeer, MissingOrUnconnectedHandler) {
    TIdTCPConnection connection(nullptr);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_THROW(connection.ReadLine(), EIdNotConnected);
    // Without a handler a fill that may not raise returns 0, not the -1 of an expired wait.
    EXPECT_EQ(connection.FillInputBuffer(false, DefaultWait, false), 0);

    TIdIOHandlerSocket handler(nullptr);
    connection.SetIOHandler(&handler);
    EXPECT_FALSE(connection.IsConnected());
    // A handler that was never opened counts as a closed connection, which is a different error
    // from having no handler.
    EXPECT_THROW(connection.ReadLine(), EIdConnClosedGracefully);
}

TEST(LineReadingWithoutPeer, LimitsOutsideTheirRangeAreRefused) {
    TIdTCPConnection connection(nullptr);
    EXPECT_THROW(connection.SetMaxLineLength(-1), EArgumentError);
    EXPECT_THROW(connection.SetRecvBufferSize(0), EArgumentError);
    EXPECT_THROW(connection.SetSendBufferSize(0), EArgumentError);
    // The refused values have left the defaults in place.
    EXPECT_EQ(connection.MaxLineLength(), 16384);
    EXPECT_EQ(connection.RecvBufferSize(), 32768);
    EXPECT_EQ(connection.SendBufferSize(), 32768);
    // The limit is checked before the connection: without a handler the read would otherwise raise
    // EIdNotConnected.
    EXPECT_THROW(connection.ReadLine("\n", DefaultWait, -2), EArgumentError);
}
