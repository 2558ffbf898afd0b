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
