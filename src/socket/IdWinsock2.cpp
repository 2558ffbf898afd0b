#include "socket/IdWinsock2.h"

#include <iterator>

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

}   // namespace

TSocketEntry& SocketEntryAt(int index) { return *SocketEntryTable[index]; }
