#pragma once
// The system's reason for a failed file operation, as the operator reads it.
// Codes are EOSError::SystemCode()'s: errno values on Linux, system error
// codes on Windows.
#include <string>
#include <system_error>

// The code in Chinese for the common ones, with the number and the system's
// own text for the rest.
std::string SystemErrorText(int errorCode);
// The same for a failure std::filesystem reported.
std::string SystemErrorText(const std::error_code& error);

// The code says that a path names no regular file (a folder or a link).
bool IsNoRegularFile(int errorCode);
// The code says that nothing is under the path.
bool IsNoSuchFile(int errorCode);
