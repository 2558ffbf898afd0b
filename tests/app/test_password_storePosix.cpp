// The password in the desktop's secret store and tovrenza --configure: the
// program itself, run as the administrator runs it, against a real Secret
// Service (gnome-keyring-daemon on a private bus) and a real FTP server.
#include <chrono>
#include <filesystem>
#include <future>
#include <pty.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_fixtures.h"
#include "platform/FileSystem.h"
#include "support/child_process.h"
#include "support/ftp_real_server.h"
#include "support/secret_service.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A password no message or path holds by chance.
FtpRealServerOptions Account() {
    FtpRealServerOptions options;
    options.password = "Zq7-store-41";
    return options;
}

class PasswordStore : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-store"};
    std::string records = dir / "records";
    std::string settingsPath = dir / "config/tovrenza/upload.ini";
    FtpRealServer server{Account()};

    void SetUp() override { std::filesystem::create_directories(records); }

    std::vector<std::string> Environment(const std::vector<std::string>& bus) const {
        std::vector<std::string> environment{"XDG_CONFIG_HOME=" + (dir / "config"), "XDG_STATE_HOME=" + (dir / "state")};
        environment.insert(environment.end(), bus.begin(), bus.end());
        return environment;
    }
    ProgramRun Tovrenza(const std::vector<std::string>& arguments, const std::vector<std::string>& bus,
                        const std::string& input = "") const {
        std::vector<std::string> argv{ExecutableDirectory() + "/tovrenza"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, Environment(bus), input);
    }
    std::vector<std::string> Attributes() const {
        return {"service", "tovrenza", "server", "127.0.0.1", "port", std::to_string(server.Port()), "user", "tester"};
    }
    std::string Entry() const {
        return "service=tovrenza server=127.0.0.1 port=" + std::to_string(server.Port()) + " user=tester";
    }
    // No Password: nothing secret, so others may read it.
    void UseSettingsWithoutPassword() {
        WriteText(settingsPath,
                  "[upload]\nHost=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                      "\nAccount=tester\nRecordDirectory=" + records + "\n",
                  0644);
    }
    // No file under the test's folder holds the password.
    void ExpectSecretInNoFile() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_FALSE(Contains(ReadBytes(entry.path().string()), server.Password())) << entry.path();
        }
    }
};

}   // namespace

TEST_F(PasswordStore, AStoredPasswordSignsInAndUploadsWithoutOneInAnyFile) {
    const SecretService store;
    store.Store(Attributes(), server.Password());
    UseSettingsWithoutPassword();
    ProgramRun run = Tovrenza({"--check"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码：取自系统密码库（" + Entry() + "）")) << run.output;
    EXPECT_TRUE(Contains(run.output, "> PASS ***\n< 230")) << run.output;

    WriteText(records + "/数据采集装置ljk.txt", ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"));
    run = Tovrenza({"--resend"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_EQ(server.ReadFile(Gbk("数据采集装置ljk.txt")), ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"));
    ExpectSecretInNoFile();
}

TEST_F(PasswordStore, TheFilesPasswordWinsOverTheStoredOneAndCheckSaysSo) {
    const SecretService store;
    store.Store(Attributes(), "an-older-password");
    WriteText(settingsPath, UploadIni(server.Port(), records, server.User(), server.Password()));
    const ProgramRun run = Tovrenza({"--check"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码：取自设置文件。系统密码库里也存有这个服务器和账号的密码（" + Entry() +
                                         "），但设置文件里的优先；要用存着的那个，请删掉设置文件里的 Password 一行。"))
        << run.output;
}

// Never a sign-in with an empty password: the cause, and what to do.
TEST_F(PasswordStore, WithoutAStoredPasswordNothingIsSentAndTheCauseNamesTheFix) {
    const SecretService store;
    const SecretService busWithoutStore({.keyring = false, .promptDisplay = {}});
    UseSettingsWithoutPassword();
    const struct {
        const char* what;
        std::vector<std::string> bus;
        std::vector<std::string> says;
    } cases[] = {
        {"none stored", store.Environment(),
         {"里没有 Password，系统密码库里也没有这个服务器和账号的密码（" + Entry() + "）",
          "请执行 tovrenza --configure 存入密码，或执行 secret-tool store --label=tovrenza service tovrenza server "
          "127.0.0.1 port " +
              std::to_string(server.Port()) + " user \"tester\""}},
        {"no store on the bus", busWithoutStore.Environment(),
         {"要从系统密码库读取密码，但这个会话里没有系统密码库（", "GNOME 密钥环或 KWallet",
          "tovrenza --configure --password-in-file"}},
        {"no session bus", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus")},
         {"这个会话里没有系统密码库（", "--password-in-file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Tovrenza({"--check"}, c.bus);
        EXPECT_EQ(run.status, ExitFailed) << run.output;
        for (const std::string& part : c.says) EXPECT_TRUE(Contains(run.output, part)) << part << " in\n" << run.output;
        EXPECT_FALSE(Contains(run.output, "> PASS")) << run.output;
    }
}

// The system's own prompt (gcr-prompter, in a window) asks for the keyring's
// password; answered, the stored password is read; cancelled, nothing is
// read or stored, and the cause says so.
TEST_F(PasswordStore, ALockedStoreIsUnlockedByTheSystemsPromptAndRefusesWhenItIsCancelled) {
    const VirtualDisplay display;
    const SecretService store({.promptDisplay = display.Name()});
    store.Store(Attributes(), server.Password());
    UseSettingsWithoutPassword();
    const auto checkWhilePrompted = [&](const std::string& typed, const std::string& key) {
        store.Lock();
        auto check = std::async(std::launch::async, [&] { return Tovrenza({"--check"}, store.Environment()); });
        EXPECT_TRUE(display.FocusWindow("Unlock Login Keyring", 20000)) << "no prompt shown";
        display.Type(typed, key);
        return check.get();
    };

    ProgramRun run = checkWhilePrompted("", "Escape");
    EXPECT_EQ(run.status, ExitFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "系统密码库已锁定，读取密码时解锁它的提示被取消了")) << run.output;
    EXPECT_FALSE(Contains(run.output, "> PASS")) << run.output;

    run = checkWhilePrompted(store.KeyringPassword(), "Return");
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "> PASS ***\n< 230")) << run.output;

    // A store that will not take the password: the file is left as it was.
    const std::string before = ReadBytes(settingsPath);
    store.Lock();
    auto configure = std::async(std::launch::async, [&] {
        return Tovrenza({"--configure", "--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--account",
                         "tester"},
                        store.Environment(), "new-password\n");
    });
    EXPECT_TRUE(display.FocusWindow("Unlock Login Keyring", 20000)) << "no prompt shown";
    display.Type("", "Escape");
    run = configure.get();
    EXPECT_EQ(run.status, ExitFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码没有存入系统密码库：系统密码库已锁定，存入密码时")) << run.output;
    EXPECT_TRUE(Contains(run.output, "没有写入任何设置。")) << run.output;
    EXPECT_EQ(ReadBytes(settingsPath), before);
}
