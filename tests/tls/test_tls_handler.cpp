// The TLS handler's waits: the same limits, slices and cancellation as the
// plain transport, against a peer that completes the handshake and then
// neither reads nor writes application data, and one that never answers.
#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "connection/IdTCPClient.h"
#include "core/IdAntiFreeze.h"
#include "core/IdException.h"
#include "socket/IdStack.h"
#include "support/loopback.h"
#include "support/tls_certificates.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Accepts one client, completes the TLS handshake (the session tickets of
// TLS 1.3 follow it unasked), then only waits for the fixture to go.
class SilentTlsPeer {
public:
    SilentTlsPeer() : thread_([this] { Serve(); }) {}
    ~SilentTlsPeer() {
        wakeUp_.Fire();
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    void Serve() {
        if (!AwaitReadable(listener_.Fd(), wakeUp_)) return;
        const int fd = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(context, RunCertificates().good.certFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, RunCertificates().good.keyFile.c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) AwaitReadable(wakeUp_.Fd(), wakeUp_);
        SSL_free(ssl);
        SSL_CTX_free(context);
        close(fd);
    }

    LoopbackListener listener_{"silent TLS peer", 1};
    WakeUp wakeUp_;
    std::thread thread_;
};

struct CountingAntiFreeze : TIdAntiFreezeBase {
    CountingAntiFreeze() : TIdAntiFreezeBase(nullptr) { IdleTimeOut = 50; }
    void PumpMessages() override {
        ++pumps;
        if (OnPump) OnPump();
    }
    int pumps = 0;
    std::function<void()> OnPump;
};

class TlsClient : public ::testing::Test {
protected:
    TIdTCPClient client{nullptr};
    TIdIOHandlerTLS* handler = CreateOwned<TIdIOHandlerTLS>(client);

    void Open(int port) {
        client.SetIOHandler(handler);
        handler->Options.CAFile = RunCertificates().caFile;
        handler->PeerName = "127.0.0.1";
        client.SetHost("127.0.0.1");
        client.SetPort(port);
        client.OpenConnection();
    }
};

}  // namespace

// A session ticket is no application data; the reply and send limits hold
// inside TLS as outside it.
TEST_F(TlsClient, WaitsAndLimitsHoldInsideTheSession) {
    SilentTlsPeer peer;
    Open(peer.Port());
    handler->StartTLS(5000);
    EXPECT_EQ(handler->ProtocolName(), "TLS 1.3");

    Clock::time_point started = Clock::now();
    EXPECT_FALSE(handler->WaitReadable(300));
    EXPECT_GE(MillisecondsSince(started), 290);

    client.ReadTimeout = 400;
    started = Clock::now();
    EXPECT_THROW(client.ReadLine(), EIdReadTimeout);
    EXPECT_GE(MillisecondsSince(started), 390);
    EXPECT_LT(MillisecondsSince(started), 2000);

    const std::string block(64 * 1024 * 1024, 'x');   // more than any socket buffer holds
    started = Clock::now();
    EXPECT_THROW(client.WriteBytes(block.data(), static_cast<std::int32_t>(block.size())), EIdWriteTimeout);
    EXPECT_GE(MillisecondsSince(started), 390);
    EXPECT_LT(MillisecondsSince(started), 2000);
}

// Every record is sent at once: a close_notify right behind a record must not
// wait for the peer's acknowledgement of it.
TEST_F(TlsClient, SendsWithoutCoalescing) {
    SilentTlsPeer peer;
    Open(peer.Port());
    handler->StartTLS(5000);
    std::int32_t noDelay = 0;
    std::int32_t length = sizeof noDelay;
    ASSERT_EQ(SocketStack->GetSocketOption(handler->OwnedSocket()->SocketId(), Id_IPPROTO_TCP, Id_TCP_NODELAY,
                                           &noDelay, length), 0);
    EXPECT_NE(noDelay, 0);
}

// A peer that takes the connection and never answers the ClientHello: the
// handshake waits in the interface's slices, and closing the channel from
// the interface (the operator's cancel) ends it at once.
TEST_F(TlsClient, HandshakeWaitKeepsTheInterfaceServicedAndEndsOnClose) {
    LoopbackListener mute("mute peer", 1);
    Open(mute.Port());
    CountingAntiFreeze antiFreeze;
    antiFreeze.OnPump = [&] {
        if (antiFreeze.pumps == 6) handler->CloseChannel();
    };
    const Clock::time_point started = Clock::now();
    EXPECT_THROW(handler->StartTLS(10000), EIdConnClosedGracefully);
    EXPECT_GE(antiFreeze.pumps, 6);
    EXPECT_LT(MillisecondsSince(started), 1500);
    EXPECT_FALSE(handler->Encrypted());
}
