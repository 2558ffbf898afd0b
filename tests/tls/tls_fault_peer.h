#pragma once
// A TLS peer that serves one client its own way, for the faults a sound
// peer never makes, and what our client then reports.
#include <functional>
#include <optional>
#include <thread>

#include "connection/IdTCPClient.h"
#include "core/IdException.h"
#include "support/loopback.h"
#include "support/tls_certificates.h"
#include "support/tls_server_session.h"
#include "tls/IdIOHandlerTLS.h"

// One client served by `serve` on its own thread, the socket closed after.
class OneShotPeer {
public:
    explicit OneShotPeer(std::function<void(PlainSocket)> serve)
        : serve_(std::move(serve)),
          thread_([this] {
              BlockSigpipeInThisThread();
              if (!AwaitReadable(listener_.Fd(), wakeUp_)) return;
              const PlainSocket fd = AcceptOn(listener_.Fd());
              serve_(fd);
              CloseSocket(fd);
          }) {}
    ~OneShotPeer() {
        wakeUp_.Fire();
        thread_.join();
    }
    int Port() const { return listener_.Port(); }

private:
    std::function<void(PlainSocket)> serve_;
    LoopbackListener listener_{"TLS fault peer", 1};
    WakeUp wakeUp_;
    std::thread thread_;
};

// The handshake with the run's good certificate, the session then left as
// `after` says.
inline std::function<void(PlainSocket)> Handshaken(std::function<void(PlainSocket)> after) {
    return [after](PlainSocket fd) {
        const TlsServerIdentity identity{RunCertificates().good.certFile, RunCertificates().good.keyFile};
        if (const std::unique_ptr<TlsServerSession> tls = TlsServerSession::Accept(fd, identity, 10000)) after(fd);
    };
}

// Our client against `serve`: the handshake, then a line read. The fault
// of the TLS error that ended it; none when the connection just closed.
inline std::optional<TIdTLSFault> FaultAgainst(std::function<void(PlainSocket)> serve) {
    OneShotPeer peer(std::move(serve));
    TIdTCPClient client(nullptr);
    auto* handler = CreateOwned<TIdIOHandlerTLS>(client);
    client.SetIOHandler(handler);
    handler->Options.CAFile = RunCertificates().caFile;
    handler->PeerName = "127.0.0.1";
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.ReadTimeout = 5000;
    client.OpenConnection();
    try {
        handler->StartTLS(5000);
        client.ReadLine();
        ADD_FAILURE() << "nothing broke";
    } catch (const EIdTLSError& error) {
        return error.Fault();
    } catch (const EIdConnClosedGracefully&) {
    }
    return std::nullopt;
}
