#include "app/upload/PasswordStore.h"

#include <dlfcn.h>
#include <libsecret/secret.h>
#include <memory>

// libsecret is loaded with dlopen on the first question to the store: the
// window and the commands of a desk whose settings file holds the password
// never load it, nor GLib and the D-Bus client under it. Its declarations
// come from its own headers, so every entry is called with its real type.

namespace {

constexpr char LibraryFile[] = "libsecret-1.so.0";

const char* const NoStoreAdvice =
    "请在用户的桌面会话里运行程序，并确认密码库服务（GNOME 密钥环或 KWallet）已经启动；"
    "没有桌面会话的电脑请用 tovrenza --configure --password-in-file 把密码写进设置文件。";

// The entries used, bound once; the library stays for the process (GLib
// cannot be unloaded).
struct TSecretLibrary {
    decltype(&secret_password_lookup_sync) Lookup;
    decltype(&secret_password_search_sync) Search;
    decltype(&secret_password_store_sync) Store;
    decltype(&secret_password_free) FreePassword;
    decltype(&g_list_free_full) FreeList;
    decltype(&g_object_unref) Unref;
    decltype(&g_error_free) FreeError;
    decltype(&g_dbus_error_quark) DBusErrorQuark;
    decltype(&g_io_error_quark) IOErrorQuark;
    decltype(&secret_error_get_quark) SecretErrorQuark;
};

template <class F>
void Bind(void* library, F& entry, const char* name) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    if (entry == nullptr)
        throw EPasswordStoreError(std::string("这台电脑上的 libsecret 缺少 ") + name +
                                  "，程序无法使用系统密码库。请更新软件包 libsecret-1-0。");
}

TSecretLibrary LoadLibrary() {
    void* library = dlopen(LibraryFile, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw EPasswordStoreError(
            "这台电脑上没有 libsecret（软件包 libsecret-1-0），程序无法使用系统密码库。"
            "请安装它：sudo apt install libsecret-1-0。");
    TSecretLibrary entries{};
    Bind(library, entries.Lookup, "secret_password_lookup_sync");
    Bind(library, entries.Search, "secret_password_search_sync");
    Bind(library, entries.Store, "secret_password_store_sync");
    Bind(library, entries.FreePassword, "secret_password_free");
    Bind(library, entries.FreeList, "g_list_free_full");
    Bind(library, entries.Unref, "g_object_unref");
    Bind(library, entries.FreeError, "g_error_free");
    Bind(library, entries.DBusErrorQuark, "g_dbus_error_quark");
    Bind(library, entries.IOErrorQuark, "g_io_error_quark");
    Bind(library, entries.SecretErrorQuark, "secret_error_get_quark");
    return entries;
}

// Raises EPasswordStoreError when the library cannot be loaded; asked again
// next time, as an installation may follow.
const TSecretLibrary& Library() {
    static const TSecretLibrary library = LoadLibrary();
    return library;
}

// The attributes' names; their values are passed with each call. Items
// stored by `secret-tool` have no schema name, so the name is not matched.
const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tovrenza.Password";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        const char* names[] = {"service", "server", "port", "user"};
        for (int i = 0; i < 4; ++i) s.attributes[i] = {names[i], SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// The error a call left, freed with this.
class TCallError {
public:
    TCallError() = default;
    ~TCallError() {
        if (error_ != nullptr) Library().FreeError(error_);
    }
    TCallError(const TCallError&) = delete;
    TCallError& operator=(const TCallError&) = delete;

    GError** Out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    const GError& Get() const { return *error_; }

private:
    GError* error_ = nullptr;
};

// No session bus, or none of the programs that provide the store on it.
bool NoStore(const GError& error) {
    const TSecretLibrary& library = Library();
    if (error.domain == library.IOErrorQuark()) return true;
    if (error.domain != library.DBusErrorQuark()) return false;
    switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND: return true;
    default: return false;
    }
}

[[noreturn]] void RaiseLocked(const char* what) {
    throw EPasswordStoreError(std::string("系统密码库已锁定，") + what +
                              "时解锁它的提示被取消了，或者这个会话里无法显示。"
                              "请在桌面上解锁密码库（通常是“登录”密钥环），再试一次。");
}

[[noreturn]] void RaiseFailure(const GError& error) {
    const std::string reason = error.message != nullptr ? error.message : "";
    if (NoStore(error)) throw EPasswordStoreError("这个会话里没有系统密码库（" + reason + "）。" + NoStoreAdvice);
    throw EPasswordStoreError("系统密码库拒绝了请求（" + reason +
                              "）。请在桌面上打开密码库，解锁它并允许本程序访问，再试一次。");
}

// `call` with the entry's attributes, the library's trailing arguments but
// for the null that ends them.
template <class Call>
auto WithAttributes(const TPasswordEntry& entry, Call call) {
    const std::string port = std::to_string(entry.Port);
    return call("service", "tovrenza", "server", entry.Host.c_str(), "port", port.c_str(), "user",
                entry.Account.c_str());
}

// An item is stored for the entry, locked or not. Raises EPasswordStoreError.
bool Present(const TPasswordEntry& entry) {
    const TSecretLibrary& library = Library();
    TCallError error;
    GList* found = WithAttributes(entry, [&](auto... attributes) {
        return library.Search(&Schema(), SECRET_SEARCH_NONE, nullptr, error.Out(), attributes..., nullptr);
    });
    if (error) RaiseFailure(error.Get());
    const bool present = found != nullptr;
    library.FreeList(found, library.Unref);
    return present;
}

}   // namespace

std::optional<std::string> StoredPassword(const TPasswordEntry& entry) {
    const TSecretLibrary& library = Library();
    TCallError error;
    gchar* found = WithAttributes(entry, [&](auto... attributes) {
        return library.Lookup(&Schema(), nullptr, error.Out(), attributes..., nullptr);
    });
    const std::unique_ptr<gchar, decltype(library.FreePassword)> password(found, library.FreePassword);
    if (error) RaiseFailure(error.Get());
    if (password) return std::string(password.get());
    // Nothing came back: none stored, or a locked one whose prompt was dismissed.
    if (Present(entry)) RaiseLocked("读取密码");
    return std::nullopt;
}

bool HasStoredPassword(const TPasswordEntry& entry) {
    try {
        return Present(entry);
    } catch (const EPasswordStoreError&) {
        return false;
    }
}

void StorePassword(const TPasswordEntry& entry, const std::string& password) {
    const TSecretLibrary& library = Library();
    const std::string label = "Tovrenza FTP " + entry.Account + "@" + entry.Host + ":" + std::to_string(entry.Port);
    TCallError error;
    WithAttributes(entry, [&](auto... attributes) {
        return library.Store(&Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr,
                             error.Out(), attributes..., nullptr);
    });
    if (!error) return;
    if (error.Get().domain == library.SecretErrorQuark() && error.Get().code == SECRET_ERROR_IS_LOCKED)
        RaiseLocked("存入密码");
    RaiseFailure(error.Get());
}

std::string PasswordStoreName() { return "系统密码库"; }

std::string PasswordEntryName(const TPasswordEntry& entry) {
    return "service=tovrenza server=" + entry.Host + " port=" + std::to_string(entry.Port) + " user=" + entry.Account;
}

std::string StorePasswordCommand(const TPasswordEntry& entry) {
    return "secret-tool store --label=tovrenza service tovrenza server " + entry.Host + " port " +
           std::to_string(entry.Port) + " user \"" + entry.Account + "\"";
}
