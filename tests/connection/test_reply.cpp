#include <gtest/gtest.h>

#include "connection/IdRFCReply.h"
#include "platform/Exception.h"

TEST(RFCReply, CodePropertiesFollowEachOther) {
    TIdRFCReply reply;
    reply.SetNumericCode(220);
    EXPECT_EQ(reply.TextCode(), "220");
    reply.SetNumericCode(0);   // 0 leaves the text code
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "220");
    reply.SetTextCode("331");
    EXPECT_EQ(reply.NumericCode(), 331);
    reply.SetTextCode("");   // empty leaves the number
    EXPECT_EQ(reply.NumericCode(), 331);
    reply.SetTextCode("abc");
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "abc");
}

TEST(RFCReply, ParseTakesCodeFromTheFirstFourCharacters) {
    struct Case {
        TStringList lines;
        std::int32_t numeric;
        std::string textCode;
        TStringList text;
    };
    // The first four characters are cut off and trimmed to give the code, and the text starts at
    // the fifth. "220 Service ready" gives "220", while "2200 x" uses all four for the code and
    // keeps the blank in " x".
    const Case cases[] = {
        {{"220 Service ready"}, 220, "220", {"Service ready"}},
        {{"220-x", "220 y"}, 220, "220", {"x", "y"}},
        {{"200"}, 200, "200", {""}},
        {{"2200 x"}, 2200, "2200", {" x"}},
        {{"abc-x", "ABC y"}, 0, "abc", {"x", "y"}},
        {{" 12"}, 12, "12", {""}},
    };
    for (const Case& c : cases) {
        TIdRFCReply reply;
        reply.ParseReplyLines(c.lines);
        EXPECT_EQ(reply.NumericCode(), c.numeric) << c.lines[0];
        EXPECT_EQ(reply.TextCode(), c.textCode) << c.lines[0];
        EXPECT_EQ(reply.Text(), c.text) << c.lines[0];
    }
    TIdRFCReply reply;
    reply.ParseReplyLines({"500 x"});
    // An empty list must also wipe what "500 x" left behind.
    reply.ParseReplyLines({});
    EXPECT_EQ(reply.NumericCode(), 0);
    EXPECT_EQ(reply.TextCode(), "");
    EXPECT_TRUE(reply.Text().Empty());
}

TEST(RFCReply, CopyTakesTheContentAndRefusesOtherClasses) {
    TIdRFCReply source;
    source.ParseReplyLines({"230-Welcome", "230 Done"});
    source.SetNumericCode(-5);   // copied as it is, not through the property rule
    TIdRFCReply copy;
    copy.ParseReplyLines({"999 old", "more"});
    copy.Assign(source);
    EXPECT_EQ(copy.NumericCode(), -5);
    EXPECT_EQ(copy.TextCode(), "230");
    EXPECT_EQ(copy.Text(), (TStringList{"Welcome", "Done"}));
    // Copying a reply onto itself must not clear the lines before they are read.
    copy.CopyReplyFrom(copy);
    EXPECT_EQ(copy.NumericCode(), -5);
    EXPECT_EQ(copy.TextCode(), "230");
    EXPECT_EQ(copy.Text(), (TStringList{"Welcome", "Done"}));

    TPersistent other;
    EXPECT_THROW(copy.Assign(other), EAssignError);
    EXPECT_THROW(other.Assign(copy), EAssignError);
}
