// What the server stored, as the upload looks at it after the server's
// confirmation: names a server rewrites, the names' code page, and how many
// commands the look costs on servers that keep names as they come.
#include <filesystem>
#include <sstream>

#include "app/cli/CommandLine.h"
#include "app_fixtures.h"
#include "support/ftp_real_server.h"

namespace {

// "数据" and "方法" in GBK are four bytes each that are no UTF-8: a server
// that reads names as UTF-8 makes both U+FFFD four times over.
const std::string Rewritten = "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDljk.txt";

// The verbs of the commands the log shows, from the first STOR on, without
// the data connections' own (PORT, PASV, STOR).
std::vector<std::string> VerbsAfterStore(const std::string& log) {
    std::vector<std::string> verbs;
    std::istringstream lines(log.substr(log.find("> STOR ")));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("> ");
        if (at == std::string::npos || (at != 0 && line[at - 1] != ' ')) continue;
        const std::string verb = line.substr(at + 2, line.find(' ', at + 2) - at - 2);
        if (verb != "PORT" && verb != "PASV" && verb != "STOR") verbs.push_back(verb);
    }
    return verbs;
}

}   // namespace

class StoredCopy : public CommandLineFixture {
protected:
    void Leave(const std::string& patent) { WriteText(records + "/" + patent + "ljk.txt", RecordOf(patent)); }
    bool Kept(const std::string& patent) const {
        return std::filesystem::exists(FileSystemPath(records + "/" + patent + "ljk.txt"));
    }
};

// Two GBK names a UTF-8 server turns into the same bytes: neither record is
// taken as delivered, the earlier copy under those bytes stays as it was
// (no rename lands on it), and the cause sends the administrator to
// NameCodePage; with NameCodePage=UTF-8 both arrive under readable names.
TEST_F(StoredCopy, NamesTheServerRewritesAreNeverTakenForTheRecord) {
    FtpRealServerOptions options;
    options.namesAsUtf8 = true;
    FtpRealServer server(options);
    server.WriteFile(Rewritten, "an earlier record");
    Leave("数据");
    Leave("方法");
    UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\n"));
    EXPECT_EQ(Resend(), ExitFailed);
    EXPECT_TRUE(Kept("数据") && Kept("方法")) << out.str();
    EXPECT_EQ(server.FileNames(), std::vector<std::string>{Rewritten}) << "a temporary file was left";
    EXPECT_EQ(server.ReadFile(Rewritten), "an earlier record");
    const std::string text = out.str();
    for (const std::string patent : {"数据", "方法"})
        EXPECT_TRUE(Contains(text, "保留 " + patent + "ljk.txt：上传失败。服务器改写了文件名")) << text;
    EXPECT_TRUE(Contains(text, "请在设置中写 NameCodePage=UTF-8")) << text;

    out.str("");
    UseSettings(
        UploadIni(server.Port(), records, server.User(), server.Password(), "Passive=true\nNameCodePage=UTF-8\n"));
    EXPECT_EQ(Resend(), ExitPassed) << out.str();
    EXPECT_EQ(server.ReadFile("数据ljk.txt"), RecordOf("数据"));
    EXPECT_EQ(server.ReadFile("方法ljk.txt"), RecordOf("方法"));
    EXPECT_EQ(server.ReadFile(Rewritten), "an earlier record");
    const std::string log = ReadBytes(logPath);
    EXPECT_TRUE(Contains(log, "> STOR 方法ljk.txt.part")) << "the name reads as sent\n" << log;
    EXPECT_FALSE(Contains(log, "锟斤拷")) << "UTF-8 from the server read as GBK\n" << log;
    EXPECT_FALSE(Contains(log, "\\x")) << "the log is readable UTF-8\n" << log;
    EXPECT_TRUE(Contains(log, "> OPTS UTF8 ON")) << log;
}

// A server that keeps names as their bytes came, though it announces UTF8
// (pyftpdlib here): a plain ASCII name costs no more than its SIZE; a GBK
// name is looked up by MLST instead, which gives its size too.
TEST_F(StoredCopy, TheLookCostsOneCommandPerRecord) {
    FtpRealServer server;
    const struct {
        const char* what;
        std::string settings;
        std::vector<std::string> verbs;   // after STOR
    } cases[] = {
        {"temporary", "", {"SIZE", "RNFR", "RNTO", "MLST", "RNFR", "RNTO"}},
        {"direct", DirectName, {"SIZE", "MLST"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(logPath);
        out.str("");
        Leave("Sensor");
        Leave("温度传感器");
        UseSettings(UploadIni(server.Port(), records, server.User(), server.Password(), c.settings));
        EXPECT_EQ(Resend(), ExitPassed) << out.str();
        EXPECT_EQ(server.ReadFile(Gbk("温度传感器ljk.txt")), RecordOf("温度传感器"));
        EXPECT_EQ(server.ReadFile("Sensorljk.txt"), RecordOf("Sensor"));
        EXPECT_EQ(VerbsAfterStore(ReadBytes(logPath)), c.verbs) << ReadBytes(logPath);
    }
}
