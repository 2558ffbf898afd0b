#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/TextHelpers.h"
#include "platform/CodePage.h"

namespace {

using namespace std::string_literals;

// Runs each test under a chosen code page and leaves the default behind.
class TextHelpersTest : public ::testing::Test {
protected:
    static void UseCodePage(const std::string& name) {
        SetAnsiCodePage(name);
        // Must follow SetAnsiCodePage, since the search is chosen to suit the code page in force
        // at that moment.
        ChooseTextSearch();
    }
    void SetUp() override { UseCodePage("GBK"); }
    void TearDown() override { UseCodePage("GBK"); }
};

// The same bytes get two answers. In "a\xB0\x40x" the "@" is the third byte, so a single-byte page
// finds it at 3, while GBK joins it to 0xB0 and finds nothing.
struct TFindCase {
    std::string pattern;
    std::string text;
    int doubleByte;   // under GBK
    int singleByte;   // under a single-byte code page
};

// 0x81 0x40 and 0xB0 0x40 are GBK characters whose second byte is "@".
const TFindCase FindCases[] = {
    {"@", "\x81\x40"s, 0, 2},
    {"@", "a\xB0\x40x"s, 0, 3},
    {"@", "\xB0\xB0\x40"s, 3, 3},   // the pair ends before "@"
    {"@", "\xB0\xB0\xB0\x40"s, 0, 4},
    {"@", "\x81@\x81@@"s, 5, 2},            // two trail bytes, then the real one
    {"\xB0\xA1"s, "\xA1\xB0\xA1"s, 0, 2},   // match straddles two characters
    {"\xB0\xA1"s, "x\xB0\xA1"s, 2, 2},
    {"user@host", "\xD6\xD0user@host"s, 3, 3},
    {"@", "a\0@"s, 0, 3},   // NUL ends the text
    {"@", "\0@"s, 0, 2},
    {"@", "\xB0\xB0\0@"s, 0, 4},
    {"@\0zz"s, "a@b"s, 2, 0},   // and the pattern
    {"", "abc", 0, 0},
    {"abc", "ab", 0, 0},
    {"b", "", 0, 0},
};

TEST_F(TextHelpersTest, FindTextSkipsTrailBytesOnlyInDoubleByteCodePages) {
    for (const TFindCase& c : FindCases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        // The page is switched for each case, so both expectations are tested on the very same
        // strings.
        UseCodePage("GBK");
        EXPECT_EQ(FindText(c.pattern, c.text), c.doubleByte);
        UseCodePage("ISO-8859-1");
        EXPECT_EQ(FindText(c.pattern, c.text), c.singleByte);
    }
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(TextHelpersTest, FindTextPairsLongRunsOfLeadBytes) {
    const std::string chinese = Repeat("\xD6\xD0"s, 150);   // 300 lead-valued bytes
    struct TCase {
        std::string text;
        int expected;
    };
    const TCase cases[] = {
        {chinese + "@", 301},
        {"\xB0"s + chinese + "@", 0},      // odd run: "@" ends a character
        {"\x81@"s + chinese + "@", 303},   // after a skipped candidate
        {"\x81@\xB0"s + chinese + "@@", 305},
        {Repeat("\xB0\x40\xD6\xD0 "s, 5000) + "@end", 25001},   // many skipped candidates
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FindText("@", c.text), c.expected);
    }
}

// Character starts found the slow, obvious way: from the text's start, a
// lead byte takes the byte after it along.
int FindAtCharacterStarts(std::string_view pattern, std::string_view text) {
    // Both strings end at their first NUL. Without one, find returns npos and substr keeps the
    // whole text.
    pattern = pattern.substr(0, pattern.find('\0'));
    text = text.substr(0, text.find('\0'));
    if (pattern.empty()) return 0;
    // A lead byte as the last byte moves the index one past the end, and the loop condition stops
    // before substr could be given that position.
    for (std::size_t at = 0; at < text.size(); at += IsAnsiLeadByte(text[at]) ? 2 : 1)
        if (text.substr(at).starts_with(pattern)) return static_cast<int>(at) + 1;
    return 0;
}

// Long runs of lead bytes are judged in blocks; random texts from a few
// telling bytes, with runs of every length around the block sizes, must
// agree with the character-by-character walk. Code pages with one range of
// lead bytes and with two (Shift-JIS) take different paths.
TEST_F(TextHelpersTest, FindTextAgreesWithACharacterWalk) {
    const std::string lead = "\xB0\x81\xE0\xFC"s;   // lead bytes in all of them
    const std::string other = "@a \x80\xA0\xFF"s;   // 0x80 and 0xFF border the lead bytes
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    const auto pick = [&](const std::string& bytes) { return bytes[random() % bytes.size()]; };
    const std::size_t runs[] = {0, 1, 2, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257, 600};
    for (const char* codePage : {"GBK", "SHIFT_JIS"}) {
        UseCodePage(codePage);
        SCOPED_TRACE(codePage);
        for (int round = 0; round < 400; ++round) {
            std::string text;
            // Each pass adds a run of lead bytes, possibly of length 0, and then one other byte.
            // The text may therefore end well past 1500.
            while (text.size() < 1500) {
                for (std::size_t n = runs[random() % std::size(runs)]; n > 0; --n) text += pick(lead);
                // About one pass in 200 adds a NUL, so some texts end early for the search while
                // more bytes follow.
                text += random() % 200 == 0 ? '\0' : pick(other);
            }
            // Every fifth pattern starts with a lead byte, and even rounds make it two bytes long,
            // so whole characters and patterns that begin inside a pair are both tried.
            std::string pattern(1, round % 5 == 0 ? pick(lead) : pick(other));
            if (round % 2 == 0) pattern += pick(other);
            ASSERT_EQ(FindText(pattern, text), FindAtCharacterStarts(pattern, text))
                << "round " << round << " pattern " << testing::PrintToString(pattern);
        }
    }
}

TEST_F(TextHelpersTest, SplitFirstCutsAtTheFirstDelimiter) {
    struct TCase {
        std::string input, delimiter;
        bool caseSensitive;
        std::string head, rest;
    };
    // The delimiter itself is dropped. When it is empty or not found, the whole input becomes the
    // head and the rest is empty. In the last row the first 0x40 is the second half of a
    // character, so the cut is made at the next one.
    const TCase cases[] = {
        {"192.168.0.1", ".", true, "192", "168.0.1"},
        {"1", ".", true, "1", ""},
        {"abc", "", true, "abc", ""},
        {"", ".", true, "", ""},
        {"a\0b\0c"s, "\0"s, true, "a", "b\0c"s},
        {"fooXbar", "x", false, "foo", "bar"},
        {"fooXbar", "x", true, "fooXbar", ""},
        {"227 Entering (1,2)", " (", true, "227 Entering", "1,2)"},
        {"\x81\x40@x"s, "@", true, "\x81\x40"s, "x"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        // SplitFirst changes its input, so it works on a copy and the table stays as it is.
        std::string input = c.input;
        EXPECT_EQ(SplitFirst(input, c.delimiter, true, c.caseSensitive), c.head);
        EXPECT_EQ(input, c.rest);
    }
}

TEST_F(TextHelpersTest, SplitFirstWithoutDeleteKeepsTheInput) {
    std::string input = "a.b";
    EXPECT_EQ(SplitFirst(input, ".", false), "a");
    EXPECT_EQ(input, "a.b");
    // Without deletion the input stays whole even when the delimiter is missing, a case that would
    // otherwise empty it.
    EXPECT_EQ(SplitFirst(input, ";", false), "a.b");
    EXPECT_EQ(input, "a.b");
}

struct TPositionCase {
    std::string pattern, text;
    int start, expected;
};

TEST_F(TextHelpersTest, FindTextBackwardIgnoresCaseAndClampsTheStart) {
    const TPositionCase cases[] = {
        {" ", "227 ok (1,2)", -1, 7}, {" ", "nospace", -1, 0}, {"B", "abcb", -1, 4}, {"b", "abcb", 3, 2},
        {"cb", "abcb", 100, 3},       {"abcde", "abc", -1, 0}, {" ", "a b", 0, 0},
    };
    for (const TPositionCase& c : cases) {
        SCOPED_TRACE(c.pattern + "|" + c.text + "|" + std::to_string(c.start));
        EXPECT_EQ(FindTextBackward(c.pattern, c.text, c.start), c.expected);
    }
}

TEST_F(TextHelpersTest, FindTextFromMatchesExactlyAtOrAfterTheStart) {
    const TPositionCase cases[] = {
        {" ", "227 ok (1,2)", 0, 4}, {" ", "227 ok (1,2)", 5, 7}, {"b", "abcb", 3, 4}, {"B", "abcb", 1, 0},
        {"cb", "abcb", 4, 0},        {"abcde", "abc", 1, 0},      {"", "abc", 1, 0},
    };
    for (const TPositionCase& c : cases) {
        SCOPED_TRACE(c.pattern + "|" + c.text + "|" + std::to_string(c.start));
        EXPECT_EQ(FindTextFrom(c.pattern, c.text, c.start), c.expected);
    }
}

TEST_F(TextHelpersTest, FindInBytesLooksOnlyAtTheGivenSize) {
    const std::string block = "ab\0\r\ncd"s;
    struct TCase {
        std::string pattern;
        std::int32_t size;
        int expected;
    };
    const TCase cases[] = {
        {"\r\n", 7, 4}, {"\r\n", 5, 4}, {"\r\n", 4, 0},                           // ends past the size
        {"\0"s, 7, 3},  {"d", 7, 7},    {"d", 6, 0},    {"ab\0\r\ncd!"s, 7, 0},   // longer than the block
        {"", 7, 0},     {"a", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pattern) + " size " + std::to_string(c.size));
        EXPECT_EQ(FindInBytes(c.pattern, block.data(), c.size), c.expected);
    }
}

TEST_F(TextHelpersTest, BreakIntoColumnsKeepsColumnsOfTheUntrimmedLine) {
    struct TCase {
        std::string line, delimiter;
        std::vector<TTextColumn> columns;
    };
    const std::vector<TCase> cases{
        {"  a  b", " ", {{"a", 3}, {"b", 6}}},
        {"a \t\t b", " ", {{"a", 1}, {"", 3}, {"b", 6}}},
        {"-rw-r--r--   1 ftp  ftp  12 Jan 01 x.txt",
         " ",
         {{"-rw-r--r--", 1}, {"1", 14}, {"ftp", 16}, {"ftp", 21}, {"12", 26}, {"Jan", 29}, {"01", 33}, {"x.txt", 36}}},
        {"a,,b,", ",", {{"a", 1}, {"b", 4}}},
        {"one", "", {{"one", 1}}},
        {" \t\r\n", " ", {}},
        {"aaa", "aa", {{"a", 3}}},
        {"x::y:::z", "::", {{"x", 1}, {"y", 4}, {":z", 7}}},
        {"\tname with a long tail  \t", "\t", {{"name with a long tail", 2}}},
    };
    // One vector for all lines, as the listing parser keeps it: entries left
    // from a longer line must not leak into a shorter one.
    std::vector<TTextColumn> reused{{"stale", 9}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        std::vector<TTextColumn> columns{{"stale", 9}};
        BreakIntoColumns(c.line, columns, c.delimiter);
        EXPECT_EQ(columns, c.columns);
        BreakIntoColumns(c.line, reused, c.delimiter);
        EXPECT_EQ(reused, c.columns);

        std::vector<std::string_view> texts{"stale"};
        BreakIntoColumnTexts(c.line, texts, c.delimiter);
        std::vector<std::string_view> expected;
        for (const TTextColumn& column : c.columns) expected.push_back(column.Text);
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(TextHelpersTest, MonthsBlankTextAndListLookup) {
    EXPECT_EQ(MonthFromAbbreviation("jan"), 1);
    EXPECT_EQ(MonthFromAbbreviation("Dec"), 12);
    EXPECT_EQ(MonthFromAbbreviation("sEp"), 9);
    // Only the three-letter form counts, in any case. Longer names and leading blanks are not
    // trimmed to fit and give 0.
    EXPECT_EQ(MonthFromAbbreviation("JANUARY"), 0);
    EXPECT_EQ(MonthFromAbbreviation(" JAN"), 0);
    EXPECT_EQ(MonthFromAbbreviation(""), 0);

    EXPECT_TRUE(IsBlankText(""));
    EXPECT_TRUE(IsBlankText("\t"));
    EXPECT_TRUE(IsBlankText(" \t "));
    EXPECT_FALSE(IsBlankText(" x"));
    // Only blanks and tabs are blank here, although BreakIntoColumns also drops line ends.
    EXPECT_FALSE(IsBlankText("\r"));

    const TStringList list{"alpha", "Beta", "beta"};
    EXPECT_EQ(IndexOfText("beta", list, true), 2);
    // List positions count from 0 and a miss is -1, unlike the text searches. Ignoring case,
    // "Beta" at 1 matches before the exact "beta" at 2.
    EXPECT_EQ(IndexOfText("beta", list, false), 1);
    EXPECT_EQ(IndexOfText("gamma", list, false), -1);
}

TEST_F(TextHelpersTest, IsMainThreadOnlyOnTheMainThread) {
    EXPECT_TRUE(IsMainThread());
    // Starts as true so that only an answer from the worker can make it false, and the join makes
    // that answer visible before the check.
    bool onWorker = true;
    std::thread([&] { onWorker = IsMainThread(); }).join();
    EXPECT_FALSE(onWorker);
}

// Code-page bytes become text to read; bytes that are none stay visible as
// escapes rather than vanish or become "?".
TEST_F(TextHelpersTest, PeerTextShowsWhatIsNoTextAsEscapes) {
    EXPECT_EQ(PeerText("\xB7\xFE\xCE\xF1"), "服务");
    EXPECT_EQ(PeerText("ok\xFF"), "ok\\xFF");
    EXPECT_EQ(PeerText(""), "");
}

TEST_F(TextHelpersTest, ShortenedMiddleKeepsBothEndsWithinTheCount) {
    const std::string name = "数据采集装置ljk.txt";   // 13 characters
    const struct {
        size_t characters;
        const char* shortened;
    } cases[] = {{13, "数据采集装置ljk.txt"},
                 {40, "数据采集装置ljk.txt"},
                 {12, "数据采集装置…k.txt"},
                 {7, "数据采…txt"},
                 {3, "数…t"},
                 {2, "数…"},
                 {1, "…"},
                 {0, "…"}};
    for (const auto& c : cases) EXPECT_EQ(ShortenedMiddle(name, c.characters), c.shortened) << c.characters;
}

}   // namespace
