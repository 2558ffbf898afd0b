/*
 * Byte streams over a heap block and over a POSIX file descriptor. The base builds its position,
 * size and whole-buffer calls on the virtual Seek and Write, so both kinds share them. The memory
 * stream keeps its position apart from its size: a seek may pass the end, and the next write fills
 * the gap with zeros. The file stream stores no position and relies on the kernel's file offset;
 * its failed system calls become exceptions with the path and errno. While a file is being opened,
 * a guard owns the descriptor until the last check has passed.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileSystem.h"

std::int64_t TStream::Position() { return Seek(0, TSeekOrigin::soCurrent); }

void TStream::SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

// Measured by seeking to the end and back, so the position moves for a moment: nothing else may
// read or write the stream during the call.
std::int64_t TStream::Size() {
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// A count of zero or less is accepted and writes nothing. A short write raises, but the bytes
// already taken stay in the stream.
void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

// In slices: one write counts at most 2^31 - 1 bytes, and a text may hold more.
void TStream::WriteString(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // 3,000,000,000 bytes, for example, go out as 2,147,483,647 and then 852,516,353.
        const auto slice = static_cast<std::int32_t>(
            std::min<std::size_t>(bytes.size() - done, std::numeric_limits<std::int32_t>::max()));
        WriteBuffer(bytes.data() + done, slice);
        done += static_cast<std::size_t>(slice);
    }
}

namespace {

// With position 10 and size 100, offset -4 from soEnd gives 96, while -11 from soCurrent raises
// because -11 < -10. A target past the size is allowed.
std::int64_t SeekTarget(std::int64_t offset, TSeekOrigin origin, std::int64_t position,
                        std::int64_t size) {
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0
                            : origin == TSeekOrigin::soCurrent   ? position
                                                                 : size;
    if (offset < -base) throw EStreamError("Stream seek before the beginning");
    return base + offset;
}

}  // namespace

std::int32_t TMemoryStream::Read(void* buffer, std::int32_t count) {
    // After a seek past the end the difference below would be negative; such a position reads as
    // the end of the stream.
    if (count <= 0 || position_ >= size_) return 0;
    const std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
    std::memcpy(buffer, data_.get() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<std::int32_t>(n);
}

// Only a gap between the old end and the position is zero-filled; the bytes
// written are not cleared first.
std::int32_t TMemoryStream::Write(const void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = position_ + count;
    // Writing inside the content leaves the size alone. With size 4, position 6 and count 3, the
    // end is 9: bytes 4 and 5 become zero and 6 to 8 take the data.
    if (end > size_) {
        Reserve(end);
        if (position_ > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_.get() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = SeekTarget(offset, origin, position_, size_);
    return position_;
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    if (size == 0) {
        Clear();
        return;
    }
    Reserve(size);
    // Spare storage holds old or uninitialised bytes, never new content.
    if (size > size_) std::memset(data_.get() + size_, 0, static_cast<size_t>(size - size_));
    size_ = size;
    // A position beyond the new end is pulled back to it; any other stays where it was.
    position_ = std::min(position_, size_);
}

// The pointer holds until the storage is next regrown or cleared. The size does not change before
// KeepTail.
char* TMemoryStream::SpareTail(std::int32_t count) {
    Reserve(size_ + count);
    return data_.get() + size_;
}

void TMemoryStream::KeepTail(std::int32_t count) {
    // Fewer bytes may be kept than SpareTail was asked for, but never more than the storage holds.
    // A count of 0 still moves the position to the end.
    if (count < 0 || size_ + count > capacity_) throw EStreamError("Invalid stream size");
    size_ += count;
    position_ = size_;
}

// Geometric growth keeps appending linear in the bytes appended; new storage
// is left uninitialised because every caller fills what becomes content.
void TMemoryStream::Reserve(std::int64_t capacity) {
    if (capacity <= capacity_) return;
    // From a capacity of 100, a request for 101 gives 150 and one for 400 gives 400. Growing
    // replaces the block, so pointers taken from Memory() before it are stale.
    const std::int64_t grownCapacity = std::max(capacity, capacity_ + capacity_ / 2);
    auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(grownCapacity));
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<size_t>(size_));
    data_ = std::move(grown);
    capacity_ = grownCapacity;
}

void TMemoryStream::Clear() {
    data_.reset();
    capacity_ = 0;
    size_ = 0;
    position_ = 0;
}

namespace {

std::string FileErrorText(const char* action, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + action + " file \"" + FileNameForMessage(path) + "\". " + reason;
}

// The error `E` for a refused file operation, with the system's code and text.
template <class E>
[[noreturn]] void RaiseFileError(const char* action, const std::string& path, int code) {
    // flock with LOCK_NB reports a conflicting lock as EWOULDBLOCK, which gets a clearer text than
    // the system's own.
    const std::string reason = code == EWOULDBLOCK ? "The file is in use by another process."
                                                   : SysErrorMessage(code);
    throw E(FileErrorText(action, path, reason), code);
}

// Closes the descriptor when an opening function throws after open(); Release
// hands it on when all went well.
class TDescriptorGuard {
public:
    explicit TDescriptorGuard(int fd) : fd_(fd) {}
    ~TDescriptorGuard() {
        if (fd_ >= 0) close(fd_);
    }
    TDescriptorGuard(const TDescriptorGuard&) = delete;
    TDescriptorGuard& operator=(const TDescriptorGuard&) = delete;
    int Get() const { return fd_; }
    // Leaves -1 behind, so the destructor closes nothing and the caller owns the descriptor.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens a file for reading, refusing directories (open() alone accepts them)
// and, for ReadDenyWrite, a file another process is writing.
int OpenForReading(const std::string& path, TFileMode mode) {
    TDescriptorGuard fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // errno is passed by value here, before the guard's close() during unwinding can change it.
    if (fd.Get() < 0) RaiseFileError<EFOpenError>("open", path, errno);
    // Zeroed so that a failed fstat does not look like a directory and its own errno is reported.
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || S_ISDIR(info.st_mode))
        RaiseFileError<EFOpenError>("open", path, S_ISDIR(info.st_mode) ? EISDIR : errno);
    // Shared locks coexist with each other but conflict with the exclusive one of CreateLocked.
    // LOCK_NB refuses at once instead of waiting.
    if (mode == TFileMode::ReadDenyWrite && flock(fd.Get(), LOCK_SH | LOCK_NB) != 0)
        RaiseFileError<EFOpenError>("open", path, errno);
    return fd.Release();
}

// The lock is taken before truncating, so that a file another writer holds
// is refused without losing its content.
int CreateLocked(const std::string& path) {
    TDescriptorGuard fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (fd.Get() < 0) RaiseFileError<EFCreateError>("create", path, errno);
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) RaiseFileError<EFCreateError>("create", path, errno);
    if (ftruncate(fd.Get(), 0) != 0) RaiseFileError<EFCreateError>("create", path, errno);
    return fd.Release();
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : path_(path), fd_(mode == TFileMode::CreateExclusive ? CreateLocked(path) : OpenForReading(path, mode)) {}

TFileStream::~TFileStream() { close(fd_); }   // also releases the lock

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    ssize_t n;
    // A signal may interrupt the read before any byte arrives; that is no failure, so it is
    // repeated.
    do {
        n = read(fd_, buffer, static_cast<size_t>(count));
    } while (n < 0 && errno == EINTR);
    if (n < 0) RaiseFileError<EStreamError>("read", path_, errno);
    return static_cast<std::int32_t>(n);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::int32_t written = 0;
    while (written < count) {
        // The system may take only part: if 6 of 10 bytes go out, the next call sends the
        // remaining 4 from offset 6.
        const ssize_t n = write(fd_, bytes + written, static_cast<size_t>(count - written));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseFileError<EStreamError>("write", path_, errno);
        written += static_cast<std::int32_t>(n);
    }
    return written;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent   ? SEEK_CUR
                                                          : SEEK_END;
    // No range check is needed beforehand: lseek itself refuses a negative result, which then
    // raises.
    const off_t position = lseek(fd_, offset, whence);
    if (position < 0) RaiseFileError<EStreamError>("seek in", path_, errno);
    return position;
}

// Growing adds zero bytes. Unlike in the memory stream, the position stays put even when the file
// shrinks below it.
void TFileStream::SetSize(std::int64_t size) {
    if (ftruncate(fd_, size) != 0) RaiseFileError<EStreamError>("resize", path_, errno);
}
