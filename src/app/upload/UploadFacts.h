#pragma once
// What is known of an upload as it goes: the step under way and what the
// settings and the conversation so far say. The status line and the failure
// texts are built from it.
#include <cstdint>
#include <string>

enum class TUploadStep {
    Connecting,             // resolving and connecting
    AwaitingGreeting,       // connected, the server's 220 not yet read
    Securing,               // AUTH TLS and the TLS handshake
    SigningIn,              // USER, PASS, TYPE, SYST
    ChangingDirectory,      // CWD
    Uploading,              // PORT or PASV, STOR, the data connection and the data
    AwaitingConfirmation,   // the data is out; the server's final reply is awaited
    Verifying               // the server confirmed; what it stored is looked at (and renamed)
};

struct TUploadFacts {
    TUploadStep Step = TUploadStep::Connecting;
    std::string Host;   // as the settings give it (UTF-8)
    std::int32_t Port = 21;
    // The server's address the connect is trying, or tried last ("::1",
    // "192.0.2.7"); empty before the connect. Through a SOCKS proxy, the proxy's.
    std::string Address;
    bool Passive = false;
    bool Secure = false;             // Security=tls
    std::string LastCommand;         // the verb of the last command sent ("STOR"), if any
    bool AccountSent = false;        // USER went out
    bool PasswordSent = false;       // PASS went out
    std::int32_t ReplyLimitMs = 0;   // 0: no limit
    std::int32_t DataLimitMs = 0;
    std::int32_t ConnectLimitMs = 0;
    std::string RemoteDirectory = "/";   // the folder the record goes into (UTF-8)
    std::string SettingsPath;            // the settings file these came from
    bool NamesInUtf8 = false;            // remote names go in UTF-8 (NameCodePage)
    bool TemporaryName = true;           // UploadName=temporary
    // Of the record under way:
    std::string RecordName;    // its name (UTF-8)
    bool StoreSent = false;    // its STOR went out
    bool RenameSent = false;   // the RNTO onto its name went out
};

// "host:port" of the server, as every text names it; IPv6 text in brackets
// ("[::1]:21").
std::string EndpointText(const TUploadFacts& facts);
std::string EndpointText(const std::string& host, std::int32_t port);

// "（地址 192.0.2.7）" while a name's address is tried, or after; empty
// before the connect and when the host is that address as written.
std::string AddressNote(const TUploadFacts& facts);

// "IPv6" or "IPv4", the family of an address.
std::string FamilyName(const std::string& address);

// "主动模式" or "被动模式".
std::string ModeText(bool passive);

// "ab:cd:…", as certificate tools show a fingerprint.
std::string GroupedFingerprint(const std::string& hex);
