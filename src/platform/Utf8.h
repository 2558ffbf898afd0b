#pragma once
// Reading UTF-8 one character at a time, for messages that name the character
// or the byte at which a conversion stopped.
#include <string>
#include <string_view>

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
int Utf8SequenceLength(unsigned char lead);
// The code point at the start of `utf8`, or -1 when it is no valid UTF-8.
long DecodeUtf8(std::string_view utf8);
// Whether all of `bytes` is valid UTF-8 (the empty text is).
bool IsValidUtf8(std::string_view bytes);
// "U+4E2D": a code point as it is named in a message.
std::string CodePointText(long codePoint);
// How many UTF-16 units `utf8` makes (two for a character above U+FFFF), as
// the toolkits count a text's length; each invalid byte counts one.
int Utf16Length(std::string_view utf8);
