// The run-time binding of the socket library: entries bind on first call, and
// unloading puts every one of them back at its resolver.
#include "socket/IdWinsock2.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/IdException.h"
#include "socket/IdStack.h"

namespace {

// Each test starts and ends with the library unloaded and never started, so
// that stacks created elsewhere in the process start it afresh.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override { Forget(); }
    void TearDown() override { Forget(); }

    // The started flag is cleared as well as the library unloaded, because both are process-wide
    // and would otherwise carry over into the next test.
    static void Forget() {
        UnloadSocketLibrary();
        SocketLibraryStarted = false;
    }
    // A failed ASSERT_EQ leaves only this helper; the calling test runs on with the failure
    // recorded.
    static void Start() {
        ws2::WSADATA data{};
        ASSERT_EQ(StartSocketLibrary(0x0202, &data), 0);
    }
};

// Hands the caught error back by value so that a test can check its title, code and message
// together. An exception of another type passes through and fails the test. If nothing is raised,
// the failure is recorded and a dummy with an empty title and code 0 is returned, so the caller's
// checks still run.
template <typename Call>
EIdWS2StubError StubErrorOf(Call call) {
    try {
        call();
    } catch (const EIdWS2StubError& error) {
        return error;
    }
    ADD_FAILURE() << "no EIdWS2StubError";
    return EIdWS2StubError("", 0);
}

TEST_F(BindingTest, ConnectBeforeStartUpRaisesNotInitialised) {
    ws2::sockaddr_in address{};
    EIdWS2StubError error = StubErrorOf([&] { ws2::connect(0, reinterpret_cast<const ws2::sockaddr*>(&address), 16); });
    EXPECT_EQ(error.ErrorTitle(), "Error on call Winsock2 library function connect");
    EXPECT_EQ(error.SystemErrorCode(), 10093);
    EXPECT_EQ(error.Message(),
              "Error on call Winsock2 library function connect: Successful WSAStartup not yet performed.");
    EXPECT_FALSE(ws2::connect.IsBound());
}

TEST_F(BindingTest, SecondStartUpReturnsZeroWithoutStartingTheLibraryAgain) {
    // Settle the library's own start-up count at zero first: a library that
    // stays mapped keeps it across unloading.
    Start();
    // Each successful cleanup takes one start-up off the count; the loop ends at the first
    // failure, when none is left.
    while (ws2::WSACleanup() == 0) {
    }
    UnloadSocketLibrary();

    ws2::WSADATA first{};
    EXPECT_EQ(StartSocketLibrary(0x0202, &first), 0);
    EXPECT_EQ(first.wVersion, 0x0202);
    ws2::WSADATA second{};
    // A marker that a real start-up would overwrite with the negotiated version.
    second.wVersion = 0xABCD;
    EXPECT_EQ(StartSocketLibrary(0x0202, &second), 0);
    EXPECT_EQ(second.wVersion, 0xABCD) << "the library's start-up was called again";

    EXPECT_EQ(ws2::WSACleanup(), 0);
    // Had the second StartSocketLibrary reached the library, the count would be two and this call
    // would return 0 as well.
    EXPECT_EQ(ws2::WSACleanup(), ws2::SOCKET_ERROR) << "more than one start-up to clean up";
    EXPECT_EQ(ws2::WSAGetLastError(), ws2::WSANOTINITIALISED);
}

TEST_F(BindingTest, EntriesBindOnFirstCallAndUnloadingUnbindsThemAll) {
    Start();
    EXPECT_FALSE(ws2::htons.IsBound());
    EXPECT_EQ(ws2::htons(0x0102), 0x0201);
    ws2::SOCKET s = ws2::socket(ws2::AF_INET, ws2::SOCK_STREAM, 0);
    EXPECT_NE(s, ws2::INVALID_SOCKET);
    EXPECT_EQ(ws2::closesocket(s), 0);
    EXPECT_TRUE(ws2::htons.IsBound());
    EXPECT_TRUE(ws2::socket.IsBound());
    EXPECT_TRUE(ws2::closesocket.IsBound());
    // Binding goes entry by entry: connect was not called here, so it is still unbound although
    // the library is loaded.
    EXPECT_FALSE(ws2::connect.IsBound());

    UnloadSocketLibrary();
    EXPECT_FALSE(SocketLibraryLoaded());
    for (int index = 0; index < SocketEntryCount; ++index)
        EXPECT_FALSE(SocketEntryAt(index).IsBound()) << SocketEntryAt(index).Name();
    EIdWS2StubError error = StubErrorOf([] { ws2::htons(1); });
    EXPECT_EQ(error.ErrorTitle(), "Error on call Winsock2 library function htons");
    EXPECT_EQ(error.SystemErrorCode(), 10093);
}

TEST_F(BindingTest, NeutralAndAnsiEntriesBindIndependently) {
    Start();
    ws2::SOCKET s = ws2::WSASocket(ws2::AF_INET, ws2::SOCK_STREAM, 0, nullptr, 0, 0);
    EXPECT_NE(s, ws2::INVALID_SOCKET);
    ws2::closesocket(s);
    EXPECT_STREQ(ws2::WSASocket.Name(), "WSASocketA");
    EXPECT_TRUE(ws2::WSASocket.IsBound());
    EXPECT_FALSE(ws2::WSASocketA.IsBound());
}

#ifdef _WIN32
// The system's libraries export every entry; the extension functions come
// from mswsock.dll, where ws2_32.dll has none of them.
TEST_F(BindingTest, ExtensionFunctionsBindFromTheirOwnLibrary) {
    Start();
    EXPECT_EQ(ws2::TransmitFile(ws2::INVALID_SOCKET, 0, 0, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ws2::WSAGetLastError(), ws2::WSAENOTSOCK);
    EXPECT_TRUE(ws2::TransmitFile.IsBound());
}
#else
// Never a jump through an empty address.
TEST_F(BindingTest, EntryTheLibraryLacksRaisesNamingIt) {
    Start();
    EIdWS2StubError error = StubErrorOf([] { ws2::WSAIsBlocking(); });
    EXPECT_EQ(error.ErrorTitle(), "Error on call Winsock2 library function WSAIsBlocking");
    EXPECT_EQ(error.SystemErrorCode(), ENOSYS);
    EXPECT_FALSE(ws2::WSAIsBlocking.IsBound());
}
#endif

TEST(SocketEntryTable, KeepsItsFixedOrder) {
    const struct {
        int index;
        const char* name;
    } cases[] = {
        {0, "WSACleanup"},           {4, "connect"},     {30, "getprotobyname"},  {31, "WSASetLastError"},
        {45, "__WSAFDIsSet"},        {46, "WSAAccept"},  {72, "WSASocketA"},      {95, "WSAProviderConfigChange"},
        {96, "WSADuplicateSocketA"}, {98, "WSASocketA"}, {107, "WSASetServiceA"}, {108, "TransmitFile"},
        {111, "WSARecvEx"},
    };
    for (const auto& c : cases) EXPECT_STREQ(SocketEntryAt(c.index).Name(), c.name) << c.index;
    EXPECT_NE(&SocketEntryAt(72), &SocketEntryAt(98));
}

}   // namespace
