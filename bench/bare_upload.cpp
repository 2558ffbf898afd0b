/*
 * Stores one file on a plain FTP server over blocking sockets and times the whole exchange.
 * Commands run in lockstep, each waiting for its reply, except STOR, whose first reply is read
 * only once the data connection is up. Store sets up that connection in passive or active mode,
 * SendFile pushes the bytes and ends the stream, and BareRecordUpload then reads the final reply.
 * Detected errors are thrown as std::runtime_error.
 */
#include "bare_upload.h"

#include "support/loopback.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

// Sole owner of a descriptor. A failed open or accept4 can be passed straight in: the negative
// value throws, and the destructor then does not run.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::runtime_error("bare upload: no descriptor");
    }
    ~Descriptor() { close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = LoopbackAddress(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("bare upload: connect failed");
    return fd;
}

// Receives until the buffer ends with a reply's last line ("NNN text"),
// returns the whole reply.
std::string ReadReply(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) throw std::runtime_error("bare upload: connection ended");
        reply.append(buffer, static_cast<std::size_t>(n));
        if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) continue;
        // The search starts before the closing line end, so it finds the one that precedes the
        // last line. In "220-Hi\r\n220 Ok\r\n" (16 bytes) it finds 6, the last line starts at 8,
        // and the space at 11 ends the reply; a '-' there means more lines follow.
        const std::size_t start = reply.rfind("\r\n", reply.size() - 3);
        const std::size_t last = start == std::string::npos ? 0 : start + 2;
        if (reply.size() - last > 4 && reply[last + 3] == ' ') return reply;
    }
}

std::string Command(int fd, const std::string& line) {
    const std::string wire = line + "\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    if (send(fd, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
        throw std::runtime_error("bare upload: send failed");
    return ReadReply(fd);
}

int PassivePort(const std::string& reply) {
    int h1, h2, h3, h4, p1, p2;
    const std::size_t open = reply.find('(');
    if (open == std::string::npos ||
        std::sscanf(reply.c_str() + open + 1, "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
        throw std::runtime_error("bare upload: unreadable " + reply);
    // The port comes as two bytes: 195,80 gives 195 * 256 + 80 = 50000. The host numbers are
    // parsed but not used, as ConnectTo goes to loopback.
    return p1 * 256 + p2;
}

void SendFile(int socket, int file) {
    struct stat status {};
    fstat(file, &status);
    for (off_t offset = 0; offset < status.st_size;) {
        // sendfile advances offset itself, so a partial send resumes where it stopped. An empty
        // file skips the loop.
        if (sendfile(socket, file, &offset, static_cast<std::size_t>(status.st_size - offset)) <= 0)
            throw std::runtime_error("bare upload: sendfile failed");
    }
    // Ending the stream is what tells the server that the file is complete.
    shutdown(socket, SHUT_WR);
}

void Store(int control, bool passive, int file, const std::string& remoteName) {
    if (passive) {
        const int port = PassivePort(Command(control, "PASV"));
        const std::string stor = "STOR " + remoteName + "\r\n";
        send(control, stor.data(), stor.size(), MSG_NOSIGNAL);
        Descriptor data(ConnectTo(port));
        // Takes the preliminary reply, so that the next ReadReply gets the final one.
        ReadReply(control);
        SendFile(data.get(), file);
    } else {
        // Must be listening before PORT tells the server where to connect.
        LoopbackListener listener("bare upload", 1);
        const int port = listener.Port();
        Command(control, "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        const std::string stor = "STOR " + remoteName + "\r\n";
        send(control, stor.data(), stor.size(), MSG_NOSIGNAL);
        Descriptor data(accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC));
        ReadReply(control);
        SendFile(data.get(), file);
    }
}

}   // namespace

double BareRecordUpload(const BareTarget& target, bool passive, const std::string& file,
                        const std::string& remoteName) {
    const auto start = std::chrono::steady_clock::now();
    Descriptor control(ConnectTo(target.port));
    ReadReply(control.get());
    // A reply starting with 3 asks for the password; otherwise PASS is left out.
    if (Command(control.get(), "USER " + target.user).compare(0, 1, "3") == 0)
        Command(control.get(), "PASS " + target.password);
    Command(control.get(), "TYPE I");
    Command(control.get(), "SYST");
    Command(control.get(), "CWD " + target.directory);
    Descriptor source(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    Store(control.get(), passive, source.get(), remoteName);
    const std::string final = ReadReply(control.get());
    // Taken before the reply is judged, so the time ends at its arrival.
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (final.compare(0, 3, "226") != 0) throw std::runtime_error("bare upload: " + final);
    return wall.count();
}
