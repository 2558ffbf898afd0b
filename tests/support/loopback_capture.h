#pragma once
// What crosses the loopback interface, captured like tcpdump does (a packet
// socket on "lo", which needs CAP_NET_RAW): the TCP payload of connections
// to the ports asked for, per direction, in sequence order.
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "support/loopback.h"

class LoopbackCapture {
public:
    // False where packet sockets are not allowed (not root).
    static bool Possible();
    // Captures connections with one end on one of `serverPorts` until Stop.
    explicit LoopbackCapture(std::set<int> serverPorts);
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    void Stop();
    // Every connection's payload towards `serverPort` (or from it), one
    // connection after another in the order they began.
    std::string SentTo(int serverPort) const;
    std::string SentFrom(int serverPort) const;

private:
    // Client port, server port, towards the server.
    using Direction = std::tuple<int, int, bool>;

    void Run();
    void Take(const unsigned char* packet, long length);
    std::string Joined(int serverPort, bool towardsServer) const;

    std::set<int> serverPorts_;
    int fd_ = -1;
    WakeUp wakeUp_;
    mutable std::mutex mutex_;
    std::map<Direction, std::map<unsigned, std::string>> segments_;   // by sequence number
    std::map<int, int> firstSeen_;                                    // client port -> order
    std::thread thread_;
};
