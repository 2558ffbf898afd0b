#include "platform/SystemLibrary.h"

#include <windows.h>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/WideText.h"

void* LoadSystemLibrary(const std::wstring& name) {
    HMODULE library = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) {
        const DWORD error = GetLastError();
        throw EOSError("Cannot load " + Utf8FromWide(name) + ". " + SysErrorMessage(static_cast<int>(error)),
                       static_cast<int>(error));
    }
    return library;
}

void* SystemLibraryProcedure(void* library, const char* name) {
    const DWORD lastError = GetLastError();
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    SetLastError(lastError);
    return reinterpret_cast<void*>(address);
}

int ThreadLastError() noexcept { return static_cast<int>(GetLastError()); }

void SetThreadLastError(int code) noexcept { SetLastError(static_cast<DWORD>(code)); }
