#pragma once
// Windows tests only: a Python program started on the Linux side under wine
// (Debian's /usr/bin/python3, which sees Debian's Python modules). Wine runs
// it detached from us, so it connects back to a listener of ours (its
// argument "--announce-to <port>"), says what it has to say on that
// connection and ends once that connection closes (with us, or Stop).
#include <chrono>
#include <string>
#include <vector>

#include "support/loopback.h"

// A path of ours as the Linux side sees it.
std::string LinuxPath(const std::string& path);

class LinuxSideProcess {
public:
    // `arguments` after the interpreter, paths already the Linux side's;
    // `secret` ("NAME=value") goes in the environment, never on the command
    // line, which other users can read. Throws std::runtime_error when the
    // program did not connect within `startMs`.
    LinuxSideProcess(std::vector<std::string> arguments, const std::string& secret = "", int startMs = 20000);
    ~LinuxSideProcess();
    LinuxSideProcess(const LinuxSideProcess&) = delete;
    LinuxSideProcess& operator=(const LinuxSideProcess&) = delete;

    // The next line it sent, without its LF; throws when none came within
    // `timeoutMs` or it ended first.
    std::string ReadLine(int timeoutMs);
    // Our end closes; the program's end closing tells that it has gone.
    void Stop();

private:
    PlainSocket leash_ = kNoSocket;
    std::string received_;
};
