/*
 * Records the TCP payload that crosses lo and puts it together per server port and direction. A
 * thread in Run drains the packet socket and hands each packet to Take, which files its payload in
 * segments_ by connection, direction and sequence number; Joined strings these together on
 * request. mutex_ guards segments_ and firstSeen_ between that thread and the readers. Call Stop
 * before reading, so that packets still queued are included.
 */
#include "support/loopback_capture.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace {

// A packet socket on lo that sees every IPv4 packet without a link header.
int OpenLoopbackSocket() {
    // SOCK_DGRAM strips the link header, so each packet starts at its IP header, as Take expects.
    const int fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
    // Room for bursts that come faster than the thread reads; the system may grant less, which is
    // accepted.
    const int buffer = 16 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Network order, high byte first: 0x1F, 0x90 gives 0x1F90, which is 8080.
unsigned Read16(const unsigned char* at) { return static_cast<unsigned>(at[0] << 8 | at[1]); }
unsigned Read32(const unsigned char* at) { return Read16(at) << 16 | Read16(at + 2); }

}   // namespace

bool LoopbackCapture::Possible() {
    const int fd = OpenLoopbackSocket();
    if (fd < 0) return false;
    close(fd);
    return true;
}

LoopbackCapture::LoopbackCapture(std::set<int> serverPorts)
    : serverPorts_(std::move(serverPorts)),
      fd_(OpenLoopbackSocket()) {
    if (fd_ < 0) throw std::runtime_error("no packet socket on lo");
    thread_ = std::thread([this] { Run(); });
}

// The thread has to be joined before the socket it reads is closed.
LoopbackCapture::~LoopbackCapture() {
    Stop();
    close(fd_);
}

void LoopbackCapture::Stop() {
    if (!thread_.joinable()) return;
    // Packets already queued are taken before the thread ends.
    wakeUp_.Fire();
    thread_.join();
}

void LoopbackCapture::Run() {
    std::vector<unsigned char> packet(256 * 1024);
    for (;;) {
        // Without a deadline, the wait turns false when the wake-up fires. The queue is still
        // emptied once more before the thread returns.
        const bool stopping = !AwaitReadable(fd_, wakeUp_, -1);
        for (;;) {
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const long length =
                recvfrom(fd_, packet.data(), packet.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &size);
            if (length <= 0) break;
            // Each packet on lo shows twice, going out and coming in.
            if (from.sll_pkttype != PACKET_OUTGOING) Take(packet.data(), length);
        }
        if (stopping) return;
    }
}

void LoopbackCapture::Take(const unsigned char* ip, long length) {
    if (length < 20 || ip[9] != IPPROTO_TCP) return;
    // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes.
    const long ipHeader = (ip[0] & 0x0F) * 4;
    const long total = std::min<long>(Read16(ip + 2), length);
    const unsigned char* tcp = ip + ipHeader;
    if (total < ipHeader + 20) return;
    const int source = static_cast<int>(Read16(tcp));
    const int target = static_cast<int>(Read16(tcp + 2));
    // The TCP header's length is in the high four bits, again in words: 0x80 gives 32 bytes. A
    // packet of 100 bytes with a 20-byte IP header then carries 48 of payload.
    const long tcpHeader = (tcp[12] >> 4) * 4;
    const long payload = total - ipHeader - tcpHeader;
    const bool towardsServer = serverPorts_.contains(target);
    if (!towardsServer && !serverPorts_.contains(source)) return;
    const int client = towardsServer ? source : target;
    const int server = towardsServer ? target : source;
    std::lock_guard lock(mutex_);
    // Done before the payload check, so a bare SYN already fixes the connection's place. The first
    // client gets 0, the next 1, and a known one keeps its number.
    firstSeen_.try_emplace(client, static_cast<int>(firstSeen_.size()));
    if (payload <= 0) return;
    // A segment sent again under the same sequence number replaces the earlier copy instead of
    // doubling it.
    segments_[{client, server, towardsServer}][Read32(tcp + 4)] =
        std::string(reinterpret_cast<const char*>(tcp + tcpHeader), static_cast<std::size_t>(payload));
}

std::string LoopbackCapture::Joined(int serverPort, bool towardsServer) const {
    std::lock_guard lock(mutex_);
    // segments_ is sorted by client port, so the order of arrival is restored here: if 50002 was
    // seen before 50001, its bytes come first.
    std::map<int, std::string> byOrder;
    for (const auto& [direction, segments] : segments_) {
        const auto& [client, server, towards] = direction;
        if (server != serverPort || towards != towardsServer) continue;
        std::string& bytes = byOrder[firstSeen_.at(client)];
        for (const auto& [sequence, data] : segments) bytes += data;
    }
    std::string joined;
    for (const auto& [order, bytes] : byOrder) joined += bytes;
    return joined;
}

std::string LoopbackCapture::SentTo(int serverPort) const { return Joined(serverPort, true); }
std::string LoopbackCapture::SentFrom(int serverPort) const { return Joined(serverPort, false); }
