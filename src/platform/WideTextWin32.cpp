/*
 * Converts between UTF-8 and UTF-16 through the Windows API, each way in two calls: the first
 * measures the result, the second fills a string of that size. Invalid input raises EEncodingError
 * instead of being replaced.
 */
#include "platform/WideText.h"

#include <climits>
#include <windows.h>

#include "platform/Exception.h"

namespace {

// The API takes lengths as int, so a larger size is refused rather than cut.
int Count(size_t size, std::string_view what) {
    if (size > static_cast<size_t>(INT_MAX)) throw EEncodingError(std::string(what) + ": the text is too long");
    return static_cast<int>(size);
}

}   // namespace

std::wstring WideFromUtf8(std::string_view utf8, std::string_view what) {
    // The API fails on a length of 0, which would be reported below as invalid text.
    if (utf8.empty()) return {};
    const int count = Count(utf8.size(), what);
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, nullptr, 0);
    if (length <= 0) throw EEncodingError(std::string(what) + ": the text is not valid UTF-8");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), count, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide, std::string_view what) {
    if (wide.empty()) return {};
    const int count = Count(wide.size(), what);
    // With an explicit count no terminator is added, so the length is the text's alone.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (length <= 0) throw EEncodingError(std::string(what) + ": the text is not valid UTF-16");
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), count, utf8.data(), length, nullptr, nullptr);
    return utf8;
}
