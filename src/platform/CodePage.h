#pragma once
// The process-wide ANSI code page: every text of the system is a byte string in
// it. Default GBK (code page 936); a deployment may name another by the name
// iconv knows it by (on Windows the common ones, or "CP" and its number).
#include <string>
#include <string_view>

// Selects the code page by its name; raises EEncodingError when the system
// does not know it (the old one stays). Also decides which bytes are lead
// bytes. Call it at start-up, before other threads handle text.
void SetAnsiCodePage(const std::string& iconvName);
const std::string& AnsiCodePage();

// True for double-byte code pages (GBK: lead bytes 0x81-0xFE).
bool AnsiCodePageHasLeadBytes();
bool IsAnsiLeadByte(unsigned char byte);

// UTF-8 text to the code page's bytes. A character the code page cannot hold
// raises EEncodingError naming `what` (a field caption, a file name, ...;
// put into the message as it stands, so give it in the code page's bytes);
// it is never replaced.
std::string Utf8ToAnsi(std::string_view utf8, std::string_view what);
// The code page's bytes to UTF-8; invalid bytes raise EEncodingError naming `what`.
std::string AnsiToUtf8(std::string_view ansi, std::string_view what);

// The bytes with every one outside printable ASCII written as \xNN: text for
// a message whatever code page it is read in.
std::string EscapedBytes(std::string_view bytes);

// The locale's case-insensitive comparison: folds the ASCII letters only and
// compares every other byte (double-byte characters included) exactly.
int CompareTextAnsi(std::string_view a, std::string_view b);
bool SameTextAnsi(std::string_view a, std::string_view b);
// "a" to "z" raised to upper case; every other byte unchanged.
inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperCaseAscii(std::string_view text);

// Without the leading and trailing bytes of value 0 to 32 (TrimControlRight:
// the trailing ones only). The view points into text.
std::string_view TrimControlView(std::string_view text);
std::string TrimControl(std::string_view text);
std::string TrimControlRight(std::string_view text);
