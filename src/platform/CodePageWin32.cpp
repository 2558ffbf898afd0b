#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <windows.h>

#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/Utf8.h"

namespace {

struct TCodePageState {
    std::string name;
    UINT number = 0;
    std::array<bool, 256> leadBytes{};
    bool hasLeadBytes = false;
};

// The names a deployment writes (those iconv takes on Linux) for the code
// pages the system can meet; "CP" and a number names any other.
struct TCodePageName {
    const char* name;
    UINT number;
};
constexpr TCodePageName codePageNames[] = {
    {"GBK", 936},        {"GB2312", 936},    {"BIG5", 950},          {"SHIFT_JIS", 932},    {"SJIS", 932},
    {"EUC-KR", 949},     {"UTF-8", CP_UTF8}, {"UTF8", CP_UTF8},      {"ISO-8859-1", 28591}, {"LATIN1", 28591},
    {"US-ASCII", 20127}, {"ASCII", 20127},   {"WINDOWS-1252", 1252},
};

UINT NumberFromDigits(std::string_view digits) {
    UINT number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9' || number > 65535) return 0;
        number = number * 10 + static_cast<UINT>(c - '0');
    }
    return number <= 65535 ? number : 0;
}

UINT CodePageNumber(const std::string& name) {
    const std::string upper = UpperCaseAscii(name);
    for (const TCodePageName& known : codePageNames)
        if (upper == known.name) return known.number;
    if (upper.starts_with("CP") && upper.size() > 2) return NumberFromDigits(std::string_view(upper).substr(2));
    if (upper.starts_with("WINDOWS-") && upper.size() > 8) return NumberFromDigits(std::string_view(upper).substr(8));
    return 0;
}

TCodePageState MakeState(const std::string& name) {
    TCodePageState state;
    state.name = name;
    state.number = CodePageNumber(name);
    CPINFO info{};
    if (state.number == 0 || !IsValidCodePage(state.number) || !GetCPInfo(state.number, &info))
        throw EEncodingError(Format("Code page \"%s\" is not known to the system", {name}));
    // UTF-8 reports no lead byte ranges: it synchronises by itself.
    for (int range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0; range += 2)
        for (int byte = info.LeadByte[range]; byte <= info.LeadByte[range + 1]; ++byte) {
            state.leadBytes[static_cast<size_t>(byte)] = true;
            state.hasLeadBytes = true;
        }
    return state;
}

TCodePageState& State() {
    static TCodePageState state = MakeState("GBK");
    return state;
}

// Installs the default before main(), so that no thread races the first use.
const bool defaultCodePageReady = (State(), true);

int Count(size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw EEncodingError("The text is too long to convert");
    return static_cast<int>(size);
}

// Strict conversion to UTF-16: false when some byte is not valid in `codePage`.
bool ToWide(UINT codePage, std::string_view bytes, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) return true;
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), Count(bytes.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<size_t>(length));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), Count(bytes.size()), wide.data(),
                               length) == length;
}

// Strict conversion from UTF-16: false when a character has no exact form in
// `codePage` (no best fit, no default character).
bool FromWide(UINT codePage, std::wstring_view wide, std::string& bytes) {
    bytes.clear();
    if (wide.empty()) return true;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int length =
        WideCharToMultiByte(codePage, flags, wide.data(), Count(wide.size()), nullptr, 0, nullptr, usedDefaultOut);
    if (length <= 0 || usedDefault) return false;
    bytes.resize(static_cast<size_t>(length));
    return WideCharToMultiByte(codePage, flags, wide.data(), Count(wide.size()), bytes.data(), length, nullptr,
                               usedDefaultOut) == length &&
           !usedDefault;
}

// The length of the character starting at `at` in the current code page.
size_t CharacterLength(std::string_view bytes, size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (State().number == CP_UTF8) return static_cast<size_t>(std::max(Utf8SequenceLength(lead), 1));
    return IsAnsiLeadByte(lead) ? 2 : 1;
}

// The offset of the first character that does not convert on its own; the
// system's converter only says that one did not.
size_t FirstInvalidAt(UINT codePage, std::string_view bytes) {
    std::wstring ignored;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t length = CharacterLength(bytes, at);
        if (at + length > bytes.size() || !ToWide(codePage, bytes.substr(at, length), ignored)) return at;
        at += length;
    }
    return at;
}

[[noreturn]] void RefuseUtf8(std::string_view utf8, std::string_view what) {
    size_t at = 0;
    std::wstring wide;
    std::string ignored;
    while (at < utf8.size()) {
        const long codePoint = DecodeUtf8(utf8.substr(at));
        if (codePoint < 0)
            throw EEncodingError(
                Format("%s: the text is not valid UTF-8 (byte %d)", {what, static_cast<std::int64_t>(at + 1)}));
        const auto length = static_cast<size_t>(Utf8SequenceLength(static_cast<unsigned char>(utf8[at])));
        if (!ToWide(CP_UTF8, utf8.substr(at, length), wide) || !FromWide(State().number, wide, ignored))
            throw EEncodingError(Format("%s: the character %s cannot be written in code page %s",
                                        {what, CodePointText(codePoint), AnsiCodePage()}));
        at += length;
    }
    throw EEncodingError(Format("%s: the text cannot be written in code page %s", {what, AnsiCodePage()}));
}

}   // namespace

void SetAnsiCodePage(const std::string& name) { State() = MakeState(name); }

const std::string& AnsiCodePage() { return State().name; }

bool AnsiCodePageHasLeadBytes() { return State().hasLeadBytes; }

bool IsAnsiLeadByte(unsigned char byte) { return State().leadBytes[byte]; }

std::string Utf8ToAnsi(std::string_view utf8, std::string_view what) {
    std::wstring wide;
    std::string ansi;
    if (ToWide(CP_UTF8, utf8, wide) && FromWide(State().number, wide, ansi)) return ansi;
    RefuseUtf8(utf8, what);
}

std::string AnsiToUtf8(std::string_view ansi, std::string_view what) {
    std::wstring wide;
    std::string utf8;
    if (ToWide(State().number, ansi, wide) && FromWide(CP_UTF8, wide, utf8)) return utf8;
    const size_t at = FirstInvalidAt(State().number, ansi);
    throw EEncodingError(Format("%s: the bytes are not valid in code page %s (byte %d)",
                                {what, AnsiCodePage(), static_cast<std::int64_t>(at + 1)}));
}
