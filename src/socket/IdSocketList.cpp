/*
 * Keeps sockets in a fixed-size array whose used entries are the first fd_count ones. Adding and
 * removing keep those entries contiguous, though not in order.
 */
#include "socket/IdSocketList.h"

#include <algorithm>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"

namespace {

std::unique_ptr<TIdSocketList> NewSocketListWindows() { return std::make_unique<TIdSocketListWindows>(); }

}   // namespace

TIdSocketListClass SocketListClass = &NewSocketListWindows;

TSocket TIdSocketListWindows::SocketAt(int index) const {
    if (index < 0 || index >= SocketCount()) throw EIdStackSetSizeExceeded(RSStackSetSizeExceeded);
    return set_.fd_array[index];
}

void TIdSocketListWindows::AddSocket(TSocket socket) {
    if (SocketCount() == ws2::SocketSetCapacity) throw EIdStackSetSizeExceeded(RSStackSetSizeExceeded);
    // Duplicates are not looked for, so a socket added twice takes two entries.
    set_.fd_array[set_.fd_count++] = socket;
}

void TIdSocketListWindows::RemoveSocket(TSocket socket) {
    ws2::SOCKET* end = set_.fd_array + set_.fd_count;
    // Removing 7 from 7, 8, 9 leaves 9, 8, so indexes held by a caller may then name other
    // sockets.
    ws2::SOCKET* found = std::find(set_.fd_array, end, socket);
    if (found == end) return;
    *found = *(end - 1);
    *(end - 1) = 0;
    --set_.fd_count;
}

int TIdSocketListWindows::SocketCount() const { return static_cast<int>(set_.fd_count); }
