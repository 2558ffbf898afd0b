// The system's Winsock, from the system folder only, as the program loads it.
#include "ws2_library.h"

#include <windows.h>

#include <filesystem>

namespace {

struct Libraries {
    HMODULE sockets = LoadLibraryExW(L"ws2_32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    HMODULE extensions = LoadLibraryExW(L"mswsock.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);   // TransmitFile
};

const Libraries& TheLibraries() {
    static const Libraries libraries;
    return libraries;
}

}   // namespace

void* LibraryProcedure(const char* name) {
    const bool extension = std::string(name) == "TransmitFile";
    const HMODULE library = extension ? TheLibraries().extensions : TheLibraries().sockets;
    return library != nullptr ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

bool LibraryLoaded() { return TheLibraries().sockets != nullptr && TheLibraries().extensions != nullptr; }

std::string LibraryLoadError() { return "ws2_32.dll or mswsock.dll not loaded from the system folder"; }

// Winsock takes the HANDLE's value.
OpenFile::OpenFile(const std::string& path)
    : handle_(reinterpret_cast<ws2::HANDLE>(
          CreateFileW(std::filesystem::path(std::u8string(path.begin(), path.end())).c_str(), GENERIC_READ,
                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

OpenFile::~OpenFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::int64_t OpenFile::Position() const {
    LARGE_INTEGER position{};
    SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), LARGE_INTEGER{}, &position, FILE_CURRENT);
    return position.QuadPart;
}
