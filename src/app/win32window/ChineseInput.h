#pragma once
// Windows only: the input method as a field asks for it when it takes the
// focus. A field where Chinese is typed asks for "中文(简体) - 搜狗拼音输入法"
// when it is installed, else the system's Simplified Chinese pinyin (a
// keyboard layout with an IME, or a text-services profile such as Microsoft
// Pinyin), and opens it in Chinese mode; a field of numbers, dates or the
// patent number closes the input method, so that digits are not taken as
// candidates. Without a pinyin input method a Chinese field changes nothing.
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <windows.h>

inline constexpr wchar_t SogouPinyin[] = L"中文(简体) - 搜狗拼音输入法";

// The one of `descriptions` to ask for: Sogou's pinyin first, then any other
// pinyin; none when no description is a pinyin one.
std::optional<size_t> PreferredPinyin(std::span<const std::wstring> descriptions);

// An input method installed for Simplified Chinese (language 0804).
struct TPinyinInput {
    std::wstring Description;
    HKL Layout = nullptr;   // an IMM keyboard layout, or
    CLSID Processor{};      // a text-services profile
    GUID Profile{};
};

// The Simplified Chinese input methods of this desk: the keyboard layouts
// (GetKeyboardLayoutList, ImmGetDescriptionW) and the text-services profiles
// (ITfInputProcessorProfileMgr; the thread's COM apartment must be open).
std::vector<TPinyinInput> InstalledChineseInputs();

class TChineseInput {
public:
    // `pinyin`: what a Chinese field asks for (see PreferredPinyin); none
    // leaves the input method alone there.
    explicit TChineseInput(std::optional<TPinyinInput> pinyin) : pinyin_(std::move(pinyin)) {}
    // The desk's own choice.
    static TChineseInput OfThisDesk();

    // `field` took the focus; `chinese`: Chinese is typed there.
    void FieldFocused(HWND field, bool chinese) const;

private:
    void Activate() const;

    std::optional<TPinyinInput> pinyin_;
};
