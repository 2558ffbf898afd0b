// The deployment's settings file, as the window reads it before an upload:
// usable settings or an EUploadSettingsError, never another error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/upload/UploadSettings.h"

namespace {

// One file for the whole run, owner-only as a file with a password must be.
struct TSettingsFile {
    std::string path = "/tmp/tovrenza-fuzz-settings-XXXXXX";
    TSettingsFile() {
        const int fd = mkstemp(path.data());
        if (fd == -1) std::abort();
        close(fd);
    }
    ~TSettingsFile() { unlink(path.c_str()); }
};

const std::string& SettingsPath() {
    static const TSettingsFile file;
    return file.path;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = SettingsPath();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    chmod(path.c_str(), 0600);
    try {
        TUploadSettings settings = LoadUploadSettings(path);
        ConvertConnectionValues(settings, path);
    } catch (const EUploadSettingsError&) {
    }
    return 0;
}
