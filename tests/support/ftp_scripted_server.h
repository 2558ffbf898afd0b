#pragma once
// A scripted FTP server on 127.0.0.1 (port 0), for faults a real server will
// not make. It greets, then plays its script step by step on its own thread:
//
//   FtpScriptedServer server;
//   server.Reply("331 Password required");          // answers the next command
//   server.Reply("230 Signed in");
//   server.Reply("200 Type set");
//   server.Reply("215 UNIX Type: L8");
//   server.Reply("200 PORT ok");                     // PORT's target is remembered
//   server.Reply("150 Opening");
//   server.ReceiveData();                            // connect to it, read until EOF
//   server.Send("226 Done");                         // sent without awaiting a command
//
// It records every command line it received (without CR LF) and the bytes of
// every data connection. A command that arrives after the script is used up
// gets UnscriptedReply ("502 Command not scripted." unless changed; empty:
// nothing). A data step that is never scripted is a server that never opens
// the active data connection. Every wait has a deadline (StepTimeoutMs); a
// step that runs out of time ends the script and is reported by Failure().
// When a control connection ends, the next one is greeted again and the
// script goes on where it was.
//
// Explicit TLS: after TlsCertificate, the script answers AUTH TLS itself
// ("234 ...") and then plays AcceptTls; from there on the control connection
// and every data connection speak TLS (the data with close_notify both ways).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback.h"
#include "support/tls_server_session.h"

class FtpScriptedServer {
public:
    FtpScriptedServer();
    ~FtpScriptedServer();
    FtpScriptedServer(const FtpScriptedServer&) = delete;
    FtpScriptedServer& operator=(const FtpScriptedServer&) = delete;

    int Port() const { return listener_.Port(); }

    // Configuration; call before the client connects.
    void Greeting(std::string text);   // default "220 Scripted server ready"; empty: none
    void UnscriptedReply(std::string text);
    // FEAT is answered apart from the script, whenever it arrives, with
    // this reply (and recorded); by default "502 Command not implemented.",
    // a server older than FEAT.
    void FeatureReply(std::string text);
    void StepTimeoutMs(int ms);   // default 10000
    // The PEM certificate (and chain) and key AcceptTls presents (unset: the
    // run's certificate for 127.0.0.1); onlyTls12
    // caps the protocol at TLS 1.2, the last one with renegotiation.
    void TlsCertificate(std::string certFile, std::string keyFile, bool onlyTls12 = false);

    // Script steps, played in the order added. Reply texts may hold several
    // lines separated by "\r\n"; the final CR LF is added.
    void Reply(std::string text);   // read one command, record it, answer
    // Answers PASV (or EPSV): opens a data listener on 127.0.0.1 port 0 and
    // sends `text` with "{addr}" replaced by "127,0,0,1", "{port}" by "p1,p2"
    // and "{number}" by the port in decimal.
    void ReplyPassive(std::string text = "227 Entering Passive Mode ({addr},{port})");
    void Send(std::string text);   // unsolicited text (a final reply)
    // Sends text and CR LF one byte at a time, intervalMs apart (below TLS).
    void Trickle(std::string text, int intervalMs);
    // Sends the line (CR LF added) over and over until the client closes or
    // stops reading; the connection then ends.
    void Flood(std::string line);
    void Hold(int ms);   // pause the script
    // The data connection: accepts on the passive listener when the last
    // PASV opened one, otherwise connects to the last PORT target; then reads
    // until the client closes it and records the bytes. Active mode connects
    // from `fromIP` when one is given (e.g. 127.0.0.2).
    void ReceiveData(std::string fromIP = "");
    // Opens the data connection like ReceiveData, sends `bytes` on it (a
    // listing) and closes it; plain, not under TLS.
    void SendData(std::string bytes);
    // Opens the data connection like ReceiveData and closes it at once,
    // without reading a byte.
    void DropData();
    // Opens the data connection like ReceiveData but never reads from it,
    // until the fixture goes away.
    void StallData();
    // Connects to the last PORT target from `fromIP` (e.g. 127.0.0.2) and
    // records whether the client closed it without reading (IntruderRefused).
    void IntrudeData(std::string fromIP);
    // Closes the control connection here, as a server that drops its client.
    void HangUp();
    // Takes the next command, unanswered, and resets the control
    // connection, as a server that crashed on it.
    void ResetControl();
    // Opens the data connection like ReceiveData and resets it at once, as
    // a server that gave up on it before any TLS handshake.
    void ResetData();
    // Answers PASV as ReplyPassive, but the port it names is closed before
    // the reply goes out: a data connection to it is refused, as by a server
    // that refused the transfer command (and never races the client).
    void ReplyPassiveClosed(std::string text = "227 Entering Passive Mode ({addr},{port})");
    // Like Reply, but the answer goes out in the clear past the TLS layer,
    // as a server's own error line may.
    void ReplyInTheClear(std::string text);
    // The server's TLS handshake on the control connection; a client that
    // refuses the certificate ends the connection.
    void AcceptTls();
    // TLS 1.2: asks the client to renegotiate (HelloRequest). A client that
    // declines has the session ended, with an alert, at the next read.
    void Renegotiate();
    // Bytes straight onto the control socket, below TLS: a broken record.
    void SendRaw(std::string bytes);
    // As ReceiveData under TLS, but the client's close_notify is answered
    // with a reset instead of one of the server's own.
    void ReceiveDataThenReset();
    // Opens the data connection like ReceiveData and presents this
    // certificate there, which the client is to refuse: the step ends with
    // the refused handshake (a client that takes it fails the script).
    void OfferRefusedDataCertificate(std::string certFile, std::string keyFile);

    // Observations, safe while the script runs.
    std::vector<std::string> Commands();
    // Waits until every step has been played (or the script failed); false at the deadline.
    bool WaitUntilDone(int timeoutMs = 10000);
    std::vector<std::string> DataReceived();   // one entry per data connection
    bool IntruderRefused();
    int ControlConnections();   // control connections accepted so far
    std::string Failure();      // empty while nothing went wrong

private:
    enum class StepKind {
        Reply,
        ReplyPassive,
        ReplyPassiveClosed,
        ReplyInTheClear,
        Send,
        Trickle,
        Flood,
        Hold,
        ReceiveData,
        SendData,
        DropData,
        StallData,
        IntrudeData,
        HangUp,
        ResetControl,
        ResetData,
        AcceptTls,
        Renegotiate,
        SendRaw,
        ReceiveDataThenReset,
        OfferRefusedDataCertificate
    };
    struct Step {
        StepKind kind;
        std::string text;
        int ms = 0;
        std::string keyFile{};   // OfferRefusedDataCertificate's; its certificate is `text`
    };

    void AddStep(Step step);
    void Run();
    bool ServeConnection(PlainSocket control);
    bool PlayStep(PlainSocket control, const Step& step);
    bool ReadCommand(PlainSocket control, std::string& line);
    bool WaitForCommand(PlainSocket control, int timeoutMs);
    bool ReadUnscripted(PlainSocket control);
    bool TakeCommand(PlainSocket control, std::string& line);
    bool ReceiveMore(PlainSocket control);
    void RecordCommand(const std::string& line);
    bool SendText(PlainSocket control, const std::string& text);
    bool SendPlain(PlainSocket control, const std::string& bytes);
    bool TrickleText(PlainSocket control, const std::string& text, int intervalMs);
    int OpenPassiveListener();
    PlainSocket OpenDataConnection(const std::string& fromIP);
    bool ReadDataUntilClosed(PlainSocket data, std::string& bytes);
    bool ReceiveTlsData(PlainSocket data, std::string& bytes, bool reset);
    bool AcceptControlTls(PlainSocket control);
    // The server's handshake on `fd` with TlsCertificate's certificate, or
    // with `certFile` and `keyFile` when given.
    std::unique_ptr<TlsServerSession> AcceptTlsOn(PlainSocket fd, const std::string& certFile = {},
                                                  const std::string& keyFile = {});
    bool TlsPending();
    long TlsRead(char* into, int size);
    bool TlsWrite(const std::string& bytes);
    bool RenegotiateTls();
    bool WaitFor(PlainSocket fd, short events, int timeoutMs);
    void Fail(std::string why);
    bool Stopping();

    LoopbackListener listener_{"scripted server", 8};
    WakeUp wakeUp_;   // fired when the fixture goes away: ends every wait
    std::optional<LoopbackListener> passiveListener_;
    std::string portTargetIP_;
    int portTargetPort_ = 0;
    std::string inbox_;                              // control bytes read but not yet taken as a line
    std::unique_ptr<TlsServerSession> controlTls_;   // the control connection's session, once accepted

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string greeting_ = "220 Scripted server ready";
    std::string tlsCertFile_;
    std::string tlsKeyFile_;
    bool onlyTls12_ = false;
    std::string unscripted_ = "502 Command not scripted.";
    std::string featureReply_ = "502 Command not implemented.";
    int stepTimeoutMs_ = 10000;
    std::deque<Step> steps_;
    bool scriptRunning_ = false;   // a step is taken but not finished
    std::vector<std::string> commands_;
    std::vector<std::string> data_;
    bool intruderRefused_ = false;
    int controlConnections_ = 0;
    std::string failure_;
    bool stopping_ = false;
    std::thread thread_;
};

// The replies of a client's sign-in: USER, PASS, TYPE, SYST.
inline void ScriptSignIn(FtpScriptedServer& server) {
    server.Reply("331 Password required");
    server.Reply("230 Logged in");
    server.Reply("200 Type set to I");
    server.Reply("215 UNIX Type: L8");
}

// An active-mode STOR: PORT and STOR answered, the data read, the final
// "226"; with `sizeReply` ("213 …") the SIZE after it answered too.
inline void ScriptActiveStore(FtpScriptedServer& server, const std::string& sizeReply = "") {
    server.Reply("200 PORT ok");
    server.Reply("150 Opening data connection");
    server.ReceiveData();
    server.Send("226 Transfer complete");
    if (!sizeReply.empty()) server.Reply(sizeReply);
}

// A listing line of the Unix layout for `name` (bytes) of `size` bytes.
inline std::string ListingLine(const std::string& name, const std::string& size) {
    return "-rw-r--r--   1 ftp      ftp      " + size + " Jan 02 03:04 " + name + "\r\n";
}

// Active mode: the listing command answered and `listing` sent over its
// data connection.
inline void ScriptListing(FtpScriptedServer& server, const std::string& listing) {
    server.Reply("200 PORT ok");
    server.Reply("150 Here comes the directory listing");
    server.SendData(listing);
    server.Send("226 Directory send OK");
}

// Explicit TLS up to the sign-in's 230 (TlsCertificate set before): AUTH
// TLS, the handshake, USER, PASS.
inline void ScriptTlsUntilSignedIn(FtpScriptedServer& server) {
    server.Reply("234 Proceed");
    server.AcceptTls();
    server.Reply("331 Password required");
    server.Reply("230 Logged in");
}

// A whole sign-in inside TLS: the above, then PBSZ, PROT, TYPE, SYST.
inline void ScriptTlsSignIn(FtpScriptedServer& server, const std::string& systReply = "215 UNIX Type: L8") {
    ScriptTlsUntilSignedIn(server);
    server.Reply("200 PBSZ=0");
    server.Reply("200 Protection set to Private");
    server.Reply("200 Type set to I");
    server.Reply(systReply);
}
