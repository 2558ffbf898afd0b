#include "socket/IdStackWindows.h"

#include "platform/Streams.h"
#include "socket/IdWinsock2.h"

std::int32_t TIdStackWindows::SendFromFile(TSocket socket, const TFileStream& file, std::int64_t offset,
                                           std::int32_t length) {
    ws2::OVERLAPPED record;
    record.Offset = static_cast<ws2::DWORD>(offset);
    record.OffsetHigh = static_cast<ws2::DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    if (!ws2::TransmitFile(socket, file.Handle(), static_cast<ws2::DWORD>(length), 0, &record, nullptr, 0))
        return Id_SOCKET_ERROR;
    return static_cast<std::int32_t>(record.InternalHigh);
}
