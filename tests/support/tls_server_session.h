#pragma once
// The server's end of a TLS session on a connected socket, for the tests'
// TLS peers (the scripted FTP server, the TLS handler's peer): OpenSSL in
// this process on Linux. Under wine, which has no TLS server, OpenSSL works
// on the Linux side (tls_engine.py) while the records still cross this
// socket. Each call waits at most the time-out the session was accepted with.
#include <memory>
#include <string>

#include "support/loopback.h"

// The newest protocol the client's system speaks here: "TLS 1.3"; wine's
// Schannel stops at "TLS 1.2".
extern const char* const kNewestClientTls;
// Whether the client's system names an address in SNI: never (RFC 6066),
// but wine's Schannel does.
extern const bool kClientNamesAddressInSni;

struct TlsServerIdentity {
    std::string certFile;   // PEM: the certificate, then any intermediate
    std::string keyFile;
    bool onlyTls12 = false;   // the last protocol with renegotiation
};

class TlsServerSession {
public:
    // The handshake on `fd`; none when it failed (the client refused the
    // certificate, say). The socket stays the caller's.
    static std::unique_ptr<TlsServerSession> Accept(PlainSocket fd, const TlsServerIdentity& identity, int timeoutMs);
    ~TlsServerSession();
    TlsServerSession(const TlsServerSession&) = delete;
    TlsServerSession& operator=(const TlsServerSession&) = delete;

    // Decrypted bytes; 0 or less once the client closed (close_notify or
    // the connection), the session failed or the time ran out.
    long Read(char* into, int size);
    bool Write(const std::string& bytes);
    // Decrypted bytes here already, to be read without waiting.
    bool Pending();
    // Asks the client to renegotiate (HelloRequest, TLS 1.2).
    bool Renegotiate();
    // Our close_notify.
    void Shutdown();
    // The name the client sent as SNI; empty: none.
    std::string ServerName();

private:
    struct State;
    explicit TlsServerSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
