// Replies in step: a reply that cannot answer the command it follows ends
// the session before anything more is sent; a refusal leaves it open.
#include <gtest/gtest.h>

#include <functional>

#include "core/IdException.h"
#include "ftp_client_helpers.h"

namespace {

// Plays one wrong, surplus or failed reply at a time to the client from a scripted server and
// sorts what the client raises into three endings. Each table row queues its replies behind the
// sign-in, makes one call, and then has the ending, the reply code, the connection state and the
// last command received compared with its own values. A separate test lets a reply come later than
// the read timeout.
enum class Ends { OutOfStep, ServerFailed, Refused };

const char* NameOf(Ends ends) {
    switch (ends) {
    case Ends::OutOfStep: return "out of step";
    case Ends::ServerFailed: return "server failed";
    case Ends::Refused: return "refused";
    }
    return "?";
}

// What the call raised, and its reply code.
std::pair<Ends, std::int32_t> Outcome(const std::function<void()>& call) {
    // Handlers are tried in order, so EIdProtocolReplyError stands last and takes only what the
    // two before it let by. Other exceptions, such as a timeout, pass through to the test.
    try {
        call();
    } catch (const EIdFTPReplyOutOfStep& error) {
        return {Ends::OutOfStep, error.ReplyCode()};
    } catch (const EIdFTPServerFailed& error) {
        return {Ends::ServerFailed, error.ReplyCode()};
    } catch (const EIdProtocolReplyError& error) {
        return {Ends::Refused, error.ReplyCode()};
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned; its code 0 matches no row that expects a refusal.
    ADD_FAILURE() << "nothing raised";
    return {Ends::Refused, 0};
}

void Store(TIdFTP& ftp) {
    TMemoryStream stream = StreamOf("record");
    ftp.StoreStream(stream, "a.txt", false);
}

struct Case {
    const char* what;
    bool passive;
    std::function<void(FtpScriptedServer&)> script;   // after the sign-in
    std::function<void(TIdFTP&)> call;
    Ends ends;
    // 0 where the line received carries no reply code, as with "hello".
    std::int32_t code;
    const char* lastCommand;   // the last the server received
};

}   // namespace

TEST(RepliesInStep, AReplyThatCannotAnswerItsCommandEndsTheSession) {
    // Scripts a store up to the end of its data and leaves out the final reply, which the row adds
    // itself. The inner lambda copies `passive` because the parameter is gone by the time it runs.
    const auto stored = [](bool passive) {
        return [passive](FtpScriptedServer& s) {
            if (passive)
                s.ReplyPassive();
            else
                s.Reply("200 PORT ok");
            s.Reply("150 Opening data connection");
            s.ReceiveData();
        };
    };
    const auto size = [](TIdFTP& ftp) { ftp.Size("a.txt"); };
    const Case cases[] = {
        {"a second final reply answers SIZE", false,
         [&](FtpScriptedServer& s) {
             // The 226 given to Send completes the STOR without waiting for a command; the one
             // given to Reply takes SIZE and answers it, so Size meets 226 where a 213 is due.
             stored(false)(s);
             s.Send("226 Transfer complete");
             s.Reply("226 Transfer complete");
         },
         [&](TIdFTP& ftp) {
             Store(ftp);
             size(ftp);
         },
         Ends::OutOfStep, 226, "SIZE a.txt"},
        {"a 2xx where the preliminary reply is due", false,
         [](FtpScriptedServer& s) {
             s.Reply("200 PORT ok");
             s.Reply("200 Active data connection established.");
         },
         Store, Ends::OutOfStep, 200, "STOR a.txt"},
        {"a 2xx where the passive preliminary reply is due", true,
         [](FtpScriptedServer& s) {
             s.ReplyPassive();
             s.Reply("213 275");
         },
         Store, Ends::OutOfStep, 213, "STOR a.txt"},
        {"a 213 where a 227 is due", true, [](FtpScriptedServer& s) { s.Reply("213 275"); }, Store, Ends::OutOfStep,
         213, "PASV"},
        {"a line that is no reply", false, [](FtpScriptedServer& s) { s.Reply("hello"); }, size, Ends::OutOfStep, 0,
         "SIZE a.txt"},
        // Both replies arrive together: the second is waiting before DELE
        // goes out, which would otherwise take it as its own.
        {"a reply nobody asked for, waiting before the next command", false,
         [](FtpScriptedServer& s) { s.Reply("250 CWD ok\r\n250 Deleted"); },
         [](TIdFTP& ftp) {
             // This call succeeds with the first 250; Delete is the one that raises, which is why
             // the last command received is still CWD /.
             ftp.ChangeWorkingDirectory("/");
             ftp.Delete("a.txt");
         },
         Ends::OutOfStep, 250, "CWD /"},
        // vsftpd's own failure, even to a command that takes a 500.
        {"500 OOPS to SYST", false,
         [](FtpScriptedServer& s) { s.Reply("500 OOPS: priv_sock_get_cmd\r\n500 OOPS: child died"); },
         [](TIdFTP& ftp) {
             // 500 is among the accepted codes here, so the code alone would pass and the raise
             // has to come from the reply's text.
             ftp.SendCommand("SYST", {200, 215, 500});
         },
         Ends::ServerFailed, 500, "SYST"},
        {"500 OOPS to STOR", true,
         [](FtpScriptedServer& s) {
             s.ReplyPassive();
             s.Reply("500 OOPS: vsf_sysutil_recv_peek: no data\r\n500 OOPS: child died");
         },
         Store, Ends::ServerFailed, 500, "STOR a.txt"},
        {"a refusal", false, [](FtpScriptedServer& s) { s.Reply("550 No such file"); }, size, Ends::Refused, 550,
         "SIZE a.txt"},
        {"an account asked for", false, [](FtpScriptedServer& s) { s.Reply("332 Need account"); },
         [](TIdFTP& ftp) { ftp.SendCommand("TYPE A", 200); }, Ends::Refused, 332, "TYPE A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpScriptedServer server;
        ScriptSignIn(server);
        c.script(server);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = c.passive;
        ftp->DataTimeout = 5000;
        ftp->ConnectAndSignIn();
        // Sign-in stays outside Outcome, so a failure there cannot pass for the row's ending.
        const auto [ends, code] = Outcome([&] { c.call(*ftp); });
        EXPECT_STREQ(NameOf(ends), NameOf(c.ends));
        EXPECT_EQ(code, c.code);
        // Out of step: nothing more goes out; a refusal keeps the session.
        EXPECT_EQ(ftp->IsConnected(), c.ends == Ends::Refused);
        if (c.ends != Ends::Refused) {
            EXPECT_THROW(ftp->SendCommand("NOOP", 200), EIdException);
        }
        // Commands are read only once the script has run out; a failure here ends the whole test,
        // later rows included.
        ASSERT_TRUE(server.WaitUntilDone());
        EXPECT_EQ(server.Commands().back(), c.lastCommand);
    }
}

// A reply that could not be read is still to come: the session ends there.
TEST(RepliesInStep, AReplyThatDidNotComeInTimeEndsTheSession) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Hold(1000);
    server.Reply("213 6");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    // Shortened only after the sign-in, which keeps ClientFor's 10000. With the reply held for
    // 1000, Size gives up at 300.
    ftp->ReadTimeout = 300;
    EXPECT_THROW(ftp->Size("a.txt"), EIdReadTimeout);
    // Were the session kept, the late "213 6" would be read as the answer to the next command.
    EXPECT_FALSE(ftp->IsConnected());
}
