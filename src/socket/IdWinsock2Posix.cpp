#include "socket/IdWinsock2.h"

#include <dlfcn.h>

#include <cerrno>
#include <string>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"
#include "platform/PrivateLibrary.h"

namespace {

// By full path, as every library of the program's own: a bare name would
// also follow the caller's RUNPATH, which sanitizer builds lose (their dlopen
// interceptor becomes the caller).
constexpr char SocketLibraryFile[] = "libws2_32.so";

std::atomic<void*> SocketLibraryHandle{nullptr};

void* LookUpInLibrary(const char* name) {
    void* handle = SocketLibraryHandle.load();
    if (handle == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), ws2::WSANOTINITIALISED);
    void* address = dlsym(handle, name);
    // Never a jump through null: an entry the library lacks is an error.
    if (address == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), ENOSYS);
    return address;
}

}   // namespace

void* TSocketEntry::ResolveSocketEntry() const { return LookUpInLibrary(name_); }

std::int32_t StartSocketLibrary(std::uint16_t version, ws2::WSADATA* data) {
    if (SocketLibraryHandle.load() != nullptr) return 0;
    errno = 0;
    void* handle = dlopen(PrivateLibraryPath(SocketLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw EIdWS2StubError(Format(RSWS2LoadError, {RSWS2LibraryName}), errno != 0 ? errno : ENOENT);
    SocketLibraryHandle.store(handle);
    try {
        auto startup = reinterpret_cast<ws2::TWSAStartupProc>(LookUpInLibrary("WSAStartup"));
        return startup(version, data);
    } catch (...) {
        // A library without a start-up must not stay loaded: the next start
        // would return 0 without anything having started.
        UnloadSocketLibrary();
        throw;
    }
}

void UnloadSocketLibrary() {
    void* handle = SocketLibraryHandle.exchange(nullptr);
    if (handle == nullptr) return;
    dlclose(handle);
    ResetSocketEntries();
}

void ResetSocketEntries() {
    SocketLibraryHandle.store(nullptr);
    for (int index = 0; index < SocketEntryCount; ++index) SocketEntryAt(index).Unbind();
}

bool SocketLibraryLoaded() { return SocketLibraryHandle.load() != nullptr; }
