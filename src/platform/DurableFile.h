#pragma once
// Files that must survive a killed process or a lost power supply, and the
// one-owner-at-a-time rule between processes on one folder. Paths are local
// (UTF-8) file names. Failures raise EFCreateError / EFOpenError naming the
// file, with the system's errno value (Windows: its error code) as SystemCode().
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Exception.h"
#include "platform/FileSystem.h"

// Which file a name stands for: another file renamed onto the name has
// another identity.
struct TFileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

// The file that `path` names itself (a link is not followed); none when there
// is nothing there.
std::optional<TFileIdentity> FileIdentityAt(const std::string& path);

// The bytes of the regular file at `path` read through one descriptor, with
// the identity of the file they came from. At most `limit` + 1 bytes are
// read, so that the caller can tell a file larger than it takes. A link is
// not followed: it, a folder or a special file raises EFNotRegularError.
struct TFileContent {
    TFileIdentity Identity;
    std::string Bytes;
};
TFileContent ReadFileContent(const std::string& path, std::int64_t limit);

// The steps of ReplaceFileDurably, for tests that stop a process between two
// of them.
enum class TReplaceStep { Created, Written, Synced, Renamed, FolderSynced };
using TReplaceStepHook = void (*)(TReplaceStep step);
void SetReplaceStepHook(TReplaceStepHook hook);

// The new file is under its name, but the system did not confirm that the
// name will survive a lost power supply (the folder's sync failed).
class EFolderSyncError : public EOSError {
public:
    EFolderSyncError(std::string message, int systemCode, TFileIdentity written)
        : EOSError(std::move(message), systemCode),
          written_(written) {}
    const TFileIdentity& Written() const noexcept { return written_; }

private:
    TFileIdentity written_;
};

// Writes `bytes` into a new temporary file `temporaryPrefix` + "XXXXXX.tmp" in
// the folder of `path` (created exclusively, readable and writable by its
// owner only), syncs it, renames it onto `path` and syncs the folder. A
// failure removes the temporary file and leaves an earlier file at `path` as
// it was; a killed process leaves the new file, the earlier one, or a
// temporary file. Returns the identity of the file written. A failed sync of
// the folder after the rename raises EFolderSyncError.
TFileIdentity ReplaceFileDurably(const std::string& path, const std::string& temporaryPrefix, const std::string& bytes);

// Deletes the file at `path` only while it is still the file `identity` names
// (not another one that took its name meanwhile). True when it was deleted.
bool DeleteFileIfSame(const std::string& path, const TFileIdentity& identity);

// An exclusive lock between processes, held through an open lock file and
// released with it or with the process. The lock file is removed on release.
class TLockFile {
public:
    // The lock at `path`, created owner-only when missing; none when another
    // process holds it. Raises EFCreateError when the lock file cannot be made.
    static std::optional<TLockFile> TryTake(const std::string& path);
    ~TLockFile();
    TLockFile(TLockFile&& other) noexcept;
    TLockFile& operator=(TLockFile&&) = delete;
    TLockFile(const TLockFile&) = delete;
    TLockFile& operator=(const TLockFile&) = delete;

private:
    TLockFile(std::string path, TFileHandle handle) : path_(std::move(path)), handle_(handle) {}

    std::string path_;
    TFileHandle handle_;
};
