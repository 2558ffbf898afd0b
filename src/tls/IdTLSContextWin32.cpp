// The TLS context through Schannel, and the server certificate's checks
// through the system's chain engine: trust status, dates and the SSL policy
// are the system's; names we compare ourselves, so that an address in
// subjectAltName counts and a subject CN never does, as on Linux.
#include "tls/IdTLSContextWin32.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/IdResourceStrings.h"
#include "platform/DurableFile.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/WideText.h"

namespace {

// A CA file is a few certificates, not a store to search.
constexpr std::int64_t MostCAFileBytes = 16 * 1024 * 1024;

// Gives the failures of set-up and of chain building one form of message. It never returns, so
// code after a call can rely on the check before it having passed.
[[noreturn]] void RaiseSetUpFailure(const std::string& reason) {
    throw EIdTLSError(Format(RSTLSContextFailed, {reason}));
}

// TLS 1.2 and 1.3 (where the system has it); the certificate is ours to
// judge, and no client certificate is offered. The current structure first;
// a system without it (before Windows 10) takes the older one, TLS 1.2 only.
SECURITY_STATUS AcquireCredentials(CredHandle& credentials) {
    // Manual validation means Schannel completes a handshake without judging the certificate.
    // CheckCertificate therefore has to run on the server's certificate before the session is
    // used.
    constexpr DWORD Flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    constexpr DWORD Enabled = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    TLS_PARAMETERS parameters{};
    // This field lists the protocols to switch off, hence the complement: every bit is set but
    // those of TLS 1.2 and 1.3. The older structure below works the other way round and lists what
    // is enabled.
    parameters.grbitDisabledProtocols = ~Enabled;
    SCH_CREDENTIALS current{};
    current.dwVersion = SCH_CREDENTIALS_VERSION;
    current.dwFlags = Flags;
    current.cTlsParameters = 1;
    current.pTlsParameters = &parameters;
    auto* package = const_cast<SEC_WCHAR*>(UNISP_NAME_W);
    const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &current,
                                                             nullptr, nullptr, &credentials, nullptr);
    // Any failure leads to the second attempt, not only an unknown structure. The first status is
    // dropped, and the caller sees the result of the older structure.
    if (status == SEC_E_OK) return status;
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = Flags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    return AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr, nullptr,
                                     &credentials, nullptr);
}

// Every "BEGIN CERTIFICATE" block of a PEM file, into `store`: the count.
int AddPemCertificates(HCERTSTORE store, const std::string& pem) {
    static constexpr std::string_view Begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view End = "-----END CERTIFICATE-----";
    int added = 0;
    // The search goes on just after the BEGIN marker, so a block that was skipped does not stop
    // the ones after it from being found.
    for (std::size_t at = pem.find(Begin); at != std::string::npos; at = pem.find(Begin, at + Begin.size())) {
        const std::size_t end = pem.find(End, at);
        // A block without its END marker ends the scan; certificates added before it still count.
        if (end == std::string::npos) break;
        // The length covers both marker lines, because the decoder is told to expect them around
        // the base64 text.
        const auto length = static_cast<DWORD>(end + End.size() - at);
        DWORD size = 0;
        // With no buffer the call only reports the decoded size. A block that does not decode is
        // passed over and not counted.
        if (!CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        // The second call fills the buffer and sets size to the bytes written. A certificate that
        // appears twice in the file is added and counted twice.
        if (CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                 nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            ++added;
    }
    return added;
}

// The CA file's certificates as the chain engine's only roots.
void TrustOnly(TIdTLSContext::TState& state, const std::string& caFile) {
    std::string pem;
    try {
        pem = ReadFileContent(caFile, MostCAFileBytes).Bytes;
    } catch (const Exception& error) {
        // A file that cannot be read becomes an EIdTLSError, the type the constructor promises for
        // a CA file it cannot load.
        RaiseSetUpFailure(error.Message());
    }
    // The store, and later the engine, go straight into the state. If a following step throws, the
    // state's destructor still releases them.
    state.roots = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (state.roots == nullptr) RaiseSetUpFailure(SysErrorMessage(static_cast<int>(GetLastError())));
    // Stopping here names the file as the cause. Otherwise an engine with no roots would be built,
    // and the mistake would show only as untrusted servers later.
    if (AddPemCertificates(state.roots, pem) == 0) RaiseSetUpFailure("no PEM certificate in " + caFile);
    // The structure as Windows 7 has it, without dwExclusiveFlags: wine
    // refuses the longer one.
    static_assert(sizeof(CERT_CHAIN_ENGINE_CONFIG) ==
                  offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveTrustedPeople) + sizeof(HCERTSTORE));
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    // An exclusive root store replaces the system's roots for this engine, so a server whose CA is
    // known only to the system is refused.
    config.hExclusiveRoot = state.roots;
    if (!CertCreateCertificateChainEngine(&config, &state.engine))
        RaiseSetUpFailure(SysErrorMessage(static_cast<int>(GetLastError())));
}

}   // namespace

TIdTLSContext::TState::~TState() {
    // The engine goes before the store it was built on. Each release is guarded because a
    // constructor that threw can leave the state half filled.
    if (engine != nullptr) CertFreeCertificateChainEngine(engine);
    if (roots != nullptr) CertCloseStore(roots, 0);
    if (hasCredentials) FreeCredentialsHandle(&credentials);
}

TIdTLSContext::TIdTLSContext(TIdTLSOptions options) : options_(std::move(options)), state_(std::make_unique<TState>()) {
    // The credentials are acquired even for a pinned certificate, since the handshake needs them
    // whichever way the certificate is judged.
    const SECURITY_STATUS status = AcquireCredentials(state_->credentials);
    if (status != SEC_E_OK) RaiseSetUpFailure(SecurityStatusText(status));
    // Set before TrustOnly, which may throw: the destructor frees the credential handle only when
    // this flag is true.
    state_->hasCredentials = true;
    // A pinned certificate is judged by its fingerprint alone.
    if (options_.CertificateSha256.empty() && !options_.CAFile.empty()) TrustOnly(*state_, options_.CAFile);
}

// Defaulted here because deleting the state needs TState complete.
TIdTLSContext::~TIdTLSContext() = default;

std::string SecurityStatusText(SECURITY_STATUS status) {
    char code[16];
    // The code is printed as eight hex digits beside the system's text: an expired certificate's
    // status ends in "(0x800B0101)". With "0x" and the terminator that takes 11 of the 16 bytes.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return SysErrorMessage(static_cast<int>(status)) + " (" + code + ")";
}

// ---- what the administrator is shown

namespace {

// Memory the decoder allocates itself comes from LocalAlloc, so it must go back through LocalFree
// and not delete.
template <class T>
struct TLocalFree {
    void operator()(T* memory) const { LocalFree(memory); }
};

// What CryptDecodeObjectEx made of `blob`, freed with it; none when it failed.
template <class T>
std::unique_ptr<T, TLocalFree<T>> Decoded(LPCSTR type, const BYTE* bytes, DWORD size) {
    void* decoded = nullptr;
    DWORD length = 0;
    // With the allocation flag the decoder returns one block that holds the structure and what its
    // pointers refer to. One free releases it all, and strings read from it are valid only while
    // the result lives. T must be the structure that belongs to type; the cast does not check it.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, bytes, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &length))
        return nullptr;
    return std::unique_ptr<T, TLocalFree<T>>(static_cast<T*>(decoded));
}

// The short names OpenSSL prints; any other attribute by its number.
std::string AttributeName(const char* oid) {
    static constexpr std::pair<std::string_view, const char*> Names[] = {{"2.5.4.3", "CN"},
                                                                         {"2.5.4.6", "C"},
                                                                         {"2.5.4.7", "L"},
                                                                         {"2.5.4.8", "ST"},
                                                                         {"2.5.4.9", "street"},
                                                                         {"2.5.4.10", "O"},
                                                                         {"2.5.4.11", "OU"},
                                                                         {"2.5.4.5", "serialNumber"},
                                                                         {"1.2.840.113549.1.9.1", "emailAddress"},
                                                                         {"0.9.2342.19200300.100.1.25", "DC"},
                                                                         {"0.9.2342.19200300.100.1.1", "UID"}};
    for (const auto& [number, name] : Names)
        if (number == oid) return name;
    return oid;
}

// RFC 2253's escapes; control characters as \XX, UTF-8 kept.
std::string EscapedValue(const std::string& value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, so that UTF-8 bytes above 0x7F do not turn negative and count as control
        // characters below.
        const auto c = static_cast<unsigned char>(value[i]);
        const bool edge = (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
        // Escaping these keeps a name on one line, whatever the certificate holds: a tab becomes
        // "\09".
        if (c < ' ' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "\\%02X", c);
            escaped += hex;
            continue;
        }
        if (edge || std::string_view(",+\"\\<>;").find(static_cast<char>(c)) != std::string_view::npos) escaped += '\\';
        escaped += static_cast<char>(c);
    }
    return escaped;
}

std::string AttributeValue(const CERT_RDN_ATTR& attribute) {
    // Called without a buffer, this returns the length with the terminator counted: 7 for
    // "Office".
    const DWORD length =
        CertRDNValueToStrW(attribute.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&attribute.Value), nullptr, 0);
    std::wstring wide(length, L'\0');
    CertRDNValueToStrW(attribute.dwValueType, const_cast<CERT_RDN_VALUE_BLOB*>(&attribute.Value), wide.data(), length);
    // Drops that terminator, 7 to 6 for "Office", so that it does not end up in the text as a
    // control character.
    wide.resize(length > 0 ? length - 1 : 0);
    try {
        return EscapedValue(Utf8FromWide(wide, "certificate name"));
    } catch (const Exception&) {
        // A value that cannot be turned into UTF-8 costs only itself; the rest of the name is
        // still shown.
        return "?";
    }
}

// "CN=a.example.test,O=Office": the most specific part first, as OpenSSL
// prints it on Linux.
std::string NameText(const CERT_NAME_BLOB& name) {
    const auto info = Decoded<CERT_NAME_INFO>(X509_NAME, name.pbData, name.cbData);
    // A name that does not decode is shown as empty and does not stop the certificate from being
    // judged.
    if (!info) return {};
    std::string text;
    // The certificate stores the broadest part first, so the parts are walked backwards: O=Office
    // then CN=a gives "CN=a,O=Office". Testing before the decrement lets the unsigned counter
    // reach 0 without wrapping, and handles a name with no parts.
    for (DWORD rdn = info->cRDN; rdn-- > 0;) {
        const CERT_RDN& part = info->rgRDN[rdn];
        for (DWORD i = 0; i < part.cRDNAttr; ++i) {
            // A comma separates the parts; a plus joins attributes that belong to the same part.
            if (!text.empty()) text += i == 0 ? ',' : '+';
            text += AttributeName(part.rgRDNAttr[i].pszObjId) + "=" + AttributeValue(part.rgRDNAttr[i]);
        }
    }
    return text;
}

std::string TimeText(const FILETIME& time) {
    SYSTEMTIME parts{};
    // A FILETIME in a certificate is UTC and this conversion applies no time zone. A time it
    // cannot convert gives empty text.
    if (!FileTimeToSystemTime(&time, &parts)) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

std::string Fingerprint(PCCERT_CONTEXT certificate) {
    BYTE digest[32];
    DWORD length = sizeof digest;
    // Hashes the whole encoded certificate, as the Linux side does, so one pinned value works on
    // both. On failure the text is empty, which cannot match, because CheckCertificate compares
    // only against a pin that is not empty.
    if (!CryptHashCertificate2(L"SHA256", 0, nullptr, certificate->pbCertEncoded, certificate->cbCertEncoded, digest,
                               &length))
        return {};
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (DWORD i = 0; i < length; ++i) {
        text += Hex[digest[i] >> 4];
        text += Hex[digest[i] & 0x0F];
    }
    return text;
}

}   // namespace

// Serves both the administrator's view and the pin check, which compares the fingerprint taken
// here.
TIdCertificateSummary SummaryOf(PCCERT_CONTEXT certificate) {
    const CERT_INFO& info = *certificate->pCertInfo;
    return {NameText(info.Subject), NameText(info.Issuer), TimeText(info.NotBefore), TimeText(info.NotAfter),
            Fingerprint(certificate)};
}

// ---- the checks

namespace {

// Lets the chain be freed on every way out, including the exceptions by which the checks report a
// refusal.
struct TChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using TChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree>;

// Holds the summary of the server's own certificate, made once before the checks. Each refusal
// raised through it carries that summary, even when a certificate higher in the chain failed and
// depth is above 0.
class TRefusal {
public:
    explicit TRefusal(PCCERT_CONTEXT certificate) : server_(SummaryOf(certificate)) {}
    // It does not return, so a check that comes back to its caller has passed. The reason reaches
    // the text only for problems without a sentence of their own.
    [[noreturn]] void Raise(TIdCertificateProblem problem, const std::string& reason = {}, int depth = 0) const {
        throw EIdTLSCertificateError(problem, CertificateRefusalText(problem, reason), server_, depth);
    }
    const TIdCertificateSummary& Server() const { return server_; }

private:
    TIdCertificateSummary server_;
};

// For a TLS server, from the certificates the server sent on to a root the
// engine trusts; revocation is not asked for, as on Linux.
TChain ChainOf(const TIdTLSContext::TState& state, PCCERT_CONTEXT certificate) {
    // The structure wants pointers to writable characters, so the usage identifier is an array and
    // not a string literal.
    static char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store supplies the intermediates the server sent. A null engine means
    // the system's default one, and a null time means now. A bad chain still makes this call
    // succeed, with the faults in its trust status; only a chain that could not be built at all
    // raises here, as a set-up failure and not as a refusal.
    if (!CertGetCertificateChain(state.engine, certificate, nullptr, certificate->hCertStore, &parameters, 0, nullptr,
                                 &chain))
        RaiseSetUpFailure(SysErrorMessage(static_cast<int>(GetLastError())));
    return TChain(chain);
}

// Either the chain ends in a root the engine does not trust, or it never reached a root. Other
// error bits are left to the later checks.
constexpr DWORD Untrusted = CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;

// A partial chain can pass the SSL policy: the chain's trust status
// decides as well. The certificate that failed is the top one reached.
void CheckTrust(const CERT_CHAIN_CONTEXT& chain, const TRefusal& refusal) {
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    // Element 0 is the server's certificate and the last is the highest one reached. With three
    // elements the depth is 2; a self-signed certificate standing alone gives 0.
    const auto top = static_cast<int>(simple.cElement) - 1;
    if ((chain.TrustStatus.dwErrorStatus & Untrusted) != 0) refusal.Raise(TIdCertificateProblem::NotTrusted, {}, top);
}

// From the top down, as OpenSSL judges them.
void CheckDates(const CERT_CHAIN_CONTEXT& chain, const TRefusal& refusal) {
    const CERT_SIMPLE_CHAIN& simple = *chain.rgpChain[0];
    // For three elements this visits 2, 1, 0, so an expired CA is reported before an expired
    // server certificate beneath it.
    for (auto depth = static_cast<int>(simple.cElement); depth-- > 0;) {
        const CERT_CHAIN_ELEMENT& element = *simple.rgpElement[depth];
        if ((element.TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) == 0) continue;
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // The status bit says only that the time is outside the validity period. If now lies
        // before NotBefore the certificate is not yet valid; otherwise its end has passed.
        const bool early = CompareFileTime(&now, &element.pCertContext->pCertInfo->NotBefore) < 0;
        refusal.Raise(early ? TIdCertificateProblem::NotYetValid : TIdCertificateProblem::Expired, {}, depth);
    }
}

// Whatever else the chain's status or the SSL policy holds against it.
void CheckStatusAndPolicy(const CERT_CHAIN_CONTEXT& chain, const TRefusal& refusal) {
    // Runs after CheckTrust and CheckDates, so what remains here is of another kind, such as a
    // certificate not meant for servers: "chain trust status 0x00000010". The number is shown
    // because no sentence covers these cases.
    if (chain.TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR) {
        char status[48];
        std::snprintf(status, sizeof status, "chain trust status 0x%08lX",
                      static_cast<unsigned long>(chain.TrustStatus.dwErrorStatus));
        refusal.Raise(TIdCertificateProblem::Other, status);
    }
    // The names are ours to compare: Windows would read a subject CN.
    constexpr DWORD IgnoreCommonName = 0x00001000;   // SECURITY_FLAG_IGNORE_CERT_CN_INVALID (wininet.h)
    // Tells the policy that a server's certificate is being judged, and leaves the name comparison
    // out of it. CheckName does that part.
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = IgnoreCommonName;
    CERT_CHAIN_POLICY_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    // The return value says only whether the policy could be evaluated; its verdict is in
    // status.dwError.
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, &chain, &parameters, &status))
        refusal.Raise(TIdCertificateProblem::Other, SysErrorMessage(static_cast<int>(GetLastError())));
    if (status.dwError == 0) return;
    // The CERT_E_ constants are signed HRESULTs, so the unsigned field is converted before it is
    // compared with them.
    const auto error = static_cast<HRESULT>(status.dwError);
    if (error == CERT_E_UNTRUSTEDROOT || error == CERT_E_CHAINING) refusal.Raise(TIdCertificateProblem::NotTrusted);
    if (error == CERT_E_EXPIRED)
        refusal.Raise(TIdCertificateProblem::Expired, {}, std::max<int>(status.lElementIndex, 0));
    // The index is -1 when no single element is to blame; the lower bound turns that into depth 0,
    // the server's own certificate.
    refusal.Raise(TIdCertificateProblem::Other, SecurityStatusText(error), std::max<int>(status.lElementIndex, 0));
}

// ---- names

// subjectAltName's DNS names and addresses (their bytes: 4 for IPv4, 16 for
// IPv6).
struct THostNames {
    std::vector<std::string> dns;
    std::vector<std::vector<BYTE>> addresses;
    // Tells a certificate that names no host at all from one that names other hosts, which
    // CheckName reports as different problems.
    bool any = false;   // a DNS name or an address of any kind
};

THostNames HostNamesOf(PCCERT_CONTEXT certificate) {
    THostNames names;
    const CERT_INFO& info = *certificate->pCertInfo;
    const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    // An absent extension and, below, one that does not decode give the same result: no names, so
    // CheckName refuses with NamesNoHost.
    if (extension == nullptr) return names;
    const auto alternatives =
        Decoded<CERT_ALT_NAME_INFO>(X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData);
    if (!alternatives) return names;
    // Entries of other kinds, such as mail addresses, are passed over and leave any false.
    for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
            names.any = true;
            std::string name;
            // A character outside ASCII becomes a zero byte, which no host name contains, so that
            // entry cannot match. Merely cutting it to one byte could forge a letter: U+0161 would
            // become 0x61, an 'a'.
            for (const wchar_t* c = entry.pwszDNSName; *c != L'\0'; ++c)
                name += *c < 0x80 ? static_cast<char>(*c) : '\0';
            names.dns.push_back(name);
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
            names.any = true;
            names.addresses.emplace_back(entry.IPAddress.pbData, entry.IPAddress.pbData + entry.IPAddress.cbData);
        }
    }
    return names;
}

// Changes ASCII letters only, so the result does not depend on the process's locale as tolower's
// would.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// As OpenSSL matches on Linux: a wildcard only as the whole first label of
// a name with two labels after it, standing for exactly one label.
bool DnsNameMatches(const std::string& pattern, const std::string& host) {
    // Only the pattern is lowered here; host must already be lowercase, which CheckName sees to
    // once for all names.
    const std::string name = Lower(pattern);
    // "*.example.test" has two dots and goes on as a wildcard. "*.test" has one, so it is compared
    // literally and matches no ordinary host.
    if (name.rfind("*.", 0) != 0 || std::count(name.begin(), name.end(), '.') < 2) return name == host;
    const std::size_t firstDot = host.find('.');
    // For "*.example.test" the host's text from its first dot must be ".example.test".
    // "a.example.test" matches; "b.a.example.test" leaves ".a.example.test" and "example.test"
    // leaves ".test", so both fail. A host starting with a dot has an empty first label and is
    // refused.
    return firstDot != std::string::npos && firstDot > 0 && host.substr(firstDot) == name.substr(1);
}

void CheckName(PCCERT_CONTEXT certificate, const TPeerIdentity& peer, const TRefusal& refusal) {
    const THostNames names = HostNamesOf(certificate);
    if (!names.any) refusal.Raise(TIdCertificateProblem::NamesNoHost);
    const std::string host = Lower(peer.name);
    // A peer known by address is matched against the certificate's addresses alone, by exact
    // bytes, and a DNS entry that spells the address does not count. Only a peer without an
    // address is matched by name.
    if (!peer.address.empty()) {
        if (std::find(names.addresses.begin(), names.addresses.end(), peer.address) != names.addresses.end()) return;
    } else if (std::any_of(names.dns.begin(), names.dns.end(),
                           [&](const std::string& name) { return DnsNameMatches(name, host); })) {
        return;
    }
    refusal.Raise(TIdCertificateProblem::WrongName);
}

}   // namespace

// Returns when the certificate is accepted and throws otherwise. A pinned fingerprint decides
// alone; without one, trust, name, dates and the remaining policy are checked in turn.
void CheckCertificate(const TIdTLSContext& context, PCCERT_CONTEXT certificate, const TPeerIdentity& peer) {
    const TRefusal refusal(certificate);
    const TIdTLSOptions& options = context.Options();
    if (!options.CertificateSha256.empty()) {
        // An exact text comparison, so a pin in uppercase digits would not match. A match returns
        // before the chain, names or dates are looked at.
        if (refusal.Server().Sha256 == options.CertificateSha256) return;
        // Thrown directly because this message shows the fingerprint the server presented, so it
        // can be compared with the expected one.
        throw EIdTLSCertificateError(TIdCertificateProblem::FingerprintDiffers,
                                     Format(RSTLSFingerprintDiffers, {refusal.Server().Sha256}), refusal.Server());
    }
    const TChain chain = ChainOf(context.State(), certificate);
    // The first check to fail is the one reported, so the order matters when several would: an
    // untrusted certificate with a wrong name is reported as untrusted. CheckStatusAndPolicy stays
    // last, as it would report trust and date errors as mere status numbers.
    CheckTrust(*chain, refusal);
    // Switching VerifyHost off skips the name alone; trust, dates and policy still apply.
    if (options.VerifyHost) CheckName(certificate, peer, refusal);
    CheckDates(*chain, refusal);
    CheckStatusAndPolicy(*chain, refusal);
}
