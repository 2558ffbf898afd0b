/*
 * Makes uniquely named files and directories for a test, removes them when the owning object goes,
 * and reads files back whole. Paths are kept as UTF-8 strings and become std::filesystem paths
 * only where the library is called. Two sets of helpers choose the names, random letters on
 * Windows and mkdtemp or mkstemp elsewhere; they share their signatures, so the classes below hold
 * no platform code.
 */
#include "support/temporary_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// Our paths are UTF-8 on every system; a narrow std::filesystem path is in
// the ANSI code page on Windows.
std::filesystem::path NativePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

std::filesystem::path ParentOf(const std::string& parent) {
    return parent.empty() ? std::filesystem::temp_directory_path() : NativePath(parent);
}

#ifdef _WIN32
std::string RandomName(const std::string& prefix) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so that threads share no state and need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminating null and the distribution includes its upper bound: 37 - 2 =
    // 35 is the index of the last of the 36 characters.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string name = prefix + "-";
    for (int i = 0; i < 8; ++i) name += letters[pick(generator)];
    return name;
}

std::string MakeDirectory(const std::string& prefix, const std::string& parent) {
    for (;;) {
        const std::filesystem::path path = ParentOf(parent) / RandomName(prefix);
        // create_directory gives false when the directory exists already, so a name that is taken
        // leads to another try; other errors throw and so end the loop.
        if (std::filesystem::create_directory(path)) return Utf8Path(path);
    }
}

std::string MakeFile(const std::string& prefix) {
    for (;;) {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / RandomName(prefix);
        if (!std::filesystem::exists(path)) return Utf8Path(path);
    }
}
#else
std::string MakeDirectory(const std::string& prefix, const std::string& parent) {
    std::string path = Utf8Path(ParentOf(parent) / (prefix + "-XXXXXX"));
    // mkdtemp replaces the six X's in place, so path must be a writable buffer and holds the real
    // name afterwards.
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot create a directory " + path);
    return path;
}

std::string MakeFile(const std::string& prefix) {
    std::string path = Utf8Path(std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"));
    const int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot create a file in " + path);
    // mkstemp has created the file, which reserves the name; the constructor opens it again by
    // path, so the descriptor is not kept.
    close(fd);
    return path;
}
#endif

}   // namespace

TemporaryFile::TemporaryFile(const std::string& prefix, const std::string& content) : path_(MakeFile(prefix)) {
    // Binary mode keeps line ends as they are on Windows. The unnamed stream is closed at the end
    // of the statement, so the content is written out before a test uses the path.
    std::ofstream(NativePath(path_), std::ios::binary | std::ios::trunc) << content;
}

TemporaryFile::~TemporaryFile() {
    // With an error_code, removal does not throw on a file system error, which would end the
    // program in a destructor.
    std::error_code ignored;
    std::filesystem::remove(NativePath(path_), ignored);
}

TemporaryDirectory::TemporaryDirectory(const std::string& prefix, const std::string& parent)
    : path_(MakeDirectory(prefix, parent)) {}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(NativePath(path_), ignored);
}

std::vector<std::string> TemporaryDirectory::FileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(path_)))
        names.push_back(Utf8Path(entry.path().filename()));
    // A directory_iterator gives entries in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
