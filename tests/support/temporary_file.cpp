#include "support/temporary_file.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TemporaryFile::TemporaryFile(const std::string& prefix, const std::string& content)
    : path_((std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string()) {
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot create a file in " + path_);
    close(fd);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << content;
}

TemporaryFile::~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}
