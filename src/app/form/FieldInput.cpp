/*
 * Reduces text bound for a form field to one line that fits, and picks the input method a field
 * wants. The text is walked as UTF-8 bytes while the limit counts UTF-16 units, so FieldInsert
 * converts between the two as it goes. A cut is flagged in its result, and FieldCutMessage words
 * it for the operator.
 */
#include "app/form/FieldInput.h"

#include <algorithm>

#include "app/records/RecordFile.h"
#include "platform/Utf8.h"

namespace {

// The line breaks beyond CR and LF: NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
constexpr std::string_view OtherLineBreaks[] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

// The length of the line break at the start of `text`, 0 when none is there.
size_t LineBreakAt(std::string_view text) {
    // CR LF is tested before the single characters, or one Windows line end would become two
    // spaces.
    if (text.substr(0, 2) == "\r\n") return 2;
    if (text[0] == '\r' || text[0] == '\n') return 1;
    for (const std::string_view other : OtherLineBreaks)
        if (text.substr(0, other.size()) == other) return other.size();
    return 0;
}

bool IsControl(char c) {
    // Without the cast, a signed char would make every byte of a Chinese character negative, hence
    // below 32, and OneLine would drop it.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}

}   // namespace

// 申请时间, 授权时间, 专利号, 公开日, the seven fees and Ostrel市补贴.
TFieldInputMethod FieldInputMethod(int n) {
    static constexpr int latinFields[] = {6, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 20};
    return std::ranges::find(latinFields, n) != std::end(latinFields) ? TFieldInputMethod::Latin
                                                                      : TFieldInputMethod::Pinyin;
}

std::string OneLine(std::string_view text) {
    std::string line;
    for (size_t i = 0; i < text.size();) {
        if (const size_t lineBreak = LineBreakAt(text.substr(i)); lineBreak > 0) {
            line += ' ';
            i += lineBreak;
            continue;
        }
        if (!IsControl(text[i])) line += text[i];
        ++i;
    }
    return line;
}

TFieldInsert FieldInsert(std::string_view inserted, int kept) {
    TFieldInsert insert{OneLine(inserted)};
    const int room = std::max(0, LongestFieldText - kept);
    size_t end = 0;
    for (int units = 0; end < insert.Text.size();) {
        const int length = std::max(Utf8SequenceLength(static_cast<unsigned char>(insert.Text[end])), 1);
        // A four-byte sequence is a surrogate pair in UTF-16. With room for 2 units, "a" plus an
        // emoji needs 1 + 2 = 3, so only "a" stays.
        units += length == 4 ? 2 : 1;
        if (units > room) break;
        end += length;
    }
    if (end < insert.Text.size()) {
        insert.Text.resize(end);
        insert.Cut = true;
    }
    return insert;
}

std::string FieldCutMessage(std::string_view fieldName) {
    return "粘贴的文字太长：“" + std::string(fieldName) + "”最多只能有 " + std::to_string(LongestFieldText) +
           " 个字符，超出的部分没有放进去。请检查这个字段的内容。";
}
