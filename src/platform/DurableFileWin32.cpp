/*
 * Replaces, reads and locks files through Win32 handles, telling files apart by volume serial
 * number and file index. A replacement writes and flushes a temporary file in the target's folder,
 * reads its identity, closes it and moves it onto the target; if a step before that fails, the
 * destructor deletes the temporary file. The lock is a byte-range lock on a file deleted at
 * release, so a taker may have to wait out a pending delete and then checks that the name still
 * means the file it locked.
 */
#include "platform/DurableFile.h"

#include <random>
#include <windows.h>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/OwnerOnly.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace {

// Shared by the whole process without synchronization, so it must not change during a replacement.
TReplaceStepHook replaceStepHook = nullptr;

void Reached(TReplaceStep step) {
    if (replaceStepHook != nullptr) replaceStepHook(step);
}

// Callers pass GetLastError() as an argument, so it is read before the message text is built.
template <class E>
[[noreturn]] void Raise(const char* action, const std::string& path, DWORD code) {
    throw E("Cannot " + std::string(action) + " file \"" + FileNameForMessage(path) + "\". " +
                SysErrorMessage(static_cast<int>(code)),
            static_cast<int>(code));
}

// Sharing delete access lets the lock's owner delete the file by name while its own handle is
// still open.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link is opened as itself, never followed. A file it creates gets
// `security` (null: the folder's inherited access list).
HANDLE OpenItself(const std::string& path, DWORD access, DWORD disposition, SECURITY_ATTRIBUTES* security = nullptr) {
    // Backup semantics let a folder be opened too, so that ReadFileContent can recognize it by its
    // attributes and name the right reason.
    return CreateFileW(WideFromUtf8(path).c_str(), access, shareAll, security, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool InformationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(file, &info) != 0;
}

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 2 give 0x100000002.
    return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

void WriteAll(HANDLE file, const std::string& bytes, const std::string& path) {
    for (size_t done = 0; done < bytes.size();) {
        // WriteFile takes a 32-bit count, so a round offers at most 1 GiB: 2.5 GiB needs at least
        // three rounds.
        const DWORD slice = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, slice, &n, nullptr))
            Raise<EFCreateError>("write", path, GetLastError());
        done += n;
    }
}

std::string RandomSuffix() {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // The upper bound is inclusive and sizeof counts the terminating zero: 62 letters make a size
    // of 63, and 61 is the last index.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[pick(generator)];
    return suffix;
}

// The temporary file goes again whatever failed after it was created. It is
// closed before the rename, which Windows refuses for an open file.
class TTemporaryFile {
public:
    TTemporaryFile(const std::string& folder, const std::string& prefix) {
        TOwnerOnlySecurity security;
        for (;;) {
            path_ = JoinPath(folder, prefix + RandomSuffix() + ".tmp");
            // Share mode 0 keeps other openers out while the file is written. CREATE_NEW refuses a
            // name already in use, and the loop then draws another suffix.
            file_ = CreateFileW(WideFromUtf8(path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, security.Attributes(),
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file_ != INVALID_HANDLE_VALUE) return;
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_EXISTS) Raise<EFCreateError>("create", path_, error);
        }
    }
    ~TTemporaryFile() {
        // The handle shares no delete access, so the file cannot be deleted by name until it is
        // closed.
        Close();
        if (!renamed_) DeleteFileW(WideFromUtf8(path_).c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    HANDLE Handle() const { return file_; }
    const std::string& Path() const { return path_; }
    void RenameOnto(const std::string& path) {
        // From here Handle() is invalid; whatever needs the open file must be done before. If the
        // move fails, renamed_ stays false and the destructor deletes the file.
        Close();
        if (!MoveFileExW(WideFromUtf8(path_).c_str(), WideFromUtf8(path).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            Raise<EFCreateError>("create", path, GetLastError());
        renamed_ = true;
    }

private:
    void Close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        // Makes a second Close harmless, as when the destructor runs after RenameOnto.
        file_ = INVALID_HANDLE_VALUE;
    }

    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool renamed_ = false;
};

// The releaser's delete is pending until it closes the file: until then the
// name refuses every opener (access denied). It closes right after, so the
// opener tries again for a little while; a pending delete that outlasts it
// is reported like any refusal.
constexpr ULONGLONG DeletePendingWaitMs = 2000;
constexpr LONG StatusDeletePending = static_cast<LONG>(0xC0000056);

// Win32 reports a pending delete as plain ERROR_ACCESS_DENIED; the NT status beneath it tells the
// two apart.
extern "C" LONG NTAPI RtlGetLastNtStatus();

HANDLE OpenLockFile(const std::string& path, TOwnerOnlySecurity& security) {
    const ULONGLONG deadline = GetTickCount64() + DeletePendingWaitMs;
    for (;;) {
        const HANDLE file = OpenItself(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, security.Attributes());
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        // Both codes are read right after the failed open, before another system call can
        // overwrite them.
        const bool deleting = error == ERROR_ACCESS_DENIED && RtlGetLastNtStatus() == StatusDeletePending;
        // The clock is checked only after a failure, so at least one open is tried; other errors
        // are raised at once.
        if (!deleting || GetTickCount64() >= deadline) Raise<EFCreateError>("create", path, error);
        Sleep(1);
    }
}

}   // namespace

std::optional<TFileIdentity> FileIdentityAt(const std::string& path) {
    // Access 0 asks for metadata only, so the identity can be had without the right to read the
    // contents.
    const TWinHandle file(OpenItself(path, 0, OPEN_EXISTING));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.Valid() || !InformationOf(file.Get(), info)) return std::nullopt;
    return IdentityOf(info);
}

TFileContent ReadFileContent(const std::string& path, std::int64_t limit) {
    const TWinHandle file(OpenItself(path, GENERIC_READ, OPEN_EXISTING));
    if (!file.Valid()) Raise<EFOpenError>("open", path, GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!InformationOf(file.Get(), info)) Raise<EFOpenError>("open", path, GetLastError());
    // The folder test comes first, so a junction, which carries both attributes, is reported as a
    // folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        Raise<EFNotRegularError>("open", path, ErrorDirectoryNotSupported);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        Raise<EFNotRegularError>("open", path, ERROR_CANT_ACCESS_FILE);
    TFileContent content{IdentityOf(info), {}};
    char buffer[65536];
    // A file of exactly the limit needs one more read, which returns 0 bytes. With limit 10, a
    // 25-byte file is read whole and cut to 11.
    while (static_cast<std::int64_t>(content.Bytes.size()) <= limit) {
        DWORD n = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &n, nullptr)) Raise<EFOpenError>("read", path, GetLastError());
        if (n == 0) break;
        content.Bytes.append(buffer, n);
    }
    if (static_cast<std::int64_t>(content.Bytes.size()) > limit) content.Bytes.resize(static_cast<size_t>(limit) + 1);
    return content;
}

void SetReplaceStepHook(TReplaceStepHook hook) { replaceStepHook = hook; }

// The folder needs no sync of its own: the rename is written through.
TFileIdentity ReplaceFileDurably(const std::string& path, const std::string& temporaryPrefix,
                                 const std::string& bytes) {
    TTemporaryFile temporary(FolderOfPath(path), temporaryPrefix);
    Reached(TReplaceStep::Created);
    WriteAll(temporary.Handle(), bytes, temporary.Path());
    Reached(TReplaceStep::Written);
    // Flushed before the move, so that the final name cannot outlive a power loss without its
    // data.
    if (!FlushFileBuffers(temporary.Handle())) Raise<EFCreateError>("sync", temporary.Path(), GetLastError());
    Reached(TReplaceStep::Synced);
    BY_HANDLE_FILE_INFORMATION info{};
    // The identity must be read now, since RenameOnto closes the handle.
    if (!InformationOf(temporary.Handle(), info)) Raise<EFCreateError>("create", temporary.Path(), GetLastError());
    temporary.RenameOnto(path);
    Reached(TReplaceStep::Renamed);
    // Reported although nothing happens in between, so that a hook sees all the steps of
    // TReplaceStep here too.
    Reached(TReplaceStep::FolderSynced);
    return IdentityOf(info);
}

bool DeleteFileIfSame(const std::string& path, const TFileIdentity& identity) {
    // With no file at the path the comparison with none is false, and nothing is deleted.
    return FileIdentityAt(path) == identity && DeleteFileW(WideFromUtf8(path).c_str());
}

std::optional<TLockFile> TLockFile::TryTake(const std::string& path) {
    // A releaser removes the lock file while holding it: the lock taken is
    // good only while the name still names the file that was locked.
    TOwnerOnlySecurity security;
    for (;;) {
        TWinHandle file(OpenLockFile(path, security));
        // Offset 0 with the largest length covers the whole file; a range may reach past the end,
        // so an empty lock file works.
        OVERLAPPED whole{};
        if (!LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                        &whole)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION) return std::nullopt;
            Raise<EFCreateError>("lock", path, error);
        }
        BY_HANDLE_FILE_INFORMATION held{};
        if (!InformationOf(file.Get(), held)) Raise<EFCreateError>("lock", path, GetLastError());
        // On a mismatch the locked file has lost its name, so the lock excludes nobody who opens
        // the path now; the next round starts afresh.
        if (FileIdentityAt(path) == IdentityOf(held)) return TLockFile(path, AsFileHandle(file.Release()));
    }
}

TLockFile::~TLockFile() {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE) return;
    // The delete takes effect when the last handle closes, so the lock is held until the name is
    // on its way out.
    DeleteFileW(WideFromUtf8(path_).c_str());
    CloseHandle(AsHandle(handle_));
}

// Leaves the source with the invalid handle its destructor tests for, so the lock is released
// once.
TLockFile::TLockFile(TLockFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, AsFileHandle(INVALID_HANDLE_VALUE))) {}
