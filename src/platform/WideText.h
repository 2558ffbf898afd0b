#pragma once
// Windows only: the system's wide-character (UTF-16) text and our UTF-8 paths.
#include <string>
#include <string_view>

// Raises EEncodingError naming `what` when the text is no valid UTF-8 or UTF-16.
std::wstring WideFromUtf8(std::string_view utf8, std::string_view what = "file name");
std::string Utf8FromWide(std::wstring_view wide, std::string_view what = "file name");
