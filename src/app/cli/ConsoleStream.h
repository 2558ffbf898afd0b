#pragma once
// Windows only: the program's UTF-8 output as a console shows it. A console
// gets UTF-16 through WriteConsoleW, whatever its code page (through the C
// library each byte would show as a character of its own); a pipe or a file
// gets the UTF-8 bytes, lines ending in CR LF.
#include <ostream>
#include <streambuf>
#include <string>
#include <windows.h>

class TConsoleBuffer final : public std::streambuf {
public:
    // `handle` is one of the process's standard handles (not owned); none
    // (a program started without a console) drops what is written.
    explicit TConsoleBuffer(HANDLE handle);
    ~TConsoleBuffer() override;
    TConsoleBuffer(const TConsoleBuffer&) = delete;
    TConsoleBuffer& operator=(const TConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    // Written up to the last whole character (a console needs whole ones);
    // the rest waits for its next bytes.
    void WriteWhole();

    HANDLE handle_;
    bool console_;
    std::string pending_;
};

// An output stream on the standard handle `which` (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE).
class TConsoleStream final : public std::ostream {
public:
    explicit TConsoleStream(DWORD which);

private:
    TConsoleBuffer buffer_;
};
