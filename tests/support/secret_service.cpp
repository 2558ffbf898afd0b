/*
 * Starts real desktop daemons as child processes and drives them through command-line tools. The
 * bus comes first, because its printed address goes into the environment of the keyring daemon and
 * of the tools that talk to it. StartAndAwait learns that address, and the X display's number,
 * from the child's own output, while the keyring counts as started once its service name has an
 * owner on the bus. The destructor stops the keyring before the bus it depends on.
 */
#include "support/secret_service.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(20);

// Reads the child's output on `fd` until a line that `take` accepts, within
// the start deadline; the line.
template <class Take>
std::string AwaitLine(int fd, const std::string& what, Take take) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + kStartDeadline;
    for (char buffer[512];;) {
        // Each pass scans the text again from its first line, so `take` may see a line more than
        // once, and a partial last line waits for its newline. With "abc\nunix:" read, only "abc"
        // is offered; once "path\n" follows, "abc" is offered again and then "unix:path".
        for (size_t start = 0, newline; (newline = text.find('\n', start)) != std::string::npos; start = newline + 1)
            if (const std::string line = text.substr(start, newline - start); take(line)) return line;
        // The time left is worked out anew each round, so output that trickles in does not extend
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            throw std::runtime_error(what + " did not start in time: " + text);
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error(what + " ended before it started: " + text);
        text.append(buffer, static_cast<size_t>(n));
    }
}

// A child whose output comes through a pipe until the line `take` accepts.
template <class Take>
std::string StartAndAwait(pid_t& pid, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          Take take) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid = StartChildProcess(argv, environment, -1, out[1]);
    // The parent's copy of the write end has to go, or read would never report end of file when
    // the child dies early.
    close(out[1]);
    try {
        std::string line = AwaitLine(out[0], argv[0], take);
        close(out[0]);   // what it writes later goes nowhere
        return line;
    } catch (...) {
        close(out[0]);
        throw;
    }
}

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

}   // namespace

SecretService::SecretService(SecretServiceOptions options) : options_(std::move(options)) {
    StartBus();
    if (options_.keyring) StartKeyring();
}

SecretService::~SecretService() {
    // The pid is still -1 when the options asked for no keyring.
    if (keyring_ > 0) StopChildProcess(keyring_, true);
    if (bus_ > 0) StopChildProcess(bus_, true);
}

std::vector<std::string> SecretService::Environment() const { return {"DBUS_SESSION_BUS_ADDRESS=" + address_}; }

// Its own socket folder and services folder; the policy lets every
// connection call and own anything, as a session bus does.
void SecretService::StartBus() {
    const std::string config = home_ / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" +
                  home_.Path() + "</listen>\n  <servicedir>" + (home_ / "services") +
                  "</servicedir>\n  <policy context=\"default\">\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
    std::filesystem::create_directories(home_ / "services");
    std::vector<std::string> environment = {"HOME=" + home_.Path(), "XDG_RUNTIME_DIR=" + (home_ / "run"),
                                            "LANG=C.UTF-8", "LANGUAGE=", "GSETTINGS_BACKEND=memory"};
    if (!options_.promptDisplay.empty()) {
        // The bus starts the prompter on demand from this file. A program started that way
        // inherits the daemon's environment, so DISPLAY has to be in it before the daemon runs.
        WriteFile(home_ / "services/org.gnome.keyring.SystemPrompter.service",
                  "[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n");
        environment.push_back("DISPLAY=" + options_.promptDisplay);
    }
    std::filesystem::create_directories(home_ / "run");
    // --nofork keeps the daemon a direct child, so bus_ names the very process the destructor must
    // stop. The address is printed on standard output, and its "unix:" prefix tells it from other
    // lines.
    address_ = StartAndAwait(bus_,
                             {"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                              "--print-address=1"},
                             environment, [](const std::string& line) { return line.starts_with("unix:"); });
}

// The keyring is made with the password on standard input, and unlocked.
void SecretService::StartKeyring() {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    keyring_ = StartChildProcess({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                                  "--control-directory=" + (home_ / "run/keyring")},
                                 {"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + home_.Path(),
                                  "XDG_DATA_HOME=" + (home_ / "data"), "XDG_RUNTIME_DIR=" + (home_ / "run")},
                                 in[0]);
    close(in[0]);
    // The password is far smaller than an empty pipe's capacity, so this write does not wait for
    // the daemon to read.
    const bool sent =
        write(in[1], keyringPassword_.data(), keyringPassword_.size()) == static_cast<ssize_t>(keyringPassword_.size());
    // Closing the write end gives the daemon end of file, which marks the end of the password; no
    // newline is sent, as it would count as part of it.
    close(in[1]);
    // A running daemon may not have claimed its name on the bus yet, so readiness is judged by
    // StoreRuns and not by the process alone.
    if (!sent || AwaitChildReady(keyring_, kStartDeadline, [this] { return StoreRuns(); }) != ChildStart::Ready)
        throw std::runtime_error("gnome-keyring-daemon did not start");
}

// The question goes to the bus itself, which answers from its list of owners and starts nothing to
// do so. Before the daemon has claimed the name the reply is "boolean false", and a failed call
// lacks the text too, so both count as not running.
bool SecretService::StoreRuns() const {
    const ProgramRun run =
        RunProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                    "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                   Environment());
    return run.output.find("boolean true") != std::string::npos;
}

void SecretService::Store(const std::vector<std::string>& attributes, const std::string& password) const {
    std::vector<std::string> argv{"/usr/bin/secret-tool", "store", "--label=test"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    // secret-tool reads the password from its input, so it is handed over apart from argv.
    const ProgramRun run = RunProgram(argv, Environment(), password);
    if (run.status != 0) throw std::runtime_error("secret-tool store failed: " + run.output);
}

std::string SecretService::Lookup(const std::vector<std::string>& attributes) const {
    std::vector<std::string> argv{"/usr/bin/secret-tool", "lookup"};
    argv.insert(argv.end(), attributes.begin(), attributes.end());
    // The status is left unread because secret-tool also exits with an error when nothing matches,
    // which is an ordinary answer here and not an exception as in Store.
    return RunProgram(argv, Environment()).output;
}

void SecretService::Lock() const {
    // With --print-reply dbus-send waits for the answer, so an error reply shows in the exit
    // status.
    const ProgramRun run =
        RunProgram({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                    "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                    "array:objpath:/org/freedesktop/secrets/collection/login"},
                   Environment());
    if (run.status != 0) throw std::runtime_error("the keyring was not locked: " + run.output);
}

VirtualDisplay::VirtualDisplay() {
    // With -displayfd the server picks a free display by itself and writes its number once it is
    // ready, so tests running side by side do not collide. The line "7" becomes the name ":7".
    const std::string number =
        StartAndAwait(server_, {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                      {}, [](const std::string& line) {
                          return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
                      });
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_ > 0) StopChildProcess(server_, true);
}

// The search is repeated because the window may not be mapped yet. The title is used as a regular
// expression anchored at both ends: "Unlock" does not find "Unlock Keyring", and characters such
// as "(" or "." in it act as pattern syntax.
bool VirtualDisplay::FocusWindow(const std::string& title, int deadlineMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    while (std::chrono::steady_clock::now() < end) {
        const ProgramRun found =
            RunProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"},
                       {"DISPLAY=" + name_});
        if (found.status == 0 && !found.output.empty()) {
            // xdotool prints one window id per line; with several matches the first is taken.
            const std::string window = found.output.substr(0, found.output.find('\n'));
            // --sync waits for the focus to arrive, so a call to Type can follow directly.
            return RunProgram({"/usr/bin/xdotool", "windowfocus", "--sync", window}, {"DISPLAY=" + name_}).status == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void VirtualDisplay::Type(const std::string& text, const std::string& key) const {
    // No window is named here, so the keys go wherever the focus is, and FocusWindow should have
    // returned true before. Empty text sends the key alone.
    if (!text.empty()) RunProgram({"/usr/bin/xdotool", "type", "--delay", "20", text}, {"DISPLAY=" + name_});
    RunProgram({"/usr/bin/xdotool", "key", key}, {"DISPLAY=" + name_});
}
