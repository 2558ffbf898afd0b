// Extended modes against the servers only Linux has beside the tests:
// vsftpd listening on ::1 (listen_ipv6), and a real SOCKS 5 proxy (dante) in
// front of an IPv6 server.
#include <gtest/gtest.h>

#include <algorithm>

#include "ipv6_upload.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/ftp_real_server.h"
#include "support/socks_proxies.h"
#include "support/vsftpd_server.h"

namespace {

class IPv6UploadToVsftpd : public IPv6Upload {};

INSTANTIATE_TEST_SUITE_P(Ways, IPv6UploadToVsftpd, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         IPv6WayName);

// Its anonymous account, in its own folder: no CWD, which would leave it.
TEST_P(IPv6UploadToVsftpd, TakesTheRecord) {
    VsftpdOptions options;
    options.ipv6 = true;
    options.tls = Tls();
    if (Tls()) {
        options.certFile = RunCertificates().good.certFile;
        options.keyFile = RunCertificates().good.keyFile;
    }
    VsftpdServer server(options);
    Aim("[::1]", server.Port(), server.User(), server.Password());
    ftp.ConnectAndSignIn();
    Upload(ftp, "record.txt");
    EXPECT_EQ(server.ReadFile("record.txt"), kRecord);
    ExpectExtendedCommands("record.txt");
    EXPECT_NE(server.Log().find(Passive() ? "\"EPSV\"" : "\"EPRT |2|::1|"), std::string::npos) << server.Log();
}

// The control connection and every data connection through dante to ::1;
// the server sees IPv6, so the data connection is asked for with EPSV.
TEST(IPv6UploadThroughSocks, PassiveThroughDante) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    if (!ProxyProgramAvailable(DantePath)) GTEST_SKIP() << DantePath << " is not installed";
    DanteProxy proxy(true);
    FtpRealServerOptions options;
    options.host = "::1";
    FtpRealServer server(options);
    TIdFTP ftp(nullptr);
    SentCommands sent(ftp);
    auto* handler = CreateOwned<TIdIOHandlerSocket>(ftp);
    ftp.SetIOHandler(handler);
    handler->SocksInfo().Version = svSocks5;
    handler->SocksInfo().Host = "127.0.0.1";
    handler->SocksInfo().Port = proxy.Port();
    SignInTo(ftp, server, true, "::1");
    EXPECT_EQ(handler->OwnedSocket()->RemotePort(), proxy.Port());
    Upload(ftp, "socks.txt");
    EXPECT_EQ(server.ReadFile("socks.txt"), kRecord);
    EXPECT_NE(std::find(sent.Lines.begin(), sent.Lines.end(), "EPSV"), sent.Lines.end());
    EXPECT_EQ(std::find(sent.Lines.begin(), sent.Lines.end(), "PASV"), sent.Lines.end());
}

}   // namespace
