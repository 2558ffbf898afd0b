/*
 * Checks the SOCKS 4, 4A and 5 handshakes that a connect runs when the handler's settings name a
 * proxy. Some tests go through real proxy programs to an echo server; others talk to a scripted
 * peer that records the request and plays back a prepared reply, so the exact bytes and the error
 * for each bad reply can be compared. A test points the settings at the proxy, connects, closes
 * the channel, waits for the script to end and only then looks at what was received. Where one
 * test connects repeatedly, it closes and reopens the channel in between.
 */
#include "test_handle_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/IdException.h"
#include "platform/Exception.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/socks_echo_server.h"
#include "support/socks_proxies.h"
#include "support/socks_scripted_peer.h"

namespace {

using namespace std::string_literals;

// Takes values from 0 to 255. Building byte by byte keeps zero bytes, at which a string made from
// a plain literal would end.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

// High byte first, as SOCKS sends ports: 21 gives 0, 21 and 1081 gives 4, 57.
std::string PortBytes(int port) { return Bytes({(port >> 8) & 0xFF, port & 0xFF}); }

class Socks : public ::testing::Test {
protected:
    // Must come before the handler, so that the socket stack exists for as long as the handler
    // does.
    StackInUse stack;
    TIdIOHandlerSocket handler{nullptr};

    void SetUp() override { handler.OpenChannel(); }

    // Returns the handler's own settings, so a caller can add a user name or method in the same
    // statement. Fields not set here keep their values from an earlier call on the same handler.
    TIdSocksInfo& UseProxy(TSocksVersion version, int proxyPort) {
        TIdSocksInfo& socks = handler.SocksInfo();
        socks.Version = version;
        socks.Host = "127.0.0.1";
        socks.Port = proxyPort;
        return socks;
    }

    void ConnectThrough(const std::string& host, std::int32_t port) { handler.ConnectToHost(host, port, {}, 0); }

    // Seven bytes out and the same seven back show that the path carries data both ways after the
    // handshake. A failed ASSERT leaves just this helper; the calling test goes on.
    void ExpectEcho() {
        ASSERT_EQ(handler.SendFrom("through", 7), 7);
        EXPECT_EQ(Read(handler, 7), "through");
    }
};

// Real proxies on loopback, to an echo server on loopback.

TEST_F(Socks, Socks4AndSocks5ThroughDanteReachTheDestination) {
    if (!ProxyProgramAvailable(DantePath)) GTEST_SKIP() << DantePath << " is not installed";
    DanteProxy proxy;
    SocksEchoServer echo;
    for (TSocksVersion version : {svSocks4, svSocks5}) {
        SCOPED_TRACE(version == svSocks4 ? "SOCKS 4" : "SOCKS 5");
        UseProxy(version, proxy.Port()).Username = "tester";
        ConnectThrough("127.0.0.1", echo.Port());
        // The TCP connection ends at the proxy, so the remote port is the proxy's; that the
        // destination was reached shows in the echo.
        EXPECT_EQ(handler.OwnedSocket()->RemotePort(), proxy.Port());
        ExpectEcho();
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

// Dante turns the request down, and that must surface as the same exception type as a scripted
// status 91.
TEST_F(Socks, DanteRefusesSocks4A) {
    if (!ProxyProgramAvailable(DantePath)) GTEST_SKIP() << DantePath << " is not installed";
    DanteProxy proxy;
    SocksEchoServer echo;
    UseProxy(svSocks4A, proxy.Port());
    EXPECT_THROW(ConnectThrough("127.0.0.1", echo.Port()), EIdSocksRequestFailed);
}

TEST_F(Socks, Socks5WithUserNameAndPasswordThroughMicrosocks) {
    if (!ProxyProgramAvailable(MicrosocksPath)) GTEST_SKIP() << MicrosocksPath << " is not installed";
    MicrosocksProxy proxy("patent", "s3cret");
    SocksEchoServer echo;
    TIdSocksInfo& socks = UseProxy(svSocks5, proxy.Port());
    socks.Authentication = saUsernamePassword;
    socks.Username = "patent";

    // The wrong password goes first, to show that the proxy really checks it and that the handler
    // can be used again after a refusal.
    socks.Password = "wrong";
    EXPECT_THROW(ConnectThrough("127.0.0.1", echo.Port()), EIdSocksAuthError);
    // The failed attempt has used up this channel; the settings survive the reopening, so changing
    // the password is enough.
    handler.CloseChannel();
    handler.OpenChannel();

    socks.Password = "s3cret";
    ConnectThrough("127.0.0.1", echo.Port());
    ExpectEcho();
}

// A scripted proxy that only records and replies; nothing is ever connected
// beyond it, whatever destination the request names.

// A SOCKS 5 reply with `code` (0: granted) and a bound address of that type.
std::string Socks5Reply(int code, int addressType = 1) { return Bytes({5, code, 0, addressType, 127, 0, 0, 1, 0, 80}); }

TEST_F(Socks, Socks4SendsOnlyTheFirst255BytesOfTheUserId) {
    // The request is 8 fixed bytes, 255 of the 300 user id bytes and a closing zero, 264 in all.
    // The reply starts with 0x55 and still counts as granted: its first byte is not checked, the
    // 90 in the second decides.
    SocksScriptedPeer proxy({SocksStep::Expect(8 + 255 + 1), SocksStep::Send(Bytes({0x55, 90, 0, 0, 0, 0, 0, 0}))});
    UseProxy(svSocks4, proxy.Port()).Username = std::string(300, 'u');

    // Only the low 16 bits of the port are sent: 65557 must arrive as 0, 21.
    ConnectThrough("127.0.0.1", 21 + 65536);
    handler.CloseChannel();

    ASSERT_TRUE(proxy.WaitUntilDone());
    EXPECT_EQ(proxy.Received(), Bytes({4, 1, 0, 21, 127, 0, 0, 1}) + std::string(255, 'u') + '\0');
}

TEST_F(Socks, Socks4AHandsTheHostToTheProxy) {
    const std::string host = "ftp.patents.example";
    // Ten bytes besides the host: the 8 fixed ones, the zero that ends the empty user id and the
    // zero that ends the host.
    SocksScriptedPeer proxy({SocksStep::Expect(10 + host.size()), SocksStep::Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0}))});
    UseProxy(svSocks4A, proxy.Port());

    ConnectThrough(host, 21);
    handler.CloseChannel();

    ASSERT_TRUE(proxy.WaitUntilDone());
    EXPECT_EQ(proxy.Received(), Bytes({4, 1, 0, 21, 0, 0, 0, 1, 0}) + host + '\0');
}

TEST_F(Socks, Socks5SendsTheDestinationAsADomainName) {
    // The greeting takes 3 bytes. The request takes 15: 4 fixed, a length byte, the 8 characters
    // of the address and 2 for the port.
    SocksScriptedPeer proxy(
        {SocksStep::Expect(3), SocksStep::Send(Bytes({5, 0})), SocksStep::Expect(15), SocksStep::Send(Socks5Reply(0))});
    UseProxy(svSocks5, proxy.Port());

    ConnectThrough("10.0.0.5", 21);
    handler.CloseChannel();

    ASSERT_TRUE(proxy.WaitUntilDone());
    // Even an IPv4 address in text form goes as address type 3, a name with its length in front,
    // not as four raw bytes.
    EXPECT_EQ(proxy.Received(), Bytes({5, 1, 0}) + Bytes({5, 1, 0, 3, 8}) + "10.0.0.5" + PortBytes(21));
}

// IPv6 text, plain or in brackets, goes as its 16 bytes (address type 4):
// a proxy would take the text for a name to look up.
TEST_F(Socks, Socks5SendsAnIPv6DestinationAsItsBytes) {
    for (const char* host : {"2001:db8::5", "[2001:db8::5]"}) {
        SCOPED_TRACE(host);
        // The request is 22 bytes: 4 fixed, 16 of address and 2 of port. The address has a fixed
        // size, so no length byte precedes it.
        SocksScriptedPeer proxy({SocksStep::Expect(3), SocksStep::Send(Bytes({5, 0})), SocksStep::Expect(22),
                                 SocksStep::Send(Socks5Reply(0))});
        UseProxy(svSocks5, proxy.Port());
        ConnectThrough(host, 21);
        handler.CloseChannel();
        handler.OpenChannel();
        ASSERT_TRUE(proxy.WaitUntilDone());
        EXPECT_EQ(proxy.Received(),
                  Bytes({5, 1, 0}) + Bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}) +
                      PortBytes(21));
    }
}

// SOCKS 4 has room for an IPv4 address only: a host without one is refused
// before anything is sent, a name with both goes by its IPv4 address.
TEST_F(Socks, Socks4RefusesAHostWithoutAnIPv4Address) {
    std::vector<std::string> hosts = {"::1", "[2001:db8::5]"};
    // This name needs an entry in the test hosts; the literal addresses are checked without one.
    if (HasTestHosts()) hosts.push_back(kIPv6OnlyName);
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        // With an empty script the peer expects nothing, so a single byte sent before the refusal
        // would show in Received.
        SocksScriptedPeer proxy({});
        UseProxy(svSocks4, proxy.Port());
        try {
            ConnectThrough(host, 21);
            FAIL() << "sent through SOCKS 4";
        } catch (const EIdSocksAddressFamilyError& error) {
            // The message quotes the host as the caller wrote it, brackets included.
            EXPECT_EQ(error.Message(),
                      "SOCKS 4 carries only IPv4 addresses, and " + host + " has none; SOCKS 5 carries IPv6 ones.");
        }
        handler.CloseChannel();
        handler.OpenChannel();
        ASSERT_TRUE(proxy.WaitUntilDone());
        EXPECT_EQ(proxy.Received(), "");
    }
    // The refusals above have run by now; without the test hosts, just the dual-stack part is left
    // out.
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    SocksScriptedPeer proxy({SocksStep::Expect(9), SocksStep::Send(Bytes({0, 90, 0, 0, 0, 0, 0, 0}))});
    UseProxy(svSocks4, proxy.Port());
    ConnectThrough(kDualStackName, 21);
    handler.CloseChannel();
    ASSERT_TRUE(proxy.WaitUntilDone());
    EXPECT_EQ(proxy.Received(), Bytes({4, 1, 0, 21, 127, 0, 0, 1, 0}));
}

TEST_F(Socks, Socks5ThroughDanteReachesAnIPv6Destination) {
    if (!ProxyProgramAvailable(DantePath)) GTEST_SKIP() << DantePath << " is not installed";
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    DanteProxy proxy(true);
    SocksEchoServer echo("::1");
    UseProxy(svSocks5, proxy.Port());
    ConnectThrough("::1", echo.Port());
    EXPECT_EQ(handler.OwnedSocket()->RemotePort(), proxy.Port());
    // The echo server was started on ::1, so an echo means that the proxy itself made an IPv6
    // connection.
    ExpectEcho();
}

TEST_F(Socks, Socks5SendsEmptyCredentialsAsLengthsOnly) {
    // The proxy picks method 2, user name and password, so a 3-byte login precedes the 16-byte
    // request (4 fixed, a length, 9 characters, 2 for the port).
    SocksScriptedPeer proxy({SocksStep::Expect(3), SocksStep::Send(Bytes({5, 2})), SocksStep::Expect(3),
                             SocksStep::Send(Bytes({1, 0})), SocksStep::Expect(16), SocksStep::Send(Socks5Reply(0))});
    UseProxy(svSocks5, proxy.Port()).Authentication = saUsernamePassword;

    ConnectThrough("127.0.0.1", 21);
    handler.CloseChannel();

    ASSERT_TRUE(proxy.WaitUntilDone());
    // The first three bytes offer method 2 alone; the next three are the login version and two
    // zero lengths, with no text after either.
    EXPECT_EQ(proxy.Received().substr(0, 6), Bytes({5, 1, 2, 1, 0, 0}));
}

// The domain-name reply is consumed exactly (4 + 2 bytes after its first 5),
// even when it arrives a byte at a time, so the destination's data follows intact.
TEST_F(Socks, Socks5ReplyIsReadCompletelyAndNoFurther) {
    SocksScriptedPeer proxy({SocksStep::Expect(3), SocksStep::SendInPieces(Bytes({5, 0})), SocksStep::Expect(16),
                             SocksStep::SendInPieces(Bytes({5, 0, 0, 3, 4}) + "abcd" + PortBytes(21) + "DATA")});
    UseProxy(svSocks5, proxy.Port());

    ConnectThrough("127.0.0.1", 21);

    // A handshake that read too far would have taken some of these bytes, and Read would return
    // zero bytes in their place after its 10 s wait.
    EXPECT_EQ(Read(handler, 4), "DATA");
}

struct Refusal {
    // Also the suffix of the test's name, so letters and digits only.
    const char* name;
    // Empty where the settings themselves are refused, before the proxy has anything to answer.
    std::vector<SocksStep> script;
    TSocksVersion version;
    // Runs after UseProxy, so it can add to or override what that set.
    std::function<void(TIdSocksInfo&)> configure;
    std::function<bool(const std::exception&)> isExpected;
    std::string message;
    // When true, the peer must have received no byte; false leaves the received bytes unchecked.
    bool nothingSent;
};

// Wraps a type test in a function, so that an exception type can sit in the table. The cast also
// accepts types derived from E; the message compared beside it narrows the match.
template <class E>
std::function<bool(const std::exception&)> Is() {
    return [](const std::exception& error) { return dynamic_cast<const E*>(&error) != nullptr; };
}

std::vector<SocksStep> Socks5Connect(std::string reply) {
    return {SocksStep::Expect(3), SocksStep::Send(Bytes({5, 0})), SocksStep::Expect(16),
            SocksStep::Send(std::move(reply))};
}

// Nine bytes are the request with an empty user id; in the 8-byte reply the second byte is the
// status.
std::vector<SocksStep> Socks4Reply(int status) {
    return {SocksStep::Expect(9), SocksStep::Send(Bytes({4, status, 0, 0, 0, 0, 0, 0}))};
}

// Lets the test call configure unconditionally; calling an empty std::function would throw.
void NoSetting(TIdSocksInfo&) {}

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class SocksRefusal : public Socks, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SocksRefusal, RaisesItsOwnError) {
    const Refusal& c = GetParam();
    SocksScriptedPeer proxy(c.script);
    TIdSocksInfo& socks = UseProxy(c.version, proxy.Port());
    c.configure(socks);
    try {
        ConnectThrough("127.0.0.1", 21);
        // FAIL records the failure and returns instead of throwing, so the catch below does not
        // take it for the expected error.
        FAIL() << "the negotiation succeeded";
    } catch (const std::exception& error) {
        EXPECT_TRUE(c.isExpected(error)) << "raised: " << error.what();
        EXPECT_EQ(error.what(), c.message);
    }
    // Closed before the wait, so that the peer sees the end of the connection.
    handler.CloseChannel();
    ASSERT_TRUE(proxy.WaitUntilDone());
    if (c.nothingSent) {
        EXPECT_EQ(proxy.Received(), "");
    }
}

// A connection cut inside the reply is reported differently by version: SOCKS 4 raises the plain
// graceful close, SOCKS 5 says the server did not respond. Method 2 is refused in
// Socks5OtherMethodThanOffered because without a login setting only method 0 was offered. The zero
// byte in the user id case needs the string literal suffix, or the text would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, SocksRefusal,
    ::testing::Values(
        Refusal{"Socks4Rejected", Socks4Reply(91), svSocks4, NoSetting, Is<EIdSocksRequestFailed>(),
                "Request rejected or failed.", false},
        Refusal{"Socks4ServerCannotConnect", Socks4Reply(92), svSocks4, NoSetting, Is<EIdSocksRequestServerFailed>(),
                "Request rejected because SOCKS server cannot connect.", false},
        Refusal{"Socks4UnknownStatus", Socks4Reply(1), svSocks4, NoSetting, Is<EIdSocksUnknownError>(),
                "Unknown socks error.", false},
        Refusal{"Socks4ProxyCloses", {SocksStep::Expect(9), SocksStep::Send(Bytes({0, 90})), SocksStep::Close()},
                svSocks4, NoSetting, Is<EIdConnClosedGracefully>(), "Connection Closed Gracefully.", false},
        Refusal{"Socks5NoAcceptableMethod", {SocksStep::Expect(3), SocksStep::Send(Bytes({5, 255}))}, svSocks5,
                NoSetting, Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method.", false},
        Refusal{"Socks5OtherMethodThanOffered", {SocksStep::Expect(3), SocksStep::Send(Bytes({5, 2}))}, svSocks5,
                NoSetting, Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method.", false},
        Refusal{"Socks5ProxyClosesBeforeTheChoice", {SocksStep::Expect(3), SocksStep::Close()}, svSocks5, NoSetting,
                Is<EIdSocksServerRespondError>(), "Socks server did not respond.", false},
        Refusal{"Socks5ProxyClosesInTheReply",
                {SocksStep::Expect(3), SocksStep::Send(Bytes({5, 0})), SocksStep::Expect(16),
                 SocksStep::Send(Bytes({5, 0, 0, 1, 127, 0})), SocksStep::Close()},
                svSocks5, NoSetting, Is<EIdSocksServerRespondError>(), "Socks server did not respond.", false},
        Refusal{"Socks5GeneralFailure", Socks5Connect(Socks5Reply(1)), svSocks5, NoSetting,
                Is<EIdSocksServerGeneralError>(), "General SOCKS server failure.", false},
        Refusal{"Socks5Refused", Socks5Connect(Socks5Reply(5)), svSocks5, NoSetting,
                Is<EIdSocksServerConnectionRefusedError>(), "Connection refused.", false},
        Refusal{"Socks5AddressTypeNotSupported", Socks5Connect(Socks5Reply(8)), svSocks5, NoSetting,
                Is<EIdSocksServerAddressError>(), "Address type not supported.", false},
        Refusal{"Socks5ReplyCode9", Socks5Connect(Socks5Reply(9)), svSocks5, NoSetting, Is<EIdSocksUnknownError>(),
                "Unknown socks error.", false},
        Refusal{"Socks5UnknownBoundAddressType", Socks5Connect(Socks5Reply(0, 7)), svSocks5, NoSetting,
                Is<EIdSocksServerAddressError>(), "Address type not supported.", false},
        Refusal{"Socks5UserNameTooLong", {}, svSocks5,
                [](TIdSocksInfo& s) {
                    s.Authentication = saUsernamePassword;
                    // One byte more than the single length byte of the login can express.
                    s.Username = std::string(256, 'u');
                },
                Is<EArgumentError>(), "SOCKS user name is longer than 255 bytes.", true},
        Refusal{"Socks5PasswordTooLong", {}, svSocks5,
                [](TIdSocksInfo& s) {
                    s.Authentication = saUsernamePassword;
                    // The user name stays empty, so the password's length alone causes the error.
                    s.Password = std::string(256, 'p');
                },
                Is<EArgumentError>(), "SOCKS password is longer than 255 bytes.", true},
        Refusal{"Socks4UserIdWithZeroByte", {}, svSocks4, [](TIdSocksInfo& s) { s.Username = "a\0b"s; },
                Is<EArgumentError>(), "SOCKS user id must not contain a zero byte.", true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// Hosts that do not fit their field are refused before anything is sent.
TEST_F(Socks, HostLongerThan255BytesIsRefusedInSocks5And4A) {
    // SOCKS 5 puts the host's length into one byte; SOCKS 4A ends the host with a zero instead,
    // yet the same limit of 255 applies.
    for (TSocksVersion version : {svSocks5, svSocks4A}) {
        SocksScriptedPeer proxy({});
        UseProxy(version, proxy.Port());
        EXPECT_THROW(ConnectThrough(std::string(256, 'h'), 21), EArgumentError);
        handler.CloseChannel();
        handler.OpenChannel();
        ASSERT_TRUE(proxy.WaitUntilDone());
        EXPECT_EQ(proxy.Received(), "") << "version " << version;
    }
}

// A proxy that accepts and then says nothing: the handshake ends within what
// is left of the connect's limit, in SOCKS 4 as in SOCKS 5.
TEST_F(Socks, SilentProxyFailsWithinTheConnectLimit) {
    // The number is the size of the first message in each version: a 9-byte request with an empty
    // user id, or the 3-byte greeting. The peer takes it and never replies.
    for (const auto& [version, request] : {std::pair{svSocks4, 9}, std::pair{svSocks5, 3}}) {
        SocksScriptedPeer proxy({SocksStep::Expect(request)});
        UseProxy(version, proxy.Port());
        const auto start = std::chrono::steady_clock::now();
        // The connection to the proxy itself succeeds, so the error is the missing answer and not
        // a connect time-out.
        EXPECT_THROW(handler.ConnectToHost("127.0.0.1", 21, {}, 600), EIdSocksServerRespondError)
            << "version " << version;
        // The limit is 600 ms; 3 s leaves room for a slow machine and still catches a handshake
        // that ignores the limit.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "version " << version;
        handler.CloseChannel();
        handler.OpenChannel();
    }
}

// These settings belong to no handler, so there is no connection to negotiate on; a version that
// needs one must raise EIdNotConnected.
TEST(SocksWithoutHandler, NegotiationRaisesInsteadOfReachingForIt) {
    TIdSocksInfo socks(nullptr);
    EXPECT_NO_THROW(socks.NegotiateSocks("127.0.0.1", 21));   // svNoSocks needs none
    socks.Version = svSocks5;
    EXPECT_THROW(socks.NegotiateSocks("127.0.0.1", 21), EIdNotConnected);
}

TEST_F(Socks, NoSocksConnectsStraightToTheDestination) {
    SocksScriptedPeer destination({});
    // Set directly, not through UseProxy, because that would also choose a version.
    handler.SocksInfo().Host = "10.0.0.9";   // ignored without a version
    ConnectThrough("127.0.0.1", destination.Port());
    EXPECT_EQ(handler.OwnedSocket()->RemotePort(), destination.Port());
    handler.CloseChannel();
    ASSERT_TRUE(destination.WaitUntilDone());
    // Not one handshake byte may reach a destination that is contacted directly.
    EXPECT_EQ(destination.Received(), "");
}

}   // namespace
