/*
 * Finds the settings, example and record paths on Linux and does the file work under the loader:
 * reading bytes, making folders, testing permission bits. Whether lib/tovrenza exists beside the
 * executable's folder decides the example's place and the default record folder, but not the
 * settings path. Failed reads and checks leave as EOSError carrying errno, which
 * LoadUploadSettings words as a refusal.
 */
#include "app/upload/UploadSettings.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/FileSystem.h"

namespace {

bool InstalledProgram() {
    struct stat info {};
    return stat((ExecutableDirectory() + "/../lib/tovrenza").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// $VARIABLE/tovrenza/name, ~/fallback/tovrenza/name when it is unset or empty.
std::string UserPath(const char* variable, const char* fallback, const std::string& name) {
    const char* base = std::getenv(variable);
    if (base != nullptr && *base != '\0') return std::string(base) + "/tovrenza/" + name;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + fallback + "/tovrenza/" + name;
}

}   // namespace

std::string TUploadSettings::RecordDirectoryOrDefault() const {
    if (!RecordDirectory.empty()) return RecordDirectory;
    if (!InstalledProgram()) return ExecutableDirectory();
    const std::string records = UserPath("XDG_DATA_HOME", ".local/share", "records");
    std::error_code ignored;   // a folder that cannot be made is told when the record is written
    // True only when the last folder was newly made, so an existing folder keeps the permissions
    // it has.
    if (std::filesystem::create_directories(records, ignored))
        std::filesystem::permissions(records, std::filesystem::perms::owner_all, ignored);
    return records;
}

std::string UploadSettingsPath() { return UserPath("XDG_CONFIG_HOME", ".config", "upload.ini"); }

std::string ExampleSettingsPath() {
    if (!InstalledProgram()) return TOVRENZA_EXAMPLE_SETTINGS;
    return (std::filesystem::path(ExecutableDirectory()) / "../share/doc/tovrenza/upload.ini.example")
        .lexically_normal()
        .string();
}

std::string SettingsFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EOSError("Cannot read " + path, errno);
    std::ostringstream text;
    // An empty file sets failbit on `text`, not an exception; the result is then an empty string.
    text << in.rdbuf();
    return text.str();
}

void CreateSettingsFolder(const std::string& path) {
    std::filesystem::path folder;
    // Grows the path one part at a time, as mkdir makes a single level; EEXIST lets existing
    // parents pass with their modes unchanged.
    for (const std::filesystem::path& part : std::filesystem::path(path).parent_path()) {
        folder /= part;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw EOSError("Cannot create " + folder.string(), errno);
    }
}

bool OthersMayReadSettings(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) throw EOSError("Cannot check " + path, errno);
    // Mode 0640 leaves 0040 and counts as readable by others; 0600 leaves 0.
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::string OwnerOnlyAdvice(const std::string& path) { return "执行 chmod 600 \"" + path + "\""; }
