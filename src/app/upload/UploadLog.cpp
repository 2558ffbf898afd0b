#include "app/upload/UploadLog.h"

#include <cstdio>

#include "platform/DateTime.h"

namespace {

// A line longer than this is cut in its middle: a 10,000-character name
// must not fill the log.
constexpr size_t LongestLine = 4096;
// Lines kept unflushed beyond this go out at once: a long session without a
// record in it keeps little in memory, and each write leaves the log within
// its size.
constexpr size_t LongestPending = 65536;

// The local time as 2027-01-02 13:45:06, whatever the process's formats.
std::string Stamp() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", Now(), TFormatSettings{}); }

// Cut on a UTF-8 character boundary.
size_t CharacterStart(const std::string& text, size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

// One entry, one line: line breaks inside a text (a server's reply, an
// error's message) become blanks.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

std::string Shortened(const std::string& line) {
    if (line.size() <= LongestLine) return line;
    const size_t head = CharacterStart(line, LongestLine / 2);
    const size_t tail = CharacterStart(line, line.size() - LongestLine / 2);
    return line.substr(0, head) + "……" + line.substr(tail);
}

}   // namespace

void TUploadLog::Write(const std::string& line) {
    pending_ += Stamp() + " " + Shortened(OneLine(line)) + "\n";
    if (pending_.size() >= LongestPending) Flush();
}

void TUploadLog::Flush() {
    if (pending_.empty()) return;
    const bool appended = Append(pending_);
    pending_.clear();
    if (appended || failureReported_) return;
    failureReported_ = true;
    std::fprintf(stderr, "tovrenza: cannot write the log %s: %s\n", path_.c_str(), LastErrorText().c_str());
}

TUploadLog::~TUploadLog() {
    Flush();
    Close();
}
