#include "app/upload/UploadSettings.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>

#include "app/records/FileErrorText.h"
#include "app/upload/PasswordStore.h"
#include "app/upload/SettingsText.h"
#include "core/TextHelpers.h"
#include "platform/CodePage.h"
#include "platform/Convert.h"
#include "platform/FileSystem.h"
#include "socket/IdStack.h"

namespace {

// `what` follows the file's name; `advice` is the administrator's.
[[noreturn]] void Refuse(const std::string& path, const std::string& what, const std::string& advice = {},
                         const std::string& keys = {}) {
    throw EUploadSettingsError(path, "设置文件" + Quoted(path) + what, advice, keys);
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
            Refuse(path, "不存在。",
                   "请把 " + ExampleSettingsPath() + " 复制到这个位置，填好服务器、账号和密码，再" +
                       OwnerOnlyAdvice(path) + "，只让自己可读。");
        Refuse(path, "无法读取（" + SystemText(error.SystemCode()) + "）。", "请检查这个文件和它所在文件夹的权限。");
    }
    return bytes;
}

// Like a private key: a password others may read is no secret any more.
void CheckOwnerOnly(const std::string& path) {
    bool others = false;
    try {
        others = OthersMayReadSettings(path);
    } catch (const EOSError& error) {
        Refuse(path, "无法检查（" + SystemText(error.SystemCode()) + "）。");
    }
    if (others)
        Refuse(path, "里有密码，但其他用户也能读取或修改它。", "请" + OwnerOnlyAdvice(path) + "，只让自己可读。");
}

std::string Required(const TSettingsKeyText& value) {
    if (value.Text.empty())
        Refuse(value.Path, "的 [upload] 一节缺少 " + value.Key + "，或它的值是空的。", {}, value.Key);
    return value.Text;
}

[[noreturn]] void RefuseValue(const TSettingsKeyText& value, const std::string& rule) {
    Refuse(value.Path, "里 " + value.Key + " 的值" + Quoted(value.Text) + "不能用：" + rule, {}, value.Key);
}

// A host name or address never holds a blank or a control byte; one that
// does would only fail later as "host not found". Only IPv6 text holds a
// ":" (a port written after the host, say, would be looked up as a name).
std::string HostName(const TSettingsKeyText& value) {
    const std::string host = Required(value);
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= ' ') RefuseValue(value, "主机名或 IP 地址里不能有空格或控制字符。");
    const bool addressLike = host.find_first_of(":[]") != std::string::npos;
    if (addressLike && !TIdStack::IsIPv6Address(TIdStack::WithoutBrackets(host)))
        RefuseValue(value,
                    "这不是正确的 IPv6 地址。IPv6 地址写成 2001:db8::21 或 [2001:db8::21]；"
                    "端口写在 Port 里，不能跟在 Host 后面。");
    return host;
}

std::int32_t PortNumber(const TSettingsKeyText& value) {
    std::int32_t port = 0;
    if (!TryStrToInt(value.Text, port) || port < 1 || port > 65535 ||
        value.Text.find_first_not_of("0123456789") != std::string::npos)
        RefuseValue(value, "端口必须是 1 到 65535 之间的整数（不写则为 21）。");
    return port;
}

// One of two words; `first` gives true.
bool Choice(const TSettingsKeyText& value, const char* first, const char* second) {
    if (value.Text == first) return true;
    if (value.Text == second) return false;
    RefuseValue(value, std::string("只能是 ") + first + " 或 " + second + "。");
}

TIdFTPExtendedPassive ExtendedPassiveMode(const TSettingsKeyText& value) {
    if (value.Text == "auto") return epsvAuto;
    if (value.Text == "always") return epsvAlways;
    if (value.Text == "never") return epsvNever;
    RefuseValue(value, "只能是 auto、always 或 never（不写则为 auto）。");
}

bool Boolean(const TSettingsKeyText& value) {
    const std::string text = UpperCaseAscii(value.Text);
    if (text == "TRUE" || text == "YES" || text == "1") return true;
    if (text == "FALSE" || text == "NO" || text == "0") return false;
    RefuseValue(value, "只能是 true 或 false。");
}

std::int32_t Milliseconds(const TSettingsKeyText& value) {
    std::int32_t milliseconds = 0;
    if (!TryStrToInt(value.Text, milliseconds) || milliseconds < 0 ||
        value.Text.find_first_not_of("0123456789") != std::string::npos)
        RefuseValue(value, "必须是 0 或更大的整数毫秒数（0 表示不限时）。");
    return milliseconds;
}

// A key only TLS uses: written without Security=tls it is refused, as the
// administrator who wrote it expects an encrypted connection.
bool TLSKeyGiven(const TUploadSettings& settings, const TSettingsKeyText& value) {
    if (value.Text.empty()) return false;
    if (!settings.SecurityTLS)
        Refuse(value.Path, "里写了 " + value.Key + "，但没有写 Security=tls：连接不会加密。",
               "要加密请加上 Security=tls；不加密就删掉这一行。", value.Key + " 和 Security");
    return true;
}

// A readable file: a CA file that cannot be read would only fail at the
// handshake, as a certificate that is not trusted. The path is UTF-8, on
// Windows too.
std::string CertificateFile(const TSettingsKeyText& value) {
    std::ifstream in(FileSystemPath(value.Text), std::ios::binary);
    if (!in) RefuseValue(value, "无法读取这个文件。请写 CA 证书（PEM 格式）的完整路径。");
    return value.Text;
}

// 32 bytes as hex digits, colons between the bytes allowed, as the
// administrator's tools print them.
std::string Fingerprint(const TSettingsKeyText& value) {
    std::string digits;   // the one object returned: g++ 12 warns falsely on a moved short string
    for (char c : value.Text) {
        if (c != ':') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (digits.size() != 64 || digits.find_first_not_of("0123456789abcdef") != std::string::npos)
        RefuseValue(value, "必须是证书的 SHA-256 指纹：64 个十六进制数字，字节之间可以用冒号分隔。");
    return digits;
}

// A path from the server's root: a relative one would depend on where the
// account starts, and a control byte would break the command line.
std::string RemoteFolder(const TSettingsKeyText& value) {
    const std::string& folder = value.Text;
    const bool control = std::any_of(folder.begin(), folder.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '\x7F'; });
    if (folder[0] != '/' || control)
        RefuseValue(value, "必须是服务器上以“/”开头的完整路径（例如 /incoming），不能有控制字符；不写则为 /。");
    return folder;
}

bool IsUtf8Name(const std::string& codePage) {
    return SameTextAnsi(codePage, "UTF-8") || SameTextAnsi(codePage, "UTF8");
}

// The names' code page is the records' or UTF-8: a name goes from the
// record's bytes to UTF-8, and to nothing else.
std::string NamesCodePage(const TSettingsKeyText& value, const std::string& codePage) {
    if (value.Text.empty() || SameTextAnsi(value.Text, codePage)) return codePage;
    if (!IsUtf8Name(value.Text))
        RefuseValue(value, "只能是 UTF-8（服务器按 UTF-8 保存文件名时），或与 CodePage 相同（" + codePage +
                               "，不写也是它）。");
    return value.Text;
}

// Short names for the rows below.
using S = TUploadSettings;
using V = const TSettingsKeyText&;

// In the order they are read: a key may depend on one above it. A key
// without Apply is used where its field is (the comment says where).
const std::vector<TSettingsKey> Keys = {
    {"Host", nullptr, [](S& s, V v) { s.UploadHost = HostName(v); },
     [](TIdFTP& ftp, const S& s) { ftp.SetHost(s.UploadHost); }},
    {"Port", "21", [](S& s, V v) { s.UploadPort = PortNumber(v); },
     [](TIdFTP& ftp, const S& s) { ftp.SetPort(s.UploadPort); }},
    {"Account", nullptr, [](S& s, V v) { s.UploadAccount = Required(v); },
     [](TIdFTP& ftp, const S& s) { ftp.Username = s.UploadAccount; }},
    // Left out: the store's. Empty: an empty password (anonymous servers).
    {"Password", nullptr,
     [](S& s, V v) {
         s.PasswordFromStore = !v.Written;
         if (v.Written) s.UploadPassword = *v.Written;
     },
     [](TIdFTP& ftp, const S& s) { ftp.Password = s.UploadPassword; }},
    // Made the process's by ApplyCodePage.
    {"CodePage", "GBK", [](S& s, V v) { s.CodePage = v.Text; }, nullptr},
    // Empty: CodePage's. The names' bytes; for UTF-8, OPTS UTF8 ON (RecordUpload.cpp).
    {"NameCodePage", "", [](S& s, V v) { s.NameCodePage = NamesCodePage(v, s.CodePage); }, nullptr},
    // The record folder's (RecordDirectoryOrDefault).
    {"RecordDirectory", "", [](S& s, V v) { s.RecordDirectory = v.Text; }, nullptr},
    {"Passive", "false", [](S& s, V v) { s.Passive = Boolean(v); },
     [](TIdFTP& ftp, const S& s) { ftp.Passive = s.Passive; }},
    // Unbounded waits would leave the operator waiting for ever when a
    // server stops answering; 0 in the settings still means no limit.
    {"ReplyTimeoutMs", "30000", [](S& s, V v) { s.ReplyTimeoutMs = Milliseconds(v); },
     [](TIdFTP& ftp, const S& s) { ftp.ReadTimeout = s.ReplyTimeoutMs; }},
    {"DataTimeoutMs", "30000", [](S& s, V v) { s.DataTimeoutMs = Milliseconds(v); },
     [](TIdFTP& ftp, const S& s) { ftp.DataTimeout = s.DataTimeoutMs; }},
    {"ActiveDataPeer", "server", [](S& s, V v) { s.ActiveDataPeerIsServer = Choice(v, "server", "any"); },
     [](TIdFTP& ftp, const S& s) { ftp.AcceptOnlyControlPeer = s.ActiveDataPeerIsServer; }},
    {"PassiveAddress", "server", [](S& s, V v) { s.PassiveAddressIsServer = Choice(v, "server", "reply"); },
     [](TIdFTP& ftp, const S& s) { ftp.PassiveUsesControlHost = s.PassiveAddressIsServer; }},
    {"ExtendedPassive", "auto", [](S& s, V v) { s.ExtendedPassive = ExtendedPassiveMode(v); },
     [](TIdFTP& ftp, const S& s) { ftp.ExtendedPassive = s.ExtendedPassive; }},
    // The upload session's: how a record counts as delivered, the name it goes under.
    {"VerifySize", "true", [](S& s, V v) { s.VerifySize = Boolean(v); }, nullptr},
    {"UploadName", "temporary", [](S& s, V v) { s.TemporaryUploadName = Choice(v, "temporary", "direct"); }, nullptr},
    // The window's, after its own record.
    {"SendLeftRecords", "true", [](S& s, V v) { s.SendLeftRecords = Boolean(v); }, nullptr},
    {"Security", "none", [](S& s, V v) { s.SecurityTLS = Choice(v, "tls", "none"); },
     [](TIdFTP& ftp, const S& s) { ftp.UseTLS = s.SecurityTLS; }},
    {"VerifyHost", "true", [](S& s, V v) { s.VerifyHost = Boolean(v); },
     [](TIdFTP& ftp, const S& s) { ftp.TLSOptions.VerifyHost = s.VerifyHost; }},
    // CWD after the sign-in (RecordUpload.cpp).
    {"RemoteDirectory", "/", [](S& s, V v) { s.RemoteDirectory = RemoteFolder(v); }, nullptr},
    {"CAFile", "",
     [](S& s, V v) {
         if (TLSKeyGiven(s, v)) s.CAFile = CertificateFile(v);
     },
     [](TIdFTP& ftp, const S& s) { ftp.TLSOptions.CAFile = s.CAFile; }},
    {"CertificateSha256", "",
     [](S& s, V v) {
         if (TLSKeyGiven(s, v)) s.CertificateSha256 = Fingerprint(v);
     },
     [](TIdFTP& ftp, const S& s) { ftp.TLSOptions.CertificateSha256 = s.CertificateSha256; }},
};

// The row of the key; null for a key the table does not have.
const TSettingsKey* FindKey(const std::string& name) {
    const auto found =
        std::find_if(Keys.begin(), Keys.end(), [&name](const TSettingsKey& key) { return name == key.Name; });
    return found == Keys.end() ? nullptr : &*found;
}

// A misspelt key would otherwise be ignored without a word.
void CheckKnownKeys(const TSettingsValues& values, const std::string& path) {
    for (const auto& [key, value] : values)
        if (FindKey(key) == nullptr)
            Refuse(path, "的 [upload] 一节里有不认识的键" + Quoted(key) + "。",
                   "请对照 " + ExampleSettingsPath() + " 检查拼写。", key);
}

std::string TextOf(const TSettingsKey& key, const std::optional<std::string>& written) {
    if ((!written || written->empty()) && key.Default != nullptr) return key.Default;
    return written.value_or("");
}

std::optional<std::string> WrittenValue(const TSettingsValues& values, const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// What the key's reader gets from the section.
TSettingsKeyText KeyText(const TSettingsKey& key, const TSettingsValues& values, const std::string& path) {
    const std::optional<std::string> written = WrittenValue(values, key.Name);
    return {key.Name, written, TextOf(key, written), path};
}

// The values of a section whose keys are known, each key read by its row.
// The owner-only rule is the caller's.
TUploadSettings SettingsFromValues(const TSettingsValues& values, const std::string& path) {
    TUploadSettings settings;
    settings.Path = path;
    for (const TSettingsKey& key : Keys) key.Read(settings, KeyText(key, values, path));
    settings.PasswordEntry = {settings.UploadHost, settings.UploadPort, settings.UploadAccount};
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
        Refuse(settings.Path, "里没有 Password，要从" + PasswordStoreName() + "读取密码，但" + error.Message(), {},
               "Password");
    }
    if (!password)
        Refuse(settings.Path,
               "里没有 Password，" + PasswordStoreName() + "里也没有这个服务器和账号的密码（" +
                   PasswordEntryName(entry) + "）。",
               "请执行 tovrenza --configure 存入密码，或执行 " + StorePasswordCommand(entry) + "。", "Password");
    settings.UploadPassword = *password;
}

void ApplyCodePage(const TUploadSettings& settings, const std::string& path) {
    if (SameTextAnsi(settings.CodePage, AnsiCodePage())) return;
    try {
        SetAnsiCodePage(settings.CodePage);
    } catch (const EEncodingError&) {
        RefuseValue({"CodePage", settings.CodePage, settings.CodePage, path},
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
            Refuse(path, "里 " + key + " 的值有代码页 " + AnsiCodePage() + " 无法表示的字符。", {}, key);
        }
    };
    convert(settings.UploadHost, "Host");
    convert(settings.UploadAccount, "Account");
    convert(settings.UploadPassword, "Password");
    if (!settings.NamesInUtf8()) convert(settings.RemoteDirectory, "RemoteDirectory");
}

bool TUploadSettings::NamesInUtf8() const { return IsUtf8Name(NameCodePage); }

const std::vector<TSettingsKey>& UploadSettingsKeys() { return Keys; }

std::string WrittenOrDefault(const TSettingsValues& values, const std::string& key) {
    return TextOf(*FindKey(key), WrittenValue(values, key));
}

void ApplyToClient(TIdFTP& ftp, const TUploadSettings& settings) {
    for (const TSettingsKey& key : Keys)
        if (key.Apply != nullptr) key.Apply(ftp, settings);
}

TUploadSettings LoadUsableSettings(const std::string& path) {
    TUploadSettings settings = LoadUploadSettings(path);
    TakeStoredPassword(settings);
    ApplyCodePage(settings, path);
    ConvertConnectionValues(settings, path);
    return settings;
}
