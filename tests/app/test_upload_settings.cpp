// Reading the deployment's upload settings.
#include <cstdlib>

#include "app/UploadSettings.h"
#include "app_fixtures.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace {

class UploadSettings : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-app"};
    std::string path = dir / "upload.ini";

    TUploadSettings Load(const std::string& ini, mode_t mode = 0600) {
        WriteText(path, ini, mode);
        return LoadUploadSettings(path);
    }
    // The message of the refusal; empty when the file was accepted.
    std::string Refusal(const std::string& ini, mode_t mode = 0600) {
        try {
            Load(ini, mode);
        } catch (const EUploadSettingsError& error) {
            return error.Message();
        }
        return {};
    }
};

const std::string Complete = "[upload]\nHost=10.1.2.3\nPort=2121\nAccount=abc\nPassword=314159\n";

}  // namespace

TEST_F(UploadSettings, ReadsEveryKeyOfTheUploadSection) {
    const TUploadSettings settings = Load(
        "; deployment\n[other]\nHost=wrong\n[upload]\n Host = 10.1.2.3 \nPort=2121\nAccount=abc\n"
        "Password=314159\nCodePage=GB18030\nRecordDirectory=/srv/records\nPassive=true\n"
        "ReplyTimeoutMs=5000\nDataTimeoutMs=0\n");
    EXPECT_EQ(settings.UploadHost, "10.1.2.3");
    EXPECT_EQ(settings.Port(), 2121);
    EXPECT_EQ(settings.UploadAccount, "abc");
    EXPECT_EQ(settings.UploadPassword, "314159");
    EXPECT_EQ(settings.CodePage, "GB18030");
    EXPECT_EQ(settings.RecordDirectoryOrDefault(), "/srv/records");
    EXPECT_TRUE(settings.Passive);
    EXPECT_EQ(settings.ReplyTimeoutMs, 5000);
    EXPECT_EQ(settings.DataTimeoutMs, 0);
}

TEST_F(UploadSettings, DefaultsWhatTheDeploymentLeavesOut) {
    const TUploadSettings settings = Load(Complete);
    EXPECT_EQ(settings.CodePage, "GBK");
    EXPECT_EQ(settings.RecordDirectoryOrDefault(), ExecutableDirectory());
    EXPECT_FALSE(settings.Passive);
    EXPECT_EQ(settings.ReplyTimeoutMs, 30000);
    EXPECT_EQ(settings.DataTimeoutMs, 30000);
}

TEST_F(UploadSettings, APortTextThatIsNoIntegerGives21) {
    for (const char* port : {"", "ftp", "21a", "99999999999", " 2121"}) {
        TUploadSettings settings;
        settings.UploadPortText = port;
        EXPECT_EQ(settings.Port(), std::string(port) == " 2121" ? 2121 : 21) << port;
    }
}

TEST_F(UploadSettings, RefusesAnIncompleteOrUnusableFileSayingWhy) {
    const struct {
        std::string ini;
        const char* says;
    } cases[] = {
        {"[upload]\nPort=21\nAccount=abc\nPassword=314159\n", "Host"},
        {"[upload]\nHost=h\nAccount=\nPassword=314159\n", "Account"},
        {"[upload]\nHost=h\nAccount=abc\n", "Password"},
        {"[uploads]\nHost=h\nAccount=abc\nPassword=314159\n", "Host"},
        {Complete + "Passive=maybe\n", "Passive"},
        {Complete + "ReplyTimeoutMs=-5\n", "ReplyTimeoutMs"},
        {Complete + "DataTimeoutMs=soon\n", "DataTimeoutMs"},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.ini);
        EXPECT_NE(message.find(c.says), std::string::npos) << c.ini << " -> " << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(message.find("314159"), std::string::npos) << "password shown: " << message;
    }
}

TEST_F(UploadSettings, RefusesAMissingFileSayingWhereItIsLookedFor) {
    try {
        LoadUploadSettings(dir / "absent.ini");
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        EXPECT_NE(error.Message().find(dir / "absent.ini"), std::string::npos);
        EXPECT_NE(error.Message().find("No such file"), std::string::npos) << error.Message();
    }
}

TEST_F(UploadSettings, RefusesAPasswordFileOthersCanReadAndSaysHowToFixIt) {
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        const std::string message = Refusal(Complete, mode);
        EXPECT_NE(message.find("chmod 600"), std::string::npos) << std::oct << mode << " " << message;
        EXPECT_EQ(message.find("314159"), std::string::npos);
    }
    EXPECT_EQ(Refusal(Complete, 0400), "");
}

TEST_F(UploadSettings, LooksUnderTheConfigurationHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(UploadSettingsPath(), "/srv/conf/tovrenza/upload.ini");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(UploadSettingsPath(), std::string(std::getenv("HOME")) + "/.config/tovrenza/upload.ini");
    if (saved != nullptr) setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST_F(UploadSettings, AppliesAKnownCodePageAndRefusesAnUnknownOne) {
    TUploadSettings settings = Load(Complete);
    settings.CodePage = "NO-SUCH-PAGE";
    try {
        ApplyCodePage(settings, path);
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        EXPECT_NE(error.Message().find("NO-SUCH-PAGE"), std::string::npos);
    }
    EXPECT_EQ(AnsiCodePage(), "GBK");
    settings.CodePage = "GB18030";
    ApplyCodePage(settings, path);
    EXPECT_EQ(AnsiCodePage(), "GB18030");
    SetAnsiCodePage("GBK");
}

TEST_F(UploadSettings, ConnectionValuesGoOutInTheCodePageAndThePasswordIsNeverQuoted) {
    TUploadSettings settings = Load(Complete);
    settings.UploadAccount = "张三";
    ConvertConnectionValues(settings, path);
    EXPECT_EQ(settings.UploadAccount, "\xD5\xC5\xC8\xFD");

    settings = Load(Complete);
    settings.UploadPassword = "Zq9\U0001F600x";
    try {
        ConvertConnectionValues(settings, path);
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        EXPECT_NE(error.Message().find("Password"), std::string::npos);
        EXPECT_EQ(error.Message().find("Zq9"), std::string::npos) << error.Message();
        EXPECT_EQ(error.Message().find("\U0001F600"), std::string::npos);
    }
}
