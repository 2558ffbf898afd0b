#pragma once
// File system services. Paths are local (UTF-8) file names; on Windows either
// slash separates folders, and the system hands back backslashes.
#include <cstdint>
#include <filesystem>
#include <string>

// An open file: its descriptor, on Windows the value of its HANDLE.
using TFileHandle = std::intptr_t;

std::string ExecutablePath();               // full path of the running executable
std::string ExecutableDirectory();          // its directory, without a trailing separator (a root keeps it)
bool FileExists(const std::string& path);   // false for a directory
bool DeleteFile(const std::string& path);   // true when the file is gone
// The operating system's text for an errno value (on Windows: a system error
// code, as GetLastError gives it), in the code page's bytes.
std::string SysErrorMessage(int errorCode);
// A path as it is put into a message: in the code page's bytes, with any byte
// the code page cannot hold written as \xNN.
std::string FileNameForMessage(const std::string& path);
// A local (UTF-8) path as std::filesystem takes it, and back: its plain
// narrow strings would be the ANSI code page's on Windows.
std::filesystem::path FileSystemPath(const std::string& path);
std::string LocalPath(const std::filesystem::path& path);
