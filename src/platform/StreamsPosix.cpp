#include "platform/Streams.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PosixDescriptor.h"

namespace {

std::string FileErrorText(const char* action, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + action + " file \"" + FileNameForMessage(path) + "\". " + reason;
}

// The error `E` for a refused file operation, with the system's code and text.
template <class E>
[[noreturn]] void RaiseFileError(const char* action, const std::string& path, int code) {
    const std::string reason = code == EWOULDBLOCK ? "The file is in use by another process." : SysErrorMessage(code);
    throw E(FileErrorText(action, path, reason), code);
}

// Opens a file for reading, refusing directories (open() alone accepts them)
// and, for ReadDenyWrite, a file another process is writing.
int OpenForReading(const std::string& path, TFileMode mode) {
    TPosixDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) RaiseFileError<EFOpenError>("open", path, errno);
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        RaiseFileError<EFOpenError>("open", path, S_ISDIR(info.st_mode) ? EISDIR : errno);
    if (mode == TFileMode::ReadDenyWrite && flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        RaiseFileError<EFOpenError>("open", path, errno);
    return fd.Release();
}

// The lock is taken before truncating, so that a file another writer holds
// is refused without losing its content.
int CreateLocked(const std::string& path) {
    TPosixDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.Get() < 0) RaiseFileError<EFCreateError>("create", path, errno);
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) RaiseFileError<EFCreateError>("create", path, errno);
    if (ftruncate(fd.Get(), 0) != 0) RaiseFileError<EFCreateError>("create", path, errno);
    return fd.Release();
}

}   // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : path_(path),
      handle_(mode == TFileMode::CreateExclusive ? CreateLocked(path) : OpenForReading(path, mode)) {}

TFileStream::~TFileStream() { close(handle_); }   // also releases the lock

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    do {
        n = read(handle_, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseFileError<EStreamError>("read", path_, errno);
    return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::ReadAt(void* buffer, std::int32_t count, std::int64_t offset) const {
    if (count <= 0) return 0;
    ssize_t n;
    do {
        n = pread(handle_, buffer, static_cast<size_t>(count), offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseFileError<EStreamError>("read", path_, errno);
    return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::int32_t written = 0;
    while (written < count) {
        const ssize_t n = write(handle_, bytes + written, static_cast<size_t>(count - written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseFileError<EStreamError>("write", path_, errno);
        written += static_cast<std::int32_t>(n);
    }
    return written;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t position = lseek(handle_, offset, whence);
    if (position < 0) RaiseFileError<EStreamError>("seek in", path_, errno);
    return position;
}

void TFileStream::SetSize(std::int64_t size) {
    if (ftruncate(handle_, size) != 0) RaiseFileError<EStreamError>("resize", path_, errno);
}
