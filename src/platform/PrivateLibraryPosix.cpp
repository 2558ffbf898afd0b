#include "platform/PrivateLibrary.h"

#include "platform/FileSystem.h"

std::string PrivateLibraryPath(const std::string& file) {
    const std::string beside = ExecutableDirectory() + "/" + file;
    const std::string installed = ExecutableDirectory() + "/../lib/tovrenza/" + file;
    return FileExists(beside) || !FileExists(installed) ? beside : installed;
}
