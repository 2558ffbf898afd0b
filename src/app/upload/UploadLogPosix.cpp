#include "app/upload/UploadLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
// narrowed again. The file itself is never a link. A folder that cannot be
// made leaves errno its own reason, not the open's "no such folder".
int OpenForAppend(const std::string& path) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        if (!std::filesystem::create_directories(folder, error) && error) {
            errno = error.value();
            return -1;
        }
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

void TUploadLog::Close() {
    if (file_) close(*file_);
    file_.reset();
}

int TUploadLog::LastErrorCode() const { return errno; }

// The open file is still there and has room for `coming` more bytes. When
// it is full, another process may have moved it aside already: only the name
// tells, so only then is the name looked at (see Open).
bool TUploadLog::StillTheLog(std::int64_t coming) {
    if (!file_) return false;
    struct stat open {};
    if (fstat(*file_, &open) != 0 || open.st_nlink == 0) {   // removed by hand
        Close();
        return false;
    }
    if ((open.st_mode & 077) != 0) fchmod(*file_, 0600);   // widened by hand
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
    const int fd = OpenForAppend(path_);
    if (fd < 0) return false;
    file_ = fd;
    return true;
}

bool TUploadLog::Append(const std::string& bytes) {
    const auto coming = static_cast<std::int64_t>(bytes.size());
    if (!StillTheLog(coming) && !Open(coming)) return false;
    return ::write(*file_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
