// Uploads against the scripted server: wire order in both data modes, final
// replies, aborts, failures with their status reports, the data peer checks
// and the wait limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "core/IdAntiFreeze.h"
#include "core/IdException.h"
#include "ftp/IdSimpleServer.h"
#include "ftp_client_helpers.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "socket/IdSocketHandle.h"
#include "support/loopback.h"
#include "support/temporary_file.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The same two reports are expected after an upload that worked and after one that failed. A
// listener learns from them that a transfer has ended, not how; the outcome is in the exception or
// its absence.
const std::vector<StatusRecord> kTransferStatuses = {{ftpTransfer, "Starting FTP transfer"},
                                                     {ftpReady, "Transfer complete"}};

// Runs each test in both data modes, the parameter being true for passive. The tests script the
// server first and start the upload afterwards, so the order of the script calls is the order on
// the wire.
class ScriptedTransfer : public ::testing::TestWithParam<bool> {
protected:
    bool Passive() const { return GetParam(); }

    // The sign-in replies must be queued before the connect uses them. Whatever a test scripts
    // after this call answers the upload's commands.
    void SignIn() {
        ScriptSignIn(server);
        ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = Passive();
        ftp->DataTimeout = 5000;
        ftp->ConnectAndSignIn();
        // Drops the status reported while connecting, so that a test can compare the whole list
        // with the transfer's two reports.
        statuses.clear();
    }
    // PASV or PORT, then the transfer command's reply.
    void ScriptDataCommand(const std::string& reply) {
        // The first command differs by mode: PASV needs a reply naming an endpoint, PORT a plain
        // 200.
        if (Passive()) {
            server.ReplyPassive();
        } else {
            server.Reply("200 PORT command successful");
        }
        // Answers the second command, STOR, APPE or STOU.
        server.Reply(reply);
    }
    // The same with a preliminary reply, then the data.
    void ScriptDataConnection(const std::string& preliminary = "150 Opening data connection") {
        // Leaves the final reply to the caller, because that is where most of the tests differ.
        ScriptDataCommand(preliminary);
        server.ReceiveData();
    }
    std::string DataCommand() { return Passive() ? "PASV" : "PORT"; }

    // The order of these members matters: they are destroyed from last to first, so the client
    // goes before the status list it reports into and before the server it is connected to.
    FtpScriptedServer server;
    std::vector<StatusRecord> statuses;
    // Stays null until SignIn or the test itself creates the client.
    std::unique_ptr<TIdFTP> ftp;
};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ScriptedTransfer, ::testing::Bool(), ModeName);

TEST_P(ScriptedTransfer, SendsTheStreamInWireOrder) {
    SignIn();
    ScriptDataConnection();
    server.Send("226 Transfer complete");
    TMemoryStream stream = StreamOf("record bytes\r\n");

    ftp->StoreStream(stream, "patent ljk.txt", false);

    // The upload can return before the server thread has recorded everything, so wait before
    // reading its commands and data.
    ASSERT_TRUE(server.WaitUntilDone()) << server.Failure();
    // PORT is followed by an address and port that change from run to run, so just its start is
    // compared. The space in the file name goes out unquoted.
    EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre(StartsWith(DataCommand()), "STOR patent ljk.txt"));
    EXPECT_THAT(server.DataReceived(), ElementsAre("record bytes\r\n"));
    EXPECT_EQ(statuses, kTransferStatuses);
    // The data connection belongs to one upload and is gone when the call returns; the control
    // connection stays.
    EXPECT_EQ(ftp->DataConnection(), nullptr);
    EXPECT_TRUE(ftp->IsConnected());
}

TEST_P(ScriptedTransfer, CommandFollowsTheRemoteNameAndAppendFlag) {
    struct Case {
        std::string name;
        bool append;
        std::string command;
    };
    SignIn();
    // An empty name leaves the naming to the server with STOU, and the append flag then makes no
    // difference. The space after STOU belongs to the expected line. With a name, the flag selects
    // APPE.
    const std::vector<Case> cases = {{"", false, "STOU "}, {"", true, "STOU "}, {"a.txt", true, "APPE a.txt"}};
    for (const Case& c : cases) {
        ScriptDataConnection();
        server.Send("250 Stored");   // 250 is as good as 226
        TMemoryStream stream = StreamOf("x");
        ftp->StoreStream(stream, c.name, c.append);
        ASSERT_TRUE(server.WaitUntilDone()) << server.Failure();
        // All cases share one session, so the newest command is the one that belongs to this
        // upload.
        EXPECT_EQ(server.Commands().back(), c.command);
    }
}

// Without our ABOR a final 426 or 450 means the server did not take the file,
// whatever follows it; nothing more is awaited (a 450 alone fails at once,
// not after the data limit).
TEST_P(ScriptedTransfer, FinalAbortReplyWeDidNotCauseFailsTheTransfer) {
    struct Case {
        std::vector<std::string> replies;
        std::int32_t code;
    };
    // The 450 goes first: the 226 after the 426 stays unread.
    const Case cases[] = {{{"450 Transfer failed"}, 450},
                          {{"426 Connection closed; transfer aborted", "226 Transfer complete"}, 426}};
    SignIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies.front());
        statuses.clear();
        ScriptDataConnection();
        // These go out unasked once the data has been received. In the second case the client
        // stops at the 426 and must not let the 226 behind it turn the failure into a success.
        for (const std::string& reply : c.replies) server.Send(reply);
        TMemoryStream stream = StreamOf("record");
        try {
            ftp->StoreStream(stream, "a.txt", false);
            ADD_FAILURE() << "reported as stored";
        } catch (const EIdProtocolReplyError& error) {
            EXPECT_EQ(error.ReplyCode(), c.code);
        }
        EXPECT_EQ(statuses, kTransferStatuses);
        // The bytes did arrive, so the failure comes from the final reply alone.
        EXPECT_EQ(server.DataReceived().back(), "record");
    }
}

TEST_P(ScriptedTransfer, RefusedTransferReportsTransferAndReadyBeforeTheError) {
    SignIn();
    // No data step is scripted: with a 553 in place of the 150, no bytes are to be sent.
    ScriptDataCommand("553 Not allowed");
    server.Reply("250 Directory changed");
    std::vector<StatusRecord> seenWhenRaised;
    TMemoryStream stream = StreamOf("x");
    try {
        ftp->StoreStream(stream, "a.txt", false);
        ADD_FAILURE() << "the transfer went through";
    } catch (const EIdProtocolReplyError& error) {
        EXPECT_EQ(error.ReplyCode(), 553);
        // Copied inside the handler to fix the order: both reports have been made by the time the
        // caller sees the error.
        seenWhenRaised = statuses;
    }
    EXPECT_EQ(seenWhenRaised, kTransferStatuses);
    EXPECT_EQ(ftp->DataConnection(), nullptr);
    // Proves more than an open socket: if a reply of the failed upload were still unread, CWD
    // would receive that one instead of its 250.
    ftp->ChangeWorkingDirectory("/");   // still signed in
}

namespace {

// Counts how often the client services the window while it waits. It is never handed to the
// client: having one exist during the upload is enough.
struct CountingAntiFreeze : TIdAntiFreezeBase {
    CountingAntiFreeze() : TIdAntiFreezeBase(nullptr) {}
    void PumpMessages() override { ++pumps; }
    int pumps = 0;
};

}   // namespace

namespace {

// Reuses the fixture's script helpers but not its tests. Being a fixture of its own, it needs the
// separate instantiation below to run in both modes.
class StalledTransfer : public ScriptedTransfer {
protected:
    // A data peer that stops reading: the upload fails once the data limit
    // has passed, and the window is serviced while the send waits.
    template <class Upload>
    void ExpectUploadEndsByTheDataLimit(Upload upload) {
        // Must outlive the upload, so it is created before it and stays in scope to the end of the
        // checks.
        CountingAntiFreeze antiFreeze;
        SignIn();
        // Set after SignIn, which would put 5000 back.
        ftp->DataTimeout = 500;
        ScriptDataCommand("150 Opening data connection");
        // No final reply is scripted, so the upload cannot end by an answer from the server, only
        // by the limit.
        server.StallData();
        ftp->OnWorkBegin = [&](TIdComponent&, TWorkMode mode, std::int32_t) {
            // Starts the count afresh when the writing begins, so pumps from the sign-in or the
            // data connect cannot satisfy the check below.
            if (mode == wmWrite) antiFreeze.pumps = 0;
        };
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(upload(), EIdWriteTimeout);
        // Ten times the 500 ms limit: wide enough for a slow machine, yet narrow enough to show
        // that the limit ended the wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_GT(antiFreeze.pumps, 0);
        EXPECT_EQ(statuses, kTransferStatuses);
        EXPECT_EQ(ftp->DataConnection(), nullptr);
    }
};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Modes, StalledTransfer, ::testing::Bool(), ModeName);

TEST_P(StalledTransfer, FromMemory) {
    TMemoryStream stream;
    // 32 << 20 is 33,554,432 bytes, meant to be more than the socket buffers take. A small stream
    // would fit into them and the send would never have to wait. The content does not matter.
    stream.SetSize(32 << 20);
    ExpectUploadEndsByTheDataLimit([&] { ftp->StoreStream(stream, "a.txt", false); });
}

// The upload command's way: the file goes straight from the file to the socket.
TEST_P(StalledTransfer, FromAFile) {
    // The same size as from memory, for the same reason: the send has to block.
    const TemporaryFile file("tovrenza-stalled", std::string(32 << 20, 'f'));
    ExpectUploadEndsByTheDataLimit([&] { ftp->StoreFile(file.Path(), "a.txt", false); });
}

TEST_P(ScriptedTransfer, LineBreakInRemoteNameIsRefusedWithNothingSent) {
    SignIn();
    TMemoryStream stream = StreamOf("x");
    // Without this refusal the rest of the name would reach the server as a command of its own. A
    // lone LF is refused as well, and so is a name meant for APPE.
    EXPECT_THROW(ftp->StoreStream(stream, "a.txt\r\nDELE important", false), EIdFTPInvalidArgument);
    EXPECT_THROW(ftp->StoreStream(stream, "a.txt\nX", true), EIdFTPInvalidArgument);
    server.Reply("250 Directory changed");
    ftp->ChangeWorkingDirectory("/");
    // CWD serves as a marker: as the one command after the sign-in, it shows that neither PASV or
    // PORT nor STOR went out before it.
    EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre("CWD /"));
    // The name is checked before the transfer is announced, so there is no start report that would
    // need an end.
    EXPECT_THAT(statuses, IsEmpty());
}

TEST_P(ScriptedTransfer, WithoutControlConnectionRaisesNotConnected) {
    // Does without SignIn on purpose: the client is configured but not connected.
    ftp = ClientFor(server.Port(), statuses);
    ftp->Passive = Passive();
    TMemoryStream stream = StreamOf("x");
    EXPECT_THROW(ftp->StoreStream(stream, "a.txt", false), EIdNotConnected);
    // The upload must not open a control connection by itself.
    EXPECT_EQ(server.ControlConnections(), 0);
}

TEST(ScriptedTransferActive, AnnouncesTheListenerItReallyBound) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("200 PORT command successful");
    // A 125 is as good a preliminary reply as a 150.
    server.Reply("125 Data connection already open");
    server.ReceiveData();
    server.Send("226 Done");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    // No port can be -1, so the comparison below fails if the hook never sees the listener.
    int announcedPort = -1;
    ftp->OnWorkBegin = [&](TIdComponent& sender, TWorkMode, std::int64_t) {
        // In active mode the listener for the data connection reports its work too. The cast picks
        // it out from other senders, and its binding holds the port actually in use.
        if (auto* listener = dynamic_cast<TIdSimpleServer*>(&sender)) announcedPort = listener->Binding()->Port;
    };
    TMemoryStream stream = StreamOf("abc");
    ftp->StoreStream(stream, "a.txt", false);
    EXPECT_EQ(CommandsAfterSignIn(server).front(), "PORT " + FormatPortArgument("127.0.0.1", announcedPort));
    EXPECT_THAT(server.DataReceived(), ElementsAre("abc"));
}

TEST(ScriptedTransferActive, ServerThatNeverConnectsFailsAfterTheDataLimit) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("200 PORT command successful");
    // The server promises the data connection but never opens it, so the wait for it can end only
    // by the 300 ms limit.
    server.Reply("150 Opening data connection");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->DataTimeout = 300;
    ftp->ConnectAndSignIn();
    statuses.clear();
    TMemoryStream stream = StreamOf("x");
    EXPECT_THROW(ftp->StoreStream(stream, "a.txt", false), EIdAcceptTimeout);
    EXPECT_EQ(statuses, kTransferStatuses);
    EXPECT_EQ(ftp->DataConnection(), nullptr);
    // Unlike after a refused STOR, the control connection has to go: the 150 was read but its
    // final reply was not.
    EXPECT_FALSE(ftp->IsConnected()) << "the final reply still owed would answer the next command";
}

TEST(ScriptedTransferActive, DataConnectionFromAnotherAddressIsClosedUnread) {
    for (bool checkPeer : {true, false}) {
        SCOPED_TRACE(checkPeer ? "checked" : "unchecked");
        FtpScriptedServer server;
        ScriptSignIn(server);
        server.Reply("200 PORT command successful");
        server.Reply("150 Opening data connection");
        // Connects to the client's data port from another loopback address, ahead of the server's
        // own connection.
        server.IntrudeData("127.0.0.2");
        // With the check on, the stranger is turned away and the client goes on listening, so the
        // server still has to connect. With it off the stranger is taken as the data peer, and a
        // second connection would find nobody waiting.
        if (checkPeer) server.ReceiveData();
        server.Send("226 Done");
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->AcceptOnlyControlPeer = checkPeer;
        ftp->ConnectAndSignIn();
        TMemoryStream stream = StreamOf("secret record");
        ftp->StoreStream(stream, "a.txt", false);
        ASSERT_TRUE(server.WaitUntilDone()) << server.Failure();
        EXPECT_EQ(server.IntruderRefused(), checkPeer);
        // The record is looked for here just in the checked case; in the other one it went to the
        // stranger.
        if (checkPeer) {
            EXPECT_THAT(server.DataReceived(), ElementsAre("secret record"));
        }
    }
}

TEST(ScriptedTransferPassive, DataGoesToTheControlServerWhateverThePasvAddress) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.ReplyPassive("227 Entering Passive Mode (10,0,0,5,{port})");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Done");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->Passive = true;
    ftp->ConnectAndSignIn();
    TMemoryStream stream = StreamOf("abc");
    ftp->StoreStream(stream, "a.txt", false);
    EXPECT_THAT(server.DataReceived(), ElementsAre("abc"));
}

TEST(ScriptedTransferPassive, ReplyAddressIsUsedWhenTheCheckIsOff) {
    struct Case {
        std::string reply;
        bool reachable;
    };
    // The first reply also lacks the parentheses, which must not matter. The second names another
    // loopback address with the right port, so the failed connect shows that the address was
    // really used.
    for (const Case& c : std::vector<Case>{{"227 Entering Passive Mode {addr},{port}", true},
                                           {"227 Entering Passive Mode (127,0,0,3,{port})", false}}) {
        SCOPED_TRACE(c.reply);
        FtpScriptedServer server;
        ScriptSignIn(server);
        server.ReplyPassive(c.reply);
        server.Reply("150 Opening data connection");
        // The unreachable case scripts neither data nor a final reply, since the client never gets
        // that far.
        if (c.reachable) {
            server.ReceiveData();
            server.Send("226 Done");
        }
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = true;
        // Makes the client take the address from the reply, the opposite of the test above.
        ftp->PassiveUsesControlHost = false;
        ftp->ConnectAndSignIn();
        TMemoryStream stream = StreamOf("abc");
        if (c.reachable) {
            ftp->StoreStream(stream, "a.txt", false);
            EXPECT_THAT(server.DataReceived(), ElementsAre("abc"));
        } else {
            try {
                ftp->StoreStream(stream, "a.txt", false);
                ADD_FAILURE() << "connected";
            } catch (const EIdConnectException& error) {
                EXPECT_EQ(error.SocketErrorCode(), 10061);
            }
        }
    }
}

// After our own ABOR the 426 is the abort, followed by the abort's own reply,
// which is awaited only for the data limit.
TEST(ScriptedTransferPassive, AbortDuringTheTransferIsNoError) {
    for (bool secondReply : {true, false}) {
        SCOPED_TRACE(secondReply ? "426 and 226" : "426 alone");
        FtpScriptedServer server;
        server.UnscriptedReply("");
        ScriptSignIn(server);
        server.ReplyPassive();
        server.Reply("150 Opening data connection");
        server.ReceiveData();
        // Sent without waiting for a command, while the 226 below is the answer to ABOR itself.
        // The client therefore has two replies to read after an abort.
        server.Send("426 Connection closed; transfer aborted");
        if (secondReply) server.Reply("226 Abort successful");
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = true;
        // Also bounds the wait for the abort's second reply, which is what ends the "426 alone"
        // case.
        ftp->DataTimeout = 300;
        ftp->ConnectAndSignIn();
        bool aborted = false;
        ftp->OnWork = [&](TIdComponent&, TWorkMode, std::int64_t) {
            // OnWork can fire many times during an upload; std::exchange returns the old value, so
            // ABOR goes out on the first call and no other.
            if (!std::exchange(aborted, true)) ftp->AbortTransfer();
        };
        // 4 * 32768 = 131072 bytes, so that there is an upload under way to abort.
        TMemoryStream stream = StreamOf(std::string(4 * 32768, 'r'));

        if (secondReply) {
            ftp->StoreStream(stream, "a.txt", false);
            EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre("PASV", "STOR a.txt", "ABOR"));
            // The last report names the abort, which is how a listener tells it from a completed
            // upload, as no exception is raised.
            EXPECT_EQ(statuses.back(), (StatusRecord{ftpAborted, "Transfer aborted"}));
        } else {
            EXPECT_THROW(ftp->StoreStream(stream, "a.txt", false), EIdReadTimeout);
            // The short wait for the second reply must not stay behind as the client's read limit,
            // even when that wait ends in an exception.
            EXPECT_EQ(ftp->ReadTimeout, 10000);
        }
    }
}

TEST(ScriptedTransferFile, MissingLocalFileSendsNothing) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    // The file is opened before the first command, so a missing one costs the server nothing and
    // leaves no empty remote file.
    EXPECT_THROW(ftp->StoreFile("/nonexistent/dir/record.txt", "record.txt", false), EFOpenError);
    EXPECT_THAT(CommandsAfterSignIn(server), IsEmpty());
}

TEST(ScriptedTransferActive, TypeChangeDuringTheTransferIsIgnored) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("200 PORT command successful");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Done");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    // Sets the type from inside the upload. Sending TYPE now would put a command between the
    // transfer's own and its final reply.
    ftp->OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t) { ftp->SetTransferType(ftASCII); };
    TMemoryStream stream = StreamOf("abc");
    ftp->StoreStream(stream, "a.txt", false);
    // The call has no effect at all: the value is not kept for later either, unlike one set while
    // disconnected.
    EXPECT_EQ(ftp->TransferType(), ftBinary);
    EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre(StartsWith("PORT "), "STOR a.txt"));
}

// Numbers out of range would be cut to a port the server never named, and
// the record would go there. None of these may reach a connect or the
// transfer command, whether or not the reply's address is used. (With PASV
// alone: otherwise EPSV would be asked next.)
TEST(ScriptedTransferPassive, ReplyThatNamesNoValidEndpointIsRefusedBeforeTheCommand) {
    // Each number has to be checked by itself, not just the resulting port. 412 * 256 + 235 =
    // 105707, which cut to 16 bits becomes 40171, a valid but wrong port. 235 * 256 + 412 = 60572
    // is even within the port range, though 412 is no byte. The other entries cover port 0, too
    // few or too many numbers, signs, blanks and letters.
    const std::string endpoints[] = {
        "(127,0,0,1,256,1)",   "(127,0,0,1,1,256)",   "(127,0,0,1,412,235)",
        "(127,0,0,1,235,412)", "(127,0,0,1,-1,1)",    "(127,0,0,1,1,-1)",
        "(127,0,0,1,70000,1)", "(127,0,0,1,1,70000)", "(127,0,0,1,0,0)",
        "(127,0,0,1,4)",       "(127,0,0,1,4,1,9)",   "(127,0,0,1,4,1x)",
        "(127,0,0,1,+4,1)",    "(127,0,0,1, 4,1)",    "(127,0,0,256,4,1)",
        "(1270,0,0,1,4,1)",    "(127,0,x,1,4,1)",     "()",
        "no numbers",
    };
    for (bool useReplyAddress : {false, true}) {
        SCOPED_TRACE(useReplyAddress ? "reply address" : "control host");
        FtpScriptedServer server;
        ScriptSignIn(server);
        // One reply for each upload attempted below, in the same order, so that every error can be
        // matched with its endpoint.
        for (const std::string& endpoint : endpoints) server.Reply("227 Entering Passive Mode " + endpoint);
        server.Reply("250 Directory changed");
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = true;
        ftp->PassiveUsesControlHost = !useReplyAddress;
        ftp->ExtendedPassive = epsvNever;
        ftp->ConnectAndSignIn();
        for (const std::string& endpoint : endpoints) {
            TMemoryStream stream = StreamOf("record");
            try {
                ftp->StoreStream(stream, "a.txt", false);
                ADD_FAILURE() << endpoint << " taken";
            } catch (const EIdFTPInvalidPassiveReply& error) {
                // The exception carries the reply's text without its code, enough to see what the
                // server really said.
                EXPECT_EQ(error.ReplyText(), "Entering Passive Mode " + endpoint);
            }
        }
        // All those refusals leave the session usable: the CWD reply is still the next one in
        // line.
        ftp->ChangeWorkingDirectory("/");   // still signed in
        // As many PASV lines as endpoints, then the CWD: a STOR between them would break the
        // comparison.
        std::vector<std::string> expected(std::size(endpoints), "PASV");
        expected.push_back("CWD /");
        EXPECT_EQ(CommandsAfterSignIn(server), expected);
        EXPECT_THAT(server.DataReceived(), IsEmpty());
    }
}

namespace {

// A server that gives up after the transfer command (425, 421) says so on the
// control connection; the client must not go on waiting for the data
// connection until the data limit. Active: the reply comes after the 150,
// at once or while the client waits. Passive: while the data connect stalls,
// as the answer to the command or after a 150.
struct GiveUpCase {
    const char* what;
    bool passive;
    std::vector<std::string> replies;   // after the transfer command's 150 or in its place
    // Milliseconds. At 0 the refusal can be there already when the client begins to wait; a
    // positive value lets it arrive during the wait.
    int holdMs;                         // before the refusal
};

// A listener whose one-place queue is full: a connect to it hangs.
struct StalledDataPort {
    // Takes the one free place in the queue. If that fails the constructor throws, since the
    // passive cases would otherwise connect at once and test nothing.
    StalledDataPort() {
        if (!filler.ConnectTo(listener.Port())) throw std::runtime_error("cannot fill the backlog");
    }
    // Declared before the filler because the filler connects to it and, destroyed in reverse
    // order, is closed first.
    LoopbackListener listener{"stalled data port", 0};
    BoundSocket filler;
};

}   // namespace

TEST(ScriptedTransferWait, RefusalOnTheControlConnectionEndsTheWaitForData) {
    // The last reply in each row is the refusal, and its code is the one the exception must carry.
    const GiveUpCase cases[] = {
        {"active 150 then 425 at once", false, {"150 Opening data connection", "425 Can't open data connection"}, 0},
        {"active 150 then 425 later", false, {"150 Opening data connection", "425 Can't open data connection"}, 300},
        {"active 150 then 421", false, {"150 Opening data connection", "421 Service not available"}, 200},
        {"passive 425 for the command", true, {"425 Can't open data connection"}, 0},
        {"passive 150 then 425", true, {"150 Opening data connection", "425 Can't open data connection"}, 300},
    };
    for (const GiveUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        StalledDataPort stalled;
        FtpScriptedServer server;
        ScriptSignIn(server);
        const int port = stalled.listener.Port();
        // A PASV reply gives the port as two bytes, high one first: port 50000 becomes 195,80, as
        // 195 * 256 + 80 = 50000. Active cases have no use for the stalled port and get the reply
        // to PORT.
        server.Reply(c.passive ? "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                                     std::to_string(port % 256) + ")"
                               : "200 PORT command successful");
        server.Reply(c.replies.front());
        if (c.holdMs > 0) server.Hold(c.holdMs);
        // Sent unasked, as the 150 has already answered the transfer command. In the row with a
        // single reply that reply was the refusal, and nothing more follows.
        if (c.replies.size() > 1) server.Send(c.replies.back());
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->Passive = c.passive;
        // Far above the 3 seconds allowed below, so an upload that sat out the data limit could
        // not pass.
        ftp->DataTimeout = 30000;
        ftp->ConnectAndSignIn();
        statuses.clear();
        TMemoryStream stream = StreamOf("record");
        const auto start = std::chrono::steady_clock::now();
        try {
            ftp->StoreStream(stream, "a.txt", false);
            ADD_FAILURE() << "reported as stored";
        } catch (const EIdProtocolReplyError& error) {
            // The first three characters of the refusal are its code, "425" or "421". A timeout
            // would be another exception type and is not caught here.
            EXPECT_EQ(std::to_string(error.ReplyCode()), c.replies.back().substr(0, 3));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(statuses, kTransferStatuses);
        EXPECT_EQ(ftp->DataConnection(), nullptr);
        EXPECT_THAT(server.DataReceived(), IsEmpty());
    }
}

// The next upload's PASV goes out behind the 226 and its reply serves that
// upload; never before the 226, as a server may drop a data connection still
// open when a PASV comes (here the 226 never comes, and no PASV with it).
TEST(PassiveAhead, FollowsTheFinalReplyAndServesTheNextUpload) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.ReplyPassive();
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Transfer complete");
    // Answers the PASV that the first upload sends ahead; the reply has to be kept until the
    // second upload uses its endpoint.
    server.ReplyPassive();
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Transfer complete");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->Passive = true;
    ftp->ConnectAndSignIn();
    TMemoryStream first = StreamOf("first\r\n");
    TMemoryStream second = StreamOf("second\r\n");

    // The last argument asks for the PASV ahead. The second upload leaves it out, so no third PASV
    // is left over with nothing to serve.
    ftp->StoreStream(first, "a.txt", false, true);
    ftp->StoreStream(second, "b.txt", false);

    ASSERT_TRUE(server.WaitUntilDone()) << server.Failure();
    EXPECT_THAT(CommandsAfterSignIn(server),
                ElementsAre(StartsWith("PASV"), "STOR a.txt", StartsWith("PASV"), "STOR b.txt"));
    // Two separate entries: each upload has its own data connection, and the endpoint asked for
    // early leads to the second one.
    EXPECT_THAT(server.DataReceived(), ElementsAre("first\r\n", "second\r\n"));
}

TEST(PassiveAhead, NeverGoesOutBeforeTheFinalReply) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.ReplyPassive();
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    // Stands where the 226 would be: the server has the data and says nothing for 2 seconds,
    // longer than the client's 300 ms read limit.
    server.Hold(2000);
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->Passive = true;
    ftp->ReadTimeout = 300;
    ftp->ConnectAndSignIn();
    TMemoryStream stream = StreamOf("record\r\n");

    EXPECT_THROW(ftp->StoreStream(stream, "a.txt", false, true), EIdReadTimeout);

    // By now the client has given up. Waiting for the server's pause to end makes sure that a PASV
    // sent too early would be on record.
    ASSERT_TRUE(server.WaitUntilDone()) << server.Failure();
    EXPECT_THAT(CommandsAfterSignIn(server), ElementsAre(StartsWith("PASV"), "STOR a.txt"));
}
