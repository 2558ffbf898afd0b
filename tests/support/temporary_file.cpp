/*
 * Creates files and directories with mkstemp and mkdtemp, which replace the six X characters
 * inside path_ itself, so path_ then holds the real name. The destructors remove what was made
 * there.
 */
#include "support/temporary_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TemporaryFile::TemporaryFile(const std::string& prefix, const std::string& content)
    : path_((std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string()) {
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot create a file in " + path_);
    // The descriptor only served to claim the name. The content goes in through a second open, in
    // binary mode so that it is written byte for byte.
    close(fd);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
}

TemporaryFile::~TemporaryFile() {
    // The overload with an error code reports failure without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix, const std::string& parent)
    : path_(((parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent)) /
             (prefix + "-XXXXXX")).string()) {
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("cannot create a directory " + path_);
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryDirectory::FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    return names;
}
