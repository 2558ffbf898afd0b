#include "platform/FileSystem.h"

#include "platform/CodePage.h"
#include "platform/Exception.h"

std::string FileNameForMessage(const std::string& path) {
    try {
        return Utf8ToAnsi(path, "file name");
    } catch (const EEncodingError&) {
        // Keep the message readable in any code page: escape what it cannot hold.
        return EscapedBytes(path);
    }
}

std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string LocalPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
