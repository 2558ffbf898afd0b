// What either window puts into a field of what was typed or pasted: the
// part of a paste that fits, cut between whole characters; and the input
// method each field asks for.
#include <gtest/gtest.h>

#include <set>

#include "app/form/FieldInput.h"
#include "app/records/RecordFile.h"

TEST(FieldInsert, TakesOneLineOfWhatFitsBetweenWholeCharacters) {
    const std::string face = "\xF0\x9F\x98\x80";   // U+1F600: two UTF-16 units
    const struct {
        const char* what;
        std::string inserted;
        int kept;
        std::string text;
        bool cut;
    } cases[] = {
        {"a paste of lines",
         "a\r\nb\nc\rd\xE2\x80\xA9"
         "e\xC2\x85"
         "f",
         0, "a b c d e f", false},
        {"controls dropped",
         std::string("a\0\t\x1F\x7F"
                     "b",
                     6),
         0, "ab", false},
        {"fits exactly", "中文", LongestFieldText - 2, "中文", false},
        {"one too many", "中文", LongestFieldText - 1, "中", true},
        {"a pair never split", "a" + face, LongestFieldText - 2, "a", true},
        {"a pair that fits", "a" + face, LongestFieldText - 3, "a" + face, false},
        {"a full field", "x", LongestFieldText, "", true},
        {"line breaks count as the spaces they become", "a\r\nb", LongestFieldText - 2, "a ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TFieldInsert insert = FieldInsert(c.inserted, c.kept);
        EXPECT_EQ(insert.Text, c.text);
        EXPECT_EQ(insert.Cut, c.cut);
    }
    EXPECT_NE(FieldCutMessage("备注").find("“备注”最多只能有 10000 个字符"), std::string::npos);
}

// Pinyin turns digits typed into a number field into candidate choices.
TEST(FieldInputMethod, PinyinOnlyForTheFieldsOfChineseText) {
    const std::set<std::string_view> chinese =
        {"专利权人", "发明人所在单位", "发明人", "专利类型", "专利名称\\软件著作权名称",
         "法律状态", "备注",           "备注1",  "备注2",    "备注3"};
    for (int n = 1; n <= 22; ++n) {
        const std::string_view key = RecordKeys[n - 1];
        EXPECT_EQ(FieldInputMethod(n), chinese.contains(key) ? TFieldInputMethod::Pinyin : TFieldInputMethod::Latin)
            << key;
    }
}
