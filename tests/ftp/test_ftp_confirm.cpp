// What the upload asks of a real server after it stored a file: its size,
// a rename onto the final name, and a delete; against pyftpdlib and vsftpd.
#include <gtest/gtest.h>

#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "ftp_client_helpers.h"
#include "support/ftp_real_server.h"
#include "support/vsftpd_server.h"

namespace {

// Both servers alike: store, SIZE, RNFR/RNTO, DELE, SIZE of what is gone.
template <class Server>
void StoreSizeRenameDelete(TIdFTP& ftp, const Server& server) {
    const std::string bytes(4321, 'r');
    TMemoryStream stream = StreamOf(bytes);
    ftp.StoreStream(stream, "record.txt.part", false);
    EXPECT_EQ(ftp.Size("record.txt.part"), 4321);
    ftp.Rename("record.txt.part", "record.txt");
    EXPECT_FALSE(server.HasFile("record.txt.part"));
    EXPECT_EQ(server.ReadFile("record.txt"), bytes);
    ftp.Delete("record.txt");
    EXPECT_FALSE(server.HasFile("record.txt"));
    try {
        ftp.Size("record.txt");
        ADD_FAILURE() << "a size for a file that is gone";
    } catch (const EIdProtocolReplyError& error) {
        EXPECT_EQ(error.ReplyCode(), 550);
    }
    EXPECT_THROW(ftp.Rename("missing", "elsewhere"), EIdProtocolReplyError);
}

class ConfirmOnRealServers : public ::testing::TestWithParam<bool> {};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ConfirmOnRealServers, ::testing::Bool(), ModeName);

TEST_P(ConfirmOnRealServers, Pyftpdlib) {
    FtpRealServer server;
    TIdFTP ftp(nullptr);
    SignInTo(ftp, server, GetParam());
    StoreSizeRenameDelete(ftp, server);
}

// Unprivileged vsftpd has no chroot: the names stay relative to the account's
// start folder, its Root().
TEST_P(ConfirmOnRealServers, Vsftpd) {
    VsftpdOptions options;
    options.tls = false;
    options.renameAndDelete = true;
    VsftpdServer server(options);
    TIdFTP ftp(nullptr);
    ftp.SetHost("127.0.0.1");
    ftp.SetPort(server.Port());
    ftp.Username = server.User();
    ftp.Password = server.Password();
    ftp.ReadTimeout = 20000;
    ftp.Passive = GetParam();
    ftp.ConnectAndSignIn();
    StoreSizeRenameDelete(ftp, server);
}

TEST(ConfirmReplies, ASizeReplyWithoutANumberIsRefused) {
    for (const char* reply : {"213 ", "213 12 bytes", "213 -5", "213 99999999999999999999"}) {
        SCOPED_TRACE(reply);
        FtpScriptedServer server;
        ScriptSignIn(server);
        server.Reply(reply);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->ConnectAndSignIn();
        EXPECT_THROW(ftp->Size("x"), EIdFTPInvalidSizeReply);
    }
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("213 1024");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    EXPECT_EQ(ftp->Size("x"), 1024);
    EXPECT_EQ(server.Commands().back(), "SIZE x");
}
