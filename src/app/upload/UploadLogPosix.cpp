#include "app/upload/UploadLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line longer than this is cut in its middle: a 10,000-character name
// must not fill the log.
constexpr size_t LongestLine = 4096;

std::string Stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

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

// A link on the way to the log that another user (root aside) owns could
// send the administrator's log wherever that user likes.
bool ForeignLinkOnTheWay(const std::filesystem::path& folder) {
    std::filesystem::path walked;
    for (const std::filesystem::path& part : folder) {
        walked /= part;
        struct stat info {};
        if (lstat(walked.c_str(), &info) != 0) return false;   // the rest is made here
        if (S_ISLNK(info.st_mode) && info.st_uid != geteuid() && info.st_uid != 0) return true;
    }
    return false;
}

// Created owner-only inside an owner-only folder; one left wider by hand is
// narrowed again. The file itself is never a link.
int OpenForAppend(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, ignored)) {
        std::filesystem::create_directories(folder, ignored);
        chmod(folder.c_str(), 0700);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) fchmod(fd, 0600);
    return fd;
}

}   // namespace

std::string UploadLogPath() {
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    if (stateHome != nullptr && *stateHome != '\0') return std::string(stateHome) + "/tovrenza/tovrenza.log";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/tovrenza/tovrenza.log";
}

void TUploadLog::Write(const std::string& line) {
    const std::string bytes = Stamp() + " " + Shortened(OneLine(line)) + "\n";
    if (Append(bytes) || failureReported_) return;
    failureReported_ = true;
    std::fprintf(stderr, "tovrenza: cannot write the log %s: %s\n", path_.c_str(), std::strerror(errno));
}

TUploadLog::~TUploadLog() { Close(); }

void TUploadLog::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// The open file is still there and has room for `coming` more bytes. When
// it is full, another process may have moved it aside already: only the name
// tells, so only then is the name looked at (see Open).
bool TUploadLog::StillTheLog(std::int64_t coming) {
    if (fd_ < 0) return false;
    struct stat open {};
    if (fstat(fd_, &open) != 0 || open.st_nlink == 0) {   // removed by hand
        Close();
        return false;
    }
    if ((open.st_mode & 077) != 0) fchmod(fd_, 0600);   // widened by hand
    if (open.st_size + coming <= SizeLimit) return true;
    Close();
    return false;
}

// A full log is moved aside first.
bool TUploadLog::Open(std::int64_t coming) {
    if (ForeignLinkOnTheWay(std::filesystem::path(path_).parent_path())) {
        errno = ELOOP;
        return false;
    }
    struct stat info {};
    if (lstat(path_.c_str(), &info) == 0 && info.st_size + coming > SizeLimit)
        std::rename(path_.c_str(), (path_ + ".1").c_str());
    fd_ = OpenForAppend(path_);
    return fd_ >= 0;
}

bool TUploadLog::Append(const std::string& bytes) {
    const auto coming = static_cast<std::int64_t>(bytes.size());
    if (!StillTheLog(coming) && !Open(coming)) return false;
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
