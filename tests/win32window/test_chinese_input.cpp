// Which input method a Chinese field asks for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <objbase.h>

#include "app/win32window/ChineseInput.h"

namespace {

TEST(PinyinChoice, SogouFirstThenAnyPinyinElseNone) {
    const struct {
        std::vector<std::wstring> Installed;
        std::optional<size_t> Chosen;
    } cases[] = {
        {{L"中文(简体) - 美式键盘", L"微软拼音", SogouPinyin}, 2},
        {{L"搜狗拼音输入法", L"微软拼音"}, 0},
        {{L"中文(简体) - 微软五笔", L"微软拼音"}, 1},
        {{L"Microsoft Pinyin"}, 0},
        {{L"中文(简体) - 美式键盘", L"中文(简体) - 微软五笔"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PreferredPinyin(c.Installed), c.Chosen) << c.Installed.size();
}

// Wine has only its own keyboard layout and no text-services profiles. The
// profiles are asked for in a COM apartment, as the window's thread has one.
TEST(PinyinChoice, FindsNoPinyinUnderWine) {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    std::vector<std::wstring> descriptions;
    for (const TPinyinInput& input : InstalledChineseInputs()) descriptions.push_back(input.Description);
    EXPECT_FALSE(PreferredPinyin(descriptions).has_value());
    CoUninitialize();
}

}   // namespace
