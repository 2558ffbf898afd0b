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
// Paths built for messages and files use the system's separator, "/" on
// Linux and "\" on Windows, where either one separates on reading.
extern const char PathSeparator;
bool IsPathSeparator(char c);
// How many bytes of the path are its root ("/", "C:\"); 0 for a relative one.
size_t RootLength(const std::string& path);
// `folder`, the separator (unless `folder` ends in one already) and `name`.
std::string JoinPath(const std::string& folder, const std::string& name);
// What follows the path's last separator; the whole path when it has none.
std::string NameOfPath(const std::string& path);
// The path up to its last separator, without it, except for a root ("/",
// "C:\"), which keeps it; "." when the path has no separator.
std::string FolderOfPath(const std::string& path);
// A local (UTF-8) path as std::filesystem takes it, and back: its plain
// narrow strings would be the ANSI code page's on Windows.
std::filesystem::path FileSystemPath(const std::string& path);
std::string LocalPath(const std::filesystem::path& path);
