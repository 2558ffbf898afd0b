#pragma once
// Small routines on byte strings in the ANSI code page and on raw byte blocks.
// Positions are 1-based; 0 means not found.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/StringList.h"

// Position of pattern in text. In a code page with lead bytes the search is
// character-aware: both are taken up to their first NUL, and an occurrence
// that starts on the trail byte of a double-byte character is skipped.
// Otherwise a plain byte search. An empty pattern gives 0.
int FindText(std::string_view pattern, std::string_view text);

// Makes FindText choose its search again from the current code page; call it
// after SetAnsiCodePage. The first FindText chooses by itself.
void ChooseTextSearch();

// Cuts input at its first delimiter (FindText; a delimiter of one NUL byte is
// found byte-wise) and returns the head. With deleteHead the input keeps only
// what follows the delimiter. No delimiter: the whole input is returned and,
// with deleteHead, the input becomes empty. caseSensitive false compares the
// ASCII letters without case.
std::string SplitFirst(std::string& input, std::string_view delimiter, bool deleteHead = true,
                       bool caseSensitive = true);

// Last position at or before start (-1: from the end) where pattern occurs,
// ignoring letter case.
int FindTextBackward(std::string_view pattern, std::string_view text, int start = -1);

// First exact occurrence at or after start (0 counts as 1).
int FindTextFrom(std::string_view pattern, std::string_view text, int start);

// First exact occurrence inside the first size bytes of block; NUL bytes are
// ordinary bytes here.
int FindInBytes(std::string_view pattern, const void* block, std::int32_t size);

struct TTextColumn {
    std::string Text;
    int Column;   // 1-based position in the untrimmed line where the piece began
    bool operator==(const TTextColumn&) const = default;
};

// Replaces columns by the pieces of line between delimiters, each trimmed of
// bytes 0 to 32. Consecutive delimiters give no empty entries.
void BreakIntoColumns(std::string_view line, std::vector<TTextColumn>& columns, std::string_view delimiter);

// The texts of BreakIntoColumns, as views into line (valid while line is).
void BreakIntoColumnTexts(std::string_view line, std::vector<std::string_view>& texts, std::string_view delimiter);

// True when every byte is a space or a TAB (also for the empty text).
bool IsBlankText(std::string_view text);

// 0-based index of the first entry equal to text, or -1. Without caseSensitive
// the ASCII letters compare without case.
int IndexOfText(std::string_view text, const TStringList& list, bool caseSensitive);

// 1 to 12 for JAN to DEC in any letter case, 0 otherwise.
int MonthFromAbbreviation(std::string_view text);

// True on the process's main thread.
bool IsMainThread();

// Code-page bytes from a peer or a file, as UTF-8 for a person to read; bytes
// that are no text in the code page make every byte outside printable ASCII
// \xNN.
std::string PeerText(std::string_view bytes);

// At most `characters` characters of UTF-8 text, the middle cut out ("…").
std::string ShortenedMiddle(const std::string& utf8, size_t characters);

// UTF-8 text in the operator's quotation marks: “text”.
std::string Quoted(const std::string& utf8);
