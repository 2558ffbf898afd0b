// What --check tells of the server after the sign-in, against real servers
// of both kinds (vsftpd runs beside the Linux tests only).
#include "app/cli/CommandLine.h"
#include "app_fixtures.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"
#include "support/vsftpd_server.h"

class CheckServer : public CommandLineFixture {};

// After the sign-in --check tells how the server lets an upload be
// confirmed, from its FEAT and a listing of the folder, and warns of names
// a UTF-8 server may rewrite.
TEST_F(CheckServer, SaysHowTheServerConfirmsUploadsAndWhichNamesItReads) {
    FtpRealServer pyftpdlib;
    VsftpdOptions listing;
    listing.tls = false;
    VsftpdServer vsftpd(listing);
    WriteText(vsftpd.Root() + "/earlier.txt", "a file to list\n");
    listing.dropFolder = true;
    VsftpdServer drop(listing);
    FtpScriptedServer scripted;
    ScriptSignIn(scripted);
    scripted.Reply("250 CWD ok");
    scripted.Reply("200 PORT ok");
    scripted.Reply("502 Command not implemented");
    const auto ini = [this](int port, const std::string& user, const std::string& password, const std::string& extra) {
        return UploadIni(port, records, user, password, extra);
    };
    const std::string rewriteWarning = "警告：服务器声明按 UTF-8 读文件名";
    const struct {
        const char* what;
        std::string ini;
        std::vector<std::string> says;
        std::vector<std::string> saysNot;
    } cases[] = {
        {"pyftpdlib, names in GBK",
         ini(pyftpdlib.Port(), pyftpdlib.User(), pyftpdlib.Password(), ""),
         {"核对上传：服务器为每个文件给出 MLST 信息", rewriteWarning, "\nNameCodePage=UTF-8\n"},
         {}},
        {"pyftpdlib, names in UTF-8",
         ini(pyftpdlib.Port(), pyftpdlib.User(), pyftpdlib.Password(), "NameCodePage=UTF-8\n"),
         {"核对上传：服务器为每个文件给出 MLST 信息"},
         {rewriteWarning}},
        {"vsftpd",
         ini(vsftpd.Port(), vsftpd.User(), vsftpd.Password(), "RemoteDirectory=" + vsftpd.Root() + "\n"),
         {"> LIST", "核对上传：服务器列出目录"},
         {rewriteWarning}},
        {"vsftpd's drop folder",
         ini(drop.Port(), drop.User(), drop.Password(), "Passive=true\nRemoteDirectory=" + drop.Root() + "\n"),
         {"> PASV", "核对上传：服务器提供 SIZE，但目录", "只能以服务器的确认（226）为准"},
         {}},
        {"no SIZE, MLST or listing",
         ini(scripted.Port(), "abc", "314159", ""),
         {"警告：这个服务器无法确认上传：它不提供 SIZE 和 MLST"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        out.str("");
        UseSettings(c.ini);
        EXPECT_EQ(Check(), ExitPassed) << out.str();
        const std::string text = out.str();
        for (const std::string& part : c.says) EXPECT_TRUE(Contains(text, part)) << part << " in\n" << text;
        for (const std::string& part : c.saysNot) EXPECT_FALSE(Contains(text, part)) << part << " in\n" << text;
        EXPECT_TRUE(Contains(ReadBytes(logPath), c.says.front()));
    }
}
