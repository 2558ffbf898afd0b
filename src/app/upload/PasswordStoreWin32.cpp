/*
 * Reads and writes one generic credential per entry through the Win32 credential calls, converting
 * between the program's UTF-8 and the system's UTF-16. Reading and the presence check both go
 * through ReadCredential, which keeps "not stored" (null) apart from a failure (an exception). The
 * credential's name comes from PasswordEntryName for reading, for writing and for the
 * administrator's command, so all three meet on the same item.
 */
#include "app/upload/PasswordStore.h"

#include <memory>
#include <windows.h>
#include <wincred.h>

#include "app/records/FileErrorText.h"
#include "platform/WideText.h"

// The credential's blob is the password in UTF-16, as the system's own
// tools (cmdkey, the Credential Manager's window) store it.

namespace {

std::wstring TargetName(const TPasswordEntry& entry) { return WideFromUtf8(PasswordEntryName(entry), "Host"); }

[[noreturn]] void RaiseFailure(DWORD code) {
    if (code == ERROR_NO_SUCH_LOGON_SESSION)
        throw EPasswordStoreError(
            "这个登录会话没有 Windows 凭据管理器（例如程序以服务或网络登录的身份运行）。"
            "请以这个用户本人登录后运行；否则请用 tovrenza --configure --password-in-file 把密码写进设置文件。");
    throw EPasswordStoreError("Windows 凭据管理器拒绝了请求（" + SystemErrorText(static_cast<int>(code)) +
                              "）。请打开控制面板的“凭据管理器”检查这个凭据，再试一次。");
}

// CredReadW allocates the credential, its strings and its blob as one block that CredFree must
// release; pointers into it die with the TCredential.
struct TCredentialFree {
    void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};
using TCredential = std::unique_ptr<CREDENTIALW, TCredentialFree>;

// The generic credential for `entry`; none when there is none.
TCredential ReadCredential(const TPasswordEntry& entry) {
    CREDENTIALW* credential = nullptr;
    if (CredReadW(TargetName(entry).c_str(), CRED_TYPE_GENERIC, 0, &credential)) return TCredential(credential);
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return nullptr;
    RaiseFailure(code);
}

}   // namespace

std::optional<std::string> StoredPassword(const TPasswordEntry& entry) {
    const TCredential credential = ReadCredential(entry);
    if (!credential) return std::nullopt;
    // The blob carries its length in bytes and need not end in a null, so the length is passed: 16
    // bytes make 8 UTF-16 units.
    const std::wstring password(reinterpret_cast<const wchar_t*>(credential->CredentialBlob),
                                credential->CredentialBlobSize / sizeof(wchar_t));
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    return Utf8FromWide(password, "Password");
}

bool HasStoredPassword(const TPasswordEntry& entry) {
    try {
        return ReadCredential(entry) != nullptr;
    } catch (const EPasswordStoreError&) {
        return false;
    }
}

// Kept for the user wherever the profile roams, as the settings file is.
void StorePassword(const TPasswordEntry& entry, const std::string& password) {
    // The structure only borrows these buffers through non-const pointers, so the strings must
    // live until CredWriteW returns.
    std::wstring target = TargetName(entry);
    std::wstring user = WideFromUtf8(entry.Account, "Account");
    std::wstring secret = WideFromUtf8(password, "Password");
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    // Bytes, without the terminator: "abcde" gives 10.
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<BYTE*>(secret.data());
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    const bool written = CredWriteW(&credential, 0);
    // Taken before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
    if (!written) RaiseFailure(code);
}

std::string PasswordStoreName() { return "Windows 凭据管理器"; }

std::string PasswordEntryName(const TPasswordEntry& entry) {
    // Host "srv", port 21 and account "desk" give "tovrenza:srv:21:desk". Changing this form
    // leaves credentials already stored unfound.
    return "tovrenza:" + entry.Host + ":" + std::to_string(entry.Port) + ":" + entry.Account;
}

std::string StorePasswordCommand(const TPasswordEntry& entry) {
    return "cmdkey /generic:\"" + PasswordEntryName(entry) + "\" /user:\"" + entry.Account + "\" /pass";
}
