#include "app/upload/UploadSettings.h"

#include <limits>

#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "platform/OwnerOnly.h"
#include "platform/UserFolder.h"

namespace {

constexpr char ProgramFolder[] = "\\tovrenza";

}   // namespace

// The records stay on this machine, beside the log.
std::string TUploadSettings::RecordDirectoryOrDefault() const {
    if (!RecordDirectory.empty()) return RecordDirectory;
    const std::string program = LocalAppDataFolder() + ProgramFolder;
    const std::string records = program + "\\records";
    // A folder that cannot be made is told when the record is written.
    if (CreateOwnerOnlyFolder(program)) CreateOwnerOnlyFolder(records);
    return records;
}

std::string UploadSettingsPath() { return RoamingAppDataFolder() + ProgramFolder + "\\upload.ini"; }

std::string ExampleSettingsPath() { return ExecutableDirectory() + "\\upload.ini.example"; }

std::string SettingsFileBytes(const std::string& path) {
    return ReadFileContent(path, std::numeric_limits<std::int32_t>::max()).Bytes;
}

// The roaming application-data folder is the system's; ours is made in it.
void CreateSettingsFolder(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of("\\/"));
    if (!CreateOwnerOnlyFolder(folder)) throw EOSError("Cannot create " + folder, static_cast<int>(GetLastError()));
}

bool OthersMayReadSettings(const std::string& path) { return OthersMayAccess(path); }

std::string OwnerOnlyAdvice(const std::string& path) {
    return "执行 icacls \"" + path + "\" /inheritance:r /grant:r \"%USERNAME%:F\"";
}
