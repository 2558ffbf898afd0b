#pragma once
// The deployment's upload settings: an INI file, section [upload]. Values are
// the bytes after "=" up to the line's end, kept as written (nothing trimmed,
// a password least of all). A file without Password takes it from the
// desktop's secret store (PasswordStore.h). The password is never shown,
// logged or written anywhere but where the administrator put it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/upload/PasswordStore.h"
#include "app/upload/SettingsText.h"
#include "ftp/IdFTP.h"
#include "platform/Exception.h"

// A settings file that is missing, incomplete, unsafe or holds a value that
// cannot be used. UTF-8 Chinese, never the password: Fact says what is wrong
// (naming the file), Keys the keys it concerns ("Port", "CAFile 和
// Security"; empty: the file as a whole), and the message is the fact and
// what the administrator does about it. The operator's words are
// OperatorSettingsCause's.
class EUploadSettingsError : public Exception {
public:
    EUploadSettingsError(std::string path, std::string fact, std::string advice = {}, std::string keys = {})
        : Exception(fact + advice),
          path_(std::move(path)),
          fact_(std::move(fact)),
          keys_(std::move(keys)) {}
    const std::string& Path() const noexcept { return path_; }
    const std::string& Fact() const noexcept { return fact_; }
    const std::string& Keys() const noexcept { return keys_; }

private:
    std::string path_;
    std::string fact_;
    std::string keys_;
};

struct TUploadSettings {
    std::string Path;   // the file they were read from
    std::string UploadHost;
    std::int32_t UploadPort = 21;
    std::string UploadAccount;
    std::string UploadPassword;   // may be empty when written so (anonymous servers)
    // The file has no Password: UploadPassword comes from the store
    // (TakeStoredPassword), under PasswordEntry.
    bool PasswordFromStore = false;
    // Host, Port and Account as written (UTF-8), whatever the code page.
    TPasswordEntry PasswordEntry;
    std::string CodePage = "GBK";
    // The code page of the remote names (the record's, and RemoteDirectory):
    // CodePage's, or UTF-8 for a server that stores names in UTF-8 (with
    // "OPTS UTF8 ON" where the server announces UTF8).
    std::string NameCodePage = "GBK";
    std::string RecordDirectory;   // empty: see RecordDirectoryOrDefault
    bool Passive = false;
    std::int32_t ReplyTimeoutMs = 30000;   // 0: no limit
    std::int32_t DataTimeoutMs = 30000;    // 0: no limit
    // Active mode: accept data connections from the control connection's
    // server only (false: from any address).
    bool ActiveDataPeerIsServer = true;
    // Passive mode: connect to the control connection's server (false: to the
    // address the server's 227 reply names).
    bool PassiveAddressIsServer = true;
    // Passive mode over IPv4: PASV, EPSV after a refusal (auto); EPSV
    // (always); PASV alone (never). Over IPv6 it is EPSV in every case.
    TIdFTPExtendedPassive ExtendedPassive = epsvAuto;
    // After the final reply, SIZE of the remote file must give the record's size.
    bool VerifySize = true;
    // UploadName=temporary: STOR under the remote name + ".part", then
    // RNFR/RNTO onto the remote name, so that the name holds a whole record
    // or its earlier copy, never a part (false, UploadName=direct: STOR of
    // the remote name).
    bool TemporaryUploadName = true;
    // After the operator's own record, the records failed uploads left
    // go on the same connection.
    bool SendLeftRecords = true;
    // Security=tls: explicit TLS on the control and every data connection.
    bool SecurityTLS = false;
    // The CA certificates (PEM) the server's certificate must chain to;
    // empty: the system's trust store. Only with Security=tls.
    std::string CAFile;
    // With Security=tls: the certificate must name Host.
    bool VerifyHost = true;
    // The server certificate's SHA-256 fingerprint as 64 lowercase hex digits
    // (written with or without colons, either case); when set it alone decides
    // whether the certificate is taken. Empty: none. Only with Security=tls.
    std::string CertificateSha256;
    // The server's folder the record goes into (CWD before STOR): an
    // absolute path; anonymous upload servers take files only in one such as
    // /incoming.
    std::string RemoteDirectory = "/";

    bool NamesInUtf8() const;
    bool operator==(const TUploadSettings&) const = default;

    // RecordDirectory; when it is empty, on Linux the executable's directory
    // in a build tree, and for an installed program (bin/ beside
    // lib/tovrenza/), whose folder is the system's,
    // $XDG_DATA_HOME/tovrenza/records (~/.local/share/...); on Windows
    // %LOCALAPPDATA%\tovrenza\records. Made owner-only when missing.
    std::string RecordDirectoryOrDefault() const;
};

// What a key's reader gets: the key, what the file writes (none when it
// leaves the key out), and the text to read: what it writes, or the key's
// default when that is left out or empty. The file, to name in a refusal.
struct TSettingsKeyText {
    std::string Key;
    std::optional<std::string> Written;
    std::string Text;
    std::string Path;
};

// One key of [upload]: its name; its default, as the example file writes it
// (null: none; the key must be written, or leaving it out means something
// of its own); how its text is read into the settings and checked (raising
// EUploadSettingsError); and how the FTP client is given it (null for a key
// used elsewhere).
struct TSettingsKey {
    const char* Name;
    const char* Default;
    void (*Read)(TUploadSettings& settings, const TSettingsKeyText& value);
    void (*Apply)(TIdFTP& ftp, const TUploadSettings& settings);
};

// Every key, in the order the loader reads them (a key may depend on one
// read before it). A new key is a row here, its field and its use.
const std::vector<TSettingsKey>& UploadSettingsKeys();

// The key's text in the section as its reader gets it: what is written,
// or the default when that is left out or empty. `key` is one of the table's.
std::string WrittenOrDefault(const TSettingsValues& values, const std::string& key);

// Gives the FTP client every key it takes.
void ApplyToClient(TIdFTP& ftp, const TUploadSettings& settings);

// $XDG_CONFIG_HOME/tovrenza/upload.ini, ~/.config/tovrenza/upload.ini when
// the variable is unset or empty; on Windows %APPDATA%\tovrenza\upload.ini.
std::string UploadSettingsPath();

// Reads and checks the file (a UTF-8 byte-order mark is skipped). Host and
// Account must be set (Host a name, dotted IPv4, or IPv6 plain or in
// brackets); Password, when written, is the password even when
// empty ("Password=", for anonymous servers), and when left out it is the
// store's (not asked here); Port is 1 to 65535 (missing or empty: 21); every other value must be one
// the key takes, and an unknown key in [upload] is refused (a misspelt key
// would otherwise be ignored without a word). CAFile and CertificateSha256
// are refused without Security=tls: an administrator who wrote them expects
// an encrypted connection; a CAFile must be readable. A file holding a password
// must be readable by its owner only. RemoteDirectory must start with "/"
// and hold no control character. NameCodePage is CodePage's (by default)
// or UTF-8. Raises EUploadSettingsError.
TUploadSettings LoadUploadSettings(const std::string& path);

// The same checks of a settings text that is not (yet) the file at `path`,
// but for the owner-only rule.
TUploadSettings UploadSettingsFromText(const std::string& text, const std::string& path);

// With PasswordFromStore, the password from the store; a locked store is
// unlocked by the system's prompt. A store that cannot be reached, refuses or
// holds none for PasswordEntry raises EUploadSettingsError saying what the
// administrator does about it.
void TakeStoredPassword(TUploadSettings& settings);

// Makes settings.CodePage the process's ANSI code page (and re-chooses the
// text search) when it is not already; an unknown code page raises
// EUploadSettingsError naming the file.
void ApplyCodePage(const TUploadSettings& settings, const std::string& path);

// The code page of the settings at `path` made the process's before the
// window exists, as every caption becomes bytes in it; a file that cannot be
// used is left for the window to report once it is shown.
void ApplyDeploymentCodePage(const std::string& path);

// Turns the host, account, password and remote folder into the code page's
// bytes (the folder into the names' code page's), as they go onto the
// control connection. A character the code page cannot hold raises
// EUploadSettingsError naming the key, never the value (it may be the password).
void ConvertConnectionValues(TUploadSettings& settings, const std::string& path);

// The whole check the window makes: load, take the stored password, apply the
// code page, convert.
TUploadSettings LoadUsableSettings(const std::string& path);

// What differs between the systems (UploadSettingsPosix.cpp, UploadSettingsWin32.cpp).

// Where the example settings are: in the installed program's documents or
// the source tree (Linux), beside the program (Windows).
std::string ExampleSettingsPath();
// The whole file; raises EOSError with the system's code.
std::string SettingsFileBytes(const std::string& path);
// Makes the folders the settings file at `path` goes in where they are
// missing, owner-only. Raises EOSError.
void CreateSettingsFolder(const std::string& path);
// Others than the owner may read or change the file: on Linux its group or
// others have any permission; on Windows its access list grants anything to
// anyone but the user, SYSTEM and the Administrators. Raises EOSError.
bool OthersMayReadSettings(const std::string& path);
// How the administrator makes `path` owner-only ("执行 ..."), for the refusals.
std::string OwnerOnlyAdvice(const std::string& path);
