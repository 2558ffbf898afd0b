// Greeting, sign-in (direct and through each FTP proxy convention), TYPE,
// SYST and CWD, against the scripted server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/IdException.h"
#include "ftp_client_helpers.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(FtpSignIn, SendsUserPassTypeSystInOrderAndKeepsTheReplies) {
    FtpScriptedServer server;
    // A multi-line reply: "220-" opens it and "220 " with a space closes it. Both lines are kept,
    // hence the text count of 2 below.
    server.Greeting("220-Welcome\r\n220 Ready");
    ScriptSignIn(server);
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    int loginEvents = 0;
    ftp->OnAfterClientLogin = [&](TComponent&) { ++loginEvents; };

    ftp->ConnectAndSignIn();

    EXPECT_THAT(server.Commands(), ElementsAreArray(kSignInCommands));
    EXPECT_EQ(ftp->GreetingReply().NumericCode(), 220);
    EXPECT_EQ(ftp->GreetingReply().Text().Count(), 2);
    // The reply that completed the sign-in is kept apart: TYPE and SYST were answered after it and
    // must not replace it.
    EXPECT_EQ(ftp->SignInReply().NumericCode(), 230);
    EXPECT_EQ(ftp->SystemDescription(), "UNIX Type: L8");
    EXPECT_EQ(loginEvents, 1);
    // Connecting and signing in give one status between them; the login has its own event, counted
    // above.
    EXPECT_THAT(statuses, ElementsAre(StatusRecord{ftpReady, "Connection established"}));
    EXPECT_TRUE(ftp->IsConnected());
}

TEST(FtpSignIn, UserAnsweredWith230SendsNoPassword) {
    FtpScriptedServer server;
    // A 230 in answer to USER completes the sign-in. The script therefore holds one reply fewer,
    // and a needless PASS would take the reply meant for TYPE and put the rest out of step.
    server.Reply("230 No password needed");
    server.Reply("200 Type set");
    server.Reply("215 UNIX Type: L8");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    EXPECT_THAT(server.Commands(), ElementsAre("USER user", "TYPE I", "SYST"));
}

// A server that does not tell its system (SYST unknown, not implemented,
// refused) is still signed in; one that ends the session is not.
TEST(FtpSignIn, SystReplyDecidesTheSystemDescriptionOrFailsTheSignIn) {
    struct Case {
        std::string reply;
        bool signsIn;
        std::string description;
    };
    // The 5xx rows must sign in with the description "Unknown". The bare "200" is accepted too,
    // and its missing text gives an empty description, not "Unknown". With 421 the server is
    // ending the session, so that row must fail.
    for (const Case& c : std::vector<Case>{{"500 Unknown command", true, "Unknown"},
                                           {"501 Syntax error", true, "Unknown"},
                                           {"502 Command SYST not implemented.", true, "Unknown"},
                                           {"504 Command not implemented for that parameter", true, "Unknown"},
                                           {"215 UNIX Type: L8", true, "UNIX Type: L8"},
                                           {"200", true, ""},
                                           {"421 Service not available", false, ""}}) {
        SCOPED_TRACE(c.reply);
        FtpScriptedServer server;
        server.Reply("331 Password required");
        server.Reply("230 Logged in");
        server.Reply("200 Type set");
        // Fourth in the queue, so it answers SYST after USER, PASS and TYPE.
        server.Reply(c.reply);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        if (c.signsIn) {
            ftp->ConnectAndSignIn();
            EXPECT_EQ(ftp->SystemDescription(), c.description);
            EXPECT_TRUE(ftp->IsConnected());
        } else {
            // A try block instead of EXPECT_THROW, because the reply code inside the exception is
            // checked too.
            try {
                ftp->ConnectAndSignIn();
                // Records the failure without leaving the block, so the connection check after it
                // still runs.
                ADD_FAILURE() << "sign-in went through";
            } catch (const EIdProtocolReplyError& error) {
                EXPECT_EQ(error.ReplyCode(), 421);
            }
            EXPECT_FALSE(ftp->IsConnected());
        }
    }
}

TEST(FtpSignIn, RefusedGreetingOrPasswordFailsAndCloses) {
    struct Case {
        std::string greeting;
        std::string passwordReply;
        std::int32_t code;
    };
    // In the first two rows the greeting itself ends the attempt, so the password reply is left
    // blank and the expected code is the greeting's. A 120 counts as a refusal here: the client
    // does not wait for a 220 to follow. In the last row the greeting passes and the 530 decides.
    for (const Case& c : std::vector<Case>{{"421 Too many users", "", 421},
                                           {"120 Ready in 5 minutes", "", 120},
                                           {"220 Ready", "530 Login incorrect", 530}}) {
        SCOPED_TRACE(c.greeting + " / " + c.passwordReply);
        FtpScriptedServer server;
        server.Greeting(c.greeting);
        // Queued for every row, although the rows with a bad greeting end before USER.
        server.Reply("331 Password required");
        server.Reply(c.passwordReply);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        try {
            ftp->ConnectAndSignIn();
            ADD_FAILURE() << "sign-in went through";
        } catch (const EIdProtocolReplyError& error) {
            EXPECT_EQ(error.ReplyCode(), c.code);
        }
        EXPECT_FALSE(ftp->IsConnected());
    }
}

TEST(FtpSignIn, WithoutAutoSignInOnlyTheGreetingIsRead) {
    FtpScriptedServer server;
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    // With false the call returns after the greeting, connected but not signed in.
    ftp->ConnectAndSignIn(false);
    EXPECT_TRUE(ftp->IsConnected());
    EXPECT_EQ(ftp->GreetingReply().NumericCode(), 220);
    ftp->CloseConnection();
    // The list of commands is read after the server has finished, so that a command sent late
    // would still be found in it.
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_THAT(server.Commands(), IsEmpty());
}

TEST(FtpSignIn, SecondConnectWhileConnectedFailsAndClosesTheFirst) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    // The second call does more than refuse: it also drops the session that was working, as the
    // next check shows. A caller has to sign in again afterwards.
    EXPECT_THROW(ftp->ConnectAndSignIn(), EIdAlreadyConnected);
    EXPECT_FALSE(ftp->IsConnected());
}

namespace {

// A client for target.example:2121 through `proxy`, signing in there as "puser".
std::unique_ptr<TIdFTP> ProxiedClient(TIdFtpProxyType type, const FtpScriptedServer& proxy,
                                      std::vector<StatusRecord>& statuses) {
    // 2121 is the target's port, where nothing has to listen: the connection goes to the proxy
    // address set below. The account stays the one ClientFor gives, "user" with "secret".
    auto ftp = ClientFor(2121, statuses);
    ftp->SetHost("target.example");
    ftp->ProxySettings().ProxyType = type;
    // Setting the proxy's host is what makes the client go through it; a convention without a host
    // connects straight to the target.
    ftp->ProxySettings().Host = "127.0.0.1";
    ftp->ProxySettings().Port = proxy.Port();
    // The proxy password is left to the caller, since one convention changes its lines when there
    // is none.
    ftp->ProxySettings().UserName = "puser";
    return ftp;
}

}   // namespace

// Proxy conventions: the scripted server plays the proxy, Host names a
// target that is never resolved.
TEST(FtpSignIn, EachProxyConventionSendsItsLines) {
    // The replies pair off in order with the commands, one each, up to the end of the sign-in.
    // TYPE and SYST are the same for every convention and are added in the loop.
    struct Case {
        TIdFtpProxyType type;
        std::string proxyPassword;
        std::vector<std::string> replies;
        std::vector<std::string> commands;
    };
    // Two sign-ins have to fit on one control connection. Most rows sign in at the proxy first,
    // then name the target in USER, SITE or OPEN, or not at all for fpcmTransparent. fpcmUserPass
    // folds both into one pair: "user", "puser" and the target joined by @, then "secret@ppass".
    // In the fpcmSite row the 500 to SITE does not stop the sign-in; USER still follows.
    const std::vector<Case> cases = {
        {fpcmUserSite,
         "ppass",
         {"331 Proxy password", "230 Proxy ok", "331 Password", "230 Logged in"},
         {"USER puser", "PASS ppass", "USER user@target.example", "PASS secret"}},
        {fpcmSite,
         "ppass",
         {"331 Proxy password", "230 Proxy ok", "500 SITE refused", "331 Password", "230 Logged in"},
         {"USER puser", "PASS ppass", "SITE target.example", "USER user", "PASS secret"}},
        {fpcmOpen,
         "ppass",
         {"331 Proxy password", "230 Proxy ok", "220 Connected", "331 Password", "230 Logged in"},
         {"USER puser", "PASS ppass", "OPEN target.example", "USER user", "PASS secret"}},
        {fpcmUserPass,
         "ppass",
         {"331 Passwords", "230 Logged in"},
         {"USER user@puser@target.example", "PASS secret@ppass"}},
        // Without a proxy password: the plain password.
        {fpcmUserPass, "", {"331 Password", "230 Logged in"}, {"USER user@puser@target.example", "PASS secret"}},
        {fpcmTransparent,
         "ppass",
         {"331 Proxy password", "230 Proxy ok", "331 Password", "230 Logged in"},
         {"USER puser", "PASS ppass", "USER user", "PASS secret"}},
    };
    for (const Case& c : cases) {
        // The password is part of the trace because fpcmUserPass appears twice and the
        // convention's number alone would not tell the rows apart.
        SCOPED_TRACE("convention " + std::to_string(static_cast<int>(c.type)) + ", proxy password \"" +
                     c.proxyPassword + "\"");
        FtpScriptedServer proxy;
        for (const auto& reply : c.replies) proxy.Reply(reply);
        proxy.Reply("200 Type set");
        proxy.Reply("215 UNIX Type: L8");
        std::vector<StatusRecord> statuses;
        auto ftp = ProxiedClient(c.type, proxy, statuses);
        ftp->ProxySettings().Password = c.proxyPassword;

        ftp->ConnectAndSignIn();

        std::vector<std::string> expected = c.commands;
        expected.insert(expected.end(), {"TYPE I", "SYST"});
        EXPECT_THAT(proxy.Commands(), ElementsAreArray(expected));
        EXPECT_EQ(ftp->Host(), "target.example");
        EXPECT_EQ(ftp->Port(), 2121);
        EXPECT_EQ(ftp->SignInReply().NumericCode(), 230);
    }
}

TEST(FtpSignIn, ProxyConventionWithoutProxyHostGoesStraightToTheTarget) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    // The convention is set but no proxy host, so the server is reached directly and no proxy
    // sign-in is sent. The convention still shapes the USER line, which carries "@" and the
    // target's host.
    ftp->ProxySettings().ProxyType = fpcmUserSite;
    ftp->ConnectAndSignIn();
    EXPECT_THAT(server.Commands(), ElementsAre("USER user@127.0.0.1", "PASS secret", "TYPE I", "SYST"));
}

TEST(FtpSignIn, FailedProxySignInStillReadsBackTheTarget) {
    FtpScriptedServer proxy;
    // Answers "USER puser", the first line of this convention, so the sign-in fails before the
    // target's account is used.
    proxy.Reply("530 Proxy says no");
    std::vector<StatusRecord> statuses;
    auto ftp = ProxiedClient(fpcmTransparent, proxy, statuses);
    EXPECT_THROW(ftp->ConnectAndSignIn(), EIdProtocolReplyError);
    // The target must read back the same after an exception as after a success, so that the client
    // can be used for another attempt.
    EXPECT_EQ(ftp->Host(), "target.example");
    EXPECT_EQ(ftp->Port(), 2121);
    EXPECT_FALSE(ftp->IsConnected());
}

TEST(FtpSignIn, HttpProxyConventionIsNotSupportedAndSendsNothing) {
    FtpScriptedServer server;
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    // The client does connect with this convention, but must give up before any command and close
    // again; the server's empty command list shows it.
    ftp->ProxySettings().ProxyType = fpcmHttpProxyWithFtp;
    try {
        ftp->ConnectAndSignIn();
        ADD_FAILURE() << "sign-in went through";
    } catch (const EIdException& error) {
        EXPECT_EQ(error.Message(), "Command not supported.");
    }
    EXPECT_FALSE(ftp->IsConnected());
    // Waits for the server to finish before its list is read, so the emptiness is not just a
    // matter of timing.
    ASSERT_TRUE(server.WaitUntilDone());
    EXPECT_THAT(server.Commands(), IsEmpty());
}

TEST(FtpSignIn, LineBreakInAnAccountValueIsRefusedBeforeConnecting) {
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and without it the braced list would have no common type to loop over.
    for (auto poison : {+[](TIdFTP& f) { f.Username = "user\r\nDELE x"; }, +[](TIdFTP& f) { f.Password = "pw\nQUIT"; },
                        +[](TIdFTP& f) { f.ProxySettings().UserName = std::string("p\0u", 3); }}) {
        // A fresh server for each value, so the count of 0 connections below belongs to this value
        // alone. The NUL case passes its length, 3, because a string built from the literal alone
        // would stop at "p".
        FtpScriptedServer server;
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        poison(*ftp);
        EXPECT_THROW(ftp->ConnectAndSignIn(), EIdFTPInvalidArgument);
        // Zero connections means the values are checked before the connect, so not even a greeting
        // is read.
        EXPECT_EQ(server.ControlConnections(), 0);
        EXPECT_THAT(server.Commands(), IsEmpty());
    }
}

TEST(FtpSignIn, TransferTypeSetWhileDisconnectedIsSentAtTheNextSignIn) {
    FtpScriptedServer server;
    server.Reply("331 Password required");
    server.Reply("230 Logged in");
    server.Reply("200 Type set to A");
    server.Reply("215 UNIX Type: L8");
    server.Reply("200 Type set to I");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);

    // Disconnected, so the value is just remembered; the sign-in then sends TYPE A where it
    // otherwise sends TYPE I.
    ftp->SetTransferType(ftASCII);
    EXPECT_EQ(server.ControlConnections(), 0);
    ftp->ConnectAndSignIn();
    ftp->SetTransferType(ftASCII);    // unchanged: nothing sent
    ftp->SetTransferType(ftBinary);   // connected: sent at once

    // Three SetTransferType calls and a sign-in give two TYPE lines. The one behind SYST comes
    // from the last call, answered by the fifth reply.
    EXPECT_THAT(server.Commands(), ElementsAre("USER user", "PASS secret", "TYPE A", "SYST", "TYPE I"));
}

TEST(FtpSignIn, RefusedTypeChangeKeepsTheValueAndTheConnection) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("504 Type not supported");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    EXPECT_THROW(ftp->SetTransferType(ftASCII), EIdProtocolReplyError);
    // After a refusal the property holds the value asked for, not the one the server still uses.
    // Code that catches this exception cannot take TransferType() for the server's state.
    EXPECT_EQ(ftp->TransferType(), ftASCII);
    EXPECT_TRUE(ftp->IsConnected());
}

TEST(FtpSignIn, ChangeWorkingDirectoryAcceptsOnly200And250) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    // Three replies for four calls: the last path has a line break and is refused by the client,
    // so it uses up no reply.
    server.Reply("250 Directory changed");
    server.Reply("200 Ok");
    server.Reply("550 No such directory");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();

    ftp->ChangeWorkingDirectory("/");
    ftp->ChangeWorkingDirectory("/incoming dir");
    EXPECT_THROW(ftp->ChangeWorkingDirectory("/missing"), EIdProtocolReplyError);
    EXPECT_THROW(ftp->ChangeWorkingDirectory("/x\r\nDELE y"), EIdFTPInvalidArgument);

    // The space in "/incoming dir" goes out as it is, without quotes, and the refused path leaves
    // no trace on the wire.
    EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre("CWD /", "CWD /incoming dir", "CWD /missing"));
    EXPECT_TRUE(ftp->IsConnected());
}
