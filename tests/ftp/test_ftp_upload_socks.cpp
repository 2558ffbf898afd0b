// Uploads through a real SOCKS 5 proxy (microsocks, with user name and
// password): the passive data connection takes the control connection's way.
#include <gtest/gtest.h>

#include "ftp/IdFTP.h"
#include "platform/Streams.h"
#include "socket/IdIOHandlerSocket.h"
#include "ftp_client_helpers.h"
#include "support/ftp_real_server.h"
#include "support/socks_proxies.h"

// Each mode gets its own server: the test server can lose track of a new
// control connection that arrives while it is still tearing down the last
// one, which the client dropped right after an active transfer.
class FtpThroughSocks : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Modes, FtpThroughSocks, ::testing::Bool(), ModeName);

TEST_P(FtpThroughSocks, Uploads) {
    if (!ProxyProgramAvailable(MicrosocksPath)) GTEST_SKIP() << "microsocks is not installed";
    MicrosocksProxy proxy("patent", "s3cret");
    FtpRealServer server;
    TIdFTP ftp(nullptr);
    auto* handler = CreateOwned<TIdIOHandlerSocket>(ftp);
    ftp.SetIOHandler(handler);
    TIdSocksInfo& socks = handler->SocksInfo();
    socks.Version = svSocks5;
    socks.Host = "127.0.0.1";
    socks.Port = proxy.Port();
    socks.Authentication = saUsernamePassword;
    socks.Username = "patent";
    socks.Password = "s3cret";
    SignInTo(ftp, server, GetParam());
    EXPECT_EQ(handler->OwnedSocket()->RemotePort(), proxy.Port());

    const std::string bytes(100000, 'p');
    TMemoryStream stream = StreamOf(bytes);
    ftp.StoreStream(stream, "via-proxy.bin", false);
    EXPECT_TRUE(server.ReadFile("via-proxy.bin") == bytes);
}
