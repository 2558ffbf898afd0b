// The socket stack: its rules on address text, its error check and messages,
// and its operations on real loopback sockets.
#include "socket/IdStackWindows.h"

#include <gtest/gtest.h>

#include "platform/Streams.h"

#include <thread>

#include "core/IdComponent.h"
#include "core/IdException.h"
#include "core/IdGlobal.h"
#include "platform/Exception.h"
#include "socket/IdSocketList.h"
#include "socket/IdWinsock2.h"
#include "support/ipv6_fixtures.h"
#include "support/temporary_file.h"

namespace {

// Each test gets its own component, and creating one is what brings SocketStack into being, as the
// StackLifetime tests show. Members are initialised in declaration order, so component_ must stay
// above stack_: the other way round, the reference would be bound through a null pointer.
class StackTest : public ::testing::Test {
protected:
    TIdComponent component_{nullptr};   // keeps SocketStack alive
    TIdStack& stack_ = *SocketStack;
};

// A stack whose host lookup only records what reached it.
class RecordingLookupStack : public TIdStackWindows {
public:
    // Hosts in the order they were looked up; an empty list means the text was settled without a
    // lookup.
    std::vector<std::string> Lookups;
    std::string HostNameToAddress(const std::string& host) override {
        Lookups.push_back(host);
        return "10.9.8.7";
    }
};

TEST_F(StackTest, ResolveToAddressLooksUpOnlyWhatIsNoDottedAddress) {
    const struct {
        const char* host;
        const char* address;
        bool lookedUp;
    } cases[] = {
        {"localhost", "127.0.0.1", false},
        {"LocalHost", "127.0.0.1", false},
        {"192.168.001.010", "192.168.001.010", false},
        {"256.0.0.1", "10.9.8.7", true},
        {"ftp.example", "10.9.8.7", true},
    };
    for (const auto& c : cases) {
        RecordingLookupStack stack;
        EXPECT_EQ(stack.ResolveToAddress(c.host), c.address) << c.host;
        EXPECT_EQ(stack.Lookups, c.lookedUp ? std::vector<std::string>{c.host} : std::vector<std::string>{}) << c.host;
    }
}

TEST(StackAddressText, IsDottedAddress) {
    const struct {
        const char* text;
        bool dotted;
    } cases[] = {
        {"", false},        {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1..2.3", false},  {"a.b.c.d", false},        {"256.0.0.1", false},
        {"10.0.0", false},  {"0.0.0.0", true},         {"255.255.255.255", true},
        {"10.0.0.1", true}, {"192.168.001.010", true},
    };
    for (const auto& c : cases) EXPECT_EQ(TIdStack::IsDottedAddress(c.text), c.dotted) << '"' << c.text << '"';
}

TEST_F(StackTest, AddressTextAndBytes) {
    // The fifth part is ignored, although IsDottedAddress refuses the same kind of text.
    EXPECT_EQ(stack_.TextToAddressBytes("10.1.2.3.99"), (TIdAddressBytes{10, 1, 2, 3}));
    // Parts are not range-checked here: 300 keeps its low byte, 300 - 256 = 44. Callers that need
    // strict text must ask IsDottedAddress first.
    EXPECT_EQ(stack_.TextToAddressBytes("300.0.0.1"), (TIdAddressBytes{44, 0, 0, 1}));
    EXPECT_THROW(stack_.TextToAddressBytes("1.x.3.4"), EConvertError);
    EXPECT_EQ(stack_.AddressToText({127, 0, 0, 1}), "127.0.0.1");
    EXPECT_EQ(stack_.AddressToText({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(stack_.TextToAddress("127.0.0.1"), stack_.HostToNetLong(0x7F000001));
}

// RFC 4291 text, no zone, no brackets; what the settings check and every
// connect rely on to tell an address from a name.
TEST(StackAddressText, IsIPv6Address) {
    const struct {
        const char* text;
        bool ipv6;
    } cases[] = {
        {"::", true},
        {"::1", true},
        {"1::", true},
        {"2001:db8::5", true},
        {"2001:DB8:0:0:0:0:0:5", true},
        {"1:2:3:4:5:6:7:8", true},
        {"::ffff:192.0.2.1", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"", false},
        {":", false},
        {":::", false},
        {"1::2::3", false},
        {":1::2", false},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"1:2:3:4::5:6:7:8", false},
        {"12345::", false},
        {"g::1", false},
        {"::1.2.3", false},
        {"::1.2.3.04", false},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"fe80::1%eth0", false},
        {"[::1]", false},
        {"1.2.3.4", false},
        {"ftp.example.com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(TIdStack::IsIPv6Address(c.text), c.ipv6) << '"' << c.text << '"';
    EXPECT_EQ(TIdStack::WithoutBrackets("[::1]"), "::1");
    EXPECT_EQ(TIdStack::WithoutBrackets("[ftp.example]"), "[ftp.example]");
    EXPECT_EQ(TIdStack::WithoutBrackets("::1"), "::1");
    EXPECT_EQ(TIdStack::AddressFamilyOf("[2001:db8::5]"), Id_PF_INET6);
    EXPECT_EQ(TIdStack::AddressFamilyOf("192.0.2.1"), Id_PF_INET);
    EXPECT_EQ(TIdStack::AddressFamilyOf(""), Id_PF_INET);
}

// IPv6 text needs no lookup and comes back in the system's form.
TEST_F(StackTest, IPv6TextResolvesToItselfInTheSystemsForm) {
    for (const char* host : {"::1", "[::1]", "0:0:0:0:0:0:0:1", "[0::1]"}) {
        RecordingLookupStack stack;
        EXPECT_FALSE(TIdStack::NeedsLookup(host)) << host;
        EXPECT_EQ(stack.ResolveToAddress(host), "::1") << host;
        EXPECT_EQ(stack.ResolveToAddresses(host), std::vector<std::string>{"::1"}) << host;
        EXPECT_TRUE(stack.Lookups.empty()) << host;
    }
    const TIdIPv6AddressBytes bytes = stack_.TextToIPv6AddressBytes("2001:DB8::5");
    EXPECT_EQ(bytes[0], 0x20);
    EXPECT_EQ(bytes[15], 5);
    EXPECT_EQ(stack_.IPv6AddressToText(bytes), "2001:db8::5");
    EXPECT_THROW(stack_.TextToIPv6AddressBytes("2001:db8::5::"), EConvertError);
}

// Every address of a name, IPv6 first as the system prefers; the IPv4-only
// lookup finds none for a name without an IPv4 address. (A name the hosts
// file lacks goes on to a name server, which this namespace cannot reach:
// not found, or not now.)
TEST_F(StackTest, NamesGiveEveryAddressTheyHave) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    EXPECT_EQ(stack_.HostNameToAddresses(kDualStackName), (std::vector<std::string>{"::1", "127.0.0.1"}));
    EXPECT_EQ(stack_.ResolveToAddresses(kDualStackName), (std::vector<std::string>{"::1", "127.0.0.1"}));
    EXPECT_EQ(stack_.HostNameToAddresses(kIPv6OnlyName), std::vector<std::string>{kIPv6OnlyAddress});
    EXPECT_EQ(stack_.HostNameToAddress(kDualStackName), "127.0.0.1");
    EXPECT_THROW(stack_.HostNameToAddress(kIPv6OnlyName), EIdSocketError);
    try {
        stack_.HostNameToAddresses("no-such-name.tovrenza.test");
        FAIL() << "an address for a name nobody has";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(SocketFailureOf(error.SocketErrorCode()), TIdSocketFailure::NameNotFound) << error.what();
    }
}

// The text is a line with the number, CR LF, then the message. A code without a message still gets
// the first line and the line break. The trailing space after "block." is part of the expected
// text.
TEST_F(StackTest, SocketErrorText) {
    EXPECT_EQ(stack_.SocketErrorText(10061), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(stack_.SocketErrorText(10035), "Socket Error # 10035\r\nOperation would block. ");
    EXPECT_EQ(stack_.SocketErrorText(10066), "Socket Error # 10066\r\nDirectory not empty");
    EXPECT_EQ(stack_.SocketErrorText(11001), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(stack_.SocketErrorText(12345), "Socket Error # 12345\r\n");
}

// What the failure texts switch on: each code that names a cause, and some
// that name none.
TEST(StackSocketFailure, SortsEveryCodeThatNamesACause) {
    using enum TIdSocketFailure;
    const struct {
        std::int32_t code;
        TIdSocketFailure failure;
    } cases[] = {
        {ws2::WSAECONNREFUSED, Refused},
        {ws2::WSAENETDOWN, Unreachable},
        {ws2::WSAENETUNREACH, Unreachable},
        {ws2::WSAEHOSTUNREACH, Unreachable},
        {ws2::WSAHOST_NOT_FOUND, NameNotFound},
        {ws2::WSATRY_AGAIN, NameNotFound},
        {ws2::WSANO_DATA, NoUsableAddress},
        {ws2::WSAEAFNOSUPPORT, NoUsableAddress},
        {ws2::WSAEPFNOSUPPORT, NoUsableAddress},
        {ws2::WSAETIMEDOUT, TimedOut},
        {ws2::WSAECONNRESET, ResetOrLost},
        {ws2::WSAECONNABORTED, ResetOrLost},
        {ws2::WSAESHUTDOWN, ResetOrLost},
        {ws2::WSAENOTCONN, ResetOrLost},
        {ws2::WSAEMFILE, NoResources},
        {ws2::WSAENOBUFS, NoResources},
        {ws2::WSAENOTSOCK, ClosedUnderUs},
        {ws2::WSAEBADF, ClosedUnderUs},
        {ws2::WSAEINTR, Other},
        {ws2::WSAEADDRINUSE, Other},
        {ws2::WSANO_RECOVERY, Other},
        {0, Other},
        {12345, Other},
    };
    for (const auto& c : cases) EXPECT_EQ(SocketFailureOf(c.code), c.failure) << c.code;
}

TEST_F(StackTest, CheckSocketResultToleratesOnlyTheListedCodes) {
    // 77 is a marker: a successful result must leave the last recorded error as it was.
    stack_.LastSocketError = 77;
    EXPECT_FALSE(stack_.CheckSocketResult(0));
    EXPECT_EQ(stack_.LastSocketError, 77);

    // Setting the library's error by hand lets the check run without a call that really fails.
    // 10048 is in the list, so the check returns true instead of raising, and still records the
    // code.
    ws2::WSASetLastError(10048);
    EXPECT_TRUE(stack_.CheckSocketResult(Id_SOCKET_ERROR, {10061, 10048}));
    EXPECT_EQ(stack_.LastSocketError, 10048);

    ws2::WSASetLastError(10061);
    try {
        stack_.CheckSocketResult(Id_SOCKET_ERROR, {10048});
        FAIL() << "no EIdSocketError";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10061);
        EXPECT_EQ(error.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    // The code is recorded before the exception leaves, so it can be read on both paths.
    EXPECT_EQ(stack_.LastSocketError, 10061);
}

// What a failed call left is what the check reads, even after the thread's
// id and a thread-local value were read in between (on Windows both clear
// the system's last error).
TEST_F(StackTest, TheCheckReadsTheCodeOfTheCallThatFailed) {
    const std::int32_t result = stack_.SendBytes(Id_INVALID_SOCKET, "x", 1, 0);
    const std::thread::id self = std::this_thread::get_id();
    thread_local int touched = 0;
    ++touched;
    try {
        stack_.CheckSocketResult(result);
        FAIL() << "no EIdSocketError";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10038);
    }
    EXPECT_EQ(self, std::this_thread::get_id());
}

// Sockets of the stack itself: a listener, a client connected to it and the
// accepted side.
struct LoopbackPair {
    TIdStack& stack;
    TSocket listener, client, server;
    std::int32_t port = 0;
    std::string acceptedIp;
    std::int32_t acceptedPort = 0;

    // The order matters: binding to port 0 lets the system pick a free port, which can be read
    // back only after the bind. The connect finishes while the connection waits in the listener's
    // queue, so one thread can connect first and accept afterwards.
    explicit LoopbackPair(TIdStack& s) : stack(s) {
        listener = stack.CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
        stack.CheckSocketResult(stack.BindSocket(listener, Id_PF_INET, 0, "127.0.0.1"));
        stack.CheckSocketResult(stack.ListenSocket(listener, 1));
        int family = 0;
        std::string ip;
        stack.LocalEndpoint(listener, family, ip, port);
        client = stack.CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
        stack.CheckSocketResult(stack.ConnectSocket(client, Id_PF_INET, port, "127.0.0.1"));
        server = stack.AcceptConnection(listener, acceptedIp, acceptedPort);
    }
    ~LoopbackPair() {
        for (TSocket s : {server, client, listener}) stack.CloseSocketHandle(s);
    }
};

TEST_F(StackTest, ConnectedSocketsKnowBothEndpoints) {
    LoopbackPair pair(stack_);
    int family = 0;
    std::string ip;
    std::int32_t port = 0;
    // The port here is the one the system gave the client, and the accepted side must have seen
    // the same number.
    stack_.LocalEndpoint(pair.client, family, ip, port);
    EXPECT_EQ(family, Id_PF_INET);
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(pair.acceptedIp, "127.0.0.1");
    EXPECT_EQ(pair.acceptedPort, port);
    // Refills the same variables: port now holds the peer's port, which is the listener's.
    stack_.PeerEndpoint(pair.client, family, ip, port);
    EXPECT_EQ(port, pair.port);

    EXPECT_EQ(stack_.SendBytes(pair.client, "abc", 3, 0), 3);
    // One byte more than is received and zeroed, so the three bytes end in a terminator for
    // EXPECT_STREQ.
    char buffer[4] = {};
    EXPECT_EQ(stack_.ReceiveBytes(pair.server, buffer, 3, 0), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(StackTest, LibraryErrorsOnLoopbackReachTheCheck) {
    TSocket unconnected = stack_.CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
    int family = 0;
    std::string ip;
    std::int32_t port = 0;
    try {
        stack_.PeerEndpoint(unconnected, family, ip, port);
        FAIL() << "no EIdSocketError";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10057);
    }

    // Bound but not listening: a connect to it is refused.
    stack_.CheckSocketResult(stack_.BindSocket(unconnected, Id_PF_INET, 0, "127.0.0.1"));
    stack_.LocalEndpoint(unconnected, family, ip, port);
    TSocket client = stack_.CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
    EXPECT_TRUE(
        stack_.CheckSocketResult(stack_.ConnectSocket(client, Id_PF_INET, port, "127.0.0.1"), {ws2::WSAECONNREFUSED}));
    EXPECT_EQ(stack_.LastSocketError, 10061);

    TSocket second = stack_.CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
    EXPECT_TRUE(
        stack_.CheckSocketResult(stack_.BindSocket(second, Id_PF_INET, port, "127.0.0.1"), {ws2::WSAEADDRINUSE}));
    EXPECT_EQ(stack_.LastSocketError, 10048);
    for (TSocket s : {unconnected, client, second}) stack_.CloseSocketHandle(s);
}

TEST_F(StackTest, SelectSocketsRefillsListsWithTheReadyOnes) {
    LoopbackPair pair(stack_);
    ASSERT_EQ(stack_.SendBytes(pair.client, "x", 1, 0), 1);
    // Just one of the three is readable: the listener's connection was already accepted, and the
    // client has been sent nothing.
    std::vector<TSocket> read{pair.listener, pair.server, pair.client};
    EXPECT_EQ(stack_.SelectSockets(&read, nullptr, nullptr, 5000), 1);
    EXPECT_EQ(read, std::vector<TSocket>{pair.server});

    std::vector<TSocket> quiet{pair.client};
    // A time-out of 0 asks once without waiting; with nothing ready the list comes back empty, not
    // unchanged.
    EXPECT_EQ(stack_.SelectSockets(&quiet, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(quiet.empty());
}

TEST_F(StackTest, SelectSocketsRefusesMoreThan64BeforeAnyLibraryCall) {
    std::vector<TSocket> tooMany(65, 1);
    // The value 1 is a filler, not an open socket; these lists only need a size.
    std::vector<TSocket> full(64, 1);
    UnloadSocketLibrary();   // any library call would now raise EIdWS2StubError
    EXPECT_THROW(stack_.SelectSockets(&tooMany, nullptr, nullptr, 0), EIdStackSetSizeExceeded);
    EXPECT_EQ(tooMany.size(), 65u);
    EXPECT_THROW(stack_.SelectSockets(nullptr, nullptr, &tooMany, 0), EIdStackSetSizeExceeded);
    // Exactly 64 passes the size check and gets as far as the library, where the stub error
    // arises. This marks the limit between 64 and 65.
    EXPECT_THROW(stack_.SelectSockets(&full, nullptr, nullptr, 0), EIdWS2StubError);
    // Without this reset, later stacks would take the library for started and leave it unloaded.
    SocketLibraryStarted = false;
}

// Whole seconds come from the division by 1000 and the rest is scaled to microseconds: 1500 gives
// 1 s and 500 * 1000 = 500000.
TEST(StackSelectTimeLimit, MillisecondsSplitIntoSecondsAndMicroseconds) {
    const struct {
        std::int32_t timeout;
        std::int32_t seconds, microseconds;
    } cases[] = {{1500, 1, 500000}, {0, 0, 0}, {999, 0, 999000}, {250, 0, 250000}, {120000, 120, 0}};
    for (const auto& c : cases) {
        const ws2::timeval limit = SelectTimeLimit(c.timeout);
        EXPECT_EQ(limit.tv_sec, c.seconds) << c.timeout;
        EXPECT_EQ(limit.tv_usec, c.microseconds) << c.timeout;
    }
}

TEST_F(StackTest, ServiceNameToPort) {
    EXPECT_EQ(stack_.ServiceNameToPort("ftp"), 21);
    EXPECT_EQ(stack_.ServiceNameToPort("21"), 21);
    EXPECT_EQ(stack_.ServiceNameToPort("99999"), 99999);   // no range check
    try {
        stack_.ServiceNameToPort("no-such-service");
        FAIL() << "no EIdInvalidServiceName";
    } catch (const EIdInvalidServiceName& error) {
        EXPECT_EQ(error.Message(), "no-such-service is not a valid service.");
    }
    auto names = stack_.PortToServiceNames(21);
    ASSERT_FALSE(names->Empty());
    EXPECT_EQ((*names)[0], "ftp");
}

TEST_F(StackTest, HostLookupsOfThisMachine) {
    EXPECT_EQ(stack_.HostNameToAddress("localhost"), "127.0.0.1");
    EXPECT_EQ(stack_.AddressToHostName("127.0.0.1"), "localhost");
    EXPECT_FALSE(stack_.LocalHostName().empty());
    EXPECT_EQ(stack_.FirstLocalAddress(), stack_.LocalAddresses()[0]);
}

// Creating a stack again after the last one went away does not start the
// library a second time: with the library unloaded meanwhile, it stays so.
TEST(StackLifetime, LaterStacksDoNotStartTheLibraryAgain) {
    {
        // These tests use no fixture, because its component would keep the stack alive and
        // SocketStack would not become null at the end of the block.
        TIdComponent first(nullptr);
        ASSERT_NE(SocketStack, nullptr);
        EXPECT_TRUE(SocketLibraryStarted);
    }
    EXPECT_EQ(SocketStack, nullptr);
    UnloadSocketLibrary();
    {
        TIdComponent second(nullptr);
        EXPECT_NE(SocketStack, nullptr);
        EXPECT_FALSE(SocketLibraryLoaded());
    }
    SocketLibraryStarted = false;
}

// Version 0.0 is one the library refuses.
TEST(StackLifetime, FailedStartUpUnloadsSoTheNextStackStartsAfresh) {
    UnloadSocketLibrary();
    SocketLibraryStarted = false;
    EXPECT_THROW(StartSocketLibraryForStack(0x0000), EIdStackInitializationFailed);
    EXPECT_FALSE(SocketLibraryStarted);
    EXPECT_FALSE(SocketLibraryLoaded());

    TIdComponent component(nullptr);
    EXPECT_TRUE(SocketLibraryStarted);
    ws2::sockaddr_in local{};
    int length = 16;
    TSocket s = SocketStack->CreateCheckedSocket(Id_SOCK_STREAM, Id_IPPROTO_TCP);
    // Bound first: Winsock has no name for an unbound socket (WSAEINVAL).
    ws2::sockaddr_in loopback{};
    loopback.sin_family = ws2::AF_INET;
    loopback.sin_addr.s_addr = ws2::htonl(0x7F000001);
    ASSERT_EQ(ws2::bind(s, reinterpret_cast<const ws2::sockaddr*>(&loopback), 16), 0);
    EXPECT_EQ(ws2::getsockname(s, reinterpret_cast<ws2::sockaddr*>(&local), &length), 0);
    SocketStack->CloseSocketHandle(s);
}

// One piece of a file from an offset, as the upload sends it: at most the
// count asked for, fewer at the file's end, none past it; the file's own
// position never moves.
TEST_F(StackTest, SendFromFileSendsOnePieceFromItsOffset) {
    TemporaryFile file("stack-file-piece", "0123456789");
    TFileStream stream(file.Path(), TFileMode::ReadDenyWrite);
    stream.SetPosition(2);
    LoopbackPair pair(stack_);
    const struct {
        std::int64_t offset;
        std::int32_t length;
        const char* expected;
    } cases[] = {{0, 4, "0123"}, {7, 100, "789"}, {9, 1, "9"}, {10, 5, ""}};
    for (const auto& c : cases) {
        const std::string expected = c.expected;
        EXPECT_EQ(stack_.SendFromFile(pair.client, stream, c.offset, c.length),
                  static_cast<std::int32_t>(expected.size()))
            << c.offset;
        std::string received(expected.size(), '\0');
        for (size_t done = 0; done < received.size();) {
            const std::int32_t n = stack_.ReceiveBytes(pair.server, received.data() + done,
                                                       static_cast<std::int32_t>(received.size() - done), 0);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
        EXPECT_EQ(received, expected) << c.offset;
        EXPECT_EQ(stream.Position(), 2) << c.offset;
    }
}

TEST_F(StackTest, SendWholeFileSendsEveryByteAndReturnsTheSize) {
    EXPECT_EQ(TransmitFileProc, &SendWholeFile);
    std::string content(200000, '\0');
    // 253 does not divide power-of-two block sizes, so a lost or repeated block shows up: byte
    // 16384 is 16384 % 253 = 192, not 0 as at the start.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
    TemporaryFile file("stack-whole-file", content);
    LoopbackPair pair(stack_);

    std::string received;
    // Receiving runs beside the sending, since 200000 bytes may exceed what the socket buffers
    // hold and the sender would then wait for ever.
    std::thread reader([&] {
        char buffer[16384];
        for (std::int32_t n; (n = stack_.ReceiveBytes(pair.server, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(TransmitFileProc(pair.client, file.Path()), static_cast<std::int64_t>(content.size()));
    // Ending the send side makes the reader's receive return 0; without it, join would not return.
    stack_.ShutdownSocket(pair.client, Id_SD_Send);
    reader.join();
    EXPECT_TRUE(received == content);
}

// A failed transmission is an error, not a count a caller could miss.
TEST_F(StackTest, SendWholeFileRaisesWhenTheTransmissionFails) {
    TemporaryFile file("stack-whole-file", "data");
    try {
        SendWholeFile(Id_INVALID_SOCKET, file.Path());
        FAIL() << "no EIdSocketError";
    } catch (const EIdSocketError& error) {
        EXPECT_EQ(error.SocketErrorCode(), 10038);
    }
}

// Like the stream path, the whole-file path refuses a file someone is writing.
TEST_F(StackTest, SendWholeFileRefusesAFileHeldForWriting) {
    TemporaryFile file("stack-whole-file", "data");
    TFileStream writer(file.Path(), TFileMode::CreateExclusive);
    // The socket is invalid as well, so getting EFOpenError and not a socket error shows that the
    // file is opened first. The writer must still be alive here.
    EXPECT_THROW(SendWholeFile(Id_INVALID_SOCKET, file.Path()), EFOpenError);
}

TEST(SocketListWindows, AddRemoveAndBounds) {
    TIdSocketListWindows list;
    for (TSocket s : {10u, 11u, 12u, 13u}) list.AddSocket(s);
    // Removal does not keep the order: 10, 11, 12, 13 becomes 10, 13, 12.
    list.RemoveSocket(11);   // the last entry takes its place
    list.RemoveSocket(99);   // absent: nothing
    ASSERT_EQ(list.SocketCount(), 3);
    EXPECT_EQ(list.SocketAt(0), 10u);
    EXPECT_EQ(list.SocketAt(1), 13u);
    EXPECT_EQ(list.SocketAt(2), 12u);
    EXPECT_THROW(list.SocketAt(3), EIdStackSetSizeExceeded);
    EXPECT_THROW(list.SocketAt(-1), EIdStackSetSizeExceeded);

    while (list.SocketCount() < 64) list.AddSocket(1);
    // The list holds at most 64 entries. Duplicates count separately, as the loop above fills it
    // with the same value.
    EXPECT_THROW(list.AddSocket(1), EIdStackSetSizeExceeded);
    EXPECT_NE(dynamic_cast<TIdSocketListWindows*>(SocketListClass().get()), nullptr);
}

}   // namespace
