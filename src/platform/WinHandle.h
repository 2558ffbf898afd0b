#pragma once
// Windows only: an owned file HANDLE, closed however the scope ends.
#include <utility>
#include <windows.h>

#include "platform/FileSystem.h"

// A file HANDLE as the shared classes hold it, and back.
inline HANDLE AsHandle(TFileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline TFileHandle AsFileHandle(HANDLE handle) { return reinterpret_cast<TFileHandle>(handle); }

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack: the code for
// a folder opened as a file.
constexpr DWORD ErrorDirectoryNotSupported = 336;

class TWinHandle {
public:
    explicit TWinHandle(HANDLE handle) : handle_(handle) {}
    ~TWinHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};
