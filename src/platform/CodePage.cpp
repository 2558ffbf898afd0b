/*
 * Converts text between UTF-8 and one process-wide code page through iconv, and supplies byte-wise
 * helpers for comparing, trimming and escaping text. The current page is a single shared state,
 * set to GBK before main() and replaced as a whole by SetAnsiCodePage. Each conversion opens its
 * own descriptor from the name in that state, and a failure comes back as a byte offset that the
 * public functions turn into an EEncodingError. No lock guards the state, so the page has to be
 * switched while no other thread is converting or asking about lead bytes.
 */
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

#include "platform/Exception.h"
#include "platform/Format.h"

namespace {

// One conversion direction; iconv descriptors are not shareable between
// threads, so each conversion opens its own.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv() {
        if (IsOpen()) iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    // iconv_open reports failure with this value, not with null. The constructor does not raise,
    // so that MakeState can test both directions and give one error.
    bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

private:
    iconv_t cd_;
};

struct TCodePageState {
    std::string name;
    // Indexed by byte value; probing starts at 0x80, so the ASCII half stays false.
    std::array<bool, 256> leadBytes{};
    bool hasLeadBytes = false;
};

bool IsUnicodeName(const std::string& name) {
    const std::string prefix = UpperCaseAscii(name.substr(0, 3));
    return prefix == "UTF" || prefix == "UCS";
}

enum class TDecodeResult { Complete, Incomplete, Invalid };

TDecodeResult DecodeSequence(const TIconv& decoder, std::string_view bytes) {
    // The probes share one descriptor, and this call returns it to its initial state, so that an
    // unfinished character from the last probe cannot colour this one.
    iconv(decoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    char output[32];
    char* in = const_cast<char*>(bytes.data());
    char* out = output;
    size_t inLeft = bytes.size();
    size_t outLeft = sizeof output;
    if (iconv(decoder.Handle(), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
        return TDecodeResult::Complete;
    // EINVAL means the input stopped in the middle of a character, which is what a lone lead byte
    // causes.
    return errno == EINVAL ? TDecodeResult::Incomplete : TDecodeResult::Invalid;
}

// A lead byte is one that iconv reports as an incomplete character on its own
// but that begins a valid two-byte character. Probing keeps this true to
// whatever double-byte page iconv knows, without a table of names. The UTF
// encodings are self-synchronising and count as having none.
void ProbeLeadBytes(TCodePageState& state, const TIconv& decoder) {
    if (IsUnicodeName(state.name)) return;
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const char single = static_cast<char>(lead);
        if (DecodeSequence(decoder, {&single, 1}) != TDecodeResult::Incomplete) continue;
        // The first valid trail byte ends the search: in GBK, 0x81 alone is incomplete and 0x81
        // 0x40 is a character, so one pair settles it. A byte that begins only longer characters
        // stays false, since its pairs are still incomplete.
        for (int trail = 0x40; trail <= 0xFE && !state.leadBytes[lead]; ++trail) {
            const char pair[2] = {single, static_cast<char>(trail)};
            state.leadBytes[lead] = DecodeSequence(decoder, {pair, 2}) == TDecodeResult::Complete;
        }
        state.hasLeadBytes = state.hasLeadBytes || state.leadBytes[lead];
    }
}

TCodePageState MakeState(const std::string& iconvName) {
    TIconv decoder("UTF-8", iconvName);
    TIconv encoder(iconvName, "UTF-8");
    if (!decoder.IsOpen() || !encoder.IsOpen())
        throw EEncodingError(Format("Code page \"%s\" is not known to iconv", {iconvName}));
    TCodePageState state;
    state.name = iconvName;
    ProbeLeadBytes(state, decoder);
    return state;
}

// Being a local static, the state is also ready for a static initializer elsewhere that runs
// before this file's own.
TCodePageState& State() {
    static TCodePageState state = MakeState("GBK");
    return state;
}

// Installs the default before main(), so that no thread races the first use.
const bool defaultCodePageReady = (State(), true);

// Length of the UTF-8 sequence starting with `lead`, 0 when it cannot start one.
int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    // Left over are the continuation bytes 0x80 to 0xBF, 0xC0 and 0xC1, which could only start
    // overlong forms, and the bytes above 0xF4, which would pass U+10FFFF.
    return 0;
}

// The code point at the start of `utf8`, or -1 when it is no valid UTF-8.
long DecodeUtf8(std::string_view utf8) {
    if (utf8.empty()) return -1;
    const int length = Utf8SequenceLength(static_cast<unsigned char>(utf8[0]));
    if (length == 0 || static_cast<size_t>(length) > utf8.size()) return -1;
    if (length == 1) return static_cast<unsigned char>(utf8[0]);
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    long codePoint = static_cast<unsigned char>(utf8[0]) & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) != 0x80) return -1;
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. E0 80 80 decodes to 0, below
    // 0x800, and is refused as overlong.
    static constexpr long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return -1;
    return codePoint;
}

// Pads to four digits and grows beyond them: 0xE9 becomes U+00E9, 0x1F600 becomes U+1F600. The
// value must not be negative.
std::string CodePointText(long codePoint) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (long rest = codePoint; rest > 0 || hex.size() < 4; rest >>= 4)
        hex.insert(hex.begin(), digits[rest & 0xF]);
    return "U+" + hex;
}

// Runs the whole input through iconv, then lets a stateful encoding close its
// last shift sequence. On failure returns false with the offset of the input
// byte that could not be converted.
bool ConvertAll(const TIconv& converter, std::string_view input, std::string& output,
                size_t& failedAt) {
    constexpr size_t failed = static_cast<size_t>(-1);
    // The extra 16 keeps the buffer non-empty for empty input, so the doubling below always gains
    // room.
    output.assign(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    bool flushing = false;
    for (;;) {
        // Recomputed on each pass, because a resize may move the buffer.
        char* out = output.data() + used;
        size_t outLeft = output.size() - used;
        const size_t result = flushing ? iconv(converter.Handle(), nullptr, nullptr, &out, &outLeft)
                                       : iconv(converter.Handle(), &in, &inLeft, &out, &outLeft);
        // Taken before the result is judged: on E2BIG iconv has already written some output and
        // advanced the input, and the next pass continues from both.
        used = output.size() - outLeft;
        if (result != failed) {
            if (flushing) {
                output.resize(used);
                return true;
            }
            flushing = true;
        } else if (errno == E2BIG) {
            output.resize(output.size() * 2);
        } else {
            // iconv leaves the input pointer at the start of the sequence it refused, so this
            // offset counts from 0. A character cut off at the end of the input also lands here.
            failedAt = input.size() - inLeft;
            return false;
        }
    }
}

}  // namespace

void SetAnsiCodePage(const std::string& iconvName) {
    // MakeState raises before the assignment, so an unknown name leaves the current page in force.
    State() = MakeState(iconvName);
}

// The reference is to the live state; its text changes with the next SetAnsiCodePage.
const std::string& AnsiCodePage() { return State().name; }

bool AnsiCodePageHasLeadBytes() { return State().hasLeadBytes; }

bool IsAnsiLeadByte(unsigned char byte) { return State().leadBytes[byte]; }

std::string Utf8ToAnsi(std::string_view utf8, std::string_view what) {
    const TIconv encoder(AnsiCodePage(), "UTF-8");
    std::string ansi;
    size_t failedAt = 0;
    if (ConvertAll(encoder, utf8, ansi, failedAt)) return ansi;
    // Decoding at the failing offset tells the two causes apart: a good code point is one the page
    // lacks, -1 is malformed input. The bytes 61 62 FF fail at offset 2 and are reported as byte
    // 3.
    const long codePoint = DecodeUtf8(utf8.substr(failedAt));
    if (codePoint < 0)
        throw EEncodingError(Format("%s: the text is not valid UTF-8 (byte %d)",
                                    {what, static_cast<std::int64_t>(failedAt + 1)}));
    throw EEncodingError(Format("%s: the character %s cannot be written in code page %s",
                                {what, CodePointText(codePoint), AnsiCodePage()}));
}

std::string AnsiToUtf8(std::string_view ansi, std::string_view what) {
    const TIconv decoder("UTF-8", AnsiCodePage());
    std::string utf8;
    size_t failedAt = 0;
    if (ConvertAll(decoder, ansi, utf8, failedAt)) return utf8;
    throw EEncodingError(Format("%s: the bytes are not valid in code page %s (byte %d)",
                                {what, AnsiCodePage(), static_cast<std::int64_t>(failedAt + 1)}));
}

int CompareTextAnsi(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Unsigned values put bytes from 0x80 up after ASCII; plain char may be signed and would
        // reverse that.
        const int diff = static_cast<unsigned char>(UpperAscii(a[i])) -
                         static_cast<unsigned char>(UpperAscii(b[i]));
        if (diff != 0) return diff;
    }
    // With an equal common part the shorter text comes first: "ab" against "ABC" gives -1.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameTextAnsi(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareTextAnsi(a, b) == 0;
}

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

}  // namespace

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
