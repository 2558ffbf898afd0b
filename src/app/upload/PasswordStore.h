#pragma once
// The desktop's own store for secrets, where the FTP password lives when the
// settings file has none. Linux: the Secret Service (GNOME Keyring, KWallet)
// through libsecret, loaded only when the store is first asked, so that a
// settings file with a password costs nothing; the entry's attributes are
// service=tovrenza, server, port and user, as `secret-tool` sets them.
// Windows: the Credential Manager, the generic credential
// "tovrenza:<host>:<port>:<account>". No message ever holds the password.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Exception.h"

// The store cannot be reached, or refused. The message (UTF-8 Chinese) says
// why and what the administrator does about it.
class EPasswordStoreError : public Exception {
public:
    using Exception::Exception;
};

// Whose password: the settings' Host, Port and Account, as written.
struct TPasswordEntry {
    std::string Host;
    std::int32_t Port = 21;
    std::string Account;
    bool operator==(const TPasswordEntry&) const = default;
};

// The password stored for `entry`; none when the store holds none. A locked
// store is unlocked first by the system's own prompt. Raises
// EPasswordStoreError.
std::optional<std::string> StoredPassword(const TPasswordEntry& entry);

// A password is stored for `entry`. Neither prompts nor reads the secret (a
// locked store stays locked); false when there is no store to ask.
bool HasStoredPassword(const TPasswordEntry& entry);

// Stores the password for `entry`, replacing one stored before. Raises
// EPasswordStoreError.
void StorePassword(const TPasswordEntry& entry, const std::string& password);

// The store's name for the operator ("系统密码库", "Windows 凭据管理器").
std::string PasswordStoreName();

// How the entry is named in the store, and the system's own command with
// which the administrator stores it by hand (it asks for the password).
std::string PasswordEntryName(const TPasswordEntry& entry);
std::string StorePasswordCommand(const TPasswordEntry& entry);
