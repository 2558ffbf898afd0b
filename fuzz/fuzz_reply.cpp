// Reply reading: replies one after another from what the server sends, with
// the multi-line rules, the line limit and the reply bounds. Anything but our
// own error family escaping is a fault, as is a reply past its bounds.
#include <cstdint>
#include <cstdlib>

#include "MemoryIOHandler.h"
#include "connection/IdTCPConnection.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TSplitInput input(data, size);
    TMemoryIOHandler handler(input.chunking, input.rest);
    TIdTCPConnection connection(nullptr);
    connection.SetIOHandler(&handler);
    try {
        for (int reply = 0; reply < 8 && connection.IsConnected(); ++reply) {
            connection.ReadReplyLines();
            if (connection.LastReply().Text().Count() > 1000) std::abort();
        }
    } catch (const Exception&) {
    }
    connection.SetIOHandler(nullptr);
    return 0;
}
