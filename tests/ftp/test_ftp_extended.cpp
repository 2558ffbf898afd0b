// Extended passive and active mode (EPSV, EPRT): the 229 reply read
// strictly, the fall-back from a refused PASV, the ExtendedPassive setting,
// and uploads over IPv6 loopback to a real server (pyftpdlib), each checked
// by its bytes and its commands (vsftpd and SOCKS: test_ftp_extendedPosix.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "ftp_client_helpers.h"
#include "ipv6_upload.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

namespace {

constexpr char kExtendedPassiveReply[] = "229 Entering Extended Passive Mode (|||{number}|)";

TEST(ExtendedPassiveReply, PortOfTheStrictForm) {
    const struct {
        const char* line;
        std::int32_t port;
    } taken[] = {
        {"Entering Extended Passive Mode (|||6446|)", 6446},  {"(|||1|)", 1},        {"(|||65535|)", 65535},
        {"Entering Extended Passive Mode (!!!1025!).", 1025}, {"(|||01025|)", 1025},
    };
    for (const auto& c : taken) EXPECT_EQ(ParseExtendedPassiveReply(c.line), c.port) << c.line;
    const char* refused[] = {
        "(|||0|)",
        "(|||65536|)",
        "(|||99999|)",
        "(|||123456|)",
        "(|||1025#)",
        "(#||1025|)",
        "(|#|1025|)",
        "(|||1025||)",
        "(|2|::1|1025|)",
        "(|1|10.0.0.5|1025|)",
        "(||| 1025|)",
        "(|||+1025|)",
        "(|||-1|)",
        "(|||10x25|)",
        "(|||)",
        "(||||)",
        "(111 1025 1)",
        "(1111025)",
        "( 1025 )",
        "(|||1025|",
        "|||1025|",
        "()",
        "",
        "Entering Passive Mode",
    };
    for (const char* line : refused) {
        try {
            ParseExtendedPassiveReply(line);
            ADD_FAILURE() << line << " taken";
        } catch (const EIdFTPInvalidPassiveReply& error) {
            EXPECT_EQ(error.ReplyCode(), 229) << line;
            EXPECT_EQ(error.ReplyText(), line);
        }
    }
    EXPECT_EQ(FormatExtendedPortArgument("::1", 1025), "|2|::1|1025|");
    EXPECT_EQ(FormatExtendedPortArgument("127.0.0.1", 1025), "|1|127.0.0.1|1025|");
}

// A passive upload whose data connection the script answers with `reply`.
void ScriptPassiveStore(FtpScriptedServer& server, const std::string& reply) {
    server.ReplyPassive(reply);
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Transfer complete");
}

class ScriptedExtendedPassive : public ::testing::Test {
protected:
    void SignIn(TIdFTPExtendedPassive mode = epsvAuto) {
        ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = true;
        ftp->ExtendedPassive = mode;
        ftp->ConnectAndSignIn();
    }

    FtpScriptedServer server;
    std::vector<StatusRecord> statuses;
    std::unique_ptr<TIdFTP> ftp;
};

// A server that speaks only EPSV: one PASV refused, then EPSV for the rest of
// the session, the record whole on each data connection.
TEST_F(ScriptedExtendedPassive, ServerThatRefusesPasvGetsEpsvForTheSession) {
    ScriptSignIn(server);
    server.Reply("500 PASV not understood; use EPSV.");
    ScriptPassiveStore(server, kExtendedPassiveReply);
    ScriptPassiveStore(server, kExtendedPassiveReply);
    SignIn();
    EXPECT_EQ(ftp->DataConnectionCommand(), "PASV");
    Upload(*ftp, "a.txt");
    EXPECT_EQ(ftp->DataConnectionCommand(), "EPSV");
    Upload(*ftp, "b.txt");

    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_EQ(CommandsAfterSignIn(server),
              (std::vector<std::string>{"PASV", "EPSV", "STOR a.txt", "EPSV", "STOR b.txt"}));
    EXPECT_EQ(server.DataReceived(), (std::vector<std::string>{kRecord, kRecord}));
    EXPECT_EQ(server.Failure(), "");
}

// What makes EPSV follow a PASV, and what does not: only a refusal of the
// command itself (500, 502) or a 227 that cannot be used; ExtendedPassive
// never keeps to PASV, always starts with EPSV.
TEST(ScriptedExtendedPassiveFallBack, FollowsOnlyARefusalOfTheCommand) {
    const struct {
        const char* what;
        TIdFTPExtendedPassive mode;
        const char* pasvReply;   // empty: PASV is not sent
        bool uploads;
        std::vector<std::string> commands;
    } cases[] = {
        {"500", epsvAuto, "500 Unknown command", true, {"PASV", "EPSV", "STOR a.txt"}},
        {"502", epsvAuto, "502 Not implemented", true, {"PASV", "EPSV", "STOR a.txt"}},
        {"227 out of range",
         epsvAuto,
         "227 Entering Passive Mode (127,0,0,1,412,235)",
         true,
         {"PASV", "EPSV", "STOR a.txt"}},
        {"425", epsvAuto, "425 Cannot open passive connection", false, {"PASV"}},
        {"530", epsvAuto, "530 Not logged in", false, {"PASV"}},
        {"never", epsvNever, "500 Unknown command", false, {"PASV"}},
        {"always", epsvAlways, "", true, {"EPSV", "STOR a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer server;
        ScriptSignIn(server);
        if (*c.pasvReply != '\0') server.Reply(c.pasvReply);
        if (c.uploads) ScriptPassiveStore(server, kExtendedPassiveReply);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = true;
        ftp->ExtendedPassive = c.mode;
        ftp->ConnectAndSignIn();
        if (c.uploads) {
            Upload(*ftp, "a.txt");
            ASSERT_TRUE(server.WaitUntilDone());
            EXPECT_EQ(server.DataReceived(), std::vector<std::string>{kRecord});
        } else {
            EXPECT_THROW(Upload(*ftp, "a.txt"), EIdProtocolReplyError);
        }
        EXPECT_EQ(CommandsAfterSignIn(server), c.commands);
        EXPECT_EQ(server.Failure(), "");
    }
}

// A 229 that names no usable port (or names an address) reaches no connect
// and no transfer command; the session goes on.
TEST_F(ScriptedExtendedPassive, BadReplyIsRefusedBeforeTheCommand) {
    const std::string replies[] = {"229 Entering Extended Passive Mode (|||0|)",
                                   "229 Entering Extended Passive Mode (|||65536|)",
                                   "229 Entering Extended Passive Mode (|||{number}#)",
                                   "229 Entering Extended Passive Mode (|1|127.0.0.1|{number}|)",
                                   "229 Entering Extended Passive Mode |||{number}|"};
    ScriptSignIn(server);
    for (const std::string& reply : replies) server.ReplyPassive(reply);
    server.Reply("250 Directory changed");
    SignIn(epsvAlways);
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        try {
            Upload(*ftp, "a.txt");
            ADD_FAILURE() << "taken";
        } catch (const EIdFTPInvalidPassiveReply& error) {
            EXPECT_EQ(error.ReplyCode(), 229);
        }
    }
    ftp->ChangeWorkingDirectory("/");   // still signed in
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_EQ(CommandsAfterSignIn(server), (std::vector<std::string>{"EPSV", "EPSV", "EPSV", "EPSV", "EPSV", "CWD /"}));
    EXPECT_TRUE(server.DataReceived().empty());
}

// The passive command sent ahead of the next transfer (behind SIZE) is the
// one the session uses by then.
TEST_F(ScriptedExtendedPassive, CommandSentAheadIsTheSessionsOwn) {
    ScriptSignIn(server);
    server.Reply("502 PASV not implemented");
    ScriptPassiveStore(server, kExtendedPassiveReply);
    server.Reply("213 " + std::to_string(kRecord.size()));
    ScriptPassiveStore(server, kExtendedPassiveReply);
    SignIn();
    Upload(*ftp, "a.txt");
    EXPECT_EQ(ftp->Size("a.txt", true), static_cast<std::int64_t>(kRecord.size()));
    Upload(*ftp, "b.txt");
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_EQ(CommandsAfterSignIn(server),
              (std::vector<std::string>{"PASV", "EPSV", "STOR a.txt", "SIZE a.txt", "EPSV", "STOR b.txt"}));
    EXPECT_EQ(server.DataReceived(), (std::vector<std::string>{kRecord, kRecord}));
}

INSTANTIATE_TEST_SUITE_P(Ways, IPv6Upload, ::testing::Combine(::testing::Bool(), ::testing::Bool()), IPv6WayName);

TEST_P(IPv6Upload, Pyftpdlib) {
    FtpRealServerOptions options;
    options.host = "::1";
    if (Tls()) {
        options.tlsCertFile = RunCertificates().good.certFile;
        options.tlsKeyFile = RunCertificates().good.keyFile;
    }
    FtpRealServer server(options);
    Aim("::1", server.Port(), server.User(), server.Password());
    ftp.ConnectAndSignIn();
    EXPECT_EQ(ftp.DataConnectionCommand(), Passive() ? "EPSV" : "EPRT");
    Upload(ftp, "record.txt");
    EXPECT_EQ(server.ReadFile("record.txt"), kRecord);
    ExpectExtendedCommands("record.txt");
}

// A name with an IPv6 and an IPv4 address, whose server listens on the
// IPv4 one only: the control connection gets there, and the wire stays IPv4's.
TEST(DualStackName, FirstAddressRefusesTheSecondUploads) {
    if (!HasTestHosts()) GTEST_SKIP() << kNoTestHosts;
    if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    FtpRealServer server;   // on 127.0.0.1
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TIdFTP ftp(nullptr);
        SentCommands sent(ftp);
        ftp.SetHost(kDualStackName);
        ftp.SetPort(server.Port());
        ftp.Username = server.User();
        ftp.Password = server.Password();
        ftp.ReadTimeout = 20000;
        ftp.Passive = passive;
        ftp.ConnectAndSignIn();
        Upload(ftp, "dual.txt");
        EXPECT_EQ(server.ReadFile("dual.txt"), kRecord);
        ASSERT_GE(sent.Lines.size(), 2u);
        const std::string& data = sent.Lines[sent.Lines.size() - 2];
        EXPECT_EQ(data.rfind(passive ? "PASV" : "PORT 127,0,0,1,", 0), 0u) << data;
        EXPECT_EQ(sent.Lines.back(), "STOR dual.txt");
    }
}

}   // namespace
