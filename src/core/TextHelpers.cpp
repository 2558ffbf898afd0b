#include "core/TextHelpers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/Thread.h"

namespace {

using TSearch = int (*)(std::string_view pattern, std::string_view text);

// 0-based offset of the first occurrence at or after from, or npos. The
// first byte is found with memchr: in Chinese text an ASCII pattern's first
// byte is rare, so this beats a general substring search there.
std::size_t FindBytes(std::string_view pattern, std::string_view text, std::size_t from) {
    if (pattern.empty()) return std::string_view::npos;
    return text.find(pattern, from);
}

int PlainSearch(std::string_view pattern, std::string_view text) {
    const std::size_t at = FindBytes(pattern, text, 0);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, std::min(text.find('\0'), text.size())); }

// Lead bytes of the code page, filled when the search is chosen; read only
// after that. Most double-byte code pages (GBK among them) have one range of
// lead bytes, which lets long runs of Chinese text be skipped in blocks.
std::array<bool, 256> LeadBytes{};
bool LeadBytesAreOneRange = false;
// The one range moved to the top of the byte values: a byte is a lead byte
// when (byte - LeadShift), wrapping, is at least LeadFloor. So a whole block
// is lead bytes when the smallest of its shifted bytes is.
unsigned char LeadShift = 0;
unsigned char LeadFloor = 0;

bool IsLead(char byte) { return LeadBytes[static_cast<unsigned char>(byte)]; }

using TByteVector = unsigned char __attribute__((vector_size(16)));
using TWideByteVector = unsigned char __attribute__((vector_size(32)));

// Whether the Vectors vectors of bytes from block on are all lead bytes: one
// subtraction and one minimum per vector, one comparison at the end.
template <typename TVector, std::size_t Vectors>
[[gnu::always_inline]] inline bool AllLeadBytes(const char* block) {
    TVector smallest;
    std::memcpy(&smallest, block, sizeof smallest);
    smallest -= LeadShift;
    for (std::size_t i = 1; i < Vectors; ++i) {
        TVector shifted;
        std::memcpy(&shifted, block + i * sizeof shifted, sizeof shifted);
        shifted -= LeadShift;
        smallest = shifted < smallest ? shifted : smallest;
    }
    const TVector outside = smallest < LeadFloor;
    std::uint64_t words[sizeof outside / 8];
    std::memcpy(words, &outside, sizeof words);
    std::uint64_t any = 0;
    for (std::uint64_t word : words) any |= word;
    return any == 0;
}

// Moves start back over whole blocks of Vectors vectors of lead bytes, not
// below floor.
template <typename TVector, std::size_t Vectors>
[[gnu::always_inline]] inline std::size_t SkipLeadBlocks(const char* text, std::size_t floor, std::size_t start) {
    constexpr std::size_t Block = Vectors * sizeof(TVector);
    while (start - floor >= Block && AllLeadBytes<TVector, Vectors>(text + start - Block)) start -= Block;
    return start;
}

std::size_t SkipLeadBlocksNarrow(const char* text, std::size_t floor, std::size_t start) {
    return SkipLeadBlocks<TByteVector, 8>(text, floor, start);
}

using TSkipLeadBlocks = std::size_t (*)(const char* text, std::size_t floor, std::size_t start);
TSkipLeadBlocks SkipLongRun = SkipLeadBlocksNarrow;

#if defined(__x86_64__)
// Chinese prose is one long run of lead bytes; twice the width halves the
// walk back over it.
[[gnu::target("avx2")]] std::size_t SkipLeadBlocksWide(const char* text, std::size_t floor, std::size_t start) {
    return SkipLeadBlocks<TWideByteVector, 8>(text, floor, start);
}

void ChooseLeadBlockWidth() {
    __builtin_cpu_init();   // the first search may come before the constructors that do it
    SkipLongRun = __builtin_cpu_supports("avx2") ? SkipLeadBlocksWide : SkipLeadBlocksNarrow;
}
#else
void ChooseLeadBlockWidth() {}
#endif

void LearnLeadBytes() {
    for (int byte = 0; byte < 256; ++byte) LeadBytes[byte] = IsAnsiLeadByte(static_cast<unsigned char>(byte));
    const auto first = std::find(LeadBytes.begin(), LeadBytes.end(), true);
    const auto last = std::find(LeadBytes.rbegin(), LeadBytes.rend(), true).base();
    LeadBytesAreOneRange = first != LeadBytes.end() && std::all_of(first, last, [](bool lead) { return lead; });
    if (!LeadBytesAreOneRange) return;
    const int firstLead = static_cast<int>(first - LeadBytes.begin());
    const int span = static_cast<int>(last - first) - 1;
    LeadFloor = static_cast<unsigned char>(255 - span);
    LeadShift = static_cast<unsigned char>(firstLead - LeadFloor);
    ChooseLeadBlockWidth();
}

// Start of the run of lead bytes that ends just before at, not below floor.
std::size_t LeadRunStart(const char* text, std::size_t floor, std::size_t at) {
    std::size_t start = at;
    if (LeadBytesAreOneRange) {
        start = SkipLongRun(text, floor, start);
        start = SkipLeadBlocks<TByteVector, 1>(text, floor, start);
    }
    while (start > floor && IsLead(text[start - 1])) --start;
    return start;
}

// Judges candidates of a double-byte text left to right. A byte that is not
// a lead byte always ends a character, so a candidate's first byte is a
// trail byte exactly when the run of lead-byte values just before it is of
// odd length. The run is walked back no further than the last known
// character start, and the run and the match hold no NUL, so only the bytes
// before the run are checked for one: the whole search stays linear.
class TCandidateCheck {
public:
    enum TVerdict { Match, TrailByte, AfterNul };

    explicit TCandidateCheck(std::string_view text) : text_(text) {}

    TVerdict Check(std::size_t at, std::size_t length) {
        const std::size_t start = LeadRunStart(text_.data(), boundary_, at);
        if (start > nulFree_ && std::memchr(text_.data() + nulFree_, 0, start - nulFree_)) return AfterNul;
        nulFree_ = std::max(nulFree_, at + length);
        const bool trail = (at - start) % 2 == 1;
        boundary_ = trail ? at + 1 : at;
        return trail ? TrailByte : Match;
    }

private:
    std::string_view text_;
    std::size_t boundary_ = 0;   // a known character start
    std::size_t nulFree_ = 0;    // the bytes before it hold no NUL
};

int CharacterAwareSearch(std::string_view pattern, std::string_view text) {
    pattern = UpToNul(pattern);
    TCandidateCheck check(text);
    for (std::size_t at = FindBytes(pattern, text, 0); at != std::string_view::npos;
         at = FindBytes(pattern, text, at + 1)) {
        // A byte-exact occurrence that starts on a character compares equal.
        switch (check.Check(at, pattern.size())) {
        case TCandidateCheck::Match: return static_cast<int>(at) + 1;
        case TCandidateCheck::AfterNul: return 0;
        case TCandidateCheck::TrailByte: break;
        }
    }
    return 0;
}

TSearch ChosenSearch();

// The first search chooses, once, even when two threads search at the same time.
int ChooseAndSearch(std::string_view pattern, std::string_view text) {
    static const bool chosen = (ChooseTextSearch(), true);
    (void)chosen;
    return ChosenSearch()(pattern, text);
}

std::atomic<TSearch> Search{ChooseAndSearch};

TSearch ChosenSearch() { return Search.load(std::memory_order_acquire); }

}   // namespace

void ChooseTextSearch() {
    LearnLeadBytes();
    Search.store(AnsiCodePageHasLeadBytes() ? CharacterAwareSearch : PlainSearch, std::memory_order_release);
}

int FindText(std::string_view pattern, std::string_view text) { return ChosenSearch()(pattern, text); }

namespace {

int DelimiterPosition(std::string_view input, std::string_view delimiter, bool caseSensitive) {
    if (delimiter == std::string_view("\0", 1))
        return PlainSearch(delimiter, input);   // the character-aware search stops at NUL
    if (caseSensitive) return FindText(delimiter, input);
    return FindText(UpperCaseAscii(delimiter), UpperCaseAscii(input));
}

// Calls piece(from, to) for every run of bytes other than the delimiter.
template <typename TPiece>
void SplitAtByte(std::string_view text, char delimiter, TPiece&& piece) {
    std::size_t from = 0;
    while (from < text.size()) {
        while (from < text.size() && text[from] == delimiter) ++from;
        std::size_t to = from;
        while (to < text.size() && text[to] != delimiter) ++to;
        if (to > from) piece(from, to);
        from = to;
    }
}

// Calls piece(from, to) for every non-empty text between delimiters.
template <typename TPiece>
void SplitAtText(std::string_view text, std::string_view delimiter, TPiece&& piece) {
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t at = delimiter.empty() ? text.size() : std::min(text.find(delimiter, from), text.size());
        if (at > from) piece(from, at);
        from = at + delimiter.size();
    }
}

// Calls column(text, position) for each piece of BreakIntoColumns.
template <typename TColumn>
void ForEachColumn(std::string_view line, std::string_view delimiter, TColumn&& column) {
    const std::string_view trimmed = TrimControlView(line);
    // Columns count in the untrimmed line.
    const auto lead = static_cast<std::size_t>(trimmed.data() - line.data());
    const auto piece = [&](std::size_t from, std::size_t to) {
        column(TrimControlView(trimmed.substr(from, to - from)), static_cast<int>(lead + from + 1));
    };
    if (delimiter.size() == 1)
        SplitAtByte(trimmed, delimiter[0], piece);
    else
        SplitAtText(trimmed, delimiter, piece);
}

}   // namespace

std::string SplitFirst(std::string& input, std::string_view delimiter, bool deleteHead, bool caseSensitive) {
    const int p = DelimiterPosition(input, delimiter, caseSensitive);
    if (p == 0) {
        std::string head = input;
        if (deleteHead) input.clear();
        return head;
    }
    std::string head = input.substr(0, p - 1);
    if (deleteHead) input.erase(0, p - 1 + delimiter.size());
    return head;
}

int FindTextBackward(std::string_view pattern, std::string_view text, int start) {
    const int length = static_cast<int>(text.size());
    const int patternLength = static_cast<int>(pattern.size());
    if (start == -1) start = length;
    start = std::min(start, length - patternLength + 1);
    for (int q = start; q >= 1; --q)
        if (SameTextAnsi(text.substr(q - 1, patternLength), pattern)) return q;
    return 0;
}

int FindTextFrom(std::string_view pattern, std::string_view text, int start) {
    if (pattern.empty() || pattern.size() > text.size()) return 0;
    const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    const std::size_t at = FindBytes(pattern, text, from);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int FindInBytes(std::string_view pattern, const void* block, std::int32_t size) {
    if (size <= 0) return 0;
    return PlainSearch(pattern, std::string_view(static_cast<const char*>(block), size));
}

void BreakIntoColumns(std::string_view line, std::vector<TTextColumn>& columns, std::string_view delimiter) {
    // Entries left from an earlier line keep their storage for the new text.
    std::size_t count = 0;
    ForEachColumn(line, delimiter, [&](std::string_view text, int position) {
        if (count == columns.size()) {
            columns.push_back({std::string(text), position});
        } else {
            columns[count].Text.assign(text);
            columns[count].Column = position;
        }
        ++count;
    });
    columns.resize(count);
}

void BreakIntoColumnTexts(std::string_view line, std::vector<std::string_view>& texts, std::string_view delimiter) {
    texts.clear();
    ForEachColumn(line, delimiter, [&](std::string_view text, int) { texts.push_back(text); });
}

bool IsBlankText(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

int IndexOfText(std::string_view text, const TStringList& list, bool caseSensitive) {
    for (int i = 0; i < list.Count(); ++i)
        if (caseSensitive ? list[i] == text : SameTextAnsi(list[i], text)) return i;
    return -1;
}

int MonthFromAbbreviation(std::string_view text) {
    // Every listing line asks this: the letters are compared in place, not
    // raised in a copy and looked up in a list.
    static constexpr std::string_view months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    if (text.size() != 3) return 0;
    const char upper[] = {UpperAscii(text[0]), UpperAscii(text[1]), UpperAscii(text[2])};
    for (std::size_t month = 0; month < 12; ++month) {
        const std::size_t at = month * 3;
        if (upper[0] == months[at] && upper[1] == months[at + 1] && upper[2] == months[at + 2])
            return static_cast<int>(month) + 1;
    }
    return 0;
}

bool IsMainThread() { return IsCurrentThreadMain(); }

std::string PeerText(std::string_view bytes) {
    try {
        return AnsiToUtf8(bytes, "text");
    } catch (const EEncodingError&) {
        return EscapedBytes(bytes);
    }
}

namespace {

// Byte offsets of the UTF-8 characters of `text`.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    return starts;
}

}   // namespace

std::string ShortenedMiddle(const std::string& utf8, size_t characters) {
    const std::vector<size_t> starts = CharacterStarts(utf8);
    if (starts.size() <= characters) return utf8;
    const size_t kept = characters > 0 ? characters - 1 : 0;   // one for the "…"
    const size_t head = (kept + 1) / 2;
    const size_t tail = kept - head;
    return utf8.substr(0, starts[head]) + "…" + (tail == 0 ? "" : utf8.substr(starts[starts.size() - tail]));
}

std::string Quoted(const std::string& utf8) { return "“" + utf8 + "”"; }
