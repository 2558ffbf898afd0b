// A SOCKS proxy's replies to our handshake (4, 4A or 5, with or without a
// user name and password), through an in-memory transport. The handshake
// agrees or raises one of our own errors. The target is an address, so that
// SOCKS 4 needs no name lookup.
#include <cstdint>

#include "MemoryIOHandler.h"
#include "platform/Exception.h"
#include "socket/IdSocks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TSplitInput input(data + 1, size - 1);
    TMemoryIOHandler proxy(input.chunking, input.rest);
    TIdSocksInfo socks(nullptr);
    constexpr TSocksVersion Versions[] = {svSocks4, svSocks4A, svSocks5, svSocks5};
    socks.Version = Versions[data[0] % 4];
    socks.Authentication = data[0] & 4 ? saUsernamePassword : saNoAuthentication;
    socks.Username = "office";
    socks.Password = "secret";
    socks.LinkedIOHandler = &proxy;
    try {
        socks.NegotiateSocks("127.0.0.1", 21, TIdDeadline::After(1000));
    } catch (const Exception&) {
    }
    socks.LinkedIOHandler = nullptr;
    return 0;
}
