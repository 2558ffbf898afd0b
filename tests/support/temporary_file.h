#pragma once
// A file with the given bytes in the temporary directory, under a name of its
// own (tests run in parallel); removed with the object.
#include <string>

class TemporaryFile {
public:
    TemporaryFile(const std::string& prefix, const std::string& content);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
