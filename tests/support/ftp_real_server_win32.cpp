// Starting the real FTP server from a Windows test under wine: wine runs the
// Linux interpreter when given its path, detached from us, so the server
// connects back to a listener of ours, announces its port there and ends
// once that connection closes (with us, or when we stop it).
#include <windows.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "support/ftp_real_server.h"
#include "support/plain_sockets.h"

namespace {

constexpr int kStartDeadlineMs = 20000;
constexpr int kStopDeadlineMs = 5000;
constexpr wchar_t kPasswordName[] = L"TOVRENZA_FTP_PASSWORD";

std::wstring Wide(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Wine's own conversions between its drives and the Linux file system.
template <class Result, class Argument>
Result (*WineEntry(const char* name))(Argument) {
    // Through a function type that takes any other, as the compiler wants.
    const auto entry = reinterpret_cast<Result (*)(Argument)>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
    if (entry == nullptr)
        throw std::runtime_error("the real FTP server runs on the Linux side: run the tests under wine");
    return entry;
}

struct HeapText {
    void operator()(void* text) const { HeapFree(GetProcessHeap(), 0, text); }
};

// A path of ours as the Linux server sees it.
std::string LinuxPath(const std::string& path) {
    static const auto toUnix = WineEntry<char*, const wchar_t*>("wine_get_unix_file_name");
    const std::unique_ptr<char, HeapText> unixPath(toUnix(Wide(path).c_str()));
    if (!unixPath) throw std::runtime_error("no Linux path for " + path);
    return unixPath.get();
}

// Debian's interpreter, which sees python3-pyftpdlib, as a path of wine's.
std::wstring Interpreter() {
    static const auto toDos = WineEntry<wchar_t*, const char*>("wine_get_dos_file_name");
    const std::unique_ptr<wchar_t, HeapText> dosPath(toDos("/usr/bin/python3"));
    if (!dosPath) throw std::runtime_error("no path of wine's for /usr/bin/python3");
    return dosPath.get();
}

// One argument of a command line, quoted as the C runtime splits it.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// Our environment with the password in it (the command line is visible to
// other users), as a block for CreateProcessW.
std::wstring EnvironmentWithPassword(const std::string& password) {
    std::wstring block;
    const std::wstring name = std::wstring(kPasswordName) + L"=";
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(GetEnvironmentStringsW(),
                                                                               FreeEnvironmentStringsW);
    for (const wchar_t* entry = strings.get(); *entry != L'\0'; entry += wcslen(entry) + 1)
        if (std::wstring_view(entry).substr(0, name.size()) != name) block.append(entry).push_back(L'\0');
    block.append(name + Wide(password)).push_back(L'\0');
    return block + L'\0';
}

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reads the "PORT <n>" line the server sends once it listens.
int ReadAnnouncedPort(PlainSocket leash, std::chrono::steady_clock::time_point deadline) {
    std::string text;
    for (;;) {
        const auto newline = text.find('\n');
        if (newline != std::string::npos) {
            if (text.rfind("PORT ", 0) != 0) throw std::runtime_error("ftp server said: " + text);
            return std::stoi(text.substr(5, newline - 5));
        }
        if (!AwaitReadable(leash, RemainingMs(deadline))) throw std::runtime_error("ftp server did not start in time");
        char buffer[256];
        const long got = ReceiveSome(leash, buffer, sizeof buffer);
        if (got <= 0) throw std::runtime_error("ftp server exited before listening: " + text);
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}   // namespace

void FtpRealServer::Start() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartDeadlineMs);
    const LoopbackListener announcements("ftp server's announcement", 1);
    std::vector<std::string> args = ServerArguments(LinuxPath);
    args.insert(args.end(), {"--announce-to", std::to_string(announcements.Port())});
    const std::wstring interpreter = Interpreter();
    std::wstring commandLine = Quoted(interpreter);
    for (const std::string& argument : args) commandLine += L" " + Quoted(Wide(argument));
    std::wstring environment = EnvironmentWithPassword(options_.password);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process))
        throw std::runtime_error("cannot start the ftp server: error " + std::to_string(GetLastError()));
    // Wine's handle of a Linux process tells nothing; the connection does.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!AwaitReadable(announcements.Fd(), RemainingMs(deadline)) ||
        (leash_ = AcceptOn(announcements.Fd())) == kNoSocket)
        throw std::runtime_error("ftp server did not start in time");
    port_ = ReadAnnouncedPort(leash_, deadline);
}

// Our end closes; the server's end closing tells that it has gone.
void FtpRealServer::Stop() {
    if (leash_ == kNoSocket) return;
    shutdown(leash_, SD_SEND);
    char rest[64];
    while (AwaitReadable(leash_, kStopDeadlineMs) && ReceiveSome(leash_, rest, sizeof rest) > 0) {
    }
    CloseSocket(leash_);
    leash_ = kNoSocket;
}
