#pragma once
// The deployment's upload settings: an INI file, section [upload], keys Host,
// Port, Account, Password, CodePage, RecordDirectory, Passive, ReplyTimeoutMs
// and DataTimeoutMs. Values are the bytes of the file, blanks around them
// dropped. The password is never shown, logged or written anywhere.
#include <cstdint>
#include <string>

#include "platform/Exception.h"

// A settings file that is missing, incomplete, unsafe or holds a value that
// cannot be used; the message says which file, what is wrong and how to fix
// it, and never holds the password.
class EUploadSettingsError : public Exception {
public:
    using Exception::Exception;
};

struct TUploadSettings {
    std::string UploadHost;
    std::string UploadPortText;
    std::string UploadAccount;
    std::string UploadPassword;
    std::string CodePage = "GBK";
    std::string RecordDirectory;          // empty: the executable's directory
    bool Passive = false;
    std::int32_t ReplyTimeoutMs = 30000;  // 0: no limit
    std::int32_t DataTimeoutMs = 30000;   // 0: no limit

    // UploadPortText as an integer; 21 when it is not a valid integer.
    std::int32_t Port() const;
    // RecordDirectory, or the executable's directory when it is empty.
    std::string RecordDirectoryOrDefault() const;
};

// $XDG_CONFIG_HOME/tovrenza/upload.ini, ~/.config/tovrenza/upload.ini when
// the variable is unset or empty.
std::string UploadSettingsPath();

// Reads and checks the file. Host and Account must be set and Password
// present; a file holding a password must be readable by its owner only.
// Raises EUploadSettingsError.
TUploadSettings LoadUploadSettings(const std::string& path);

// Makes settings.CodePage the process's ANSI code page (and re-chooses the
// text search) when it is not already; an unknown code page raises
// EUploadSettingsError naming the file.
void ApplyCodePage(const TUploadSettings& settings, const std::string& path);

// Turns the host, account and password into the code page's bytes, as they go
// onto the control connection. A character the code page cannot hold raises
// EUploadSettingsError naming the key, never the value (it may be the password).
void ConvertConnectionValues(TUploadSettings& settings, const std::string& path);
