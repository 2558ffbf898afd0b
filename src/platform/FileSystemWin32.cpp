#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/CodePage.h"
#include "platform/Exception.h"
#include "platform/WideText.h"

// windows.h names its own DeleteFileW so; ours is the one defined here.
#undef DeleteFile

std::string ExecutablePath() {
    // Long paths do not fit MAX_PATH: grow until the name is whole.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw EFOpenError("Cannot read the path of the running program. " + SysErrorMessage(GetLastError()));
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromWide(path);
        }
        path.resize(path.size() * 2);
    }
}

const char PathSeparator = '\\';

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\" or "\".
size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsPathSeparator(path[2])) return 3;
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DeleteFile(const std::string& path) {
    if (DeleteFileW(WideFromUtf8(path).c_str())) return true;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

namespace {

// The system's text in `language` (0: the user's), without the line end the
// system puts after it; empty when it has none.
std::wstring SystemText(DWORD code, DWORD language) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) return {};
    std::wstring result(text, length);
    LocalFree(text);
    while (!result.empty() && (result.back() == L'\r' || result.back() == L'\n' || result.back() == L' '))
        result.pop_back();
    return result;
}

}   // namespace

std::string SysErrorMessage(int errorCode) {
    // The user's language when the code page holds it, English otherwise.
    const auto code = static_cast<DWORD>(errorCode);
    try {
        const std::wstring local = SystemText(code, 0);
        if (!local.empty()) return Utf8ToAnsi(Utf8FromWide(local, "system error text"), "system error text");
    } catch (const EEncodingError&) {
    }
    const std::wstring english = SystemText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (english.empty()) return "System error " + std::to_string(errorCode);
    return Utf8FromWide(english, "system error text");
}
