// The password in the Windows Credential Manager: the generic credential
// "tovrenza:<host>:<port>:<account>", its blob UTF-16 as the system's own
// tools store it; and a settings file without a password that has none there.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include "app/upload/PasswordStore.h"
#include "app/upload/UploadSettings.h"
#include "platform/WideText.h"
#include "support/temporary_file.h"

namespace {

// A server of the test's own, so that no other run's credential is met; the
// credential goes with the object.
class CredentialManager : public ::testing::Test {
protected:
    const TPasswordEntry entry{"tovrenza-test-" + std::to_string(GetCurrentProcessId()) + ".example", 2121, "张三"};
    const std::wstring target =
        WideFromUtf8("tovrenza:tovrenza-test-" + std::to_string(GetCurrentProcessId()) + ".example:2121:张三");

    ~CredentialManager() override { CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0); }
};

}   // namespace

TEST_F(CredentialManager, StoresReadsAndReplacesTheGenericCredential) {
    EXPECT_EQ(StoredPassword(entry), std::nullopt);
    EXPECT_FALSE(HasStoredPassword(entry));
    EXPECT_EQ(WideFromUtf8(PasswordEntryName(entry)), target);

    StorePassword(entry, " 密码 3.14 ");
    EXPECT_TRUE(HasStoredPassword(entry));
    EXPECT_EQ(StoredPassword(entry), " 密码 3.14 ");
    CREDENTIALW* credential = nullptr;   // as the system's tools see it
    ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential));
    EXPECT_EQ(std::wstring(credential->UserName), L"张三");
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                           credential->CredentialBlobSize / sizeof(wchar_t)),
              L" 密码 3.14 ");
    CredFree(credential);

    StorePassword(entry, "");   // an anonymous server's
    EXPECT_EQ(StoredPassword(entry), "");
}

TEST_F(CredentialManager, ASettingsFileWithoutAPasswordNamesTheCredentialToStore) {
    const TemporaryDirectory dir("tovrenza-settings");
    const std::string path = dir / "upload.ini";
    TUploadSettings settings;
    settings.Path = path;
    settings.PasswordFromStore = true;
    settings.PasswordEntry = entry;
    try {
        TakeStoredPassword(settings);
        FAIL() << "no error";
    } catch (const EUploadSettingsError& error) {
        const std::string& message = error.Message();
        EXPECT_NE(message.find("Windows 凭据管理器里也没有这个服务器和账号的密码（" + PasswordEntryName(entry) + "）"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("tovrenza --configure"), std::string::npos) << message;
        EXPECT_NE(message.find("cmdkey /generic:\"" + PasswordEntryName(entry) + "\" /user:\"张三\" /pass"),
                  std::string::npos)
            << message;
    }
    StorePassword(entry, "314159");
    TakeStoredPassword(settings);
    EXPECT_EQ(settings.UploadPassword, "314159");
}
