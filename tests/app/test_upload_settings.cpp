// Reading the deployment's upload settings (where they are looked for and
// who may read them: the Posix and Windows sides).

#include <filesystem>
#include <fstream>

#include "app/upload/SettingsText.h"
#include "app/upload/UploadSettings.h"
#include "app_fixtures.h"
#include "platform/FileSystem.h"

namespace {

// Gives each test a folder of its own and one path in it: Load writes the text there, over any
// earlier one, and reads it back through LoadUploadSettings, so a test may load several files in
// turn. dir stands before path because members are initialised in the order of declaration and
// path is built from dir.
class UploadSettings : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-app"};
    std::string path = dir / "upload.ini";

    TUploadSettings Load(const std::string& ini) {
        // A file that holds a password is refused when others can read it, so the text is written
        // for the owner alone.
        WriteOwnerOnly(path, ini);
        return LoadUploadSettings(path);
    }
    // The message of the refusal; empty when the file was accepted.
    std::string Refusal(const std::string& ini) {
        // Catches the settings error and nothing else: another exception leaves the helper and
        // fails the test. An accepted file gives an empty text, in which a caller's search for a
        // key's name finds nothing, so a wrongly accepted file fails too.
        try {
            Load(ini);
        } catch (const EUploadSettingsError& error) {
            return error.Message();
        }
        return {};
    }
};

// Ends inside [upload] with a line end, so a test can append a key as a further line of that
// section.
const std::string Complete = "[upload]\nHost=10.1.2.3\nPort=2121\nAccount=abc\nPassword=314159\n";

}   // namespace

TEST_F(UploadSettings, ReadsEveryKeyOfTheUploadSection) {
    // Beyond the keys, the text carries what the reader must cope with: a byte-order mark, CR LF,
    // a comment, a Host in another section that must not win, blanks around a key's name. Where
    // the next test checks a default, the value here differs from it, so a skipped key shows.
    const TUploadSettings settings = Load(
        "\xEF\xBB\xBF; deployment\r\n[other]\r\nHost=wrong\r\n[upload]\r\n Host =10.1.2.3\r\nPort=2121\r\n"
        "Account=abc\r\nPassword=314159\r\nCodePage=GB18030\r\nRecordDirectory=/srv/records\r\n"
        "Passive=true\r\nReplyTimeoutMs=5000\r\nDataTimeoutMs=0\r\nActiveDataPeer=any\r\n"
        "PassiveAddress=reply\r\nVerifySize=false\r\nUploadName=direct\r\nSendLeftRecords=no\r\n"
        "RemoteDirectory=/incoming/专利\r\nNameCodePage=utf-8\r\n");
    EXPECT_EQ(settings.UploadHost, "10.1.2.3");
    EXPECT_EQ(settings.UploadPort, 2121);
    EXPECT_EQ(settings.UploadAccount, "abc");
    EXPECT_EQ(settings.UploadPassword, "314159");
    EXPECT_EQ(settings.CodePage, "GB18030");
    EXPECT_EQ(settings.RecordDirectoryOrDefault(), "/srv/records");
    EXPECT_TRUE(settings.Passive);
    EXPECT_EQ(settings.ReplyTimeoutMs, 5000);
    EXPECT_EQ(settings.DataTimeoutMs, 0);
    EXPECT_FALSE(settings.ActiveDataPeerIsServer);
    EXPECT_FALSE(settings.PassiveAddressIsServer);
    EXPECT_FALSE(settings.VerifySize);
    EXPECT_FALSE(settings.TemporaryUploadName);
    EXPECT_FALSE(settings.SendLeftRecords);
    EXPECT_EQ(settings.RemoteDirectory, "/incoming/专利");
    EXPECT_TRUE(settings.NamesInUtf8());
}

TEST_F(UploadSettings, DefaultsWhatTheDeploymentLeavesOut) {
    const TUploadSettings settings = Load("[upload]\nHost=10.1.2.3\nPort=\nAccount=abc\nPassword=314159\n");
    EXPECT_EQ(settings.UploadPort, 21);
    EXPECT_EQ(settings.CodePage, "GBK");
    EXPECT_FALSE(settings.Passive);
    EXPECT_EQ(settings.ReplyTimeoutMs, 30000);
    EXPECT_EQ(settings.DataTimeoutMs, 30000);
    EXPECT_TRUE(settings.ActiveDataPeerIsServer);
    EXPECT_TRUE(settings.PassiveAddressIsServer);
    EXPECT_FALSE(settings.SecurityTLS);
    EXPECT_TRUE(settings.VerifyHost);
    EXPECT_EQ(settings.CAFile, "");
    EXPECT_EQ(settings.CertificateSha256, "");
    EXPECT_TRUE(settings.VerifySize);
    EXPECT_TRUE(settings.TemporaryUploadName);
    EXPECT_TRUE(settings.SendLeftRecords);
    EXPECT_EQ(settings.RemoteDirectory, "/");
    EXPECT_EQ(Load(Complete + "RemoteDirectory=\n").RemoteDirectory, "/");
    // NameCodePage follows CodePage when it is left out: GBK here, and in the last check
    // CodePage=UTF-8 alone puts the names in UTF-8. Written as gb18030, it is accepted and stored
    // as GB18030.
    EXPECT_EQ(settings.NameCodePage, "GBK");
    EXPECT_FALSE(settings.NamesInUtf8());
    EXPECT_EQ(Load(Complete + "CodePage=GB18030\nNameCodePage=gb18030\n").NameCodePage, "GB18030");
    EXPECT_TRUE(Load(Complete + "CodePage=UTF-8\n").NamesInUtf8());
}

// The example file writes every key with its default, and only the keys the
// loader reads; a default written means what leaving the key out means, and
// that is what the settings hold before any file is read.
TEST_F(UploadSettings, TheExampleWritesEveryKeyWithItsDefault) {
    const TSettingsValues example =
        UploadSectionValues(ReadBytes(TOVRENZA_APP_FIXTURES "/../../../config/upload.ini.example"));
    for (const TSettingsKey& key : UploadSettingsKeys()) {
        SCOPED_TRACE(key.Name);
        EXPECT_TRUE(example.contains(key.Name)) << "not in the example";
        if (key.Default != nullptr && example.contains(key.Name)) {
            EXPECT_EQ(example.at(key.Name), key.Default);
        }
    }
    // With each key of the table found above, equal counts leave no room for a further key in the
    // example.
    EXPECT_EQ(example.size(), UploadSettingsKeys().size()) << "the example writes a key the loader does not read";

    const std::string required = "[upload]\nHost=10.1.2.3\nAccount=abc\nPassword=314159\n";
    // Filled by hand with just what the file itself gives: its path, the required values, and the
    // password entry made of host, port 21 and account. The other members keep their initialisers,
    // so the comparison of whole objects finds a default that differs between the table and the
    // struct.
    TUploadSettings unread;
    unread.Path = path;
    unread.UploadHost = "10.1.2.3";
    unread.UploadAccount = "abc";
    unread.UploadPassword = "314159";
    unread.PasswordEntry = {"10.1.2.3", 21, "abc"};
    EXPECT_TRUE(Load(required) == unread) << "a default of the table is not the settings' own";
    for (const TSettingsKey& key : UploadSettingsKeys()) {
        if (key.Default == nullptr) continue;
        SCOPED_TRACE(key.Name);
        EXPECT_TRUE(Load(required + key.Name + "=" + key.Default + "\n") == unread);
        EXPECT_TRUE(Load(required + key.Name + "=\n") == unread) << "empty is not the default";
    }
}

// A password is whatever follows "=": blanks included, and empty only when written so.
TEST_F(UploadSettings, KeepsValuesByteForByte) {
    TUploadSettings settings = Load("[upload]\nHost=h\nAccount= abc \nPassword= 3 14 \t\n");
    // Blanks around a key's name are dropped, those in its value are not: they may belong to the
    // password, and trimming them would make the sign-in fail.
    EXPECT_EQ(settings.UploadAccount, " abc ");
    EXPECT_EQ(settings.UploadPassword, " 3 14 \t");
    settings = Load("[upload]\nHost=h\nAccount=anonymous\nPassword=\n");
    EXPECT_EQ(settings.UploadPassword, "");
}

// No Password: the store's, under the values as written; the file then holds
// no secret and may be readable by others.
TEST_F(UploadSettings, WithoutAPasswordTheStoreIsToBeAskedUnderHostPortAndAccount) {
    WriteText(path, "[upload]\nHost=ftp.example\nPort=2121\nAccount=张三\n");   // with the folder's access
    const TUploadSettings settings = LoadUploadSettings(path);
    EXPECT_TRUE(settings.PasswordFromStore);
    EXPECT_EQ(settings.UploadPassword, "");
    EXPECT_EQ(settings.PasswordEntry.Host, "ftp.example");
    EXPECT_EQ(settings.PasswordEntry.Port, 2121);
    EXPECT_EQ(settings.PasswordEntry.Account, "张三");
    // What counts is whether the key is there, not whether it has a value: Password= with nothing
    // after it is an empty password given by the file, and the store is not asked.
    EXPECT_FALSE(Load(Complete).PasswordFromStore);
    EXPECT_FALSE(Load("[upload]\nHost=h\nAccount=anonymous\nPassword=\n").PasswordFromStore);
}

TEST_F(UploadSettings, RefusesAnIncompleteOrUnusableFileNamingTheKeyAndValue) {
    // says lists the pieces a message must hold: the key, often the refused value in its quotation
    // marks, and sometimes what would be accepted. One refusal is indirect: the section [uploads]
    // is not [upload], so its keys do not count and Host is reported missing. The value " h" keeps
    // its blank and is quoted with it.
    const struct {
        std::string ini;
        std::vector<const char*> says;
    } cases[] = {
        {"[upload]\nPort=21\nAccount=abc\nPassword=314159\n", {"Host"}},
        {"[upload]\nHost=h\nAccount=\nPassword=314159\n", {"Account"}},
        {"[uploads]\nHost=h\nAccount=abc\nPassword=314159\n", {"Host"}},
        {"[upload]\nHost= h\nAccount=abc\nPassword=314159\n", {"Host", "“ h”"}},
        // Only IPv6 text holds ":" or brackets; a port goes under Port.
        {"[upload]\nHost=ftp.example.com:2121\nAccount=abc\nPassword=314159\n",
         {"Host", "“ftp.example.com:2121”", "IPv6", "Port"}},
        {"[upload]\nHost=2001:db8::5::1\nAccount=abc\nPassword=314159\n", {"Host", "“2001:db8::5::1”", "IPv6"}},
        {"[upload]\nHost=[::1\nAccount=abc\nPassword=314159\n", {"Host", "“[::1”"}},
        {"[upload]\nHost=[ftp.example.com]\nAccount=abc\nPassword=314159\n", {"Host", "“[ftp.example.com]”"}},
        {"[upload]\nHost=fe80::1%eth0\nAccount=abc\nPassword=314159\n", {"Host", "“fe80::1%eth0”"}},
        {Complete + "ExtendedPassive=yes\n", {"ExtendedPassive", "“yes”", "auto", "always", "never"}},
        {Complete + "Pasive=true\n", {"Pasive"}},
        {Complete + "Passive=maybe\n", {"Passive", "“maybe”"}},
        {Complete + "ReplyTimeoutMs=-5\n", {"ReplyTimeoutMs", "“-5”"}},
        {Complete + "DataTimeoutMs=soon\n", {"DataTimeoutMs", "“soon”"}},
        {Complete + "ActiveDataPeer=all\n", {"ActiveDataPeer", "“all”", "server", "any"}},
        {Complete + "PassiveAddress=Server\n", {"PassiveAddress", "“Server”", "reply"}},
        {Complete + "UploadName=part\n", {"UploadName", "“part”", "direct", "temporary"}},
        {Complete + "VerifySize=sometimes\n", {"VerifySize", "“sometimes”"}},
        {Complete + "Security=TLS\n", {"Security", "“TLS”", "tls", "none"}},
        // Trust keys without TLS: the administrator believes the connection encrypted.
        {Complete + "CertificateSha256=" + std::string(64, 'a') + "\n", {"CertificateSha256", "Security=tls"}},
        {Complete + "Security=none\nCAFile=/etc/ssl/certs/ca-certificates.crt\n", {"CAFile", "Security=tls"}},
        // A folder from the server's root, and nothing that would end the command line.
        {Complete + "RemoteDirectory=incoming\n", {"RemoteDirectory", "“incoming”", "/incoming"}},
        {Complete + "RemoteDirectory=/in\tcoming\n", {"RemoteDirectory", "控制字符"}},
        {Complete + "RemoteDirectory=/in\x7F\n", {"RemoteDirectory"}},
        // Names go in the records' code page or in UTF-8.
        {Complete + "NameCodePage=BIG5\n", {"NameCodePage", "“BIG5”", "UTF-8", "GBK"}},
    };
    for (const auto& c : cases) {
        const std::string message = Refusal(c.ini);
        for (const char* part : c.says) EXPECT_NE(message.find(part), std::string::npos) << c.ini << " -> " << message;
        EXPECT_NE(message.find("设置文件“" + path + "”"), std::string::npos) << message;
        // Each case holds this password, so a message that quoted the file's text or the password
        // line would be caught here.
        EXPECT_EQ(message.find("314159"), std::string::npos) << "password shown: " << message;
    }
}

TEST_F(UploadSettings, TakesIPv6HostsPlainOrInBracketsAndTheExtendedPassiveMode) {
    for (const char* host : {"::1", "[::1]", "2001:db8::21", "[2001:DB8::21]", "::ffff:192.0.2.1"}) {
        const TUploadSettings settings =
            Load("[upload]\nHost=" + std::string(host) + "\nAccount=abc\nPassword=x\nExtendedPassive=always\n");
        EXPECT_EQ(settings.UploadHost, host);
        EXPECT_EQ(settings.ExtendedPassive, epsvAlways);
    }
    EXPECT_EQ(Load(Complete).ExtendedPassive, epsvAuto);
    EXPECT_EQ(Load(Complete + "ExtendedPassive=auto\n").ExtendedPassive, epsvAuto);
    EXPECT_EQ(Load(Complete + "ExtendedPassive=never\n").ExtendedPassive, epsvNever);
}

// The settings are UTF-8; so is a CA file's path, whatever the system's code page.
TEST_F(UploadSettings, ACertificateFileUnderAChineseFolderIsTaken) {
    const std::string folder = dir / "证书";
    std::filesystem::create_directories(FileSystemPath(folder));
    const std::string caFile = folder + "/办公室 CA.pem";
    // The temporary stream closes at the end of the statement, so the file is complete before Load
    // looks at it. One header line is enough: loading the settings does not parse the certificate.
    std::ofstream(FileSystemPath(caFile)) << "-----BEGIN CERTIFICATE-----\n";
    EXPECT_EQ(Load(Complete + "Security=tls\nCAFile=" + caFile + "\n").CAFile, caFile);
}

TEST_F(UploadSettings, PortIsOneTo65535AndAnythingElseIsNamed) {
    // Digits alone are taken: a leading blank, a sign or a trailing letter refuses the value, as
    // does a number outside the range. 99999999999 lies beyond 32 bits and must be refused rather
    // than wrapped to some port.
    const struct {
        const char* text;
        int port;   // 0: refused
    } cases[] = {{"21", 21}, {"1", 1},   {"65535", 65535}, {"2121", 2121}, {"0", 0},   {"65536", 0},
                 {"-1", 0},  {"abc", 0}, {"21a", 0},       {" 21", 0},     {"+21", 0}, {"99999999999", 0}};
    for (const auto& c : cases) {
        const std::string ini = "[upload]\nHost=h\nPort=" + std::string(c.text) + "\nAccount=abc\nPassword=x\n";
        if (c.port != 0) {
            EXPECT_EQ(Load(ini).UploadPort, c.port) << c.text;
            continue;
        }
        const std::string message = Refusal(ini);
        EXPECT_NE(message.find("Port"), std::string::npos) << c.text << " -> " << message;
        EXPECT_NE(message.find("“" + std::string(c.text) + "”"), std::string::npos) << message;
        EXPECT_NE(message.find("65535"), std::string::npos) << message;
    }
}

TEST_F(UploadSettings, ConnectionValuesGoOutInTheCodePageAndThePasswordIsNeverQuoted) {
    // The account and folder are set after loading, in UTF-8; ConvertConnectionValues changes them
    // in place to the code page, GBK here. 张三 becomes the four bytes D5 C5 C8 FD, and the slash of
    // the folder stays one byte.
    TUploadSettings settings = Load(Complete);
    settings.UploadAccount = "张三";
    settings.RemoteDirectory = "/上传";
    ConvertConnectionValues(settings, path);
    EXPECT_EQ(settings.UploadAccount, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(settings.RemoteDirectory, "/\xC9\xCF\xB4\xAB");
    // The folder is a name on the server: with names in UTF-8 it stays so.
    settings = Load(Complete + "NameCodePage=UTF-8\n");
    settings.RemoteDirectory = "/上传";
    ConvertConnectionValues(settings, path);
    EXPECT_EQ(settings.RemoteDirectory, "/上传");

    settings = Load(Complete);
    // U+1F600 has no place in GBK, so the conversion must fail. The message has to name the key,
    // but may show neither the readable start of the password nor the character that failed.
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

// What --configure writes: the values changed in place, the rest of the file
// (comments, other sections, line ends, a byte-order mark) as it was.
TEST(SettingsText, ChangesTheUploadSectionAndKeepsEverythingElse) {
    const TSettingsChanges changes{{"Host", "10.0.0.2"}, {"Port", "2121"}, {"Password", std::nullopt}};
    // In the first case Host=old is replaced where it stands and Host=older dropped, Password
    // goes, and Port, which the section lacks, is added after Account, the last key left there.
    // Port=1 under [other] is not touched. In the second the replaced line loses its blanks, and
    // the last line, which had no line end, gets the file's CR LF before Port follows. Where the
    // section holds no key, as with ;Host=old, the new lines go right under its header.
    const struct {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"in place, comments kept, a doubled key once",
         "; office server\n[upload]\n; where\nHost=old\nPassword=314159\nAccount=abc\nHost=older\n[other]\nPort=1\n",
         "; office server\n[upload]\n; where\nHost=10.0.0.2\nAccount=abc\nPort=2121\n[other]\nPort=1\n"},
        {"Notepad's file: CR LF and a byte-order mark", "\xEF\xBB\xBF[upload]\r\n Host = old\r\nAccount=abc",
         "\xEF\xBB\xBF[upload]\r\nHost=10.0.0.2\r\nAccount=abc\r\nPort=2121\r\n"},
        {"added after the section's last key, before what follows it", "[upload]\nAccount=abc\n\n; TLS\n[tls]\n",
         "[upload]\nAccount=abc\nHost=10.0.0.2\nPort=2121\n\n; TLS\n[tls]\n"},
        {"a commented-out key is left alone", "[upload]\n;Host=old\n",
         "[upload]\nHost=10.0.0.2\nPort=2121\n;Host=old\n"},
        {"no section", "; notes", "; notes\n[upload]\nHost=10.0.0.2\nPort=2121\n"},
        {"nothing", "", "[upload]\nHost=10.0.0.2\nPort=2121\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string after = WithUploadValues(c.before, changes);
        EXPECT_EQ(after, c.after);
        // Reads the result back: the new text must also mean what was asked, with Password gone
        // rather than empty, since an empty one would keep the store from being asked.
        const TSettingsValues values = UploadSectionValues(after);
        EXPECT_EQ(values.at("Host"), "10.0.0.2");
        EXPECT_FALSE(values.contains("Password"));
    }
}
