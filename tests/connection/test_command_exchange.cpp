/*
 * Puts server replies on a connection and checks how the client parses them, which reply codes it
 * accepts and which exception it raises otherwise. The fixture tests queue the whole server side
 * before the client reads, so one thread is enough, and they compare the sent commands afterwards.
 * Each reading takes the next queued reply, and LastReply changes only once a reply has been read
 * completely. The tests with a scripted server cover replies that never end or arrive too slowly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ConnectedClient.h"
#include "core/IdException.h"
#include "support/ftp_scripted_server.h"

using CommandExchange = ConnectedClient;

// Each reply is followed by one more line, which must still be there after
// the reply: the reader never reads past a reply.
TEST_F(CommandExchange, ReplyReadingRules) {
    struct Case {
        const char* wire;
        std::int32_t code;
        std::string textCode;
        TStringList text;
    };
    // Blank lines are skipped, and a line with another code does not end a reply: "221 other" is
    // kept as text inside the 220 reply. Four characters are cut from each trimmed line, so " some
    // text" leaves " text" and "2200 long code" leaves " long code". A line too short for a code,
    // such as "xy", ends the reply with an empty text.
    const Case cases[] = {
        {"220 Service ready\r\n", 220, "220", {"Service ready"}},
        {"230-Welcome\r\n230-Second\r\n230 Done\r\n", 230, "230", {"Welcome", "Second", "Done"}},
        {"220-Hello\r\n some text\r\n220 Ready\r\n", 220, "220", {"Hello", " text", "Ready"}},
        {"220-a\r\n221 other\r\n220 end\r\n", 220, "220", {"a", "other", "end"}},
        {"220-a\r\nxy\r\n", 220, "220", {"a", ""}},
        {"220-a\r\n   \r\n\r\n220 b\r\n", 220, "220", {"a", "b"}},
        {"abc-x\r\nABC y\r\n", 0, "abc", {"x", "y"}},
        {"200\r\n", 200, "200", {""}},
        {"\r\n  \r\n331 pw\r\n", 331, "331", {"pw"}},
        {"250-a\n250 b\n", 250, "250", {"a", "b"}},
        {"2200 long code\r\n", 2200, "2200", {" long code"}},
    };
    for (const Case& c : cases) {
        peer.Send(std::string(c.wire) + "NEXT\r\n");
        // The empty code set accepts any reply, even the one whose code is no number and reads as
        // 0.
        EXPECT_EQ(client.ReadReply({}), static_cast<std::int16_t>(c.code)) << c.wire;
        EXPECT_EQ(client.LastReply().NumericCode(), c.code) << c.wire;
        EXPECT_EQ(client.LastReply().TextCode(), c.textCode) << c.wire;
        EXPECT_EQ(client.LastReply().Text(), c.text) << c.wire;
        EXPECT_EQ(client.ReadLine(), "NEXT") << c.wire;
    }
}

TEST_F(CommandExchange, DisallowedCodeRaisesWithTheReplyText) {
    peer.Send("500-Bad\r\n500 command\r\n");
    try {
        client.SendCommand("NOOP", 200);
        FAIL() << "no error";
    } catch (const EIdProtocolReplyError& error) {
        EXPECT_EQ(error.ReplyCode(), 500);
        // Every line of the reply, the last included, ends in CR LF in the message.
        EXPECT_EQ(error.Message(), "Bad\r\ncommand\r\n");
    }
    // The refused reply is stored before the error is raised, so the handler of the error can
    // still inspect it.
    EXPECT_EQ(client.LastReply().NumericCode(), 500);
    EXPECT_EQ(peer.Receive(6), "NOOP\r\n");
}

TEST_F(CommandExchange, AllowedCodes) {
    peer.Send("331 pw\r\n599 any\r\n042 other\r\n215 UNIX\r\n");
    EXPECT_EQ(client.SendCommand("USER a", TIdReplyCodes{230, 331}), 331);
    // A code of -1 accepts any reply, as does the empty set below.
    EXPECT_EQ(client.SendCommand("X", -1), 599);
    // "042" is read as decimal 42; the leading zero does not make it octal.
    EXPECT_EQ(client.SendCommand("Y", TIdReplyCodes{}), 42);
    // The set lists single codes, not a range: 215 lies between 200 and 500 and is still refused.
    EXPECT_THROW(client.SendCommand("SYST", TIdReplyCodes{200, 500}), EIdProtocolReplyError);
    EXPECT_EQ(peer.Receive(20), "USER a\r\nX\r\nY\r\nSYST\r\n");
}

TEST_F(CommandExchange, RaiseReplyErrorAsUsesTheGivenClass) {
    peer.Send("421 Going away\r\n");
    // Reading with an empty set lets the 421 pass without an error, so that the test itself raises
    // one from the stored reply.
    client.ReadReply({});
    EXPECT_THROW(client.RaiseReplyErrorAs(&ThrowAs<EIdConnectException>), EIdConnectException);
    try {
        client.RaiseReplyErrorAs(&ThrowAs<EIdNotConnected>);
    } catch (const EIdNotConnected& error) {
        EXPECT_EQ(error.Message(), "Going away\r\n");
    }
}

TEST_F(CommandExchange, GreetingKeepsItsCopy) {
    peer.Send("220 Hi\r\n331 Next\r\n");
    client.ReadReply({220});
    client.GreetingReply().Assign(client.LastReply());
    // Replaces LastReply; a greeting that merely referred to it would now show 331.
    client.ReadReply({});
    EXPECT_EQ(client.GreetingReply().NumericCode(), 220);
    EXPECT_EQ(client.GreetingReply().Text(), (TStringList{"Hi"}));
    EXPECT_EQ(client.LastReply().NumericCode(), 331);
}

TEST_F(CommandExchange, CloseInsideAMultiLineReplyKeepsThePreviousReply) {
    peer.Send("200 ok\r\n220-first\r\n220-second\r\n");
    client.ReadReply({});
    // Both continuation lines have been sent but no closing "220 " line, so the next read meets
    // the close in the middle of the reply.
    peer.CloseConnection();
    EXPECT_THROW(client.ReadReply({}), EIdConnClosedGracefully);
    EXPECT_EQ(client.LastReply().Text(), (TStringList{"ok"}));
    EXPECT_THROW(client.SendCommand("X", -1), EIdConnClosedGracefully);
}

TEST(CommandExchangeWithoutPeer, NothingIsSentWithoutAHandler) {
    TIdTCPConnection connection(nullptr);
    EXPECT_THROW(connection.SendCommand("NOOP", 200), EIdNotConnected);
}

TEST_F(CommandExchange, ReplyOfAThousandLinesIsReadAndOneLineMoreIsRefused) {
    // The loop starts at 1 because the closing line counts too: reply(1000) has 999 continuation
    // lines and one end line.
    auto reply = [](int lines) {
        std::string wire;
        for (int i = 1; i < lines; ++i) wire += "211-line\r\n";
        return wire + "211 end\r\n";
    };
    peer.Send(reply(1000) + "200 ok\r\n" + reply(1001));
    client.ReadReply({});
    EXPECT_EQ(client.LastReply().Text().Count(), 1000);
    client.ReadReply({});
    try {
        // The 1001 lines come to 10009 bytes, far below the byte limit, so it is the line count
        // that refuses them.
        client.ReadReply({});
        FAIL() << "a reply of 1001 lines was taken";
    } catch (const EIdReplyTooLong& error) {
        EXPECT_EQ(error.Message(), "Reply longer than 1000 lines or 1048576 bytes.");
    }
    EXPECT_EQ(client.LastReply().NumericCode(), 200);   // the previous reply stays
}

namespace {

// A client of a scripted server that greets with nothing and then plays what
// the test scripts.
struct ScriptedPeer {
    ScriptedPeer() {
        server.Greeting("");
        client.SetHost("127.0.0.1");
        client.SetPort(server.Port());
        client.ReadTimeout = 10000;
        client.OpenConnection();
    }
    // Declared before the client, so that it is destroyed after it and outlives the connection.
    FtpScriptedServer server;
    TIdTCPClient client{nullptr};
};

}   // namespace

// Continuation lines without end: the reply is refused at the line limit
// for short lines, at the byte limit for long ones.
TEST(WireFaults, EndlessReplyIsRefusedAtItsLimit) {
    // The short line reaches 1000 lines after about 10 KB; the long one, 2004 characters, passes
    // 1048576 bytes after some 523 lines, well before the line limit.
    for (const std::string& line : {std::string("220-more"), "220-" + std::string(2000, 'x')}) {
        ScriptedPeer peer;
        peer.server.Send("200 before");
        peer.server.Send("220-start");
        peer.server.Flood(line);
        peer.client.ReadReply({200});
        EXPECT_THROW(peer.client.ReadReply({}), EIdReplyTooLong) << line.size();
        EXPECT_EQ(peer.client.LastReply().NumericCode(), 200);
    }
}

// One byte every 100 ms keeps every single wait short, and each line of the
// reply takes 700 ms; the limit is the time allowed for the whole reply or
// line.
TEST(WireFaults, TricklingPeerMeetsTheLimitOfTheWholeReplyOrLine) {
    for (const bool wholeReply : {true, false}) {
        ScriptedPeer peer;
        // The reply has 28 bytes and would take 2.8 seconds, yet neither a single wait (100 ms)
        // nor a line (700 ms) exceeds the 1000 ms allowed. Only a limit that runs on across lines
        // can expire here. Neither text ends in a line end, so neither read can complete.
        peer.server.Trickle(wholeReply ? "220-a\r\n220-b\r\n220-c\r\n220 end" : "220 Welcome, slowly", 100);
        peer.client.ReadTimeout = 1000;
        const auto start = std::chrono::steady_clock::now();
        if (wholeReply) {
            EXPECT_THROW(peer.client.ReadReply({}), EIdReadTimeout);
        } else {
            EXPECT_THROW(peer.client.ReadLine(), EIdReadTimeout);
        }
        const long long elapsed = MillisecondsSince(start);
        EXPECT_GE(elapsed, 1000);
        EXPECT_LT(elapsed, 2500);
    }
}
