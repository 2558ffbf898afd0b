#include "support/busy_ports.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/loopback.h"

namespace {

constexpr char RangeFile[] = "/proc/sys/net/ipv4/ip_local_port_range";
// Linux may reuse a TIME_WAIT port toward the same peer on loopback after a
// second: off while filling, so that every connect takes a port of its own,
// and off afterwards, as toward a peer of another machine.
constexpr char ReuseFile[] = "/proc/sys/net/ipv4/tcp_tw_reuse";

std::string ReadSetting(const char* file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSetting(const char* file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot set ") + file + " to " + value);
}

// One connection from a port the system picks, closed by us first: that
// port then waits out its TIME_WAIT. False once no port is left.
bool HoldOnePort(const LoopbackListener& peer) {
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) throw std::runtime_error("no socket: " + LastSocketErrorText());
    const sockaddr_in address = LoopbackAddress(peer.Port());
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(client);
        if (error == EADDRNOTAVAIL) return false;
        throw std::runtime_error("cannot connect to fill the ports: " + LastSocketErrorText());
    }
    const PlainSocket server = AcceptOn(peer.Fd());
    close(client);
    CloseSocket(server);
    return true;
}

}   // namespace

bool BusyEphemeralPorts::Possible() { return std::getenv("TOVRENZA_PRIVATE_NETWORK") != nullptr; }

BusyEphemeralPorts::BusyEphemeralPorts(int first, int count)
    : earlierRange_(ReadSetting(RangeFile)),
      earlierReuse_(ReadSetting(ReuseFile)),
      peer_("BusyEphemeralPorts", 128) {
    if (!Possible()) throw std::runtime_error("the ephemeral range is the machine's: not in a namespace of our own");
    try {
        WriteSetting(ReuseFile, "0");
        WriteSetting(RangeFile, std::to_string(first) + " " + std::to_string(first + count - 1));
        while (held_ < count && HoldOnePort(peer_)) ++held_;
    } catch (...) {
        Restore();
        throw;
    }
}

BusyEphemeralPorts::~BusyEphemeralPorts() {
    try {
        Restore();
    } catch (const std::exception&) {
        // The namespace ends with the test anyway.
    }
}

void BusyEphemeralPorts::Restore() {
    WriteSetting(RangeFile, earlierRange_);
    WriteSetting(ReuseFile, earlierReuse_);
}

bool BusyEphemeralPorts::BindToAnyPortSucceeds() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = LoopbackAddress(0);
    const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return bound;
}
