// The 229 reply's first line, as the FTP client reads it for an extended
// passive data connection: a port of 1 to 65535 or our own error, nothing else.
#include <cstdint>
#include <string>

#include "ftp/IdFTP.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    try {
        const std::int32_t port = ParseExtendedPassiveReply(line);
        if (port < 1 || port > 65535) __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
