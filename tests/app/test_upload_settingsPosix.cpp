// The Linux side of the upload settings: under the configuration home,
// readable by their owner only, the example named where it is, the TLS keys
// (the Windows build has no TLS) and the code pages iconv knows.
#include <cstdlib>
#include <sys/stat.h>

#include "app/upload/UploadSettings.h"
#include "app_fixtures.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "support/scoped_environment.h"

namespace {

// These tests load upload settings from an ini file in a temporary directory and check what is
// accepted, what is refused and what the refusal says. Load writes the text, sets the file mode
// and parses the file; Refusal wraps it and turns the settings exception into its message. Most
// cases append lines to one valid text, so a single key decides the outcome. The configuration
// home and the code page belong to the whole process, so the tests that change them must put them
// back.
class UploadSettingsPosix : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-app"};
    std::string path = dir / "upload.ini";

    // chmod sets the bits exactly, whatever the umask left when the file was created; the default
    // 0600 passes the permission check.
    TUploadSettings Load(const std::string& ini, mode_t mode = 0600) {
        WriteText(path, ini);
        chmod(path.c_str(), mode);
        return LoadUploadSettings(path);
    }
    // The message of the refusal; empty when the file was accepted.
    std::string Refusal(const std::string& ini, mode_t mode) {
        try {
            Load(ini, mode);
        } catch (const EUploadSettingsError& error) {
            return error.Message();
        }
        return {};
    }
};

// Ends with a newline inside [upload], so a test can append further keys directly.
const std::string Complete = "[upload]\nHost=10.1.2.3\nPort=2121\nAccount=abc\nPassword=314159\n";

}   // namespace

TEST_F(UploadSettingsPosix, RefusesAMissingFileSayingWhereItIsLookedFor) {
    try {
        LoadUploadSettings(dir / "absent.ini");
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        EXPECT_NE(error.Message().find(dir / "absent.ini"), std::string::npos);
        EXPECT_NE(error.Message().find("不存在"), std::string::npos) << error.Message();
        // The example is named where it is: here, in the source tree the build came from.
        const std::string example =
            (std::filesystem::path(TOVRENZA_APP_FIXTURES) / "../../../config/upload.ini.example").lexically_normal();
        ASSERT_TRUE(std::filesystem::exists(example));
        EXPECT_NE(error.Message().find("请把 " + example + " 复制"), std::string::npos) << error.Message();
    }
}

TEST_F(UploadSettingsPosix, RefusesAPasswordFileOthersCanReadAndSaysHowToFixIt) {
    // Each mode gives group or others some access: 0640 only group reading, 0604 only others, 0620
    // only group writing.
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        const std::string message = Refusal(Complete, mode);
        EXPECT_NE(message.find("chmod 600"), std::string::npos) << std::oct << mode << " " << message;
        EXPECT_EQ(message.find("314159"), std::string::npos);
    }
    // A stricter mode than 0600 is accepted too. It is tried last because an ordinary user could
    // not reopen a 0400 file for writing.
    EXPECT_EQ(Refusal(Complete, 0400), "");
}

TEST_F(UploadSettingsPosix, RecordsGoBesideTheProgramUnlessTheSettingsSayWhere) {
    EXPECT_EQ(Load(Complete).RecordDirectoryOrDefault(), ExecutableDirectory());
}

TEST_F(UploadSettingsPosix, LooksUnderTheConfigurationHome) {
    {
        const ScopedEnvironment configHome("XDG_CONFIG_HOME", "/srv/conf");
        EXPECT_EQ(UploadSettingsPath(), "/srv/conf/tovrenza/upload.ini");
    }
    // An empty variable counts as unset, so the path falls back to .config under HOME.
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", "");
    EXPECT_EQ(UploadSettingsPath(), std::string(std::getenv("HOME")) + "/.config/tovrenza/upload.ini");
}

TEST_F(UploadSettingsPosix, AppliesAKnownCodePageAndRefusesAnUnknownOne) {
    TUploadSettings settings = Load(Complete);
    settings.CodePage = "NO-SUCH-PAGE";
    try {
        ApplyCodePage(settings, path);
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        EXPECT_NE(error.Message().find("NO-SUCH-PAGE"), std::string::npos);
    }
    // The refused name must leave the current page alone, which here is still GBK.
    EXPECT_EQ(AnsiCodePage(), "GBK");
    settings.CodePage = "GB18030";
    ApplyCodePage(settings, path);
    EXPECT_EQ(AnsiCodePage(), "GB18030");
    // The page is process-wide state that other tests read.
    SetAnsiCodePage("GBK");
}

TEST_F(UploadSettingsPosix, ReadsTheTLSKeysAndTakesAFingerprintAsToolsPrintIt) {
    const std::string caFile = dir / "ca.pem";
    WriteText(caFile, "-----BEGIN CERTIFICATE-----\n");
    // 32 pairs joined by 31 colons make 95 characters; loading drops the colons and lowers the
    // case, leaving 64 digits.
    const std::string colons =
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
    const TUploadSettings settings =
        Load(Complete + "Security=tls\nCAFile=" + caFile + "\nVerifyHost=false\nCertificateSha256=" + colons + "\n");
    EXPECT_TRUE(settings.SecurityTLS);
    EXPECT_EQ(settings.CAFile, caFile);
    EXPECT_FALSE(settings.VerifyHost);
    EXPECT_EQ(settings.CertificateSha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
    // The example's own lines: plain FTP, the TLS keys empty.
    EXPECT_FALSE(Load(Complete + "Security=none\nCAFile=\nVerifyHost=true\nCertificateSha256=\n").SecurityTLS);
}

TEST_F(UploadSettingsPosix, RefusesUnusableTLSKeysNamingTheKeyAndValue) {
    const struct {
        std::string ini;
        // Fragments that must all occur in the message. A value of 64 letters g has the right
        // length but is refused because g is no hex digit.
        std::vector<const char*> says;
    } cases[] = {
        {Complete + "Security=tls\nVerifyHost=maybe\n", {"VerifyHost", "“maybe”"}},
        {Complete + "Security=tls\nCAFile=/no/such/ca.pem\n", {"CAFile", "“/no/such/ca.pem”"}},
        {Complete + "Security=tls\nCertificateSha256=abcd\n", {"CertificateSha256", "“abcd”", "64"}},
        {Complete + "Security=tls\nCertificateSha256=" + std::string(64, 'g') + "\n", {"CertificateSha256"}},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.ini, 0600);
        for (const char* part : c.says) EXPECT_NE(message.find(part), std::string::npos) << c.ini << " -> " << message;
    }
}
