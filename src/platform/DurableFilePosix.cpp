/*
 * Replaces, reads and locks files through POSIX descriptors, telling files apart by device and
 * inode number. A replacement keeps one order: temporary file beside the target, write, fsync,
 * rename, folder sync; an exception before the rename makes the temporary's destructor unlink it.
 * The lock is a flock on a file that its owner unlinks on release, so taking it also checks the
 * name afterwards. Failed system calls become exceptions that carry the errno value.
 */
#include "platform/DurableFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PosixDescriptor.h"

namespace {

// One plain pointer for the whole process, without synchronization: set it while no replacement is
// running.
TReplaceStepHook replaceStepHook = nullptr;

void Reached(TReplaceStep step) {
    if (replaceStepHook != nullptr) replaceStepHook(step);
}

// The code arrives as an argument, so errno is read at the call, before building the message can
// change it.
template <class E>
[[noreturn]] void Raise(const char* action, const std::string& path, int code) {
    throw E("Cannot " + std::string(action) + " file \"" + FileNameForMessage(path) + "\". " + SysErrorMessage(code),
            code);
}

// Inode numbers are unique only within one device, so both parts are needed.
TFileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
    for (size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than offered: if 4 of 10 go out, the next round offers 6 from
        // offset 4.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Raise<EFCreateError>("write", path, errno);
        done += static_cast<size_t>(n);
    }
}

// After the rename: the new file is under its name whatever this says.
void SyncFolder(const std::string& folder, const TFileIdentity& written) {
    const TPosixDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0 && fsync(fd.Get()) == 0) return;
    // This errno belongs to the open or to the fsync, since a failed open skips the fsync.
    const int code = errno;
    throw EFolderSyncError("Cannot sync the folder \"" + FileNameForMessage(folder) + "\". " + SysErrorMessage(code),
                           code, written);
}

// The temporary file goes again whatever failed after it was created.
class TTemporaryFile {
public:
    TTemporaryFile(const std::string& folder, const std::string& prefix)
        : path_(JoinPath(folder, prefix + "XXXXXX.tmp")) {
        // Replaces the six X in path_ itself, so path_ then holds the real name; 4 is the length
        // of ".tmp".
        fd_ = mkostemps(path_.data(), 4, O_CLOEXEC);
        if (fd_ < 0) Raise<EFCreateError>("create", path_, errno);
        // Sets the mode exactly, whatever the process's umask took away at creation.
        fchmod(fd_, 0600);
    }
    ~TTemporaryFile() {
        if (fd_ >= 0) close(fd_);
        // After the rename the temporary name is free again and could belong to another file.
        if (!renamed_) unlink(path_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    void RenameOnto(const std::string& path) {
        // The name switches in one step, which works only within one file system; that is why the
        // temporary file lives in the target's folder.
        if (rename(path_.c_str(), path.c_str()) != 0) Raise<EFCreateError>("create", path, errno);
        renamed_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}   // namespace

std::optional<TFileIdentity> FileIdentityAt(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return IdentityOf(info);
}

TFileContent ReadFileContent(const std::string& path, std::int64_t limit) {
    // O_NONBLOCK: a pipe under the name must not hold the open up.
    const TPosixDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 && errno == ELOOP) Raise<EFNotRegularError>("open", path, ELOOP);
    if (fd.Get() < 0) Raise<EFOpenError>("open", path, errno);
    struct stat info {};
    // Asking the descriptor, not the path, ties type and identity to the file being read even if
    // the name is replaced meanwhile.
    if (fstat(fd.Get(), &info) != 0) Raise<EFOpenError>("open", path, errno);
    if (!S_ISREG(info.st_mode)) Raise<EFNotRegularError>("open", path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    TFileContent content{IdentityOf(info), {}};
    char buffer[65536];
    // Reading goes on while the size equals the limit, since one more byte decides whether the
    // file is too large. With limit 100, a first read of 65536 bytes ends the loop and is cut to
    // 101.
    while (static_cast<std::int64_t>(content.Bytes.size()) <= limit) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Raise<EFOpenError>("read", path, errno);
        if (n == 0) break;
        content.Bytes.append(buffer, static_cast<size_t>(n));
    }
    if (static_cast<std::int64_t>(content.Bytes.size()) > limit) content.Bytes.resize(static_cast<size_t>(limit) + 1);
    return content;
}

void SetReplaceStepHook(TReplaceStepHook hook) { replaceStepHook = hook; }

TFileIdentity ReplaceFileDurably(const std::string& path, const std::string& temporaryPrefix,
                                 const std::string& bytes) {
    const std::string folder = FolderOfPath(path);
    TTemporaryFile temporary(folder, temporaryPrefix);
    Reached(TReplaceStep::Created);
    WriteAll(temporary.Fd(), bytes, temporary.Path());
    Reached(TReplaceStep::Written);
    // The data must be on disk before the rename, or a power loss could leave the name on an
    // incomplete file.
    if (fsync(temporary.Fd()) != 0) Raise<EFCreateError>("sync", temporary.Path(), errno);
    Reached(TReplaceStep::Synced);
    struct stat info {};
    // A rename keeps the inode, so the identity taken here also holds for the file under its final
    // name.
    if (fstat(temporary.Fd(), &info) != 0) Raise<EFCreateError>("create", temporary.Path(), errno);
    temporary.RenameOnto(path);
    Reached(TReplaceStep::Renamed);
    SyncFolder(folder, IdentityOf(info));
    Reached(TReplaceStep::FolderSynced);
    return IdentityOf(info);
}

bool DeleteFileIfSame(const std::string& path, const TFileIdentity& identity) {
    // A missing file gives none, which equals no identity, so the result is false without an
    // unlink.
    return FileIdentityAt(path) == identity && unlink(path.c_str()) == 0;
}

std::optional<TLockFile> TLockFile::TryTake(const std::string& path) {
    // A releaser removes the lock file while holding it: the lock taken is
    // good only while the name still names the file that was locked.
    for (;;) {
        TPosixDescriptor fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.Get() < 0) Raise<EFCreateError>("create", path, errno);
        // The lock belongs to this open of the file, so a second TryTake in the same process is
        // refused as well.
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return std::nullopt;
            Raise<EFCreateError>("lock", path, errno);
        }
        struct stat held {};
        if (fstat(fd.Get(), &held) != 0) Raise<EFCreateError>("lock", path, errno);
        // If the owner unlinked the file between the open and the flock, the name is now missing
        // or names another file, and the next round opens or creates the current one.
        if (FileIdentityAt(path) == IdentityOf(held)) return TLockFile(path, fd.Release());
    }
}

TLockFile::~TLockFile() {
    if (handle_ < 0) return;
    // Unlink comes before close: closed first, the file could be locked by another process, which
    // would then lose its name.
    unlink(path_.c_str());
    close(handle_);
}

// The source is left with -1, so its destructor neither unlinks nor closes.
TLockFile::TLockFile(TLockFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)) {}
