#include "platform/FileSystem.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/Exception.h"

std::string ExecutablePath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length < 0 || static_cast<size_t>(length) == sizeof path)
        throw EFOpenError("Cannot read the path of the running program. " + SysErrorMessage(errno));
    return std::string(path, static_cast<size_t>(length));
}

const char PathSeparator = '/';

bool IsPathSeparator(char c) { return c == '/'; }

size_t RootLength(const std::string& path) { return path.starts_with('/') ? 1 : 0; }

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

namespace {

std::string CLocaleErrorText(int errorCode) {
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string text = c != static_cast<locale_t>(nullptr) ? strerror_l(errorCode, c) : "Unknown error";
    if (c != static_cast<locale_t>(nullptr)) freelocale(c);
    return text;
}

}   // namespace

std::string SysErrorMessage(int errorCode) {
    // The text comes in the locale's character set (the toolkit selects the
    // user's locale), while messages are code-page bytes: convert a UTF-8
    // translation, and fall back to the untranslated text when the code page
    // cannot hold it or the locale uses another character set.
    char buffer[256];
    const char* localText = strerror_r(errorCode, buffer, sizeof buffer);
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) return CLocaleErrorText(errorCode);
    try {
        return Utf8ToAnsi(localText, "system error text");
    } catch (const EEncodingError&) {
        return CLocaleErrorText(errorCode);
    }
}
