/*
 * Cuts and joins path strings and converts them for messages and for std::filesystem. What counts
 * as a separator or a root is asked of IsPathSeparator and RootLength, so the cutting itself is
 * the same on each system.
 */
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

std::string ExecutableDirectory() { return FolderOfPath(ExecutablePath()); }

namespace {

size_t LastSeparator(const std::string& path) {
    // The index runs one ahead because an unsigned value cannot go below zero.
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1])) return i - 1;
    return std::string::npos;
}

}   // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    // An empty folder adds no separator, which would turn a relative name into a rooted one.
    if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
    return folder + PathSeparator + name;
}

std::string NameOfPath(const std::string& path) {
    const size_t separator = LastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string FolderOfPath(const std::string& path) {
    const size_t separator = LastSeparator(path);
    if (separator == std::string::npos) return ".";
    // For "/a" the separator at 0 lies inside the root of length 1 and is kept, giving "/"; "/a/b"
    // gives "/a".
    return path.substr(0, separator + (separator < RootLength(path) ? 1 : 0));
}

std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string LocalPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
