#pragma once
// The system's reason for a failed file operation, as the operator reads it.
// Codes are EOSError::SystemCode()'s: errno values on Linux, system error
// codes on Windows. One code reads differently by what was being done: a
// missing name is the file when it is read, its folder when it is written.
#include <string>
#include <system_error>

enum class TFileOperation {
    ReadFile,    // opening or reading a file
    WriteFile,   // creating or replacing a file (or its lock) in its folder
    ReadFolder   // listing a folder
};

// The code in Chinese for the common ones, with the number and the system's
// own text for the rest (SystemCodeText).
std::string SystemErrorText(TFileOperation operation, int errorCode);
// The same for a failure std::filesystem reported.
std::string SystemErrorText(TFileOperation operation, const std::error_code& error);

// What a failed sync after the rename means for the file written: the
// clause after "…已写入……，但".
std::string NotDurableText(int errorCode);

// "系统错误 N（the system's text）", for a code no operation explains.
std::string SystemCodeText(int errorCode);

// The code says that nothing is under the path.
bool IsNoSuchFile(int errorCode);
