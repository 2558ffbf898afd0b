#include "platform/Streams.h"

#include <windows.h>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace {

std::string FileErrorText(const char* action, const std::string& path, const std::string& reason) {
    return std::string("Cannot ") + action + " file \"" + FileNameForMessage(path) + "\". " + reason;
}

// The error `E` for a refused file operation, with the system's code and text.
template <class E>
[[noreturn]] void RaiseFileError(const char* action, const std::string& path, DWORD code) {
    const std::string reason = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                                   ? "The file is in use by another process."
                                   : SysErrorMessage(static_cast<int>(code));
    throw E(FileErrorText(action, path, reason), static_cast<int>(code));
}

bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The sharing modes stand for the locks of the Linux side: a writer lets
// readers in that let writers in, a reader denying writers keeps every writer
// out, and whoever comes second is refused at once.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, const char* action) {
    const std::wstring wide = WideFromUtf8(path);
    HANDLE handle = CreateFileW(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    const DWORD error = GetLastError();
    // A folder is refused as one, not as a denied access.
    if (error == ERROR_ACCESS_DENIED && IsDirectory(wide))
        RaiseFileError<EFOpenError>(action, path, ErrorDirectoryNotSupported);
    if (disposition == OPEN_EXISTING) RaiseFileError<EFOpenError>(action, path, error);
    RaiseFileError<EFCreateError>(action, path, error);
}

HANDLE OpenForReading(const std::string& path, TFileMode mode) {
    const DWORD share =
        mode == TFileMode::ReadDenyWrite ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    return Open(path, GENERIC_READ, share, OPEN_EXISTING, "open");
}

// Truncated only once it is held, so that a file another writer holds is
// refused without losing its content.
HANDLE CreateLocked(const std::string& path) {
    TWinHandle file(Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, "create"));
    if (!SetEndOfFile(file.Get())) RaiseFileError<EFCreateError>("create", path, GetLastError());
    return file.Release();
}

}   // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode)
    : path_(path),
      handle_(AsFileHandle(mode == TFileMode::CreateExclusive ? CreateLocked(path) : OpenForReading(path, mode))) {}

TFileStream::~TFileStream() { CloseHandle(AsHandle(handle_)); }

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
    if (count <= 0) return 0;
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(count), &read, nullptr))
        RaiseFileError<EStreamError>("read", path_, GetLastError());
    return static_cast<std::int32_t>(read);
}

// A read with an offset still moves a synchronous handle's position: it is
// put back afterwards.
std::int32_t TFileStream::ReadAt(void* buffer, std::int32_t count, std::int64_t offset) const {
    LARGE_INTEGER none{};
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(AsHandle(handle_), none, &position, FILE_CURRENT))
        RaiseFileError<EStreamError>("seek in", path_, GetLastError());
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD read = 0;
    const bool done = count <= 0 || ReadFile(AsHandle(handle_), buffer, static_cast<DWORD>(count), &read, &at);
    const DWORD error = GetLastError();
    SetFilePointerEx(AsHandle(handle_), position, nullptr, FILE_BEGIN);
    if (!done && error != ERROR_HANDLE_EOF) RaiseFileError<EStreamError>("read", path_, error);
    return static_cast<std::int32_t>(read);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    std::int32_t written = 0;
    while (written < count) {
        DWORD n = 0;
        if (!WriteFile(AsHandle(handle_), bytes + written, static_cast<DWORD>(count - written), &n, nullptr))
            RaiseFileError<EStreamError>("write", path_, GetLastError());
        written += static_cast<std::int32_t>(n);
    }
    return written;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                         : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                            : FILE_END;
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(AsHandle(handle_), distance, &position, method))
        RaiseFileError<EStreamError>("seek in", path_, GetLastError());
    return position.QuadPart;
}

// The end moves to `size`; the position stays where it was, as with ftruncate.
void TFileStream::SetSize(std::int64_t size) {
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    Seek(size, TSeekOrigin::soBeginning);
    if (!SetEndOfFile(AsHandle(handle_))) RaiseFileError<EStreamError>("resize", path_, GetLastError());
    Seek(position, TSeekOrigin::soBeginning);
}
