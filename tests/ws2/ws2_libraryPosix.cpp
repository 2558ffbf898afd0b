// Our library, dlopen'ed from beside the executable.
#include "ws2_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace {

class Library {
public:
    // By full path: sanitizer builds lose the executable's RUNPATH in dlopen.
    Library()
        : handle_(dlopen((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libws2_32.so").c_str(),
                         RTLD_NOW | RTLD_LOCAL)),
          error_(handle_ == nullptr ? dlerror() : "") {}
    ~Library() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle_;
    std::string error_;
};

const Library& TheLibrary() {
    static const Library library;
    return library;
}

}   // namespace

void* LibraryProcedure(const char* name) {
    return TheLibrary().handle_ != nullptr ? dlsym(TheLibrary().handle_, name) : nullptr;
}

bool LibraryLoaded() { return TheLibrary().handle_ != nullptr; }

std::string LibraryLoadError() { return TheLibrary().error_; }

OpenFile::OpenFile(const std::string& path) : handle_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

OpenFile::~OpenFile() { ::close(static_cast<int>(handle_)); }

std::int64_t OpenFile::Position() const { return ::lseek(static_cast<int>(handle_), 0, SEEK_CUR); }
