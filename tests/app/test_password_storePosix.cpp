// The password in the desktop's secret store and tovrenza --configure: the
// program itself, run as the administrator runs it, against a real Secret
// Service (gnome-keyring-daemon on a private bus) and a real FTP server.
#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <sys/stat.h>

#include "app/upload/SettingsText.h"
#include "app_fixtures.h"
#include "platform/FileSystem.h"
#include "support/child_process.h"
#include "support/ftp_real_server.h"
#include "support/secret_service.h"
#include "support/terminal_session.h"

namespace {

// A password no message or path holds by chance.
FtpRealServerOptions Account() {
    FtpRealServerOptions options;
    // Searches of program output, the terminal screen and files for this text mean something
    // because it is distinctive. A password such as "tester" would also match the account name in
    // the settings file and make those checks fail.
    options.password = "Zq7-store-41";
    return options;
}

// Each test gets its own folder and FTP server, but starts its SecretService itself, because the
// tests need different ones: with a keyring or without, with a display for prompts or without.
class PasswordStore : public ::testing::Test {
protected:
    // Stays ahead of records and settingsPath: members are initialised in order of declaration,
    // and both are built from it.
    TemporaryDirectory dir{"tovrenza-store"};
    std::string records = dir / "records";
    // Has to agree with XDG_CONFIG_HOME in Environment(). The tests pass no settings path on the
    // command line, so the program finds the file through that variable.
    std::string settingsPath = dir / "config/tovrenza/upload.ini";
    FtpRealServer server{Account()};

    void SetUp() override { std::filesystem::create_directories(records); }

    // Points settings and state into the test's folder, which keeps the developer's own settings
    // out of the run and puts what is written there within reach of ExpectSecretInNoFile(). The
    // caller's entries, which say how to reach the bus, are added at the end.
    std::vector<std::string> Environment(const std::vector<std::string>& bus) const {
        std::vector<std::string> environment{"XDG_CONFIG_HOME=" + (dir / "config"),
                                             "XDG_STATE_HOME=" + (dir / "state")};
        environment.insert(environment.end(), bus.begin(), bus.end());
        return environment;
    }
    // Runs the tovrenza that lies beside the test executable and returns when it has ended. A test
    // that has to act while the program waits must therefore call this from another thread.
    ProgramRun Tovrenza(const std::vector<std::string>& arguments, const std::vector<std::string>& bus,
                        const std::string& input = "") const {
        std::vector<std::string> argv{ExecutableDirectory() + "/tovrenza"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunProgram(argv, Environment(bus), input);
    }
    // Names and values in turn, as the secret store files the password. They must be the same four
    // the program looks up, or a stored password is not found; the port is that of this test's
    // server.
    std::vector<std::string> Attributes() const {
        return {"service", "tovrenza", "server", "127.0.0.1", "port", std::to_string(server.Port()), "user", "tester"};
    }
    // The same four attributes as Attributes(), in the form the program's messages print them. A
    // change to one needs the same change to the other.
    std::string Entry() const {
        return "service=tovrenza server=127.0.0.1 port=" + std::to_string(server.Port()) + " user=tester";
    }
    // No Password: nothing secret, so others may read it.
    void UseSettingsWithoutPassword() {
        WriteText(settingsPath, "[upload]\nHost=127.0.0.1\nPort=" + std::to_string(server.Port()) +
                                    "\nAccount=tester\nRecordDirectory=" + records + "\n");
        // Set explicitly so that the mode does not depend on the umask of whoever runs the tests.
        chmod(settingsPath.c_str(), 0644);
    }
    // No file under the test's folder holds the password.
    void ExpectSecretInNoFile() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
            // Folders are walked into but cannot be read as files, so they are passed over.
            if (!entry.is_regular_file()) continue;
            EXPECT_FALSE(Contains(ReadBytes(entry.path().string()), server.Password())) << entry.path();
        }
    }
};

}   // namespace

TEST_F(PasswordStore, AStoredPasswordSignsInAndUploadsWithoutOneInAnyFile) {
    const SecretService store;
    // Stored under the server's real port, before the program starts, so that its lookup finds the
    // entry.
    store.Store(Attributes(), server.Password());
    UseSettingsWithoutPassword();
    ProgramRun run = Tovrenza({"--check"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码：取自系统密码库（" + Entry() + "）")) << run.output;
    // The command and its reply are matched as one piece: the password is masked in the
    // transcript, and 230 is FTP's reply for a completed sign-in.
    EXPECT_TRUE(Contains(run.output, "> PASS ***\n< 230")) << run.output;

    WriteText(records + "/数据采集装置ljk.txt", ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"));
    run = Tovrenza({"--resend"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    // The name on the server is compared in GBK bytes, while the local file was written with a
    // UTF-8 name. The content has to arrive byte for byte.
    EXPECT_EQ(server.ReadFile(Gbk("数据采集装置ljk.txt")), ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt"));
    // Comes after both runs, so that whatever --check and --resend left in the state folder is
    // searched as well.
    ExpectSecretInNoFile();
}

TEST_F(PasswordStore, TheFilesPasswordWinsOverTheStoredOneAndCheckSaysSo) {
    const SecretService store;
    // Differs from the server's password on purpose: were the two equal, a passed check could not
    // tell which of them had been sent.
    store.Store(Attributes(), "an-older-password");
    WriteOwnerOnly(settingsPath, UploadIni(server.Port(), records, server.User(), server.Password()));
    const ProgramRun run = Tovrenza({"--check"}, store.Environment());
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码：取自设置文件。系统密码库里也存有这个服务器和账号的密码（" + Entry() +
                                         "），但设置文件里的优先；要用存着的那个，请删掉设置文件里的 Password 一行。"))
        << run.output;
}

// Never a sign-in with an empty password: the cause, and what to do.
TEST_F(PasswordStore, WithoutAStoredPasswordNothingIsSentAndTheCauseNamesTheFix) {
    const SecretService store;
    // A bus that works but offers no secret store, unlike the last case below, where the bus
    // address leads to a socket path that does not exist. Both must end in a message, not in a
    // sign-in.
    const SecretService busWithoutStore({.keyring = false, .promptDisplay = {}});
    UseSettingsWithoutPassword();
    const struct {
        const char* what;
        std::vector<std::string> bus;
        std::vector<std::string> says;
    } cases[] = {
        {"none stored",
         store.Environment(),
         {"里没有 Password，系统密码库里也没有这个服务器和账号的密码（" + Entry() + "）",
          "请执行 tovrenza --configure 存入密码，或执行 secret-tool store --label=tovrenza service tovrenza server "
          "127.0.0.1 port " +
              std::to_string(server.Port()) + " user \"tester\""}},
        {"no store on the bus",
         busWithoutStore.Environment(),
         {"要从系统密码库读取密码，但这个会话里没有系统密码库（", "GNOME 密钥环或 KWallet",
          "tovrenza --configure --password-in-file"}},
        {"no session bus",
         {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus")},
         {"这个会话里没有系统密码库（", "--password-in-file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramRun run = Tovrenza({"--check"}, c.bus);
        EXPECT_EQ(run.status, ExitFailed) << run.output;
        for (const std::string& part : c.says) EXPECT_TRUE(Contains(run.output, part)) << part << " in\n" << run.output;
        // The exit status alone would not show this: a sign-in tried with an empty password and
        // refused would fail too. The transcript must hold no PASS command.
        EXPECT_FALSE(Contains(run.output, "> PASS")) << run.output;
    }
}

// The system's own prompt (gcr-prompter, in a window) asks for the keyring's
// password; answered, the stored password is read; cancelled, nothing is
// read or stored, and the cause says so.
TEST_F(PasswordStore, ALockedStoreIsUnlockedByTheSystemsPromptAndRefusesWhenItIsCancelled) {
    const VirtualDisplay display;
    // The display comes first because the store needs its name for the prompter; being declared
    // earlier, it also outlives the store.
    const SecretService store({.promptDisplay = display.Name()});
    store.Store(Attributes(), server.Password());
    UseSettingsWithoutPassword();
    const auto checkWhilePrompted = [&](const std::string& typed, const std::string& key) {
        // Locked anew for each run, so that the prompt is due whatever the run before left behind.
        store.Lock();
        // The program blocks until its prompt is answered, and this thread has to answer it, so
        // the run goes to a thread of its own.
        auto check = std::async(std::launch::async, [&] { return Tovrenza({"--check"}, store.Environment()); });
        // A check that carries on, not one that returns: the run still has to be collected below,
        // whether or not the window was found.
        EXPECT_TRUE(display.FocusWindow("Unlock Login Keyring", 20000)) << "no prompt shown";
        display.Type(typed, key);
        return check.get();
    };

    // Cancelling comes first. It must leave the stored password intact, since the second run reads
    // that same entry once the keyring is unlocked.
    ProgramRun run = checkWhilePrompted("", "Escape");
    EXPECT_EQ(run.status, ExitFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "系统密码库已锁定，读取密码时解锁它的提示被取消了")) << run.output;
    EXPECT_FALSE(Contains(run.output, "> PASS")) << run.output;

    run = checkWhilePrompted(store.KeyringPassword(), "Return");
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "> PASS ***\n< 230")) << run.output;
}

// A store whose prompt is cancelled will not take the password: the file is
// left as it was. With a store and prompter of its own: as the third prompt
// of one prompter it now and then never showed on a loaded machine.
TEST_F(PasswordStore, ACancelledPromptWhileConfiguringWritesNothing) {
    const VirtualDisplay display;
    const SecretService store({.promptDisplay = display.Name()});
    store.Store(Attributes(), server.Password());
    UseSettingsWithoutPassword();
    // Taken before the run, to be compared byte for byte at the end; a file rewritten with equal
    // values but another layout would count as changed.
    const std::string before = ReadBytes(settingsPath);
    store.Lock();
    // Run aside for the same reason as in the test above: Tovrenza() returns after the program
    // ends, and that waits for the Escape typed below.
    auto configure = std::async(std::launch::async, [&] {
        return Tovrenza({"--configure", "--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--account",
                         "tester"},
                        store.Environment(), "new-password\n");
    });
    EXPECT_TRUE(display.FocusWindow("Unlock Login Keyring", 20000)) << "no prompt shown";
    display.Type("", "Escape");
    const ProgramRun run = configure.get();
    EXPECT_EQ(run.status, ExitFailed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码没有存入系统密码库：系统密码库已锁定，存入密码时")) << run.output;
    EXPECT_TRUE(Contains(run.output, "没有写入任何设置。")) << run.output;
    EXPECT_EQ(ReadBytes(settingsPath), before);
}

TEST_F(PasswordStore, ConfigureFromAScriptStoresThePasswordWritesTheFileOwnerOnlyAndChecks) {
    const SecretService store;
    // Mixes "--host value" with "--port=value" on purpose, so that both ways of writing an option
    // are covered.
    const std::vector<std::string> options{"--configure",   "--host",
                                           "127.0.0.1",     "--port=" + std::to_string(server.Port()),
                                           "--account",     "tester",
                                           "--mode=passive"};
    // The password goes in as a line on standard input and is not among the arguments, which other
    // processes could list.
    ProgramRun run = Tovrenza(options, store.Environment(), server.Password() + "\n");
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "已写入设置文件 " + settingsPath + "，只有你自己能读写。\n密码已存入系统密码库（" +
                                         Entry() + "）。"))
        << run.output;
    EXPECT_TRUE(Contains(run.output, "（被动模式）")) << run.output;
    EXPECT_TRUE(Contains(run.output, "检查通过")) << run.output;
    EXPECT_EQ(store.Lookup(Attributes()), server.Password());
    // An exact comparison: one more bit, such as read for the group, fails it.
    EXPECT_EQ(std::filesystem::status(settingsPath).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const TSettingsValues values = UploadSectionValues(ReadBytes(settingsPath));
    EXPECT_FALSE(values.contains("Password"));
    // The option and the file use different words: --mode=passive is written as Passive with the
    // value true.
    EXPECT_EQ(values.at("Passive"), "true");
    // Must stay before the second run, which puts the password into the settings file on purpose.
    ExpectSecretInNoFile();

    // Into the file instead: the file then holds it, owner-only.
    std::vector<std::string> inFile = options;
    inFile.push_back("--password-in-file");
    run = Tovrenza(inFile, store.Environment(), server.Password() + "\n");
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    EXPECT_TRUE(Contains(run.output, "密码写在设置文件里")) << run.output;
    // The entry stored by the first run is still there, so the check finds two passwords and has
    // to say that the file's is the one used.
    EXPECT_TRUE(Contains(run.output, "密码：取自设置文件。系统密码库里也存有")) << run.output;
    EXPECT_EQ(UploadSectionValues(ReadBytes(settingsPath)).at("Password"), server.Password());
    // Now that the file does hold the password, the output still must not repeat it.
    EXPECT_FALSE(Contains(run.output, server.Password())) << run.output;
}

// The administrator's own file: every comment and other key stays, the
// password leaves it for the store.
TEST_F(PasswordStore, ConfigureKeepsTheCommentsOfAnExistingFile) {
    const SecretService store;
    const std::string example = ReadBytes(TOVRENZA_APP_FIXTURES "/../../../config/upload.ini.example");
    // Adds a key that the options below do not mention. Finding it unchanged afterwards shows that
    // --configure replaces the values it was given and keeps the rest.
    WriteOwnerOnly(settingsPath, example + "RecordDirectory=" + records + "\n");
    const ProgramRun run =
        Tovrenza({"--configure", "--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--account", "tester"},
                 store.Environment(), server.Password() + "\n");
    EXPECT_EQ(run.status, ExitPassed) << run.output;
    const std::string written = ReadBytes(settingsPath);
    std::istringstream lines(example);
    // Comment lines, those starting with a semicolon, must reappear whole up to their line end.
    // Other lines are passed over, since their values may rightly have changed.
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(!line.starts_with(";") || Contains(written, line + "\n")) << line;
    const TSettingsValues values = UploadSectionValues(written);
    EXPECT_EQ(values.at("Host"), "127.0.0.1");
    EXPECT_EQ(values.at("RecordDirectory"), records);
    EXPECT_FALSE(values.contains("Password"));
}

TEST_F(PasswordStore, ConfigureWritesNothingItCannotUse) {
    const SecretService store;
    const std::string port = std::to_string(server.Port());
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string input;
        std::string says;
    } cases[] = {
        {"a port out of range",
         {"--host", "127.0.0.1", "--port", "0", "--account", "tester"},
         "pw\n",
         "里 Port 的值“0”不能用"},
        {"no host", {"--port", port, "--account", "tester"}, "pw\n", "缺少 Host"},
        {"a folder not from the root",
         {"--host", "127.0.0.1", "--account", "t", "--remote-directory", "in"},
         "pw\n",
         "RemoteDirectory"},
        {"no password given", {"--host", "127.0.0.1", "--account", "tester"}, "", "标准输入里没有密码"},
    };
    // The cases share one settings path and one store, and none may leave a file, so a file
    // written by an earlier case would show in the later ones too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options{"--configure"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ProgramRun run = Tovrenza(options, store.Environment(), c.input);
        EXPECT_EQ(run.status, ExitFailed) << run.output;
        EXPECT_TRUE(Contains(run.output, c.says)) << run.output;
        EXPECT_TRUE(Contains(run.output, "没有写入任何设置。")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(settingsPath));
    }
    // An empty answer from Lookup() stands for no entry under these attributes.
    EXPECT_EQ(store.Lookup(Attributes()), "") << "nothing stored";
}

// At a terminal: each value asked with the current one as its default, the
// password never shown, a value the file cannot take asked again.
TEST_F(PasswordStore, ConfigureAsksAtTheTerminalWithoutShowingThePassword) {
    const SecretService store;
    const std::string port = std::to_string(server.Port());
    const auto configure = [&] {
        // Held by pointer so that a second session can take the place of the first further down.
        return std::make_unique<TerminalSession>(std::vector<std::string>{ExecutableDirectory() + "/tovrenza",
                                                                          "--configure"},
                                                 Environment(store.Environment()));
    };
    auto terminal = configure();
    // Takes the terminal by reference, so after the reassignment below the same helper speaks to
    // the new session. Waiting for the prompt first ties each answer to its own question. A failed
    // wait leaves this helper, not the whole test.
    const auto answer = [&](const std::string& prompt, const std::string& typed) {
        ASSERT_TRUE(terminal->Await(prompt)) << prompt << " not in\n" << terminal->Screen();
        terminal->Type(typed);
    };
    answer("FTP 服务器（主机名或 IP 地址）：", "127.0.0.1");
    // Accepted for now: the port is judged after the last question, unlike the connection mode
    // below, where "both" is turned down at once and asked again.
    answer("端口[21]：", "0");
    answer("账号：", "tester");
    answer("密码（输入时不显示；匿名服务器直接回车）：", server.Password());
    answer("数据连接（active：主动，服务器连回本机；passive：被动）[active]：", "both");
    answer("请输入 active 或 passive。", "passive");
    answer("加密（none：不加密；tls：FTP over TLS）[none]：", "");
    answer("服务器上存放记录的文件夹[/]：", "");
    // The empty answer here belongs to the server question, which follows the complaint in the
    // second round and keeps 127.0.0.1. The next prompt awaited is therefore the port, now
    // offering the refused 0 as its default.
    answer("Port 的值“0”不能用", "");   // asked again, the answers as defaults
    answer("端口[0]：", port);
    answer("账号[tester]：", "");
    // The wording has changed because a password was already typed in the first round; an empty
    // answer keeps that one and does not mean an anonymous sign-in.
    answer("密码（输入时不显示；直接回车保留现在的密码）：", "");
    answer("[passive]：", "");
    answer("[none]：", "");
    answer("[/]：", "");
    EXPECT_EQ(terminal->Finish(), ExitPassed) << terminal->Screen();
    EXPECT_TRUE(Contains(terminal->Screen(), "检查通过")) << terminal->Screen();
    EXPECT_FALSE(Contains(terminal->Screen(), server.Password())) << terminal->Screen();
    EXPECT_EQ(store.Lookup(Attributes()), server.Password());
    // The mask drops the set-id and sticky bits and leaves the nine read, write and execute bits
    // to compare.
    EXPECT_EQ(std::filesystem::status(settingsPath).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Once more: what is there now is the default, the stored password kept.
    terminal = configure();
    // Seven questions in their fixed order, each answered with nothing. The port differs from run
    // to run, so just the opening bracket of its default is awaited.
    for (const char* prompt : {"[127.0.0.1]：", "[" /* port */, "[tester]：", "直接回车保留现在的密码）：",
                               "[passive]：", "[none]：", "[/]："})
        answer(prompt, "");
    EXPECT_EQ(terminal->Finish(), ExitPassed) << terminal->Screen();
    // Guards against the empty answer being stored as a new, empty password.
    EXPECT_EQ(store.Lookup(Attributes()), server.Password());
}
