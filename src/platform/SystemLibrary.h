#pragma once
// Windows only: libraries of the system folder, loaded by name for the rest
// of the process (never freed, so no address taken from one goes stale).
#include <string>

// The library `name` ("ws2_32.dll") from the system folder, never from the
// program's folder or the current one. Raises EOSError with the system's code.
void* LoadSystemLibrary(const std::wstring& name);
// The address `name` exports, or null. The thread's last error is left as it
// was, so that binding a function on its first call cannot overwrite the code
// of a call that failed just before.
void* SystemLibraryProcedure(void* library, const char* name);
// The thread's last error (GetLastError), read and written without touching
// anything else.
int ThreadLastError() noexcept;
void SetThreadLastError(int code) noexcept;
