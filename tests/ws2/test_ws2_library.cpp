// The socket library as a program loads it, its functions found by their
// Winsock names, driven over real loopback sockets: on Linux our own, on
// Windows the system's, so that both are held to the same behaviour.
#include "ws2_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/ipv6_fixtures.h"
#include "support/socket_faults.h"
#include "support/temporary_file.h"

namespace {

// No startup may be outstanding when this runs. A WSAStartup left open by another test would let
// socket() succeed, so the test does without the fixture and calls none itself.
TEST(Ws2LibraryStartup, CallsBeforeStartupFailWithNotInitialised) {
    ASSERT_TRUE(LibraryLoaded()) << LibraryLoadError();
    EXPECT_EQ(lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, 0), ws2::INVALID_SOCKET);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSANOTINITIALISED);
    // Clearing the code first means the next check sees the error set by WSACleanup, not the same
    // one left over from socket().
    lib::WSASetLastError(0);
    EXPECT_EQ(lib::WSACleanup(), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSANOTINITIALISED);
}

TEST(Ws2LibraryStartup, NegotiatesAtMostVersionTwoTwoAndCountsCleanups) {
    ASSERT_TRUE(LibraryLoaded()) << LibraryLoadError();
    ws2::WSADATA data{};
    // The version word holds the major number in its low byte and the minor in its high byte. A
    // request for 0.0 is refused, and the code comes back as the result itself.
    EXPECT_EQ(lib::WSAStartup(0x0000, &data), ws2::WSAVERNOTSUPPORTED);
    // Asking for 3.3 is no error: the library answers with the highest version it has, 2.2, and
    // the caller is expected to look at wVersion.
    EXPECT_EQ(lib::WSAStartup(0x0303, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0202);
    EXPECT_EQ(lib::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // wVersion is what was agreed for this request (1.1), while wHighVersion still tells what the
    // library could do (2.2).
    EXPECT_EQ(data.wHighVersion, 0x0202);
    // Two startups succeeded, the refused 0.0 not among them, so two cleanups succeed and the
    // third finds nothing to undo.
    EXPECT_EQ(lib::WSACleanup(), 0);
    EXPECT_EQ(lib::WSACleanup(), 0);
    EXPECT_EQ(lib::WSACleanup(), ws2::SOCKET_ERROR);
}

TEST_F(Ws2LibraryTest, RefusedConnectGives10061) {
    // Holding the port bound for the whole test keeps other programs from listening on it, which
    // would turn the expected refusal into a connection.
    Socket closedPort;
    const ws2::u_short port = closedPort.BindLoopback();   // bound, never listening
    Socket client;
    EXPECT_EQ(client.ConnectTo(port), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAECONNREFUSED);
}

// A connect that does not block: under way (WSAEWOULDBLOCK), then select()
// tells its outcome, connected in the write set, refused in the error set
// (or at once), with the code in SO_ERROR.
TEST_F(Ws2LibraryTest, ConnectThatDoesNotBlockIsAwaitedWithSelect) {
    // Returns 0 for a connection or the Winsock code of its failure. A loopback connect may be
    // settled at once, so both early exits are valid outcomes; only WSAEWOULDBLOCK leads on to the
    // wait.
    const auto outcome = [](Socket& client, ws2::u_short port) {
        ws2::u_long nonBlocking = 1;
        EXPECT_EQ(lib::ioctlsocket(*client, ws2::FIONBIO, &nonBlocking), 0);
        if (client.ConnectTo(port) == 0) return 0;
        if (lib::WSAGetLastError() != ws2::WSAEWOULDBLOCK) return lib::WSAGetLastError();
        // The initialiser gives the count, then the array. Success shows in one set and failure in
        // the other, so both are watched: with the write set alone, a refusal could sit out the 10
        // seconds.
        ws2::fd_set write{1, {*client}};
        ws2::fd_set error{1, {*client}};
        const ws2::timeval limit{10, 0};
        EXPECT_GE(lib::select(0, nullptr, &write, &error, &limit), 1);
        // Starting from -1 keeps a getsockopt() that filled in nothing from passing as the 0 of a
        // connection.
        int code = -1;
        int length = sizeof code;
        EXPECT_EQ(lib::getsockopt(*client, ws2::SOL_SOCKET, ws2::SO_ERROR, reinterpret_cast<char*>(&code), &length), 0);
        // The sets and SO_ERROR must tell the same story: code 0 exactly when the socket stayed in
        // the write set and left the error set.
        EXPECT_EQ(code == 0, write.fd_count == 1 && error.fd_count == 0) << code;
        return code;
    };
    Socket listener;
    const ws2::u_short port = listener.BindLoopback();
    // The backlog lets a connect complete before anyone calls accept(), so one thread can play
    // both sides here.
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    Socket client;
    EXPECT_EQ(outcome(client, port), 0);
    // Back to blocking mode, so that the exchange below also shows the socket working normally
    // after a connect that was awaited.
    ws2::u_long blocking = 0;
    ASSERT_EQ(lib::ioctlsocket(*client, ws2::FIONBIO, &blocking), 0);
    EXPECT_EQ(lib::send(*client, "ping", 4, 0), 4);
    Socket server(lib::accept(*listener, nullptr, nullptr));
    EXPECT_EQ(ReceiveUpTo(*server, 4), "ping");

    Socket closedPort;
    const ws2::u_short refusing = closedPort.BindLoopback();
    Socket refused;
    EXPECT_EQ(outcome(refused, refusing), ws2::WSAECONNREFUSED);
}

TEST_F(Ws2LibraryTest, BindingAPortInUseGives10048) {
    Socket first;
    const ws2::u_short port = first.BindLoopback();
    ASSERT_EQ(lib::listen(*first, 1), 0);
    Socket second;
    ws2::sockaddr_in address = Loopback(port);
    // 16 is the size of an IPv4 record. The second socket asks for the very address and port the
    // first is listening on.
    EXPECT_EQ(lib::bind(*second, Record(address), 16), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEADDRINUSE);
}

TEST_F(Ws2LibraryTest, CallsOnNoSocketGive10038) {
    char byte = 0;
    EXPECT_EQ(lib::recv(ws2::INVALID_SOCKET, &byte, 1, 0), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOTSOCK);
    EXPECT_EQ(lib::closesocket(ws2::INVALID_SOCKET), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOTSOCK);
}

// A socket has a name once bound (or connected), none before.
TEST_F(Ws2LibraryTest, NameOfAnUnboundSocketGives10022) {
    Socket s;
    ws2::sockaddr_in name{};
    int length = 16;
    EXPECT_EQ(lib::getsockname(*s, Record(name), &length), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINVAL);
    s.BindLoopback();
    EXPECT_EQ(lib::getsockname(*s, Record(name), &length), 0);
    // The port is in network byte order, but zero is zero in either order, so it needs no
    // conversion for this check.
    EXPECT_NE(name.sin_port, 0);
}

// The library's own lib::socket(), lib::connect() ... must reach the C library, not
// themselves: a real exchange proves it.
TEST_F(Ws2LibraryTest, ConnectedSocketsExchangeBytesAndKnowTheirEndpoints) {
    Connection pair;
    // The server end sits in a holder that can be reset to close it early, hence two stars: the
    // first reaches the Socket, the second its handle. The client end is a Socket itself and takes
    // one.
    ASSERT_NE(**pair.server, ws2::INVALID_SOCKET);
    EXPECT_EQ(lib::send(*pair.client, "ping", 4, 0), 4);
    // Eight zeroed bytes for four received ones leave a terminator behind "ping", which the string
    // comparison needs.
    char buffer[8] = {};
    EXPECT_EQ(lib::recv(**pair.server, buffer, sizeof buffer, 0), 4);
    EXPECT_STREQ(buffer, "ping");

    ws2::sockaddr_in local{}, peer{};
    int localLength = 16, peerLength = 16;
    ASSERT_EQ(lib::getsockname(*pair.client, Record(local), &localLength), 0);
    ASSERT_EQ(lib::getpeername(**pair.server, Record(peer), &peerLength), 0);
    EXPECT_EQ(peer.sin_family, ws2::AF_INET);
    // The client's own name must be the peer the server sees. Both ports are in network byte order
    // and compare as they stand.
    EXPECT_EQ(peer.sin_port, local.sin_port);
    EXPECT_STREQ(lib::inet_ntoa(peer.sin_addr), "127.0.0.1");
}

// IPv6 records are Winsock's: family 23, 28 bytes, whatever the system's
// numbers. A record too short for the address it would hold is refused.
TEST_F(Ws2LibraryTest, IPv6SocketsTakeAndGiveTheirRecords) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    // The port stays 0, so the system picks a free one at bind(); getsockname() has to tell which
    // before the client can connect.
    ws2::sockaddr_in6 loopback{};
    loopback.sin6_family = ws2::AF_INET6;
    ASSERT_EQ(lib::inet_pton(ws2::AF_INET6, "::1", &loopback.sin6_addr), 1);
    Socket listener(lib::socket(ws2::AF_INET6, ws2::SOCK_STREAM, 0));
    ASSERT_NE(*listener, ws2::INVALID_SOCKET) << lib::WSAGetLastError();
    const auto* record = reinterpret_cast<const ws2::sockaddr*>(&loopback);
    // 16 bytes would do for an IPv4 record but not for the 28 of this one. The refusal must leave
    // the socket unbound, or the bind with the full length below would fail.
    EXPECT_EQ(lib::bind(*listener, record, 16), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEFAULT);
    ASSERT_EQ(lib::bind(*listener, record, sizeof loopback), 0) << lib::WSAGetLastError();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::sockaddr_in6 bound{};
    // The same rule in the other direction: room for 16 bytes cannot take a 28-byte name, and the
    // call fails instead of handing back a cut record.
    int length = 16;
    EXPECT_EQ(lib::getsockname(*listener, reinterpret_cast<ws2::sockaddr*>(&bound), &length), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEFAULT);
    // The length goes in as the room available and comes back as the bytes used, so it is set
    // afresh before the call.
    length = sizeof bound;
    ASSERT_EQ(lib::getsockname(*listener, reinterpret_cast<ws2::sockaddr*>(&bound), &length), 0);
    EXPECT_EQ(length, 28);
    EXPECT_EQ(bound.sin6_family, ws2::AF_INET6);
    EXPECT_NE(bound.sin6_port, 0);

    Socket client(lib::socket(ws2::AF_INET6, ws2::SOCK_STREAM, 0));
    ASSERT_EQ(lib::connect(*client, reinterpret_cast<const ws2::sockaddr*>(&bound), sizeof bound), 0)
        << lib::WSAGetLastError();
    // A storage record has room for either family, so the family and length that come back are
    // accept()'s own answer and not a result of the space offered.
    ws2::sockaddr_storage peer{};
    length = sizeof peer;
    Socket server(lib::accept(*listener, reinterpret_cast<ws2::sockaddr*>(&peer), &length));
    ASSERT_NE(*server, ws2::INVALID_SOCKET) << lib::WSAGetLastError();
    EXPECT_EQ(length, 28);
    EXPECT_EQ(peer.ss_family, ws2::AF_INET6);
    char text[ws2::INET6_ADDRSTRLEN] = {};
    EXPECT_STREQ(lib::inet_ntop(ws2::AF_INET6, &reinterpret_cast<ws2::sockaddr_in6&>(peer).sin6_addr, text,
                                sizeof text),
                 "::1");
    EXPECT_EQ(lib::send(*client, "ping", 4, 0), 4);
    EXPECT_EQ(ReceiveUpTo(*server, 4), "ping");
}

// An IPv6 socket takes no IPv4 peer (Winsock's IPV6_V6ONLY by default).
TEST_F(Ws2LibraryTest, IPv6SocketsReachNoIPv4Address) {
    Socket listener;
    const ws2::u_short port = listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::sockaddr_in6 mapped{};
    mapped.sin6_family = ws2::AF_INET6;
    mapped.sin6_port = lib::htons(port);
    // This is the IPv6 spelling of 127.0.0.1. A socket open to both families would reach the IPv4
    // listener through it, and the connect would succeed.
    ASSERT_EQ(lib::inet_pton(ws2::AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr), 1);
    Socket client(lib::socket(ws2::AF_INET6, ws2::SOCK_STREAM, 0));
    ASSERT_NE(*client, ws2::INVALID_SOCKET);
    // The failure is what counts here; its code is left unchecked.
    EXPECT_EQ(lib::connect(*client, reinterpret_cast<const ws2::sockaddr*>(&mapped), sizeof mapped), ws2::SOCKET_ERROR);
}

// Numeric hosts need no resolver: each family's record in Winsock's layout,
// the service's port in it; failures are the result and the last error.
TEST_F(Ws2LibraryTest, GetaddrinfoListsRecordsInWinsocksLayout) {
    ws2::addrinfo hints{};
    hints.ai_family = ws2::AF_UNSPEC;
    // With a socket type given, each numeric address yields a single record. Without it, one could
    // come back for every type, and the check that ai_next is null would fail.
    hints.ai_socktype = ws2::SOCK_STREAM;
    // The host must be an address in text form and is not looked up, which is also why
    // "no.such.name" below fails without asking a name server.
    hints.ai_flags = ws2::AI_NUMERICHOST;
    const struct {
        const char* host;
        int family;
        std::size_t length;
    } cases[] = {{"127.0.0.1", ws2::AF_INET, 16}, {"::1", ws2::AF_INET6, 28}, {"2001:db8::5", ws2::AF_INET6, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ws2::addrinfo* found = nullptr;
        ASSERT_EQ(lib::getaddrinfo(c.host, "2121", &hints, &found), 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->ai_family, c.family);
        EXPECT_EQ(found->ai_socktype, ws2::SOCK_STREAM);
        EXPECT_EQ(found->ai_addrlen, c.length);
        EXPECT_EQ(found->ai_addr->sa_family, c.family);
        // The port lies at the same offset in IPv4 and IPv6 records, right after the two-byte
        // family, so the IPv4 view reads it for both.
        EXPECT_EQ(lib::ntohs(reinterpret_cast<const ws2::sockaddr_in*>(found->ai_addr)->sin_port), 2121);
        EXPECT_EQ(found->ai_next, nullptr);
        // The list belongs to the caller and is released in each round, once the last check has
        // read from it.
        lib::freeaddrinfo(found);
    }
    ws2::addrinfo* none = nullptr;
    EXPECT_EQ(lib::getaddrinfo("no.such.name", nullptr, &hints, &none), ws2::WSAHOST_NOT_FOUND);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAHOST_NOT_FOUND);
    // 99 stands for no address family, so the hint is refused although the host text is a good
    // IPv6 address.
    hints.ai_family = 99;
    EXPECT_EQ(lib::getaddrinfo("::1", nullptr, &hints, &none), ws2::WSAEAFNOSUPPORT);
}

TEST(Ws2LibraryText, AddressTextOfBothFamilies) {
    ASSERT_TRUE(LibraryLoaded()) << LibraryLoadError();
    // Room for the larger family. The IPv4 case below writes the first four bytes and leaves the
    // rest of the IPv6 address in place, which must not show in its text.
    unsigned char bytes[16] = {};
    EXPECT_EQ(lib::inet_pton(ws2::AF_INET6, "2001:DB8::5", bytes), 1);
    EXPECT_EQ(bytes[0], 0x20);
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[15], 5);
    char text[ws2::INET6_ADDRSTRLEN] = {};
    // The text comes back in its canonical form: "2001:DB8::5" went in with capitals and returns
    // in lower case, its run of zeros still shortened.
    EXPECT_STREQ(lib::inet_ntop(ws2::AF_INET6, bytes, text, sizeof text), "2001:db8::5");
    EXPECT_EQ(lib::inet_pton(ws2::AF_INET, "192.0.2.7", bytes), 1);
    EXPECT_STREQ(lib::inet_ntop(ws2::AF_INET, bytes, text, sizeof text), "192.0.2.7");
    // In turn: two "::" in one address, an interface suffix, brackets as in a URL, a group of five
    // digits, and no text at all. Bad text gives 0, while an unknown family, checked after the
    // loop, gives -1 and sets the last error.
    for (const char* invalid : {"1::2::3", "::1%lo", "[::1]", "12345::", ""})
        EXPECT_EQ(lib::inet_pton(ws2::AF_INET6, invalid, bytes), 0) << invalid;
    EXPECT_EQ(lib::inet_pton(99, "::1", bytes), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEAFNOSUPPORT);
}

// As Windows documents it: no text at all rather than a cut one.
TEST(Ws2LibraryText, TextThatDoesNotFitIsNone) {
    ASSERT_TRUE(LibraryLoaded()) << LibraryLoadError();
    // The remaining bytes are zero, so the text would be "2001:db8::", ten characters and a
    // terminator, against room for eight.
    unsigned char bytes[16] = {0x20, 0x01, 0x0d, 0xb8};
    char text[8] = {};
    EXPECT_EQ(lib::inet_ntop(ws2::AF_INET6, bytes, text, sizeof text), nullptr);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSA_INVALID_PARAMETER);
}

TEST_F(Ws2LibraryTest, SendingToAClosedPeerIsAnErrorNotASignal) {
    Connection pair;
    pair.server.reset();
    const std::string block(65536, 'x');
    int result = 0;
    // The first sends after the peer has closed may still succeed, because the system takes the
    // bytes before the peer's reset arrives. Repeating up to 100 times 64 KiB gives the reset time
    // to show. On Linux a plain send would then raise SIGPIPE and end the test program.
    for (int attempt = 0; attempt < 100 && result != ws2::SOCKET_ERROR; ++attempt)
        result = lib::send(*pair.client, block.data(), static_cast<int>(block.size()), 0);
    ASSERT_EQ(result, ws2::SOCKET_ERROR);
    // Which of the two codes comes depends on whether this send meets the reset itself or a
    // connection already known to be closed.
    EXPECT_TRUE(lib::WSAGetLastError() == ws2::WSAESHUTDOWN || lib::WSAGetLastError() == ws2::WSAECONNRESET)
        << lib::WSAGetLastError();
}

// A peer that closes with bytes of ours unread resets the connection.
TEST_F(Ws2LibraryTest, ReceiveAfterThePeerClosedWithUnreadDataGives10054) {
    Connection pair;
    ASSERT_EQ(lib::send(*pair.client, "unread", 6, 0), 6);
    // The wait is in microseconds, up to 5 seconds here. The bytes must have reached the server
    // before it closes, for it is closing with data unread that causes a reset rather than an
    // orderly end.
    ASSERT_TRUE(Readable(**pair.server, 5000000));
    pair.server.reset();
    // A reset makes a socket readable too, so this waits until it has arrived and recv() can
    // report it.
    ASSERT_TRUE(Readable(*pair.client, 5000000));
    char byte = 0;
    EXPECT_EQ(lib::recv(*pair.client, &byte, 1, 0), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAECONNRESET);
}

TEST_F(Ws2LibraryTest, SelectKeepsOnlyReadySocketsInSetOrder) {
    Connection pair;
    Socket idleListener;
    idleListener.BindLoopback();
    ASSERT_EQ(lib::listen(*idleListener, 1), 0);
    ASSERT_EQ(lib::send(*pair.client, "x", 1, 0), 1);

    ws2::fd_set read{};
    read.fd_count = 3;
    read.fd_array[0] = *idleListener;
    read.fd_array[1] = **pair.server;   // has a byte waiting
    read.fd_array[2] = *pair.client;
    ws2::fd_set write{};
    write.fd_count = 1;
    write.fd_array[0] = *pair.client;
    const ws2::timeval limit{5, 0};
    // The result counts sockets over all sets: the server in the read set and the client in the
    // write set make 2. The idle listener and the client, which has nothing to read, drop out of
    // the read set.
    EXPECT_EQ(lib::select(0, &read, &write, nullptr, &limit), 2);
    ASSERT_EQ(read.fd_count, 1u);
    // The server went in at index 1 and comes out at index 0, as the sockets that remain are moved
    // up to the front.
    EXPECT_EQ(read.fd_array[0], **pair.server);
    EXPECT_EQ(write.fd_count, 1u);
}

TEST_F(Ws2LibraryTest, SelectTimesOutWithEmptiedSets) {
    Socket listener;
    listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    ws2::fd_set read{};
    read.fd_count = 1;
    read.fd_array[0] = *listener;
    // A limit of zero is a poll: select() looks once and returns, unlike a null limit, which waits
    // without end.
    const ws2::timeval immediately{0, 0};
    EXPECT_EQ(lib::select(0, &read, nullptr, nullptr, &immediately), 0);
    EXPECT_EQ(read.fd_count, 0u);
}

// At once, whatever the limit: values that are no descriptor at all
// (INVALID_SOCKET, above INT_MAX) included, beside a real socket.
TEST_F(Ws2LibraryTest, SelectRefusesWhatWinsockRefuses) {
    Socket open;
    ws2::fd_set empty{};
    // The good socket comes first, so a refusal has to come from the second entry, and one valid
    // member does not save the set.
    auto setOf = [&](ws2::SOCKET s) {
        ws2::fd_set set{};
        set.fd_count = 2;
        set.fd_array[0] = *open;
        set.fd_array[1] = s;
        return set;
    };
    // This number fits an int but lies far above any descriptor the test has open. 0x80000000
    // below is the first value past INT_MAX, which a careless conversion would turn negative.
    ws2::fd_set closedNumber = setOf(0x7FFFFFF0);
    ws2::fd_set invalid = setOf(ws2::INVALID_SOCKET);
    ws2::fd_set aboveIntMax = setOf(0x80000000u);
    const ws2::timeval fiveSeconds{5, 0};
    struct Case {
        ws2::fd_set* read;
        int code;
    } cases[] = {{&empty, ws2::WSAEINVAL},
                 {&closedNumber, ws2::WSAENOTSOCK},
                 {&invalid, ws2::WSAENOTSOCK},
                 {&aboveIntMax, ws2::WSAENOTSOCK}};
    for (const Case& c : cases) {
        // Taken before the call, since select() may rewrite the set; it names the case in failure
        // messages, and is 0 for the empty set.
        const ws2::SOCKET last = c.read->fd_array[1];
        const auto start = Clock::now();
        EXPECT_EQ(lib::select(0, c.read, nullptr, nullptr, &fiveSeconds), ws2::SOCKET_ERROR) << last;
        EXPECT_EQ(lib::WSAGetLastError(), c.code) << last;
        // Well under the five seconds of the limit, so a refusal that first waited it out would be
        // caught.
        EXPECT_LT(MillisecondsSince(start), 2000) << last;
    }
}

// Our sets hold 64 sockets; a count beyond is refused, not read past the set.
TEST_F(Ws2LibraryTest, SelectRefusesASetOfMoreThan64Sockets) {
    ws2::fd_set tooMany{};
    // One more than the array holds, so a loop trusting the count would read a 65th entry past its
    // end.
    tooMany.fd_count = 65;
    const ws2::timeval fiveSeconds{5, 0};
    const auto start = Clock::now();
    EXPECT_EQ(lib::select(0, &tooMany, nullptr, nullptr, &fiveSeconds), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINVAL);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

// SO_SNDTIMEO in Winsock's milliseconds: a send to a peer that stopped
// reading takes what fits, returns by the limit, and once nothing fits fails
// with 10060.
TEST_F(Ws2LibraryTest, SendTimeLimitEndsSendsToAPeerThatStoppedReading) {
    Connection pair;
    // Winsock takes this option as a four-byte count of milliseconds, where Linux has a timeval.
    // Reading it back checks the conversion both ways: 300 must return as 300.
    const ws2::DWORD limit = 300;
    ASSERT_EQ(lib::setsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                              4),
              0);
    ws2::DWORD readBack = 0;
    int length = 4;
    ASSERT_EQ(lib::getsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<char*>(&readBack),
                              &length),
              0);
    EXPECT_EQ(readBack, limit);

    const TSendsUntilFull sends = SendUntilNoRoom(*pair.client);
    EXPECT_EQ(sends.code, ws2::WSAETIMEDOUT);
    // At least one send has to have waited the whole limit, so the longest is no shorter than 300
    // ms. The upper bound leaves room for a busy machine and still catches a limit read in the
    // wrong unit.
    EXPECT_GE(sends.longestMs, 300);
    EXPECT_LT(sends.longestMs, 2000);
}

TEST_F(Ws2LibraryTest, OptionsUseWinsockNames) {
    Socket s;
    const int on = 1;
    EXPECT_EQ(lib::setsockopt(*s, ws2::IPPROTO_TCP, ws2::TCP_NODELAY, reinterpret_cast<const char*>(&on), 4), 0);
    int value = 0, length = 4;
    EXPECT_EQ(lib::getsockopt(*s, ws2::IPPROTO_TCP, ws2::TCP_NODELAY, reinterpret_cast<char*>(&value), &length), 0);
    // Any value but zero means the option is on, so the test does not insist on 1.
    EXPECT_NE(value, 0);
    length = 4;   // the call left the length it filled in
    EXPECT_EQ(lib::getsockopt(*s, ws2::SOL_SOCKET, ws2::SO_TYPE, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_EQ(value, ws2::SOCK_STREAM);
    // An option number the library does not know must be reported, not quietly accepted.
    EXPECT_EQ(lib::setsockopt(*s, ws2::SOL_SOCKET, 0x7777, reinterpret_cast<const char*>(&on), 4), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOPROTOOPT);
}

TEST_F(Ws2LibraryTest, LooksUpNamesAndServicesWithoutTheNetwork) {
    ws2::hostent* host = lib::gethostbyname("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->h_length, 4);
    ws2::in_addr first{};
    // The record belongs to the library and the next lookup may overwrite it, so the address is
    // copied out and checked before gethostbyaddr() is called.
    std::memcpy(&first.s_addr, host->h_addr_list[0], 4);
    EXPECT_STREQ(lib::inet_ntoa(first), "127.0.0.1");

    // inet_addr() gives the address in network byte order, the form gethostbyaddr() expects, so
    // its bytes are passed on unchanged.
    const ws2::u_long loopback = lib::inet_addr("127.0.0.1");
    host = lib::gethostbyaddr(reinterpret_cast<const char*>(&loopback), 4, ws2::AF_INET);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "localhost");

    ws2::servent* service = lib::getservbyname("ftp", nullptr);
    ASSERT_NE(service, nullptr);
    // s_port is wider than a port and holds it in network byte order, hence the cast and then
    // ntohs(). The lookup by port below takes the same order through htons().
    EXPECT_EQ(lib::ntohs(static_cast<ws2::u_short>(service->s_port)), 21);
    service = lib::getservbyport(lib::htons(21), "tcp");
    ASSERT_NE(service, nullptr);
    EXPECT_STREQ(service->s_name, "ftp");
    EXPECT_EQ(lib::getservbyname("no-such-service-here", nullptr), nullptr);
    EXPECT_EQ(lib::inet_addr("not an address"), ws2::INADDR_NONE);
}

// Each thread sees the last error of its own calls.
TEST_F(Ws2LibraryTest, LastErrorIsPerThread) {
    lib::WSASetLastError(ws2::WSAEINTR);
    int otherThread = -1;
    std::thread([&] {
        lib::WSASetLastError(ws2::WSAETIMEDOUT);
        // Read inside the thread, since its last error is gone with it. The join comes before the
        // main thread looks at its own code, so a shared variable would show the other thread's
        // value there.
        otherThread = lib::WSAGetLastError();
    }).join();
    EXPECT_EQ(otherThread, ws2::WSAETIMEDOUT);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINTR);
}

TEST_F(Ws2LibraryTest, TransmitFileSendsTheWholeFile) {
    // Three mebibytes and seven bytes, so the last piece is an odd one for any block size that is
    // a power of two.
    std::string content(3 * 1024 * 1024 + 7, '\0');
    // The pattern repeats every 251 bytes, a prime, and so does not line up with blocks of 4096 or
    // 65536: a block lost, doubled or out of place changes the content even where the size is
    // right.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    TemporaryFile file("ws2-transmit", content);
    OpenFile open(file.Path());
    Connection pair;

    std::string received;
    // The peer reads on a thread of its own because the file can exceed what the socket buffers
    // hold; with nobody reading, the blocking TransmitFile would not return.
    std::thread reader([&] { received = ReceiveAll(**pair.server); });
    // A byte count of 0 asks for the whole file, and a block size of 0 leaves the size of the
    // pieces to the library.
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1) << lib::WSAGetLastError();
    // Ending the sending side is what lets ReceiveAll finish. Without it the join below would wait
    // for ever.
    lib::shutdown(*pair.client, ws2::SD_SEND);
    reader.join();
    EXPECT_EQ(received.size(), content.size());
    // Compared as a plain truth value, so that a failure does not print megabytes of content.
    EXPECT_TRUE(received == content);
}

TEST_F(Ws2LibraryTest, TransmitFileToAClosedPeerFailsWithoutASignal) {
    // Large enough that the file is not simply taken into the socket buffers before the closing of
    // the peer is noticed.
    TemporaryFile file("ws2-transmit", std::string(8 * 1024 * 1024, 'z'));
    OpenFile open(file.Path());
    Connection pair;
    pair.server.reset();
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(lib::WSAGetLastError() == ws2::WSAESHUTDOWN || lib::WSAGetLastError() == ws2::WSAECONNRESET)
        << lib::WSAGetLastError();
}

// With an overlapped record TransmitFile is one send from the record's
// offset that counts what went in InternalHigh and leaves the file's
// position alone; past the end it sends nothing, and an event is refused.
TEST_F(Ws2LibraryTest, TransmitFileFromAnOffsetSendsOnePartAndCountsIt) {
    TemporaryFile file("ws2-transmit", "0123456789");
    OpenFile open(file.Path());
    Connection pair;
    struct Part {
        ws2::DWORD offset, count;
        std::uintptr_t sent;
    };
    // Of the ten bytes, offset 3 with count 4 sends "3456"; offset 8 with count 5 finds just "89"
    // and counts 2; offset 10 is the end, where sending nothing is still a success.
    for (const Part part : {Part{3, 4, 4}, Part{8, 5, 2}, Part{10, 5, 0}}) {
        ws2::OVERLAPPED record;
        record.Offset = part.offset;
        EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), part.count, 0, &record, nullptr, 0), 1)
            << lib::WSAGetLastError();
        EXPECT_EQ(record.InternalHigh, part.sent) << part.offset;
    }
    // Three parts went out and the file's own position has not moved, so they were read by offset
    // and not by seeking.
    EXPECT_EQ(open.Position(), 0);
    ws2::OVERLAPPED withEvent;
    withEvent.hEvent = open.Handle();   // any handle in the event's place
    EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 1, 0, &withEvent, nullptr, 0), 0);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAEINVAL);
    lib::shutdown(*pair.client, ws2::SD_SEND);
    // The three parts joined. A "0" at the end would mean that the refused call with the event had
    // sent its byte after all.
    EXPECT_EQ(ReceiveAll(**pair.server), "345689");
}

// A part keeps to the send time limit like send(): to a peer that stopped
// reading it takes what fits, then fails with 10060 by the limit.
TEST_F(Ws2LibraryTest, TransmitFilePartKeepsToTheSendTimeLimit) {
    TemporaryFile file("ws2-transmit", std::string(1 << 20, 'p'));
    OpenFile open(file.Path());
    Connection pair;
    const ws2::DWORD limit = 150;
    ASSERT_EQ(lib::setsockopt(*pair.client, ws2::SOL_SOCKET, ws2::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit),
                              4),
              0);
    ws2::BOOL result = 1;
    long long longest = 0;
    // A pass that gets only part of its mebibyte out still returns 1, so the loop goes on until
    // one can send nothing. 256 passes bound it should the buffers never seem to fill.
    for (int attempt = 0; attempt < 256 && result == 1; ++attempt) {
        ws2::OVERLAPPED record;
        const auto start = Clock::now();
        result = lib::TransmitFile(*pair.client, open.Handle(), 1 << 20, 0, &record, nullptr, 0);
        // Which pass runs into the limit depends on the buffers, so the longest of them is kept
        // and must reach the 150 ms.
        longest = std::max(longest, MillisecondsSince(start));
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAETIMEDOUT);
    EXPECT_GE(longest, 150);
    EXPECT_LT(longest, 2000);
}

// --- Faults made on request, for the tests of the layers above ---

TEST_F(Ws2LibraryTest, FaultPlanCountsEveryCallThatCanFailInOrderAndNothingOnceDisarmed) {
    SocketFaults faults;
    // This plan lets every call through and merely records it, so the report lists the calls with
    // none delivered as a fault.
    faults.Arm(SocketFaults::CountOnly());
    {
        // The pair lives in a block of its own so that its sockets close while the plan is still
        // armed: client, server and the listener behind them make the three closesocket entries.
        Connection pair;
        char byte = 0;
        lib::send(*pair.client, "x", 1, 0);
        lib::recv(**pair.server, &byte, 1, 0);
        // Reading the last error cannot fail, so it must be missing from the expected list.
        lib::WSAGetLastError();
    }
    ws2::TFaultReport report = faults.Disarm();
    const std::vector<std::string> expected = {"socket", "socket", "bind", "getsockname", "listen",      "connect",
                                               "accept", "send",   "recv", "closesocket", "closesocket", "closesocket"};
    EXPECT_EQ(SocketFaults::Names(report), expected);
    EXPECT_EQ(report.calls, expected.size());
    EXPECT_EQ(report.delivered, 0u);
    { Socket unseen; }
    // The socket opened and closed after the first Disarm must not add to the count; a second
    // Disarm simply reports the same total again.
    report = faults.Disarm();
    EXPECT_EQ(report.calls, expected.size()) << "counted while disarmed";
}

// The chosen call fails with the chosen code and does nothing; the calls
// around it are untouched.
TEST_F(Ws2LibraryTest, FailedCallReportsItsCodeAndDoesNothing) {
    Connection pair;
    SocketFaults faults;
    // With a name given, the plan counts calls of that export alone: the second send fails,
    // whatever else is called between.
    faults.Arm(SocketFaults::Failing(2, ws2::WSAECONNRESET, "send"));
    EXPECT_EQ(lib::send(*pair.client, "a", 1, 0), 1);
    EXPECT_EQ(lib::send(*pair.client, "b", 1, 0), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAECONNRESET);
    EXPECT_EQ(lib::send(*pair.client, "c", 1, 0), 1);
    EXPECT_EQ(ReceiveUpTo(**pair.server, 2), "ac");   // in order: a "b" sent would come second

    // Counted over every export: bind, getsockname, listen, socket, connect.
    Socket listener;
    // The listener was created before arming, so its own socket() is not among the five. Without a
    // name the place depends on every call made, and another call inside BindLoopback would move
    // the fault to a different one.
    faults.Arm(SocketFaults::Failing(5, ws2::WSAETIMEDOUT));
    const ws2::u_short port = listener.BindLoopback();
    ASSERT_EQ(lib::listen(*listener, 1), 0);
    Socket client;
    EXPECT_EQ(client.ConnectTo(port), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAETIMEDOUT);
    // A connection that had gone out would be waiting in the backlog and make the listener
    // readable; 100 ms is allowed for it to appear.
    EXPECT_FALSE(Readable(*listener, 100000)) << "the connect went out anyway";
    // The send plan had delivered a fault as well, so a total of 1 shows that arming again starts
    // a new count.
    EXPECT_EQ(faults.Disarm().delivered, 1u);
}

TEST_F(Ws2LibraryTest, FailedCloseStillReleasesTheDescriptor) {
    // A bare handle instead of a Socket, because the test closes it itself and an owner would
    // close the same number a second time.
    const ws2::SOCKET s = lib::socket(ws2::AF_INET, ws2::SOCK_STREAM, ws2::IPPROTO_TCP);
    SocketFaults faults;
    faults.Arm(SocketFaults::Failing(1, ws2::WSAENOBUFS, "closesocket"));
    EXPECT_EQ(lib::closesocket(s), ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOBUFS);
    int type = 0, length = 4;
    // Asking for the type probes whether the number is still a socket. Nothing is opened in
    // between, so it cannot have been given to a new one.
    EXPECT_EQ(lib::getsockopt(s, ws2::SOL_SOCKET, ws2::SO_TYPE, reinterpret_cast<char*>(&type), &length),
              ws2::SOCKET_ERROR);
    EXPECT_EQ(lib::WSAGetLastError(), ws2::WSAENOTSOCK);
}

// Short counts reach the caller of send and recv; a file send carries on
// by itself until the file is out.
TEST_F(Ws2LibraryTest, ShortCountsMoveOneByte) {
    Connection pair;
    SocketFaults faults;
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "send"));
    EXPECT_EQ(lib::send(*pair.client, "abcd", 4, 0), 1);
    // The first send took just "a" of "abcd", so the caller sends the rest, as any caller of
    // send() has to be ready to do.
    EXPECT_EQ(lib::send(*pair.client, "bcd", 3, 0), 3);
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "recv"));
    char buffer[8] = {};
    ASSERT_TRUE(Readable(**pair.server, 500000));
    // There is room for eight bytes and data is waiting, yet one byte is delivered. The others
    // stay in the connection for a later recv().
    EXPECT_EQ(lib::recv(**pair.server, buffer, sizeof buffer, 0), 1);
    EXPECT_EQ(faults.Disarm().delivered, 1u);

    const std::string content(100000, 'q');
    TemporaryFile file("ws2-short", content);
    OpenFile open(file.Path());
    // A fresh pair, since the first still holds unread bytes that would mix with the file's
    // content.
    Connection filePair;
    std::string received;
    std::thread reader([&] { received = ReceiveAll(**filePair.server); });
    faults.Arm(SocketFaults::Of(ws2::TFaultKind::ShortCount, 1, "TransmitFile"));
    // The caller sees plain success: the shortened step inside is made up for by the library, and
    // the content check below proves that no byte was lost or repeated.
    EXPECT_EQ(lib::TransmitFile(*filePair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(faults.Disarm().delivered, 1u);
    lib::shutdown(*filePair.client, ws2::SD_SEND);
    reader.join();
    EXPECT_TRUE(received == content);
}

// A signal at the system layer is the library's business: each blocking
// call meets one and still does exactly its work.
TEST_F(Ws2LibraryTest, InterruptionsAtTheSystemLayerAreInvisible) {
    // Each case names the export to interrupt and a piece of work that calls it. The name goes to
    // the fault plan as it stands, so it must be spelt like the export.
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"connect",
         [] {
             Socket listener;
             const ws2::u_short port = listener.BindLoopback();
             ASSERT_EQ(lib::listen(*listener, 1), 0);
             Socket client;
             EXPECT_EQ(client.ConnectTo(port), 0) << lib::WSAGetLastError();
             Socket taken(lib::accept(*listener, nullptr, nullptr));
             // The short exchange shows that the interrupted connect left a connection that works,
             // not merely a result of 0.
             EXPECT_EQ(lib::send(*client, "hi", 2, 0), 2);
             char buffer[2];
             EXPECT_EQ(lib::recv(*taken, buffer, 2, 0), 2);
         }},
        {"accept",
         [] {
             // The accept() under test happens while the pair is being built, so there is nothing
             // more to call.
             Connection pair;
             EXPECT_NE(**pair.server, ws2::INVALID_SOCKET);
         }},
        {"send",
         [] {
             Connection pair;
             EXPECT_EQ(lib::send(*pair.client, "abc", 3, 0), 3);
         }},
        {"recv",
         [] {
             Connection pair;
             lib::send(*pair.client, "abc", 3, 0);
             char buffer[3];
             EXPECT_EQ(lib::recv(**pair.server, buffer, 3, 0), 3);
         }},
        {"select",
         [] {
             Socket listener;
             listener.BindLoopback();
             ASSERT_EQ(lib::listen(*listener, 1), 0);
             const auto start = Clock::now();
             EXPECT_FALSE(Readable(*listener, 200000));
             // Nobody connects, so the wait should run its full 200 ms. A library that took the
             // signal for the end of the wait would return early.
             EXPECT_GE(MillisecondsSince(start), 200) << "the wait ended early";
         }},
        {"TransmitFile",
         [] {
             // 5000 bytes fit into the socket buffers, so this case can send first and read
             // afterwards without a second thread.
             TemporaryFile file("ws2-interrupted", std::string(5000, 'i'));
             OpenFile open(file.Path());
             Connection pair;
             EXPECT_EQ(lib::TransmitFile(*pair.client, open.Handle(), 0, 0, nullptr, nullptr, 0), 1);
             lib::shutdown(*pair.client, ws2::SD_SEND);
             EXPECT_EQ(ReceiveAll(**pair.server).size(), 5000u);
         }},
    };
    SocketFaults faults;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        faults.Arm(SocketFaults::Of(ws2::TFaultKind::Interruption, 1, c.call));
        c.run();
        // Proof that the interruption really took place. Without it a case whose call was not
        // reached would pass having tested nothing.
        EXPECT_EQ(faults.Disarm().delivered, 1u);
    }
}

}   // namespace
