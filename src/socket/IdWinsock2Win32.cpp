#include "socket/IdWinsock2.h"

#include <cstring>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"
#include "platform/Format.h"
#include "platform/SystemLibrary.h"

namespace {

// ERROR_PROC_NOT_FOUND: the library does not export the name.
constexpr std::int32_t ProcedureNotFound = 127;

// The system's own libraries, from its folder only. They are never freed:
// unloading only forgets them, and a later start finds them mapped already.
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

std::atomic<const TSocketLibraries*> SocketLibraryHandle{nullptr};

thread_local std::int32_t keptSocketError = 0;

// The extension functions live in mswsock.dll (ws2_32.dll only forwards some).
bool IsExtension(const char* name) {
    for (const char* extension : {"TransmitFile", "AcceptEx", "GetAcceptExSockaddrs", "WSARecvEx"})
        if (std::strcmp(name, extension) == 0) return true;
    return false;
}

void* LookUpInLibrary(const char* name) {
    const TSocketLibraries* libraries = SocketLibraryHandle.load();
    if (libraries == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), ws2::WSANOTINITIALISED);
    void* address = SystemLibraryProcedure(IsExtension(name) ? libraries->extensions : libraries->sockets, name);
    // Never a jump through null: an entry the library lacks is an error.
    if (address == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), ProcedureNotFound);
    return address;
}

}   // namespace

// The system's slot is read before the thread-local is touched, and put
// back after, for whoever asks the library itself.
void KeepSocketError() noexcept {
    const std::int32_t code = ThreadLastError();
    keptSocketError = code;
    SetThreadLastError(code);
}

std::int32_t KeptSocketError() noexcept { return keptSocketError; }

void* TSocketEntry::ResolveSocketEntry() const { return LookUpInLibrary(name_); }

std::int32_t StartSocketLibrary(std::uint16_t version, ws2::WSADATA* data) {
    if (SocketLibraryHandle.load() != nullptr) return 0;
    static const TSocketLibraries libraries = LoadSocketLibraries();
    SocketLibraryHandle.store(&libraries);
    try {
        auto startup = reinterpret_cast<ws2::TWSAStartupProc>(LookUpInLibrary("WSAStartup"));
        return startup(version, data);
    } catch (...) {
        UnloadSocketLibrary();
        throw;
    }
}

void UnloadSocketLibrary() {
    if (SocketLibraryHandle.exchange(nullptr) == nullptr) return;
    ResetSocketEntries();
}

void ResetSocketEntries() {
    SocketLibraryHandle.store(nullptr);
    for (int index = 0; index < SocketEntryCount; ++index) SocketEntryAt(index).Unbind();
}

bool SocketLibraryLoaded() { return SocketLibraryHandle.load() != nullptr; }
