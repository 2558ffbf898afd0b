#include "platform/CodePage.h"

#include <array>
#include <cerrno>
#include <iconv.h>

#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/Utf8.h"

namespace {

// One conversion direction; iconv descriptors are not shareable between
// threads, so each conversion opens its own.
class TIconv {
public:
    TIconv(const std::string& to, const std::string& from) : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~TIconv() {
        if (IsOpen()) iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return cd_; }

private:
    iconv_t cd_;
};

struct TCodePageState {
    std::string name;
    std::array<bool, 256> leadBytes{};
    bool hasLeadBytes = false;
};

bool IsUnicodeName(const std::string& name) {
    const std::string prefix = UpperCaseAscii(name.substr(0, 3));
    return prefix == "UTF" || prefix == "UCS";
}

enum class TDecodeResult { Complete, Incomplete, Invalid };

TDecodeResult DecodeSequence(const TIconv& decoder, std::string_view bytes) {
    iconv(decoder.Handle(), nullptr, nullptr, nullptr, nullptr);
    char output[32];
    char* in = const_cast<char*>(bytes.data());
    char* out = output;
    size_t inLeft = bytes.size();
    size_t outLeft = sizeof output;
    if (iconv(decoder.Handle(), &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
        return TDecodeResult::Complete;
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

TCodePageState& State() {
    static TCodePageState state = MakeState("GBK");
    return state;
}

// Installs the default before main(), so that no thread races the first use.
const bool defaultCodePageReady = (State(), true);

// Runs the whole input through iconv, then lets a stateful encoding close its
// last shift sequence. On failure returns false with the offset of the input
// byte that could not be converted.
bool ConvertAll(const TIconv& converter, std::string_view input, std::string& output, size_t& failedAt) {
    constexpr size_t failed = static_cast<size_t>(-1);
    output.assign(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    bool flushing = false;
    for (;;) {
        char* out = output.data() + used;
        size_t outLeft = output.size() - used;
        const size_t result = flushing ? iconv(converter.Handle(), nullptr, nullptr, &out, &outLeft)
                                       : iconv(converter.Handle(), &in, &inLeft, &out, &outLeft);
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
            failedAt = input.size() - inLeft;
            return false;
        }
    }
}

}   // namespace

void SetAnsiCodePage(const std::string& iconvName) { State() = MakeState(iconvName); }

const std::string& AnsiCodePage() { return State().name; }

bool AnsiCodePageHasLeadBytes() { return State().hasLeadBytes; }

bool IsAnsiLeadByte(unsigned char byte) { return State().leadBytes[byte]; }

std::string Utf8ToAnsi(std::string_view utf8, std::string_view what) {
    const TIconv encoder(AnsiCodePage(), "UTF-8");
    std::string ansi;
    size_t failedAt = 0;
    if (ConvertAll(encoder, utf8, ansi, failedAt)) return ansi;
    const long codePoint = DecodeUtf8(utf8.substr(failedAt));
    if (codePoint < 0)
        throw EEncodingError(
            Format("%s: the text is not valid UTF-8 (byte %d)", {what, static_cast<std::int64_t>(failedAt + 1)}));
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
