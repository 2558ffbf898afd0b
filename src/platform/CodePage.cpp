#include "platform/CodePage.h"

#include <algorithm>

int CompareTextAnsi(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int diff = static_cast<unsigned char>(UpperAscii(a[i])) - static_cast<unsigned char>(UpperAscii(b[i]));
        if (diff != 0) return diff;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameTextAnsi(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareTextAnsi(a, b) == 0; }

std::string UpperCaseAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = UpperAscii(c);
    return upper;
}

namespace {

// Space counts as control here. The cast keeps bytes from 0x80 up, negative where char is signed,
// from being trimmed.
bool IsControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view WithoutTrailingControl(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsControl(text[end - 1])) --end;
    return text.substr(0, end);
}

}   // namespace

// The result points into the caller's buffer and must not outlive it; text made up only of control
// bytes gives an empty view.
std::string_view TrimControlView(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && IsControl(text[begin])) ++begin;
    return WithoutTrailingControl(text.substr(begin));
}

std::string TrimControl(std::string_view text) { return std::string(TrimControlView(text)); }

std::string TrimControlRight(std::string_view text) { return std::string(WithoutTrailingControl(text)); }

// Printable ASCII passes unchanged, including a backslash, so the original bytes cannot always be
// recovered. A line feed becomes \x0A.
std::string EscapedBytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            escaped += c;
        } else {
            escaped += "\\x";
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0xF];
        }
    }
    return escaped;
}
