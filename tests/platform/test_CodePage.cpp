/*
 * Checks the conversion between UTF-8 and a selectable process-wide code page, plus the comparison
 * and trimming helpers that work on byte text. The fixture's cases share that one setting: a case
 * may select a page, the conversions and lead-byte queries after it follow the choice, and the
 * teardown puts GBK back. Refused input is checked through the EEncodingError it raises, in places
 * down to the field name, character or byte number in its message. The comparison and trimming
 * cases need no fixture because they select no page.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/Exception.h"

namespace {

// Each case may switch the process-wide code page; put GBK back afterwards.
class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetAnsiCodePage("GBK"); }
};

TEST_F(CodePageTest, DefaultIsGbkAndRoundTripsTheCaptions) {
    EXPECT_EQ(AnsiCodePage(), "GBK");
    struct Case {
        const char* utf8;
        const char* gbk;
    };
    // The last row splits its literal after \xA2 because a hex escape takes the hex digits that
    // follow it: unsplit, the 1 of "1=a b" would join the escape.
    const Case cases[] = {
        {"", ""},
        {"Norvane", "Norvane"},
        {"专利权人", "\xD7\xA8\xC0\xFB\xC8\xA8\xC8\xCB"},
        {"备注1=a b",
         "\xB1\xB8\xD7\xA2"
         "1=a b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8ToAnsi(c.utf8, "field"), c.gbk) << c.utf8;
        EXPECT_EQ(AnsiToUtf8(c.gbk, "field"), c.utf8) << c.utf8;
    }
}

TEST_F(CodePageTest, RefusesWhatTheCodePageCannotHoldNamingTheField) {
    try {
        Utf8ToAnsi("abc\xF0\x9F\x98\x80", "Remarks");
        FAIL() << "an emoji was accepted";
    } catch (const EEncodingError& e) {
        EXPECT_NE(e.Message().find("Remarks"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("U+1F600"), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find("GBK"), std::string::npos) << e.Message();
    }
    EXPECT_THROW(Utf8ToAnsi("a\xC3", "Remarks"), EEncodingError);   // cut-off UTF-8
    EXPECT_THROW(Utf8ToAnsi("a\xFF"
                            "b",
                            "Remarks"),
                 EEncodingError);                                // not UTF-8
    EXPECT_THROW(AnsiToUtf8("\xD7", "reply"), EEncodingError);   // lone lead byte
    EXPECT_THROW(AnsiToUtf8("\xFF\xFF", "reply"), EEncodingError);
}

// The message names the byte where the conversion stopped: the start of the
// character that is invalid or cut off.
TEST_F(CodePageTest, RefusalsNameTheByteWhereTheTextGoesWrong) {
    struct Case {
        std::string bytes;
        bool fromAnsi;
        std::string expected;
    };
    // Byte numbers count from one. In the second row \xD7\xA8 is one character in bytes 1 and 2, a
    // is byte 3, and 0x81 at byte 4 opens a pair that the blank 0x20 cannot finish, so 4 is
    // reported rather than 5.
    const Case cases[] = {
        {"ab\xD7", true, "reply: the bytes are not valid in code page GBK (byte 3)"},
        {"\xD7\xA8"
         "a\x81\x20",
         true, "reply: the bytes are not valid in code page GBK (byte 4)"},
        {"a\xFF\xFF", true, "reply: the bytes are not valid in code page GBK (byte 2)"},
        {"ab\xC3", false, "reply: the text is not valid UTF-8 (byte 3)"},
        {"\xE4\xB8\xAD\xFF", false, "reply: the text is not valid UTF-8 (byte 4)"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", false, "reply: the character U+1F600 cannot be written in code page GBK"},
    };
    for (const Case& c : cases) {
        try {
            c.fromAnsi ? AnsiToUtf8(c.bytes, "reply") : Utf8ToAnsi(c.bytes, "reply");
            ADD_FAILURE() << EscapedBytes(c.bytes) << " was accepted";
        } catch (const EEncodingError& e) {
            EXPECT_EQ(e.Message(), c.expected) << EscapedBytes(c.bytes);
        }
    }
}

// The names a deployment may write are known on every system.
TEST_F(CodePageTest, CommonNamesSelectTheirCodePage) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string bytes;
    };
    const Case cases[] = {
        {"GBK", "专利", "\xD7\xA8\xC0\xFB"},
        {"CP936", "专利", "\xD7\xA8\xC0\xFB"},
        {"UTF-8", "专利", "专利"},
        {"ISO-8859-1", "Ä", "\xC4"},
        {"SHIFT_JIS", "\xE3\x81\x82", "\x82\xA0"},
        {"BIG5", "\xE4\xB8\xAD", "\xA4\xA4"},
    };
    for (const Case& c : cases) {
        SetAnsiCodePage(c.name);
        // The name comes back as it was given: CP936 is not turned into GBK, though both rows
        // expect the same bytes.
        EXPECT_EQ(AnsiCodePage(), c.name);
        EXPECT_EQ(Utf8ToAnsi(c.utf8, "x"), c.bytes) << c.name;
        EXPECT_EQ(AnsiToUtf8(c.bytes, "x"), c.utf8) << c.name;
    }
}

TEST_F(CodePageTest, LeadBytesFollowTheCodePage) {
    struct Case {
        const char* codePage;
        bool hasLeadBytes;
        std::vector<int> lead;
        std::vector<int> notLead;
    };
    // GBK lead bytes run from 0x81 to 0xFE, while SHIFT_JIS has a gap in its range, where 0xA1 to
    // 0xDF are single-byte characters. UTF-8 counts as having no lead bytes, although 0xC3 and
    // 0xE4 begin longer sequences.
    const Case cases[] = {
        {"GBK", true, {0x81, 0xB0, 0xFE}, {0x00, 0x41, 0x7F, 0x80, 0xFF}},
        {"SHIFT_JIS", true, {0x81, 0x9F, 0xE0}, {0x41, 0xA1, 0xDF}},
        {"ISO-8859-1", false, {}, {0x41, 0x81, 0xFE}},
        {"UTF-8", false, {}, {0xC3, 0xE4}},
    };
    for (const Case& c : cases) {
        SetAnsiCodePage(c.codePage);
        EXPECT_EQ(AnsiCodePageHasLeadBytes(), c.hasLeadBytes) << c.codePage;
        for (int b : c.lead) EXPECT_TRUE(IsAnsiLeadByte(static_cast<unsigned char>(b))) << c.codePage << " " << b;
        for (int b : c.notLead) EXPECT_FALSE(IsAnsiLeadByte(static_cast<unsigned char>(b))) << c.codePage << " " << b;
    }
}

TEST_F(CodePageTest, UnknownCodePageIsRefusedAndTheOldOneStays) {
    EXPECT_THROW(SetAnsiCodePage("NO-SUCH-PAGE"), EEncodingError);
    EXPECT_EQ(AnsiCodePage(), "GBK");
    EXPECT_TRUE(IsAnsiLeadByte(0x81));
}

TEST_F(CodePageTest, ConvertsInTheChosenCodePage) {
    SetAnsiCodePage("ISO-8859-1");
    EXPECT_EQ(Utf8ToAnsi("Ä", "x"), "\xC4");
    EXPECT_THROW(Utf8ToAnsi("专", "x"), EEncodingError);
}

TEST(TextComparison, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(SameTextAnsi("edit7", "Edit7"));
    EXPECT_TRUE(SameTextAnsi("\xD7\xA8", "\xD7\xA8"));
    EXPECT_FALSE(SameTextAnsi("\xC4", "\xE4"));   // bytes >= 128 compare exactly
    EXPECT_FALSE(SameTextAnsi("Edit", "Edit7"));
    EXPECT_FALSE(SameTextAnsi("[", "{"));   // differ by the case bit, not letters
    // Folding decides this: as raw bytes a (0x61) would sort after A (0x41), but once case is
    // ignored c against D gives the order.
    EXPECT_LT(CompareTextAnsi("abc", "ABD"), 0);
    EXPECT_GT(CompareTextAnsi("abcd", "ABC"), 0);
    EXPECT_EQ(CompareTextAnsi("AbC", "aBc"), 0);
    EXPECT_EQ(UpperCaseAscii("<dir>\xE4z"), "<DIR>\xE4Z");
}

TEST(TextTrimming, RemovesBytesUpToBlankKeepingHighBytes) {
    EXPECT_EQ(TrimControl(" \t\r\n\x01 名 称 \x00"), "名 称");
    // The explicit length 4 keeps both NUL bytes in the string; built from the bare literal it
    // would end at the first one and be empty.
    EXPECT_EQ(TrimControl(std::string("\0 a\0", 4)), "a");
    // \xA1\xA1 is the wide blank of GBK, yet it stays, since its bytes lie above 0x20.
    EXPECT_EQ(TrimControl("\xA1\xA1x\xA1\xA1"), "\xA1\xA1x\xA1\xA1");
    EXPECT_EQ(TrimControl("   "), "");
    EXPECT_EQ(TrimControlRight("  a \r\n"), "  a");
}

}   // namespace
