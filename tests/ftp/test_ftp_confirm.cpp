// What the upload asks of a real server after it stored a file: its size,
// a rename onto the final name, a delete, and what the server shows of it
// (features, listings, its entry); against pyftpdlib and vsftpd.
#include <gtest/gtest.h>

#include <set>
#include <string>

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

// What each server lets the upload see of a file it stored: its features,
// a listing with details and one of names, over the data connection of the
// mode, and (where the server has MLST) the file's own entry.
template <class Server>
void ListAndDescribe(TIdFTP& ftp, const Server& server, bool machineEntries) {
    const std::string bytes(4321, 'l');
    TMemoryStream stream = StreamOf(bytes);
    ftp.StoreStream(stream, "listed.txt", false);
    ftp.RequestFeatures();
    EXPECT_TRUE(ftp.HasFeature("SIZE"));
    EXPECT_EQ(ftp.HasFeature("MLST"), machineEntries);
    EXPECT_FALSE(ftp.HasFeature("MLS")) << "a feature is a whole word";
    ftp.List("", true);
    const TIdFTPListItems& items = ftp.ListingItems();
    ASSERT_EQ(items.Count(), 1) << ftp.LastReply().Text()[0];
    EXPECT_EQ(items.Items(0).EntryName, "listed.txt");
    EXPECT_EQ(items.Items(0).ByteSize, 4321);
    ftp.List("", false);
    EXPECT_EQ(ftp.ListingLines(), TStringList{"listed.txt"});
    EXPECT_EQ(ftp.ListingItems().Items(0).EntryName, "listed.txt") << "a new listing, a new collection";
    if (!machineEntries) {
        EXPECT_THROW(ftp.MachineEntry("listed.txt"), EIdProtocolReplyError);
        return;
    }
    const TIdFTPListItem entry = ftp.MachineEntry("listed.txt");
    EXPECT_EQ(entry.EntryName, "/listed.txt");
    EXPECT_EQ(entry.ByteSize, 4321);
    EXPECT_EQ(entry.EntryKind, EntryFile);
    EXPECT_THROW(ftp.MachineEntry("missing.txt"), EIdProtocolReplyError);
    EXPECT_EQ(server.ReadFile("listed.txt"), bytes) << "the control connection stayed in step";
}

class ConfirmOnRealServers : public ::testing::TestWithParam<bool> {};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Modes, ConfirmOnRealServers, ::testing::Bool(), ModeName);

TEST_P(ConfirmOnRealServers, Pyftpdlib) {
    FtpRealServer server;
    TIdFTP ftp(nullptr);
    SignInTo(ftp, server, GetParam());
    StoreSizeRenameDelete(ftp, server);
    ListAndDescribe(ftp, server, true);
}

// The names stay relative to the account's start folder, its Root().
TEST_P(ConfirmOnRealServers, Vsftpd) {
    VsftpdOptions options;
    options.tls = false;
    options.renameAndDelete = true;
    VsftpdServer server(options);
    TIdFTP ftp(nullptr);
    SignInTo(ftp, server, GetParam());
    StoreSizeRenameDelete(ftp, server);
    ListAndDescribe(ftp, server, false);
}

// A client's CWD / meets the server's jail, never the machine's root.
TEST(VsftpdJail, TheServersRootIsNotTheMachines) {
    VsftpdOptions options;
    options.tls = false;
    VsftpdServer server(options);
    TIdFTP ftp(nullptr);
    SignInTo(ftp, server, true);
    ftp.ChangeWorkingDirectory("/");
    ftp.List("", false);
    std::set<std::string> names;
    for (int i = 0; i < ftp.ListingLines().Count(); ++i) names.insert(ftp.ListingLines()[i]);
    EXPECT_TRUE(names.contains("usr")) << "the jail's program folders";
    for (const char* machines : {"proc", "sys", "var", "root", "home"})
        EXPECT_FALSE(names.contains(machines)) << machines;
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

// FEAT as servers write it: indented or not, between its first and last
// line; a server older than FEAT has none.
TEST(ConfirmReplies, FeaturesAreTheLinesBetweenTheFirstAndTheLast) {
    const struct {
        const char* reply;
        TStringList features;
    } cases[] = {{"211-Features:\r\n UTF8\r\n MLST type*;size*;\r\n SIZE\r\n211 End",
                  {"UTF8", "MLST type*;size*;", "SIZE"}},
                 {"211-Extensions supported:\r\nMDTM\r\nSIZE\r\n211 END", {"MDTM", "SIZE"}},
                 {"211 No features", {}},
                 {"502 Command not implemented.", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FtpScriptedServer server;
        server.FeatureReply(c.reply);
        ScriptSignIn(server);
        std::vector<StatusRecord> statuses;
        auto ftp = ClientFor(server.Port(), statuses);
        ftp->ConnectAndSignIn();
        ftp->RequestFeatures();
        EXPECT_EQ(ftp->Features(), c.features);
        EXPECT_EQ(ftp->HasFeature("mlst"), !c.features.Empty() && c.features[1].starts_with("MLST"));
    }
}

TEST(ConfirmReplies, AFactsLineGivesTheEntryOfItsPath) {
    const struct {
        const char* line;
        bool valid;
        const char* name;
        std::int64_t size;
        TIdFTPEntryKind kind;
    } cases[] = {{"type=file;size=389;modify=20270102030405; /in/a b;c.txt", true, "/in/a b;c.txt", 389, EntryFile},
                 {"Type=dir;Perm=el; incoming", true, "incoming", -1, EntryDirectory},
                 {"type=OS.unix=slink:/x;size=1; link", true, "link", 1, EntrySymbolicLink},
                 {"type=file;size=huge; a", true, "a", -1, EntryFile},
                 {"type=file;size=1;", false, "", 0, EntryFile},
                 {" /no/facts", false, "", 0, EntryFile},
                 {"type=file;size=1 a", false, "", 0, EntryFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TIdFTPListItem entry;
        if (!c.valid) {
            EXPECT_THROW(ParseFactsLine(c.line, entry), EIdInvalidFTPListingFormat);
            continue;
        }
        ParseFactsLine(c.line, entry);
        EXPECT_EQ(entry.EntryName, c.name);
        EXPECT_EQ(entry.ByteSize, c.size);
        EXPECT_EQ(entry.EntryKind, c.kind);
    }
}

// A short listing the server sends whole before the client took its data
// connection: its 226 comes in with the 150, and the listing is read all
// the same, the reply after it in step.
TEST(ConfirmReplies, AListingSentWholeBeforeItsConnectionWasTakenIsRead) {
    FtpScriptedServer server;
    ScriptSignIn(server);
    server.Reply("200 PORT ok");
    server.Reply("");   // takes LIST; a blank line, which a client skips
    server.SendData("a.txt\r\nb.txt\r\n");
    server.Send("150 Here comes the listing\r\n226 Directory send OK");
    server.Reply("213 5");
    std::vector<StatusRecord> statuses;
    auto ftp = ClientFor(server.Port(), statuses);
    ftp->ConnectAndSignIn();
    ftp->List("", false);
    EXPECT_EQ(ftp->ListingLines(), (TStringList{"a.txt", "b.txt"}));
    EXPECT_EQ(ftp->Size("a.txt"), 5);
    EXPECT_EQ(server.Failure(), "");
}
