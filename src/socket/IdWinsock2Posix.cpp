#include "socket/IdWinsock2.h"

#include <dlfcn.h>

#include <cerrno>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"
#include "platform/PrivateLibrary.h"

namespace {

// By full path, as every library of the program's own: a bare name would
// also follow the caller's RUNPATH, which sanitizer builds lose (their dlopen
// interceptor becomes the caller).
constexpr char SocketLibraryFile[] = "libws2_32.so";

}   // namespace

const std::int32_t MissingProcedureCode = ENOSYS;

// The library keeps each thread's last error itself.
void KeepSocketError() noexcept {}

std::int32_t KeptSocketError() noexcept { return ws2::WSAGetLastError(); }

void* LoadSocketLibrary() {
    errno = 0;
    void* library = dlopen(PrivateLibraryPath(SocketLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw EIdWS2StubError(Format(RSWS2LoadError, {RSWS2LibraryName}), errno != 0 ? errno : ENOENT);
    return library;
}

void* SocketLibraryProcedure(void* library, const char* name) { return dlsym(library, name); }

void ReleaseSocketLibrary(void* library) { dlclose(library); }
