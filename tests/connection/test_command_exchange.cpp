#include <gtest/gtest.h>

#include <string>

#include "ConnectedClient.h"
#include "core/IdException.h"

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
        EXPECT_EQ(error.Message(), "Bad\r\ncommand\r\n");
    }
    EXPECT_EQ(client.LastReply().NumericCode(), 500);
    EXPECT_EQ(peer.Receive(6), "NOOP\r\n");
}

TEST_F(CommandExchange, AllowedCodes) {
    peer.Send("331 pw\r\n599 any\r\n042 other\r\n215 UNIX\r\n");
    EXPECT_EQ(client.SendCommand("USER a", TIdReplyCodes{230, 331}), 331);
    EXPECT_EQ(client.SendCommand("X", -1), 599);
    EXPECT_EQ(client.SendCommand("Y", TIdReplyCodes{}), 42);
    EXPECT_THROW(client.SendCommand("SYST", TIdReplyCodes{200, 500}), EIdProtocolReplyError);
    EXPECT_EQ(peer.Receive(20), "USER a\r\nX\r\nY\r\nSYST\r\n");
}

TEST_F(CommandExchange, RaiseReplyErrorAsUsesTheGivenClass) {
    peer.Send("421 Going away\r\n");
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
    client.ReadReply({});
    EXPECT_EQ(client.GreetingReply().NumericCode(), 220);
    EXPECT_EQ(client.GreetingReply().Text(), (TStringList{"Hi"}));
    EXPECT_EQ(client.LastReply().NumericCode(), 331);
}

TEST_F(CommandExchange, CloseInsideAMultiLineReplyKeepsThePreviousReply) {
    peer.Send("200 ok\r\n220-first\r\n220-second\r\n");
    client.ReadReply({});
    peer.CloseConnection();
    EXPECT_THROW(client.ReadReply({}), EIdConnClosedGracefully);
    EXPECT_EQ(client.LastReply().Text(), (TStringList{"ok"}));
    EXPECT_THROW(client.SendCommand("X", -1), EIdConnClosedGracefully);
}

TEST(CommandExchangeWithoutPeer, NothingIsSentWithoutAHandler) {
    TIdTCPConnection connection(nullptr);
    EXPECT_THROW(connection.SendCommand("NOOP", 200), EIdNotConnected);
}
