#include "socket/IdStackWindows.h"

#include <algorithm>
#include <vector>

#include "platform/Streams.h"
#include "socket/IdWinsock2.h"

namespace {

// The most of a file one send takes; the upload asks for 32 KiB at a time.
constexpr std::int32_t FileSendPieceLimit = 65536;

}   // namespace

// Winsock's TransmitFile with an offset runs overlapped: it may answer
// "pending" (997), and no send time limit holds it. The piece goes out
// through send() instead, waiting for room no longer than any other send.
std::int32_t TIdStackWindows::SendFromFile(TSocket socket, const TFileStream& file, std::int64_t offset,
                                           std::int32_t length) {
    thread_local std::vector<char> piece;
    piece.resize(static_cast<size_t>(std::min(length, FileSendPieceLimit)));
    const std::int32_t count = file.ReadAt(piece.data(), static_cast<std::int32_t>(piece.size()), offset);
    if (count == 0) return 0;
    return ws2::send(socket, piece.data(), count, 0);
}
