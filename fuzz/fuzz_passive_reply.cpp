// The 227 reply's first line, as the FTP client reads it for a passive data
// connection: an endpoint or one of our own errors, nothing else.
#include <cstdint>
#include <string>

#include "ftp/IdFTP.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    try {
        ParsePassiveReply(line);
    } catch (const Exception&) {
    }
    return 0;
}
