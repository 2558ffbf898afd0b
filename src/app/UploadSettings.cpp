#include "app/UploadSettings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"

namespace {

using TKeyValues = std::map<std::string, std::string>;

std::string Where(const std::string& path) {
    return "Upload settings \"" + FileNameForMessage(path) + "\": ";
}

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    throw EUploadSettingsError(Where(path) + what);
}

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Refuse(path, "cannot be read (" + SysErrorMessage(errno) +
                         "). Copy config/upload.ini.example there and fill it in.");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of section [upload]; comments start with ";" or "#".
TKeyValues ParseUploadSection(const std::string& text) {
    TKeyValues values;
    std::istringstream lines(text);
    bool inUpload = false;
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            inUpload = line == "[upload]";
            continue;
        }
        const size_t equals = line.find('=');
        if (inUpload && equals != std::string::npos)
            values[Trimmed(line.substr(0, equals))] = Trimmed(line.substr(equals + 1));
    }
    return values;
}

// Like a private key: a password others may read is no secret any more.
void CheckOwnerOnly(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        Refuse(path, "cannot be examined (" + SysErrorMessage(errno) + ").");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Refuse(path, "holds the password but other users may read or change it. "
                     "Make it private with: chmod 600 \"" + FileNameForMessage(path) + "\"");
}

// The key's value; none when the key is missing or empty.
std::optional<std::string> Given(const TKeyValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::string Required(const TKeyValues& values, const std::string& key, const std::string& path) {
    const std::optional<std::string> value = Given(values, key);
    if (!value) Refuse(path, "the key " + key + " in section [upload] is missing or empty.");
    return *value;
}

bool ParseBoolean(const TKeyValues& values, const std::string& key, bool fallback,
                  const std::string& path) {
    const std::optional<std::string> given = Given(values, key);
    if (!given) return fallback;
    const std::string text = UpperCaseAscii(*given);
    if (text == "TRUE" || text == "YES" || text == "1") return true;
    if (text == "FALSE" || text == "NO" || text == "0") return false;
    Refuse(path, key + " must be true or false.");
}

std::int32_t ParseMilliseconds(const TKeyValues& values, const std::string& key,
                               std::int32_t fallback, const std::string& path) {
    const std::optional<std::string> given = Given(values, key);
    if (!given) return fallback;
    std::int32_t value = 0;
    if (!TryStrToInt(*given, value) || value < 0)
        Refuse(path, key + " must be a whole number of milliseconds, 0 or more (0: no limit).");
    return value;
}

}  // namespace

std::int32_t TUploadSettings::Port() const {
    return StrToIntDef(UploadPortText, 21);
}

std::string TUploadSettings::RecordDirectoryOrDefault() const {
    return RecordDirectory.empty() ? ExecutableDirectory() : RecordDirectory;
}

std::string UploadSettingsPath() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && *configHome != '\0')
        return std::string(configHome) + "/tovrenza/upload.ini";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/tovrenza/upload.ini";
}

TUploadSettings LoadUploadSettings(const std::string& path) {
    const TKeyValues values = ParseUploadSection(ReadWholeFile(path));
    if (values.contains("Password")) CheckOwnerOnly(path);
    TUploadSettings settings;   // a key left out keeps its default
    settings.UploadHost = Required(values, "Host", path);
    settings.UploadAccount = Required(values, "Account", path);
    if (!values.contains("Password"))
        Refuse(path, "the key Password in section [upload] is missing.");
    settings.UploadPassword = values.at("Password");
    settings.UploadPortText = Given(values, "Port").value_or(settings.UploadPortText);
    settings.CodePage = Given(values, "CodePage").value_or(settings.CodePage);
    settings.RecordDirectory = Given(values, "RecordDirectory").value_or(settings.RecordDirectory);
    settings.Passive = ParseBoolean(values, "Passive", settings.Passive, path);
    settings.ReplyTimeoutMs = ParseMilliseconds(values, "ReplyTimeoutMs", settings.ReplyTimeoutMs, path);
    settings.DataTimeoutMs = ParseMilliseconds(values, "DataTimeoutMs", settings.DataTimeoutMs, path);
    return settings;
}

void ApplyCodePage(const TUploadSettings& settings, const std::string& path) {
    if (SameTextAnsi(settings.CodePage, AnsiCodePage())) return;
    try {
        SetAnsiCodePage(settings.CodePage);
    } catch (const EEncodingError&) {
        Refuse(path, "CodePage \"" + settings.CodePage + "\" is not a code page iconv knows "
                     "(for example GBK).");
    }
    ChooseTextSearch();
}

void ConvertConnectionValues(TUploadSettings& settings, const std::string& path) {
    const auto convert = [&path](std::string& value, const std::string& key) {
        try {
            value = Utf8ToAnsi(value, key);
        } catch (const EEncodingError&) {   // its message would quote the character
            Refuse(path, key + " holds a character that code page " + AnsiCodePage() +
                             " cannot hold.");
        }
    };
    convert(settings.UploadHost, "Host");
    convert(settings.UploadAccount, "Account");
    convert(settings.UploadPassword, "Password");
}
