/*
 * Starts a Python program through wine and holds on to it by a loopback connection, since the
 * process handles are closed right after the start. The constructor listens first, hands its port
 * to the program as the last argument and waits for the program to connect back. The accepted
 * socket, leash_, then carries everything: ReadLine takes lines from it by way of received_, and
 * Stop ends the program by closing it. Paths and the interpreter go through wine's own kernel32
 * entries, looked up at run time, so the code links on plain Windows but throws there when used.
 */
#include "support/linux_side_process.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "support/plain_sockets.h"

namespace {

// Bounds each wait in Stop, not the whole of it: every piece that arrives starts the time again.
constexpr int kStopDeadlineMs = 5000;

// The first call only measures. As the length is passed explicitly, the size has no terminator in
// it, and an empty text gives an empty result.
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
    // Windows' own kernel32 exports no such names, so a null entry means that wine is absent.
    if (entry == nullptr) throw std::runtime_error("the Linux side is reached only under wine: run the tests there");
    return entry;
}

struct HeapText {
    void operator()(void* text) const { HeapFree(GetProcessHeap(), 0, text); }
};

// Debian's interpreter as a path of wine's.
std::wstring Interpreter() {
    // Looked up once; a lookup that throws leaves the static unset, and the next call tries again.
    static const auto toDos = WineEntry<wchar_t*, const char*>("wine_get_dos_file_name");
    const std::unique_ptr<wchar_t, HeapText> dosPath(toDos("/usr/bin/python3"));
    if (!dosPath) throw std::runtime_error("no path of wine's for /usr/bin/python3");
    return dosPath.get();
}

// One argument of a command line, quoted as the C runtime splits it.
std::wstring Quoted(const std::wstring& argument) {
    // Backslashes are held back until the next character shows what they mean: before a quote they
    // are doubled and one more escapes the quote, before anything else they stay as they are. So
    // a\"b becomes "a\\\"b", with three backslashes.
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

// Our environment with `secret` ("NAME=value") in it, as a block for
// CreateProcessW.
std::wstring EnvironmentWith(const std::string& secret) {
    const std::wstring entry = Wide(secret);
    // The name keeps its '=', so TOKEN=new replaces TOKEN=old but leaves TOKEN2=x alone. Without
    // any '=' in the text, npos + 1 wraps to 0, the name is empty and nothing is dropped.
    const std::wstring name = entry.substr(0, entry.find(L'=') + 1);
    std::wstring block;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> strings(GetEnvironmentStringsW(),
                                                                               FreeEnvironmentStringsW);
    for (const wchar_t* at = strings.get(); *at != L'\0'; at += wcslen(at) + 1)
        if (name.size() <= 1 || std::wstring_view(at).substr(0, name.size()) != name) block.append(at).push_back(L'\0');
    if (!secret.empty()) block.append(entry).push_back(L'\0');
    return block + L'\0';
}

}   // namespace

std::string LinuxPath(const std::string& path) {
    static const auto toUnix = WineEntry<char*, const wchar_t*>("wine_get_unix_file_name");
    const std::unique_ptr<char, HeapText> unixPath(toUnix(Wide(path).c_str()));
    if (!unixPath) throw std::runtime_error("no Linux path for " + path);
    return unixPath.get();
}

LinuxSideProcess::LinuxSideProcess(std::vector<std::string> arguments, const std::string& secret, int startMs) {
    // Must listen before the program starts, as the port goes on its command line. This listener
    // closes when the constructor ends; the accepted connection outlives it.
    const LoopbackListener announcements("Linux side's announcement", 1);
    arguments.insert(arguments.end(), {"--announce-to", std::to_string(announcements.Port())});
    const std::wstring interpreter = Interpreter();
    std::wstring commandLine = Quoted(interpreter);
    for (const std::string& argument : arguments) commandLine += L" " + Quoted(Wide(argument));
    std::wstring environment = EnvironmentWith(secret);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, hence the mutable buffer. The flag says that
    // the environment block is wide text.
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &startup, &process))
        throw std::runtime_error("cannot start " + arguments.front() + ": error " + std::to_string(GetLastError()));
    // Wine's handle of a Linux process tells nothing; the connection does.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The wait comes before the accept, which would otherwise block without a deadline. If this
    // throws, no destructor runs, but leash_ is then still kNoSocket and holds nothing.
    if (!AwaitReadable(announcements.Fd(), startMs) || (leash_ = AcceptOn(announcements.Fd())) == kNoSocket)
        throw std::runtime_error(arguments.front() + " did not start in time");
}

LinuxSideProcess::~LinuxSideProcess() { Stop(); }

// The deadline is fixed on entry, so a line that trickles in cannot stretch it. Bytes after the LF
// stay in received_ for the next call: "a\nb" returns "a" and keeps "b". A line already buffered
// is returned without a look at the clock.
std::string LinuxSideProcess::ReadLine(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto newline = received_.find('\n');
        if (newline != std::string::npos) {
            std::string line = received_.substr(0, newline);
            received_.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !AwaitReadable(leash_, static_cast<int>(left.count())))
            throw std::runtime_error("the Linux side said nothing in time");
        char buffer[4096];
        const long got = ReceiveSome(leash_, buffer, sizeof buffer);
        if (got <= 0) throw std::runtime_error("the Linux side ended first: " + received_);
        received_.append(buffer, static_cast<std::size_t>(got));
    }
}

// Sending ends first, so the program sees the end of its input while we can still read. What it
// sends meanwhile is thrown away until it closes too or stays silent too long. Resetting leash_
// makes a second call, such as the destructor's, do nothing.
void LinuxSideProcess::Stop() {
    if (leash_ == kNoSocket) return;
    shutdown(leash_, SD_SEND);
    char rest[64];
    while (AwaitReadable(leash_, kStopDeadlineMs) && ReceiveSome(leash_, rest, sizeof rest) > 0) {
    }
    CloseSocket(leash_);
    leash_ = kNoSocket;
}
