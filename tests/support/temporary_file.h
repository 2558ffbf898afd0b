#pragma once
// Files and directories in the temporary directory, under names of their own
// (tests run in parallel); removed with the object.
#include <string>
#include <vector>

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

// Removed with everything in it.
class TemporaryDirectory {
public:
    // Made in `parent`; empty: the system's temporary directory.
    explicit TemporaryDirectory(const std::string& prefix, const std::string& parent = "");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> FileNames() const;   // sorted

private:
    std::string path_;
};

// The whole content of the file at `path`; empty when it cannot be read.
std::string ReadBytes(const std::string& path);
