#include "app/upload/UploadSettings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>

#include "app/records/FileErrorText.h"
#include "app/upload/PasswordStore.h"
#include "app/upload/SettingsText.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "socket/IdStack.h"

namespace {

const std::set<std::string> KnownKeys{"Host",
                                      "Port",
                                      "Account",
                                      "Password",
                                      "CodePage",
                                      "RecordDirectory",
                                      "Passive",
                                      "ReplyTimeoutMs",
                                      "DataTimeoutMs",
                                      "ActiveDataPeer",
                                      "PassiveAddress",
                                      "ExtendedPassive",
                                      "Security",
                                      "CAFile",
                                      "VerifyHost",
                                      "CertificateSha256",
                                      "VerifySize",
                                      "UploadName",
                                      "SendLeftRecords",
                                      "RemoteDirectory",
                                      "NameCodePage"};

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    throw EUploadSettingsError("设置文件" + Quoted(path) + what);
}

// The system's text (code-page bytes) in a UTF-8 message.
std::string SystemText(int code) {
    try {
        return AnsiToUtf8(SysErrorMessage(code), "system error text");
    } catch (const EEncodingError&) {
        return "系统错误 " + std::to_string(code);
    }
}

std::string ReadWholeFile(const std::string& path) {
    std::string bytes;
    try {
        bytes = SettingsFileBytes(path);
    } catch (const EOSError& error) {
        if (IsNoSuchFile(error.SystemCode()))
            Refuse(path, "不存在。请把 " + ExampleSettingsPath() + " 复制到这个位置，填好服务器、账号和密码，再" +
                             OwnerOnlyAdvice(path) + "，只让自己可读。");
        Refuse(path, "无法读取（" + SystemText(error.SystemCode()) + "）。请检查这个文件和它所在文件夹的权限。");
    }
    return bytes;
}

// A misspelt key would otherwise be ignored without a word.
void CheckKnownKeys(const TSettingsValues& values, const std::string& path) {
    for (const auto& [key, value] : values)
        if (!KnownKeys.contains(key))
            Refuse(path, "的 [upload] 一节里有不认识的键" + Quoted(key) + "。请对照 " + ExampleSettingsPath() +
                             " 检查拼写。");
}

// Like a private key: a password others may read is no secret any more.
void CheckOwnerOnly(const std::string& path) {
    bool others = false;
    try {
        others = OthersMayReadSettings(path);
    } catch (const EOSError& error) {
        Refuse(path, "无法检查（" + SystemText(error.SystemCode()) + "）。");
    }
    if (others) Refuse(path, "里有密码，但其他用户也能读取或修改它。请" + OwnerOnlyAdvice(path) + "，只让自己可读。");
}

// The key's value; none when the key is missing or empty.
std::optional<std::string> Given(const TSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

std::string Required(const TSettingsValues& values, const std::string& key, const std::string& path) {
    const std::optional<std::string> value = Given(values, key);
    if (!value) Refuse(path, "的 [upload] 一节缺少 " + key + "，或它的值是空的。");
    return *value;
}

[[noreturn]] void RefuseValue(const std::string& path, const std::string& key, const std::string& value,
                              const std::string& rule) {
    Refuse(path, "里 " + key + " 的值" + Quoted(value) + "不能用：" + rule);
}

// A host name or address never holds a blank or a control byte; one that
// does would only fail later as "host not found". Only IPv6 text holds a
// ":" (a port written after the host, say, would be looked up as a name).
std::string HostName(const TSettingsValues& values, const std::string& path) {
    const std::string host = Required(values, "Host", path);
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ')
            RefuseValue(path, "Host", host, "主机名或 IP 地址里不能有空格或控制字符。");
    const bool addressLike = host.find_first_of(":[]") != std::string::npos;
    if (addressLike && !TIdStack::IsIPv6Address(TIdStack::WithoutBrackets(host)))
        RefuseValue(path, "Host", host,
                    "这不是正确的 IPv6 地址。IPv6 地址写成 2001:db8::21 或 [2001:db8::21]；"
                    "端口写在 Port 里，不能跟在 Host 后面。");
    return host;
}

std::int32_t PortNumber(const TSettingsValues& values, const std::string& path) {
    const std::optional<std::string> given = Given(values, "Port");
    if (!given) return 21;
    std::int32_t port = 0;
    if (!TryStrToInt(*given, port) || port < 1 || port > 65535 ||
        given->find_first_not_of("0123456789") != std::string::npos)
        RefuseValue(path, "Port", *given, "端口必须是 1 到 65535 之间的整数（不写则为 21）。");
    return port;
}

// One of two words; `first` gives true.
bool Choice(const TSettingsValues& values, const std::string& key, const char* first, const char* second, bool fallback,
            const std::string& path) {
    const std::optional<std::string> given = Given(values, key);
    if (!given) return fallback;
    if (*given == first) return true;
    if (*given == second) return false;
    RefuseValue(path, key, *given, std::string("只能是 ") + first + " 或 " + second + "。");
}

TIdFTPExtendedPassive ExtendedPassiveMode(const TSettingsValues& values, const std::string& path) {
    const std::optional<std::string> given = Given(values, "ExtendedPassive");
    if (!given || *given == "auto") return epsvAuto;
    if (*given == "always") return epsvAlways;
    if (*given == "never") return epsvNever;
    RefuseValue(path, "ExtendedPassive", *given, "只能是 auto、always 或 never（不写则为 auto）。");
}

bool Boolean(const TSettingsValues& values, const std::string& key, bool fallback, const std::string& path) {
    const std::optional<std::string> given = Given(values, key);
    if (!given) return fallback;
    const std::string text = UpperCaseAscii(*given);
    if (text == "TRUE" || text == "YES" || text == "1") return true;
    if (text == "FALSE" || text == "NO" || text == "0") return false;
    RefuseValue(path, key, *given, "只能是 true 或 false。");
}

std::int32_t Milliseconds(const TSettingsValues& values, const std::string& key, std::int32_t fallback,
                          const std::string& path) {
    const std::optional<std::string> given = Given(values, key);
    if (!given) return fallback;
    std::int32_t value = 0;
    if (!TryStrToInt(*given, value) || value < 0 || given->find_first_not_of("0123456789") != std::string::npos)
        RefuseValue(path, key, *given, "必须是 0 或更大的整数毫秒数（0 表示不限时）。");
    return value;
}

// A readable file: a CA file that cannot be read would only fail at the
// handshake, as a certificate that is not trusted.
std::string CertificateFile(const TSettingsValues& values, const std::string& path) {
    const std::optional<std::string> given = Given(values, "CAFile");
    if (!given) return {};
    std::ifstream in(*given, std::ios::binary);
    if (!in) RefuseValue(path, "CAFile", *given, "无法读取这个文件。请写 CA 证书（PEM 格式）的完整路径。");
    return *given;
}

// 32 bytes as hex digits, colons between the bytes allowed, as the
// administrator's tools print them.
std::string Fingerprint(const TSettingsValues& values, const std::string& path) {
    std::string digits;   // the one object returned: g++ 12 warns falsely on a moved short string
    const std::optional<std::string> given = Given(values, "CertificateSha256");
    if (!given) return digits;
    for (char c : *given) {
        if (c != ':') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (digits.size() != 64 || digits.find_first_not_of("0123456789abcdef") != std::string::npos)
        RefuseValue(path, "CertificateSha256", *given,
                    "必须是证书的 SHA-256 指纹：64 个十六进制数字，字节之间可以用冒号分隔。");
    return digits;
}

// A path from the server's root: a relative one would depend on where the
// account starts, and a control byte would break the command line.
std::string RemoteFolder(const TSettingsValues& values, const std::string& path) {
    const std::string folder = Given(values, "RemoteDirectory").value_or("/");
    const bool control = std::any_of(folder.begin(), folder.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7F'; });
    if (folder[0] != '/' || control)
        RefuseValue(path, "RemoteDirectory", folder,
                    "必须是服务器上以“/”开头的完整路径（例如 /incoming），不能有控制字符；不写则为 /。");
    return folder;
}

bool IsUtf8Name(const std::string& codePage) {
    return SameTextAnsi(codePage, "UTF-8") || SameTextAnsi(codePage, "UTF8");
}

// The names' code page is the records' or UTF-8: a name goes from the
// record's bytes to UTF-8, and to nothing else.
std::string NamesCodePage(const TSettingsValues& values, const std::string& codePage, const std::string& path) {
    const std::optional<std::string> given = Given(values, "NameCodePage");
    if (!given || SameTextAnsi(*given, codePage)) return codePage;
    if (!IsUtf8Name(*given))
        RefuseValue(path, "NameCodePage", *given,
                    "只能是 UTF-8（服务器按 UTF-8 保存文件名时），或与 CodePage 相同（" + codePage +
                        "，不写也是它）。");
    return *given;
}

void CheckTLSKeysNeedTLS(const TSettingsValues& values, const std::string& path) {
    for (const char* key : {"CAFile", "CertificateSha256"})
        if (Given(values, key))
            Refuse(path, std::string("里写了 ") + key +
                             "，但没有写 Security=tls：连接不会加密。要加密请加上 Security=tls；"
                             "不加密就删掉这一行。");
}

// The values of a section whose keys are known: what the file says, with a
// default for every key left out. The owner-only rule is the caller's.
TUploadSettings SettingsFromValues(const TSettingsValues& values, const std::string& path) {
    TUploadSettings settings;   // a key left out keeps its default
    settings.Path = path;
    settings.UploadHost = HostName(values, path);
    settings.UploadPort = PortNumber(values, path);
    settings.UploadAccount = Required(values, "Account", path);
    settings.PasswordEntry = {settings.UploadHost, settings.UploadPort, settings.UploadAccount};
    settings.PasswordFromStore = !values.contains("Password");
    if (!settings.PasswordFromStore) settings.UploadPassword = values.at("Password");
    settings.CodePage = Given(values, "CodePage").value_or(settings.CodePage);
    settings.NameCodePage = NamesCodePage(values, settings.CodePage, path);
    settings.RecordDirectory = Given(values, "RecordDirectory").value_or(settings.RecordDirectory);
    settings.Passive = Boolean(values, "Passive", settings.Passive, path);
    settings.ReplyTimeoutMs = Milliseconds(values, "ReplyTimeoutMs", settings.ReplyTimeoutMs, path);
    settings.DataTimeoutMs = Milliseconds(values, "DataTimeoutMs", settings.DataTimeoutMs, path);
    settings.ActiveDataPeerIsServer =
        Choice(values, "ActiveDataPeer", "server", "any", settings.ActiveDataPeerIsServer, path);
    settings.PassiveAddressIsServer =
        Choice(values, "PassiveAddress", "server", "reply", settings.PassiveAddressIsServer, path);
    settings.ExtendedPassive = ExtendedPassiveMode(values, path);
    settings.VerifySize = Boolean(values, "VerifySize", settings.VerifySize, path);
    settings.TemporaryUploadName =
        Choice(values, "UploadName", "temporary", "direct", settings.TemporaryUploadName, path);
    settings.SendLeftRecords = Boolean(values, "SendLeftRecords", settings.SendLeftRecords, path);
    settings.SecurityTLS = Choice(values, "Security", "tls", "none", settings.SecurityTLS, path);
    settings.VerifyHost = Boolean(values, "VerifyHost", settings.VerifyHost, path);
    settings.RemoteDirectory = RemoteFolder(values, path);
    if (!settings.SecurityTLS) {
        CheckTLSKeysNeedTLS(values, path);
        return settings;
    }
    settings.CAFile = CertificateFile(values, path);
    settings.CertificateSha256 = Fingerprint(values, path);
    return settings;
}

}   // namespace

TUploadSettings LoadUploadSettings(const std::string& path) {
    const TSettingsValues values = UploadSectionValues(ReadWholeFile(path));
    CheckKnownKeys(values, path);
    if (values.contains("Password")) CheckOwnerOnly(path);
    return SettingsFromValues(values, path);
}

TUploadSettings UploadSettingsFromText(const std::string& text, const std::string& path) {
    const TSettingsValues values = UploadSectionValues(text);
    CheckKnownKeys(values, path);
    return SettingsFromValues(values, path);
}

void TakeStoredPassword(TUploadSettings& settings) {
    if (!settings.PasswordFromStore) return;
    const TPasswordEntry& entry = settings.PasswordEntry;
    std::optional<std::string> password;
    try {
        password = StoredPassword(entry);
    } catch (const EPasswordStoreError& error) {
        Refuse(settings.Path, "里没有 Password，要从" + PasswordStoreName() + "读取密码，但" + error.Message());
    }
    if (!password)
        Refuse(settings.Path, "里没有 Password，" + PasswordStoreName() + "里也没有这个服务器和账号的密码（" +
                                  PasswordEntryName(entry) + "）。请执行 tovrenza --configure 存入密码，或执行 " +
                                  StorePasswordCommand(entry) + "。");
    settings.UploadPassword = *password;
}

void ApplyCodePage(const TUploadSettings& settings, const std::string& path) {
    if (SameTextAnsi(settings.CodePage, AnsiCodePage())) return;
    try {
        SetAnsiCodePage(settings.CodePage);
    } catch (const EEncodingError&) {
        RefuseValue(path, "CodePage", settings.CodePage,
                    "系统不认识这个代码页。请写一个系统认识的代码页名字，例如 GBK 或 UTF-8。");
    }
    ChooseTextSearch();
}

void ApplyDeploymentCodePage(const std::string& path) {
    try {
        ApplyCodePage(LoadUploadSettings(path), path);
    } catch (const EUploadSettingsError&) {
    }
}

void ConvertConnectionValues(TUploadSettings& settings, const std::string& path) {
    const auto convert = [&path](std::string& value, const std::string& key) {
        try {
            value = Utf8ToAnsi(value, key);
        } catch (const EEncodingError&) {   // its message would quote the character
            Refuse(path, "里 " + key + " 的值有代码页 " + AnsiCodePage() + " 无法表示的字符。");
        }
    };
    convert(settings.UploadHost, "Host");
    convert(settings.UploadAccount, "Account");
    convert(settings.UploadPassword, "Password");
    if (!settings.NamesInUtf8()) convert(settings.RemoteDirectory, "RemoteDirectory");
}

bool TUploadSettings::NamesInUtf8() const { return IsUtf8Name(NameCodePage); }

TUploadSettings LoadUsableSettings(const std::string& path) {
    TUploadSettings settings = LoadUploadSettings(path);
    TakeStoredPassword(settings);
    ApplyCodePage(settings, path);
    ConvertConnectionValues(settings, path);
    return settings;
}
