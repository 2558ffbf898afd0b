#include "socket/IdWinsock2.h"

#include <cstring>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/SystemLibrary.h"

namespace {

// The system's own libraries, from its folder only.
struct TSocketLibraries {
    void* sockets = nullptr;      // ws2_32.dll
    void* extensions = nullptr;   // mswsock.dll: TransmitFile and the other extensions
};

TSocketLibraries LoadSocketLibraries() {
    try {
        return {LoadSystemLibrary(L"ws2_32.dll"), LoadSystemLibrary(L"mswsock.dll")};
    } catch (const EOSError& error) {
        throw EIdWS2StubError(Format(RSWS2LoadError, {RSWS2LibraryName}), error.SystemCode());
    }
}

thread_local std::int32_t keptSocketError = 0;

// The extension functions live in mswsock.dll (ws2_32.dll only forwards some).
bool IsExtension(const char* name) {
    for (const char* extension : {"TransmitFile", "AcceptEx", "GetAcceptExSockaddrs", "WSARecvEx"})
        if (std::strcmp(name, extension) == 0) return true;
    return false;
}

}   // namespace

// ERROR_PROC_NOT_FOUND: the library does not export the name.
const std::int32_t MissingProcedureCode = 127;

// The system's slot is read before the thread-local is touched, and put
// back after, for whoever asks the library itself.
void KeepSocketError() noexcept {
    const std::int32_t code = ThreadLastError();
    keptSocketError = code;
    SetThreadLastError(code);
}

std::int32_t KeptSocketError() noexcept { return keptSocketError; }

// Loaded once: a later start finds them mapped already.
void* LoadSocketLibrary() {
    static TSocketLibraries libraries = LoadSocketLibraries();
    return &libraries;
}

void* SocketLibraryProcedure(void* library, const char* name) {
    const auto* libraries = static_cast<const TSocketLibraries*>(library);
    return SystemLibraryProcedure(IsExtension(name) ? libraries->extensions : libraries->sockets, name);
}

// Never freed: unloading only forgets them.
void ReleaseSocketLibrary(void*) {}
