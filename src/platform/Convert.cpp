/*
 * Parses decimal text as a 64-bit integer in one routine and builds the other conversions on it.
 * The 32-bit form narrows that result after a range check, and the raising and defaulting forms
 * wrap the Try forms. The caller's variable is written only on success.
 */
#include "platform/Convert.h"

#include <charconv>
#include <limits>

#include "platform/Exception.h"

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    // from_chars takes no "+"; a sign must be followed by a digit either way.
    if (start < text.size() && text[start] == '+') {
        ++start;
        if (start == text.size() || text[start] == '-') return false;
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(first, last, parsed, 10);
    // from_chars reports overflow and missing digits through error but merely stops at a foreign
    // character, so end must also be compared: "12 " and "12x" are refused here.
    if (error != std::errc() || end != last) return false;
    value = parsed;
    return true;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::int64_t wide = 0;
    // 2147483648 parses as a wide value and is refused here, where a direct cast would change its
    // value.
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(wide);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        std::string message = "'";
        message.append(text);
        message.append("' is not a valid integer value");
        throw EConvertError(std::move(message));
    }
    return value;
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    std::int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue) {
    std::int64_t value = 0;
    return TryStrToInt64(text, value) ? value : defaultValue;
}
