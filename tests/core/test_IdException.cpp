#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/IdException.h"
#include "core/IdResourceStrings.h"
#include "platform/Exception.h"

namespace {

using TRaise = std::function<void()>;

template <class E>
TRaise Raising(const char* text) {
    // Keeps the pointer and not the characters, so the text must outlive the returned function.
    // The type E is fixed here, so lists of different exceptions can share the one type TRaise.
    return [text] { throw E(text); };
}

TEST(IdExceptionTest, SocksBranchCatchesEverySocksFailure) {
    const std::vector<TRaise> socks{
        Raising<EIdSocksRequestFailed>(RSSocksRequestFailed),
        Raising<EIdSocksRequestServerFailed>(RSSocksRequestServerFailed),
        Raising<EIdSocksRequestIdentFailed>(RSSocksRequestIdentFailed),
        Raising<EIdSocksUnknownError>(RSSocksUnknownError),
        Raising<EIdSocksServerRespondError>(RSSocksServerRespondError),
        Raising<EIdSocksAuthMethodError>(RSSocksAuthMethodError),
        Raising<EIdSocksAuthError>(RSSocksAuthError),
        Raising<EIdSocksServerGeneralError>(RSSocksServerGeneralError),
        Raising<EIdSocksServerPermissionError>(RSSocksServerPermissionError),
        Raising<EIdSocksServerNetUnreachableError>(RSSocksServerNetUnreachableError),
        Raising<EIdSocksServerHostUnreachableError>(RSSocksServerHostUnreachableError),
        Raising<EIdSocksServerConnectionRefusedError>(RSSocksServerConnectionRefusedError),
        Raising<EIdSocksServerTTLExpiredError>(RSSocksServerTTLExpiredError),
        Raising<EIdSocksServerCommandError>(RSSocksServerCommandError),
        Raising<EIdSocksServerAddressError>(RSSocksServerAddressError),
    };
    for (const TRaise& raise : socks) EXPECT_THROW(raise(), EIdSocksError);
    EXPECT_THROW(
        try { throw EIdConnectTimeout(RSConnectTimeout); } catch (const EIdSocksError&){}, EIdConnectTimeout);
}

TEST(IdExceptionTest, RootCatchesTheFamilyButNotPlatformErrors) {
    const std::vector<TRaise> family{
        Raising<EIdConnClosedGracefully>(RSConnClosedGracefully),
        Raising<EIdClosedSocket>(RSClosedSocket),
        Raising<EIdStackSetSizeExceeded>(RSStackSetSizeExceeded),
        Raising<EIdInvalidPortRange>(RSInvalidPortRange),
        Raising<EIdNotConnected>(RSNotConnected),
        Raising<EIdInvalidFTPListingFormat>(RSInvalidFTPListingFormat),
        Raising<EIdSocksAuthError>(RSSocksAuthError),
        [] { throw EIdSocketError(10061, "refused"); },
        [] { throw EIdProtocolReplyError(550, "no\r\n"); },
        [] { throw EIdWS2StubError("title", 0); },
    };
    for (const TRaise& raise : family) EXPECT_THROW(raise(), EIdException);

    EXPECT_THROW(
        try { throw EConvertError("'x' is not a valid integer value"); } catch (const EIdException&){}, EConvertError);
}

// These bases are narrower than the root: code that catches only stack, socket handle or
// connection errors depends on each class staying in its place.
TEST(IdExceptionTest, BranchesSitWhereTheirFailuresAre) {
    EXPECT_THROW(throw EIdConnClosedGracefully(RSConnClosedGracefully), EIdSilentException);
    EXPECT_THROW(throw EIdStackInitializationFailed(RSStackInitializationFailed), EIdStackError);
    EXPECT_THROW(throw EIdCanNotBindPortInRange(RSCanNotBindPortInRange), EIdSocketHandleError);
    EXPECT_THROW(throw EIdCouldNotBindSocket(RSCouldNotBindSocket), EIdSocketHandleError);
    EXPECT_THROW(throw EIdFileNotFound(RSFileNotFound), EIdTCPConnectionError);
    EXPECT_THROW(throw EIdNotEnoughDataInBuffer(RSNotEnoughDataInBuffer), EIdTCPConnectionError);
}

// A code of 0 means there is no system error to describe, so neither a separator nor a system text
// is added to the title.
TEST(IdExceptionTest, WS2StubErrorWithoutCodeIsJustItsTitle) {
    const EIdWS2StubError error("Error on call Winsock2 library function connect", 0);
    EXPECT_EQ(error.Message(), "Error on call Winsock2 library function connect");
    EXPECT_EQ(error.ErrorTitle(), "Error on call Winsock2 library function connect");
    EXPECT_EQ(error.SystemErrorCode(), 0);
    EXPECT_TRUE(error.SystemErrorText().empty());
}

TEST(IdExceptionTest, WS2StubErrorWithCodeAppendsTheSystemText) {
    struct TCase {
        std::int32_t code;
    };
    for (const TCase& c : {TCase{10093}, TCase{2}}) {
        const EIdWS2StubError error("Title", c.code);
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(error.SystemErrorText().empty());
        // The expected message is built from the error's own system text, so the check holds
        // whatever wording or language the system uses.
        EXPECT_EQ(error.Message(), "Title: " + error.SystemErrorText());
        EXPECT_EQ(error.SystemErrorCode(), c.code);
        EXPECT_EQ(error.ErrorTitle(), "Title");
    }
    // The text for 10093 is pinned to the resource string, while for code 2 the loop asks only
    // that some text exists.
    EXPECT_EQ(EIdWS2StubError("Title", 10093).SystemErrorText(), RSWS2NotInitialised);
}

TEST(IdExceptionTest, CodedErrorsKeepCodeAndMessage) {
    // The message must come back unchanged, inner and trailing line breaks included, and the 550
    // must not be added to it.
    const EIdProtocolReplyError reply(550, "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(reply.ReplyCode(), 550);
    EXPECT_EQ(reply.Message(), "one\r\ntwo\r\nthree\r\n");
    const EIdSocketError socket(10038, "Socket Error # 10038\r\n");
    EXPECT_EQ(socket.SocketErrorCode(), 10038);
    EXPECT_STREQ(socket.what(), "Socket Error # 10038\r\n");
}

}   // namespace
