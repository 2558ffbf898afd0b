#pragma once
// What the operator reads when an upload does not go through: the step under
// way, and for an error that ended the upload what happened and what to do.
// All texts are UTF-8 Chinese; none ever holds the password.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"

enum class TUploadStep {
    Connecting,            // resolving and connecting
    AwaitingGreeting,      // connected, the server's 220 not yet read
    Securing,              // AUTH TLS and the TLS handshake
    SigningIn,             // USER, PASS, TYPE, SYST
    ChangingDirectory,     // CWD
    Uploading,             // PORT or PASV, STOR, the data connection and the data
    AwaitingConfirmation   // the data is out; the server's final reply is awaited
};

// The server confirmed the upload, but what it says of the file shows that it
// is not the record. The message is the cause, in UTF-8 Chinese.
class EUploadNotConfirmed : public Exception {
public:
    using Exception::Exception;
};

// What is known of the upload when it ended.
struct TUploadFacts {
    TUploadStep Step = TUploadStep::Connecting;
    std::string Host;              // as the settings give it (UTF-8)
    std::int32_t Port = 21;
    bool Passive = false;
    bool Secure = false;           // Security=tls
    std::string LastCommand;       // the verb of the last command sent ("STOR"), if any
    bool AccountSent = false;      // USER went out
    bool PasswordSent = false;     // PASS went out
    std::int32_t ReplyLimitMs = 0; // 0: no limit
    std::int32_t DataLimitMs = 0;
    std::int32_t ConnectLimitMs = 0;
    std::string RemoteDirectory = "/";   // the folder the record goes into (UTF-8)
};

// "host:port" of the server, as every text names it.
std::string EndpointText(const TUploadFacts& facts);

// "主动模式" or "被动模式".
std::string ModeText(bool passive);

// At most `characters` characters of UTF-8 text, the middle cut out ("……").
std::string ShortenedMiddle(const std::string& utf8, size_t characters);

// The status line's text for the step, without the time: "正在连接 h:p".
std::string StepText(const TUploadFacts& facts, const std::string& recordFileName);

// What the status line adds while the control connection is encrypted:
// "，已加密 (TLS 1.3)"; empty for an empty protocol name.
std::string EncryptionNote(const std::string& protocolName);

// What happened and what to do, for the error that ended the upload.
std::string FailureCause(const std::exception& error, const TUploadFacts& facts);

// The note that closes every failure box: the record file kept and its
// folder, or, when `kept` is false, that the file is no longer there as written.
std::string RecordKeptNote(const std::string& recordPath, bool kept);

// Code-page bytes from a peer or a file, as UTF-8; bytes that are no text in
// the code page make every byte outside printable ASCII \xNN.
std::string PeerText(const std::string& bytes);
