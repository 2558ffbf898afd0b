#include "app/cli/ConsoleStream.h"

namespace {

// Past a line end (or at the end) everything before it can go out.
constexpr size_t FlushSize = 4096;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The length of `bytes` without a character that is still incomplete at its end.
size_t WholeLength(const std::string& bytes) {
    size_t start = bytes.size();
    for (int back = 0; start > 0 && back < 4; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[start - 1]);
        if ((byte & 0xC0) != 0x80) break;   // not a continuation byte
        --start;
    }
    if (start == 0) return bytes.size();
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return bytes.size() - (start - 1) < expected ? start - 1 : bytes.size();
}

void WriteConsoleText(HANDLE handle, const std::string& utf8) {
    const int count = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, nullptr, 0);
    if (length <= 0) return;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), count, wide.data(), length);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// Lines end in CR LF, as Windows' text files (and the C library's text mode) have them.
void WriteBytes(HANDLE handle, const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}   // namespace

TConsoleBuffer::TConsoleBuffer(HANDLE handle) : handle_(handle), console_(IsConsole(handle)) {}

TConsoleBuffer::~TConsoleBuffer() {
    if (!pending_.empty() && console_) WriteConsoleText(handle_, pending_);   // an incomplete end, as it is
}

TConsoleBuffer::int_type TConsoleBuffer::overflow(int_type byte) {
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    const char c = traits_type::to_char_type(byte);
    xsputn(&c, 1);
    return byte;
}

std::streamsize TConsoleBuffer::xsputn(const char* bytes, std::streamsize count) {
    pending_.append(bytes, static_cast<size_t>(count));
    if (pending_.size() >= FlushSize || pending_.find('\n') != std::string::npos) WriteWhole();
    return count;
}

int TConsoleBuffer::sync() {
    WriteWhole();
    return 0;
}

void TConsoleBuffer::WriteWhole() {
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE) {
        pending_.clear();
        return;
    }
    if (!console_) {
        WriteBytes(handle_, pending_);
        pending_.clear();
        return;
    }
    const size_t whole = WholeLength(pending_);
    WriteConsoleText(handle_, pending_.substr(0, whole));
    pending_.erase(0, whole);
}

TConsoleStream::TConsoleStream(DWORD which) : std::ostream(&buffer_), buffer_(GetStdHandle(which)) {}
