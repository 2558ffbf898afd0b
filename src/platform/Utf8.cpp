/*
 * Decodes and checks UTF-8 one sequence at a time. The lead byte alone gives a sequence's length;
 * decoding then checks the bytes after it, and validation walks a text by repeating the two. The
 * UTF-16 count looks at lead bytes only, so it rejects nothing.
 */
#include "platform/Utf8.h"

int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms of ASCII, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

long DecodeUtf8(std::string_view utf8) {
    if (utf8.empty()) return -1;
    const int length = Utf8SequenceLength(static_cast<unsigned char>(utf8[0]));
    if (length == 0 || static_cast<size_t>(length) > utf8.size()) return -1;
    if (length == 1) return static_cast<unsigned char>(utf8[0]);
    // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so E4 B8 AD gives 4, then
    // 0x138, then 0x4E2D.
    long codePoint = static_cast<unsigned char>(utf8[0]) & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) return -1;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // Indexed by length; a smaller value is an overlong form, such as E0 80 80 for 0.
    static constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return -1;
    return codePoint;
}

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        if (DecodeUtf8(bytes) < 0) return false;
        bytes.remove_prefix(static_cast<size_t>(Utf8SequenceLength(static_cast<unsigned char>(bytes[0]))));
    }
    return true;
}

std::string CodePointText(long codePoint) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (long rest = codePoint; rest > 0 || hex.size() < 4; rest >>= 4) hex.insert(hex.begin(), digits[rest & 0xF]);
    return "U+" + hex;
}

int Utf16Length(std::string_view utf8) {
    int units = 0;
    for (size_t i = 0; i < utf8.size(); ++units) {
        const int length = Utf8SequenceLength(static_cast<unsigned char>(utf8[i]));
        if (length == 4) ++units;
        i += length == 0 ? 1 : length;
    }
    return units;
}
