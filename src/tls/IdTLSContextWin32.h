#pragma once
// Windows side only: the TLS context over Schannel, as the handler's Windows
// side uses it, and our checks of the server's certificate (Schannel leaves
// them to us: manual validation).
#include <string>
#include <vector>

// SCH_CREDENTIALS, the structure that admits TLS 1.3, is declared only so.
#define SCHANNEL_USE_BLACKLISTS
#define SECURITY_WIN32
#include <windows.h>
#include <wincrypt.h>
#include <subauth.h>
#include <security.h>
#include <schannel.h>

#include "tls/IdTLSContext.h"

// One credentials handle for a control connection and its data connections:
// Schannel resumes a session only under the credentials and the target name
// it began with.
struct TIdTLSContext::TState {
    TState() = default;
    ~TState();
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;

    CredHandle credentials{};
    bool hasCredentials = false;
    // CAFile's certificates as the only roots; none: the system's store.
    HCERTSTORE roots = nullptr;
    HCERTCHAINENGINE engine = nullptr;
};

// "SEC_E_…" as the system says it, with its number.
std::string SecurityStatusText(SECURITY_STATUS status);

TIdCertificateSummary SummaryOf(PCCERT_CONTEXT certificate);

// The peer as the certificate must name it: a DNS name (no final dot), or
// an address's bytes (4 for IPv4, 16 for IPv6) when the peer is an address.
struct TPeerIdentity {
    std::string name;
    std::vector<BYTE> address;   // empty: the peer is a name
};

// The server's certificate as the options want it for `peer`: pinned by its
// fingerprint, or chained to a trusted root, in date and naming the peer.
// Raises EIdTLSCertificateError otherwise.
void CheckCertificate(const TIdTLSContext& context, PCCERT_CONTEXT certificate, const TPeerIdentity& peer);
