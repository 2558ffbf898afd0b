// The Windows side of the settings, the log, the records' folder and the file
// error texts: where they live, owner-only as an access list, and what this
// build cannot do.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include "app/cli/CommandLine.h"
#include "app/records/FileErrorText.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "platform/FileSystem.h"
#include "platform/OwnerOnly.h"
#include "platform/UserFolder.h"
#include "platform/WideText.h"
#include "support/temporary_file.h"

namespace {

// These tests check where the Windows build keeps its settings, log and records, who may open
// them, and how system error codes read to the operator. The settings tests write a file with a
// chosen access list, load it through RefusalOf and inspect the message, which is empty when the
// file was accepted. A file holding a password must not be open to other users, while one without
// a password may be. The log test opens the same path twice to show that lines are added and not
// replaced.
constexpr char Complete[] = "[upload]\r\nHost=127.0.0.1\r\nAccount=abc\r\nPassword=314159\r\n";

// A file with the access list `sddl` describes (empty: the folder's inherited one).
void WriteWithAccess(const std::string& path, const std::string& bytes, const wchar_t* sddl) {
    // With a null sddl the descriptor stays null, and Windows then gives the new file its default
    // access, inherited from the folder.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (sddl != nullptr) {
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                         &attributes.lpSecurityDescriptor, nullptr));
    }
    // The descriptor counts only when the file is created; overwriting an existing file keeps the
    // access list it already had.
    const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The conversion allocates the descriptor with LocalAlloc. Freeing it before the assertion
    // covers a failed CreateFileW as well, and LocalFree accepts null.
    LocalFree(attributes.lpSecurityDescriptor);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void WriteOwnerOnly(const std::string& path, const std::string& bytes) {
    TOwnerOnlySecurity security;
    const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// Only the settings error is caught, so another kind of exception still fails the calling test.
std::string RefusalOf(const std::string& path) {
    try {
        LoadUploadSettings(path);
    } catch (const EUploadSettingsError& error) {
        return error.Message();
    }
    return {};
}

TEST(WindowsFiles, LiveInTheUsersApplicationDataFolders) {
    EXPECT_EQ(UploadSettingsPath(), RoamingAppDataFolder() + "\\tovrenza\\upload.ini");
    EXPECT_EQ(UploadLogPath(), LocalAppDataFolder() + "\\tovrenza\\tovrenza.log");
    const std::string records = TUploadSettings{}.RecordDirectoryOrDefault();
    EXPECT_EQ(records, LocalAppDataFolder() + "\\tovrenza\\records");
    EXPECT_EQ(GetFileAttributesW(WideFromUtf8(records).c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(OthersMayAccess(records));
    TUploadSettings given;
    // A configured folder is returned unchanged, including its non-ASCII name.
    given.RecordDirectory = "D:\\记录";
    EXPECT_EQ(given.RecordDirectoryOrDefault(), "D:\\记录");
}

TEST(WindowsFiles, ASettingsFileWithAPasswordMustGrantNoOneElse) {
    const TemporaryDirectory dir("tovrenza-settings");
    // In these strings D:P starts a protected list, so nothing inherited from the temporary folder
    // mixes with the entries shown. FA grants full access and FR reading.
    const struct {
        const wchar_t* sddl;   // null: owner-only
        const char* bytes;
        bool refused;
    } cases[] = {
        {nullptr, Complete, false},
        {L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", Complete, false},   // SYSTEM and Administrators are tolerated
        {L"D:P(A;;FR;;;WD)", Complete, true},                // everyone may read
        {L"D:P(A;;FA;;;BU)", Complete, true},                // the machine's users
        // no password, nothing secret: the Credential Manager holds it
        {L"D:P(A;;FR;;;WD)", "[upload]\r\nHost=h\r\nAccount=anonymous\r\n", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir / "upload.ini";
        if (c.sddl == nullptr)
            WriteOwnerOnly(path, c.bytes);
        else
            WriteWithAccess(path, c.bytes, c.sddl);
        const std::string refusal = RefusalOf(path);
        // The icacls advice must appear exactly for the refused files with a password. Wrapping
        // c.bytes in std::string compares the texts, not two pointers.
        EXPECT_EQ(refusal.find("icacls \"" + path + "\" /inheritance:r") != std::string::npos,
                  c.refused && std::string(c.bytes) == Complete)
            << refusal;
        EXPECT_EQ(!refusal.empty(), c.refused) << (c.sddl ? Utf8FromWide(c.sddl) : "owner-only") << ": " << refusal;
        // Without the deletion the next case would overwrite this file and keep its old access
        // list, testing the wrong one.
        DeleteFileW(WideFromUtf8(path).c_str());
    }
}

TEST(WindowsFiles, AMissingSettingsFilePointsAtTheExampleBesideTheProgram) {
    const TemporaryDirectory dir("tovrenza-settings");
    const std::string refusal = RefusalOf(dir / "upload.ini");
    EXPECT_NE(refusal.find("不存在"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(ExecutableDirectory() + "\\upload.ini.example"), std::string::npos) << refusal;
    // A missing folder gives a different system code (3) from a missing file (2), yet the operator
    // must read the same message.
    EXPECT_EQ(RefusalOf(dir / "no-such-folder/upload.ini").find("不存在") != std::string::npos, true);
}

// The Windows build encrypts too: Security=tls and its trust keys are taken
// as on Linux.
TEST(WindowsFiles, SecurityTlsIsTakenWithItsTrustKeys) {
    const TemporaryDirectory dir("tovrenza-settings");
    const std::string path = dir / "upload.ini";
    const std::string caFile = dir / "ca.pem";
    // One header line is enough here: loading the settings does not need a complete certificate in
    // the file.
    WriteOwnerOnly(caFile, "-----BEGIN CERTIFICATE-----\r\n");
    WriteOwnerOnly(path, std::string(Complete) + "Security=tls\r\nCAFile=" + caFile + "\r\nVerifyHost=false\r\n");
    // Checked first so that a refusal shows its message here, before the second load throws it.
    EXPECT_EQ(RefusalOf(path), "");
    const TUploadSettings settings = LoadUploadSettings(path);
    EXPECT_TRUE(settings.SecurityTLS);
    EXPECT_EQ(settings.CAFile, caFile);
    EXPECT_FALSE(settings.VerifyHost);
}

TEST(WindowsFiles, SystemErrorCodesReadAsTheOperatorsReasonsForWhatWasDone) {
    using enum TFileOperation;
    // Inside this test ReadFile and WriteFile are the enumerators, which hide the Win32 functions
    // of the same name. The operation matters as much as the code: 5 reads as a missing right to
    // read, to write or to open a folder. Some codes share a text, such as 39 and 112 for a full
    // disk, and 1392 shows the fallback, which keeps the number.
    const struct {
        TFileOperation operation;
        int code;
        const char* text;
    } cases[] = {
        {ReadFile, 2, "文件不存在"},
        {ReadFile, 3, "文件夹不存在"},
        {WriteFile, 3, "文件夹不存在"},
        {ReadFile, 5, "没有读取权限"},
        {WriteFile, 5, "没有写入权限"},
        {ReadFolder, 5, "没有读取这个文件夹的权限"},
        {ReadFile, 32, "文件正被另一个程序使用"},
        {WriteFile, 33, "文件正被另一个程序使用"},
        {WriteFile, 39, "磁盘已满"},
        {WriteFile, 112, "磁盘已满"},
        {WriteFile, 123, "Windows 不允许的字符"},
        {WriteFile, 206, "文件名太长"},
        {WriteFile, 223, "文件超出了允许的大小"},
        {ReadFolder, 267, "它不是文件夹"},
        {WriteFile, 336, "同名的文件夹已经存在"},
        {ReadFile, 1392, "系统错误 1392"},
    };
    for (const auto& c : cases) {
        const std::string text = SystemErrorText(c.operation, c.code);
        EXPECT_NE(text.find(c.text), std::string::npos) << c.code << ": " << text;
    }
    // The std::error_code overload leads to the same wording, here the folder text because the
    // operation is ReadFolder.
    EXPECT_EQ(SystemErrorText(ReadFolder, std::make_error_code(std::errc::no_such_file_or_directory)), "文件夹不存在");
    EXPECT_TRUE(IsNoSuchFile(2) && IsNoSuchFile(3) && !IsNoSuchFile(5));
}

TEST(WindowsFiles, TheLogIsOwnerOnlyAndAppendedTo) {
    const TemporaryDirectory dir("tovrenza-log");
    // The logs folder does not exist yet, so the log has to create it, and the last check requires
    // that folder to be owner-only as well.
    const std::string path = dir / "logs/tovrenza.log";
    {
        TUploadLog log(path);
        log.Write("第一行");
        log.Write("second\r\nline");
    }
    // A second log object on the same path; the first two lines must still be found afterwards.
    TUploadLog(path).Write("third");
    const std::string text = ReadBytes(path);
    EXPECT_NE(text.find(" 第一行\n"), std::string::npos) << text;
    // CR and LF each become one space, hence the two spaces, so a message with line breaks cannot
    // spread over several log lines.
    EXPECT_NE(text.find(" second  line\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" third\n"), std::string::npos) << text;
    EXPECT_FALSE(OthersMayAccess(path));
    EXPECT_FALSE(OthersMayAccess(dir / "logs"));
}

TEST(WindowsFiles, HelpNamesTheFoldersAndTheProgramPair) {
    const std::string help = HelpText();
    // The help shows the environment variables by name, not the expanded folders of the current
    // user.
    for (const char* part :
         {"打开录入窗口", "tovrenza.com", "%APPDATA%\\tovrenza\\upload.ini", "%LOCALAPPDATA%\\tovrenza\\tovrenza.log"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

}   // namespace
