#pragma once
// Shared by the socket handle, I/O handler and SOCKS tests: plain POSIX peers
// on 127.0.0.1, a stack that records what reaches it, and an anti-freeze with
// a pump that counts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/IdAntiFreeze.h"
#include "core/IdComponent.h"
#include "socket/IdStack.h"
#include "support/loopback.h"

// SocketStack exists while a network component does.
struct StackInUse {
    TIdComponent keepAlive{nullptr};
};

// A POSIX socket bound to a port (0: any free one), optionally listening.
class PosixSocket {
public:
    explicit PosixSocket(int port = 0, bool any = false) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = LoopbackAddress(port);
        if (any) address.sin_addr.s_addr = htonl(INADDR_ANY);
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        if (bound_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~PosixSocket() { Close(); }
    PosixSocket(const PosixSocket&) = delete;
    PosixSocket& operator=(const PosixSocket&) = delete;

    bool Bound() const { return bound_; }
    int Port() const { return port_; }
    int Fd() const { return fd_; }
    void Listen(int backlog) {
        if (listen(fd_, backlog) != 0) throw std::runtime_error("listen failed");
    }
    bool ConnectTo(int port) {
        const sockaddr_in address = LoopbackAddress(port);
        return connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool bound_ = false;
    int port_ = 0;
};

// Three consecutive ports held on the any-address, so that a bind to any of
// them fails with "address in use" until it is released.
inline std::vector<std::unique_ptr<PosixSocket>> HoldConsecutivePorts(int count) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::vector<std::unique_ptr<PosixSocket>> held;
        held.push_back(std::make_unique<PosixSocket>(0, true));
        const int first = held[0]->Port();
        while (static_cast<int>(held.size()) < count && first + count <= 65535) {
            auto next = std::make_unique<PosixSocket>(first + static_cast<int>(held.size()), true);
            if (!next->Bound()) break;
            held.push_back(std::move(next));
        }
        if (static_cast<int>(held.size()) == count) return held;
    }
    throw std::runtime_error("no run of free consecutive ports");
}

inline std::size_t ThreadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

// Forwards everything to the real stack and records binds and select limits.
class RecordingStack : public TIdStack {
public:
    RecordingStack() : real_(SocketStack) { SocketStack = this; }
    ~RecordingStack() override { SocketStack = real_; }

    std::vector<std::int32_t> BoundPorts;
    std::vector<std::int32_t> SelectTimeouts;
    std::thread::id ConnectingThread;

    std::int32_t BindSocket(TSocket s, int family, std::int32_t port, const std::string& ip) override {
        BoundPorts.push_back(port);
        return real_->BindSocket(s, family, port, ip);
    }
    std::int32_t SelectSockets(std::vector<TSocket>* r, std::vector<TSocket>* w, std::vector<TSocket>* e,
                               std::int32_t timeout) override {
        SelectTimeouts.push_back(timeout);
        return real_->SelectSockets(r, w, e, timeout);
    }

    void FillLocalAddresses() override { real_->FillLocalAddresses(); }
    std::string FirstLocalAddress() override { return real_->FirstLocalAddress(); }
    TStringList& LocalAddresses() override { return real_->LocalAddresses(); }
    TSocket AcceptConnection(TSocket s, std::string& ip, std::int32_t& port) override {
        return real_->AcceptConnection(s, ip, port);
    }
    std::int32_t CloseSocketHandle(TSocket s) override { return real_->CloseSocketHandle(s); }
    std::int32_t ConnectSocket(TSocket s, int family, std::int32_t port, const std::string& ip) override {
        ConnectingThread = std::this_thread::get_id();
        return real_->ConnectSocket(s, family, port, ip);
    }
    std::string HostNameToAddress(const std::string& host) override { return real_->HostNameToAddress(host); }
    std::string LocalHostName() override { return real_->LocalHostName(); }
    std::string AddressToHostName(const std::string& a) override { return real_->AddressToHostName(a); }
    std::int32_t ServiceNameToPort(const std::string& s) override { return real_->ServiceNameToPort(s); }
    std::unique_ptr<TStringList> PortToServiceNames(std::int32_t p) override { return real_->PortToServiceNames(p); }
    std::uint16_t HostToNetShort(std::uint16_t v) override { return real_->HostToNetShort(v); }
    std::int32_t ListenSocket(TSocket s, int backlog) override { return real_->ListenSocket(s, backlog); }
    std::uint16_t NetToHostShort(std::uint16_t v) override { return real_->NetToHostShort(v); }
    std::uint32_t HostToNetLong(std::uint32_t v) override { return real_->HostToNetLong(v); }
    std::uint32_t NetToHostLong(std::uint32_t v) override { return real_->NetToHostLong(v); }
    std::int32_t ReceiveBytes(TSocket s, void* b, std::int32_t n, int f) override {
        return real_->ReceiveBytes(s, b, n, f);
    }
    std::int32_t ReceiveDatagram(TSocket s, void* b, std::int32_t n, int f, std::string& ip,
                                 std::int32_t& port) override {
        return real_->ReceiveDatagram(s, b, n, f, ip, port);
    }
    std::int32_t SendBytes(TSocket s, const void* b, std::int32_t n, int f) override {
        return real_->SendBytes(s, b, n, f);
    }
    std::int32_t SendDatagram(TSocket s, const void* b, std::int32_t n, int f, const std::string& ip,
                              std::int32_t port) override {
        return real_->SendDatagram(s, b, n, f, ip, port);
    }
    std::int32_t SetSocketOption(TSocket s, int level, int option, const void* v, std::int32_t n) override {
        return real_->SetSocketOption(s, level, option, v, n);
    }
    TSocket NewSocket(int family, int type, int protocol) override { return real_->NewSocket(family, type, protocol); }
    std::int32_t ShutdownSocket(TSocket s, int how) override { return real_->ShutdownSocket(s, how); }
    std::string SocketErrorText(std::int32_t code) override { return real_->SocketErrorText(code); }
    std::int32_t QueryLastError() override { return real_->QueryLastError(); }
    void PeerEndpoint(TSocket s, int& family, std::string& ip, std::int32_t& port) override {
        real_->PeerEndpoint(s, family, ip, port);
    }
    void LocalEndpoint(TSocket s, int& family, std::string& ip, std::int32_t& port) override {
        real_->LocalEndpoint(s, family, ip, port);
    }
    std::int32_t GetSocketOption(TSocket s, int level, int option, void* v, std::int32_t& n) override {
        return real_->GetSocketOption(s, level, option, v, n);
    }
    std::string AddressToText(const TIdAddressBytes& bytes) override { return real_->AddressToText(bytes); }
    TIdAddressBytes TextToAddressBytes(std::string_view text) override { return real_->TextToAddressBytes(text); }

private:
    TIdStack* real_;
};

struct CountingPump : TMessagePump {
    int AllPending = 0;
    void ProcessAllPending() override { ++AllPending; }
    bool MessagePending() override { return false; }
    void ProcessOneMessage() override {}
};

// An active anti-freeze on this (the main) thread with a pump that counts.
struct AntiFreezeOn {
    explicit AntiFreezeOn(std::int32_t idleTimeOut = 250) {
        antiFreeze.IdleTimeOut = idleTimeOut;
        InstallMessagePump(&pump);
    }
    ~AntiFreezeOn() { InstallMessagePump(nullptr); }
    CountingPump pump;
    TIdAntiFreeze antiFreeze{nullptr};
};
