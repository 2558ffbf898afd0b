// The TLS handler against an OpenSSL peer of the test's own: the same limits,
// slices and cancellation as the plain transport, against a peer that
// completes the handshake and then neither reads nor writes application
// data, and one that never answers; the certificate checks with the run's
// certificates; a renegotiation asked for and declined.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "connection/IdTCPClient.h"
#include "core/IdAntiFreeze.h"
#include "core/IdException.h"
#include "socket/IdStack.h"
#include "support/loopback.h"
#include "support/tls_certificates.h"
#include "support/tls_server_session.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Accepts one client and completes the TLS handshake with `certificate`
// (the session tickets of TLS 1.3 follow it unasked). Then it only waits for
// the fixture to go, or, renegotiating (TLS 1.2), asks the client to
// renegotiate and reads on, which ends the session when the client declines.
class TlsPeer {
public:
    explicit TlsPeer(const TestCertificate& certificate = RunCertificates().good, bool renegotiate = false)
        : certificate_(certificate),
          renegotiate_(renegotiate),
          thread_([this] { Serve(); }) {}
    ~TlsPeer() {
        wakeUp_.Fire();
        thread_.join();
    }
    int Port() const { return listener_.Port(); }
    // The name the client sent as SNI (empty: none), once the handshake is through.
    std::string ServerName() {
        auto name = serverName_.get_future();
        return name.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? name.get() : "(no handshake)";
    }

private:
    void Serve() {
        BlockSigpipeInThisThread();
        if (!AwaitReadable(listener_.Fd(), wakeUp_)) return;
        const PlainSocket fd = AcceptOn(listener_.Fd());
        const TlsServerIdentity identity{certificate_.certFile, certificate_.keyFile, renegotiate_};
        if (const std::unique_ptr<TlsServerSession> tls = TlsServerSession::Accept(fd, identity, 10000)) {
            serverName_.set_value(tls->ServerName());
            if (renegotiate_ && tls->Renegotiate()) {
                char byte;
                tls->Read(&byte, 1);
            } else {
                AwaitReadable(wakeUp_.Fd(), wakeUp_);
            }
        }
        CloseSocket(fd);
    }

    const TestCertificate& certificate_;
    const bool renegotiate_;
    std::promise<std::string> serverName_;
    LoopbackListener listener_{"TLS peer", 1};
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

}   // namespace

// A session ticket is no application data; the reply and send limits hold
// inside TLS as outside it.
TEST_F(TlsClient, WaitsAndLimitsHoldInsideTheSession) {
    TlsPeer peer;
    Open(peer.Port());
    handler->StartTLS(5000);
    EXPECT_EQ(handler->ProtocolName(), kNewestClientTls);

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
    TlsPeer peer;
    Open(peer.Port());
    handler->StartTLS(5000);
    std::int32_t noDelay = 0;
    std::int32_t length = sizeof noDelay;
    ASSERT_EQ(SocketStack->GetSocketOption(handler->OwnedSocket()->SocketId(), Id_IPPROTO_TCP, Id_TCP_NODELAY, &noDelay,
                                           length),
              0);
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

// Each certificate as the name check and the chain judge it. A refusal names
// the problem, whether the server's own certificate or one above it failed,
// and the server's own certificate whole, wherever the chain broke. Names
// are compared without a resolver's final dot, and never with the CN.
TEST(TlsCertificateChecks, RefusalsNameTheProblemAndTheServersOwnCertificate) {
    using enum TIdCertificateProblem;
    const TestCertificates& run = RunCertificates();
    const struct {
        const char* what;
        const TestCertificate& certificate;
        const char* peerName;
        std::optional<TIdCertificateProblem> problem;   // none: taken
        int depth = 0;
        bool verifyHost = true;
        std::string pin = "";
        bool systemStore = false;   // the run's CA not trusted
    } cases[] = {
        {"the address", run.good, "127.0.0.1", {}},
        {"its name", run.good, "localhost", {}},
        {"its name, fully qualified", run.good, "localhost.", {}},
        {"two final dots", run.good, "localhost..", WrongName},
        {"another name", run.wrongName, "localhost", WrongName},
        {"the name only in the CN", run.commonNameOnly, "localhost", NamesNoHost},
        {"the name only in the CN, for an address", run.commonNameOnly, "127.0.0.1", NamesNoHost},
        {"the name only in the CN, names unchecked", run.commonNameOnly, "localhost", {}, 0, false},
        {"expired", run.expired, "127.0.0.1", Expired},
        {"not yet valid", run.notYetValid, "127.0.0.1", NotYetValid},
        {"self-signed", run.selfSigned, "127.0.0.1", NotTrusted},
        {"issuer expired", run.expiredIssuer, "127.0.0.1", Expired, 1},
        {"issuer from a CA not trusted", run.foreignIssuer, "127.0.0.1", NotTrusted, 1},
        {"the run's CA is not the system's", run.good, "127.0.0.1", NotTrusted, 0, true, "", true},
        {"pinned other", run.good, "127.0.0.1", FingerprintDiffers, 0, true, std::string(64, 'a')},
        {"pinned, self-signed", run.selfSigned, "127.0.0.1", {}, 0, true, run.selfSigned.sha256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TlsPeer peer(c.certificate);
        TIdTCPClient client(nullptr);
        auto* handler = CreateOwned<TIdIOHandlerTLS>(client);
        client.SetIOHandler(handler);
        handler->Options.CAFile = c.systemStore ? "" : run.caFile;
        handler->Options.VerifyHost = c.verifyHost;
        handler->Options.CertificateSha256 = c.pin;
        handler->PeerName = c.peerName;
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.OpenConnection();
        try {
            handler->StartTLS(5000);
            EXPECT_FALSE(c.problem) << "taken";
            const std::string name = c.peerName;
            const std::string address = kClientNamesAddressInSni ? "127.0.0.1" : "";
            EXPECT_EQ(peer.ServerName(), name == "127.0.0.1" ? address : "localhost");
        } catch (const EIdTLSCertificateError& error) {
            ASSERT_TRUE(c.problem) << error.what();
            EXPECT_EQ(error.Problem(), *c.problem) << error.what();
            EXPECT_EQ(error.Depth(), c.depth) << error.what();
            const TIdCertificateSummary& server = error.ServerCertificate();
            EXPECT_EQ(server.Sha256, c.certificate.sha256);
            const std::string file = c.certificate.certFile;
            const std::string stem = file.substr(file.rfind('/') + 1, file.size() - file.rfind('/') - 5);
            EXPECT_EQ(server.Subject, "CN=" + stem);
            EXPECT_FALSE(server.Issuer.empty());
            EXPECT_EQ(server.NotBefore.size(), 23u) << server.NotBefore;   // "2027-01-02 03:04:05 UTC"
            EXPECT_EQ(server.NotAfter.substr(19), " UTC") << server.NotAfter;
            EXPECT_FALSE(handler->Encrypted());
        }
    }
}

// TLS 1.2 renegotiation is declined, also with a pin, so the certificate
// checked stays the session's; a server that insists ends the session and
// is reported for what it asked, not as a broken record.
TEST(TlsRenegotiation, IsDeclinedAndAServerThatInsistsIsNamed) {
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "pinned" : "trusted by the CA");
        TlsPeer peer(RunCertificates().good, true);
        TIdTCPClient client(nullptr);
        auto* handler = CreateOwned<TIdIOHandlerTLS>(client);
        client.SetIOHandler(handler);
        handler->Options.CAFile = RunCertificates().caFile;
        if (pinned) handler->Options.CertificateSha256 = RunCertificates().good.sha256;
        handler->PeerName = "127.0.0.1";
        client.SetHost("127.0.0.1");
        client.SetPort(peer.Port());
        client.OpenConnection();
        handler->StartTLS(5000);
        EXPECT_EQ(handler->ProtocolName(), "TLS 1.2");
        client.ReadTimeout = 5000;
        const auto started = Clock::now();
        EXPECT_THROW(client.ReadLine(), EIdTLSRenegotiationRefused);
        EXPECT_LT(MillisecondsSince(started), 2000) << "the decline must reach the server at once";
    }
}
