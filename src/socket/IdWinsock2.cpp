#include "socket/IdWinsock2.h"

#include <iterator>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Format.h"

// Constant-initialised, so every entry is unbound before any code runs.
namespace ws2 {
#define TOVRENZA_DEFINE_SOCKET_ENTRY(entry, name, Proc) \
    constinit TSocketEntryFor<Proc> entry{name, &TSocketEntryFor<Proc>::BindAndCall<&entry>};
TOVRENZA_SOCKET_ENTRIES(TOVRENZA_DEFINE_SOCKET_ENTRY)
#undef TOVRENZA_DEFINE_SOCKET_ENTRY
}   // namespace ws2

namespace {

#define TOVRENZA_SOCKET_ENTRY_ADDRESS(entry, name, Proc) &ws2::entry,
TSocketEntry* const SocketEntryTable[] = {TOVRENZA_SOCKET_ENTRIES(TOVRENZA_SOCKET_ENTRY_ADDRESS)};
#undef TOVRENZA_SOCKET_ENTRY_ADDRESS
static_assert(std::size(SocketEntryTable) == SocketEntryCount);

std::atomic<void*> SocketLibraryHandle{nullptr};

void* LookUpInLibrary(const char* name) {
    void* library = SocketLibraryHandle.load();
    if (library == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), ws2::WSANOTINITIALISED);
    void* address = SocketLibraryProcedure(library, name);
    // Never a jump through null: an entry the library lacks is an error.
    if (address == nullptr) throw EIdWS2StubError(Format(RSWS2CallError, {name}), MissingProcedureCode);
    return address;
}

}   // namespace

TSocketEntry& SocketEntryAt(int index) { return *SocketEntryTable[index]; }

void* TSocketEntry::ResolveSocketEntry() const { return LookUpInLibrary(name_); }

std::int32_t StartSocketLibrary(std::uint16_t version, ws2::WSADATA* data) {
    if (SocketLibraryHandle.load() != nullptr) return 0;
    SocketLibraryHandle.store(LoadSocketLibrary());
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
    void* library = SocketLibraryHandle.exchange(nullptr);
    if (library == nullptr) return;
    ReleaseSocketLibrary(library);
    ResetSocketEntries();
}

void ResetSocketEntries() {
    SocketLibraryHandle.store(nullptr);
    for (int index = 0; index < SocketEntryCount; ++index) SocketEntryAt(index).Unbind();
}

bool SocketLibraryLoaded() { return SocketLibraryHandle.load() != nullptr; }
