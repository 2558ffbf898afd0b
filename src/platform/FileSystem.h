#pragma once
// File system services. Paths are local (UTF-8) file names.
#include <string>

std::string ExecutablePath();        // full path of the running executable
std::string ExecutableDirectory();   // its directory, without a trailing "/"
bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);   // true when the file is gone
// The operating system's text for an errno value.
std::string SysErrorMessage(int errorCode);
