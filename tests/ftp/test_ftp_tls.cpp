// FTP over explicit TLS against real servers (vsftpd, pyftpdlib) with the
// run's certificates, and the faults a real server will not make.
#include <gtest/gtest.h>

#include <random>

#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "ftp_client_helpers.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"
#include "support/loopback.h"
#include "support/loopback_capture.h"
#include "support/temporary_file.h"
#include "support/tls_certificates.h"
#include "support/vsftpd_server.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

// vsftpd lets only its anonymous account in when it runs unprivileged; the
// password is still sent, so it must not cross in the clear either.
constexpr char kAnonymous[] = "anonymous";
// TlsWire searches the captured bytes for this text, so it has to be one that would not turn up
// there by chance.
constexpr char kPassword[] = "pw-never-in-the-clear";

// Sets the CA file and nothing else, so the host name check stays on, as the "wrong name" case
// below relies on.
TIdTLSOptions TrustingTheRunCA() {
    TIdTLSOptions options;
    options.CAFile = RunCertificates().caFile;
    return options;
}

VsftpdOptions VsftpdWith(const TestCertificate& certificate) {
    VsftpdOptions options;
    options.certFile = certificate.certFile;
    options.keyFile = certificate.keyFile;
    return options;
}

// Configures the client without connecting. TLS is on from the start; a test that wants a plain
// session turns UseTLS off before it signs in.
std::unique_ptr<TIdFTP> TlsClient(int port, TIdTLSOptions options = TrustingTheRunCA()) {
    auto ftp = std::make_unique<TIdFTP>(nullptr);
    ftp->SetHost("127.0.0.1");
    ftp->SetPort(port);
    ftp->Username = kAnonymous;
    ftp->Password = kPassword;
    ftp->ReadTimeout = 10000;
    ftp->DataTimeout = 10000;
    ftp->UseTLS = true;
    ftp->TLSOptions = std::move(options);
    return ftp;
}

// Several TLS records' worth, no two alike.
std::string Payload(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failed comparison can be repeated.
    std::mt19937 random(16);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Each search starts one character after the previous match, not behind it, so overlapping matches
// count: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The parameter is the value for Passive; ModeName turns false and true into "Active" and
// "Passive" in the test names.
class TlsUpload : public ::testing::TestWithParam<bool> {};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Modes, TlsUpload, ::testing::Bool(), ModeName);

// The server requires TLS for both, the data connection's session reuse and
// an orderly TLS end of the upload: it takes the file only if all hold.
TEST_P(TlsUpload, VsftpdTakesTheExactBytesOverAResumedSession) {
    VsftpdServer server(VsftpdWith(RunCertificates().good));
    auto ftp = TlsClient(server.Port());
    ftp->Passive = GetParam();
    ftp->ConnectAndSignIn();
    ASSERT_NE(ftp->ControlTLS(), nullptr);
    EXPECT_EQ(ftp->ControlTLS()->ProtocolName(), "TLS 1.3");
    // 307207 bytes. A TLS record carries at most 16384, so this takes at least 19 records, and the
    // odd size leaves the last one partly filled.
    const std::string bytes = Payload(300 * 1024 + 7);
    TMemoryStream stream = StreamOf(bytes);
    ftp->StoreStream(stream, "from-memory.bin", false);
    EXPECT_EQ(server.ReadFile("from-memory.bin"), bytes);
    // A file takes the encrypting path too, never the socket's file send.
    const TemporaryFile file("tovrenza-tls-upload", bytes);
    ftp->StoreFile(file.Path(), "from-file.bin", false);
    EXPECT_EQ(server.ReadFile("from-file.bin"), bytes);
    ftp->CloseConnection();
    const std::string log = server.Log();
    // The order matters: AUTH TLS has to come before the user name, and PBSZ before PROT P, both
    // after the password.
    EXPECT_LT(log.find("\"AUTH TLS\""), log.find("\"USER anonymous\"")) << log;
    EXPECT_LT(log.find("\"PASS <password>\""), log.find("\"PBSZ 0\"")) << log;
    EXPECT_LT(log.find("\"PBSZ 0\""), log.find("\"PROT P\"")) << log;
    // The control connection's full handshake, then one resumed session per upload.
    EXPECT_EQ(Count(log, ", not reused,"), 1u) << log;
    EXPECT_EQ(Count(log, ", reused,"), 2u) << log;
    // Session reuse alone does not prove a finished transfer, so both uploads must also be logged
    // as completed.
    EXPECT_EQ(Count(log, "OK UPLOAD"), 2u) << log;
}

// Each refusal ends the connection before USER: the password never leaves.
TEST(TlsCertificate, RefusedCertificateEndsBeforeTheSignInAndSaysWhy) {
    const TestCertificates& run = RunCertificates();
    TIdTLSOptions systemStore;
    TIdTLSOptions otherPin = TrustingTheRunCA();
    otherPin.CertificateSha256 = std::string(64, 'a');
    const struct {
        const char* what;
        const TestCertificate& certificate;
        TIdTLSOptions options;
        TIdCertificateProblem problem;
    } cases[] = {
        {"self-signed", run.selfSigned, TrustingTheRunCA(), TIdCertificateProblem::NotTrusted},
        {"the run's CA is not the system's", run.good, systemStore, TIdCertificateProblem::NotTrusted},
        {"wrong name", run.wrongName, TrustingTheRunCA(), TIdCertificateProblem::WrongName},
        {"expired", run.expired, TrustingTheRunCA(), TIdCertificateProblem::Expired},
        {"pinned fingerprint differs", run.good, otherPin, TIdCertificateProblem::FingerprintDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VsftpdServer server(VsftpdWith(c.certificate));
        auto ftp = TlsClient(server.Port(), c.options);
        try {
            ftp->ConnectAndSignIn();
            ADD_FAILURE() << "signed in";
        } catch (const EIdTLSCertificateError& error) {
            EXPECT_EQ(error.Problem(), c.problem) << error.what();
            EXPECT_EQ(error.ServerCertificate().Sha256, c.certificate.sha256);
        }
        EXPECT_FALSE(ftp->IsConnected());
        EXPECT_EQ(server.Log().find("\"USER "), std::string::npos) << server.Log();
    }
}

TEST(TlsCertificate, APinOrAnUncheckedNameTakesWhatTheCAWouldNot) {
    const TestCertificates& run = RunCertificates();
    // No CA file here: the matching fingerprint is enough to accept a self-signed certificate.
    TIdTLSOptions pinned;
    pinned.CertificateSha256 = run.selfSigned.sha256;
    TIdTLSOptions anyName = TrustingTheRunCA();
    // Drops the name check alone; the certificate still has to come from the run's CA.
    anyName.VerifyHost = false;
    const struct {
        const TestCertificate& certificate;
        TIdTLSOptions options;
    } cases[] = {{run.selfSigned, pinned}, {run.wrongName, anyName}};
    for (const auto& c : cases) {
        VsftpdServer server(VsftpdWith(c.certificate));
        auto ftp = TlsClient(server.Port(), c.options);
        ftp->Passive = true;
        ftp->ConnectAndSignIn();
        TMemoryStream stream = StreamOf("pinned");
        // The upload shows that the same options also let the data connection through, which has a
        // handshake of its own.
        ftp->StoreStream(stream, "r.txt", false);
        ftp->CloseConnection();
        EXPECT_EQ(server.ReadFile("r.txt"), "pinned");
    }
}

TEST(TlsRefusal, ServerWithoutTLSEndsBeforeTheSignIn) {
    VsftpdOptions plain;
    plain.tls = false;
    VsftpdServer server(plain);
    auto ftp = TlsClient(server.Port());
    try {
        ftp->ConnectAndSignIn();
        ADD_FAILURE() << "signed in";
    } catch (const EIdFTPTLSRefused& error) {
        // The 530 is the server's answer to AUTH TLS. The client reports it and gives up; it does
        // not fall back to signing in without TLS, as the missing USER in the log confirms.
        EXPECT_EQ(error.ReplyCode(), 530) << error.what();
    }
    EXPECT_FALSE(ftp->IsConnected());
    EXPECT_EQ(server.Log().find("\"USER "), std::string::npos) << server.Log();
}

TEST(TlsRefusal, PlainClientIsTurnedAwayByATLSOnlyServer) {
    VsftpdServer server(VsftpdWith(RunCertificates().good));
    auto ftp = TlsClient(server.Port());
    ftp->UseTLS = false;
    try {
        ftp->ConnectAndSignIn();
        ADD_FAILURE() << "signed in";
    } catch (const EIdProtocolReplyError& error) {
        EXPECT_EQ(error.ReplyCode(), 530);
        EXPECT_NE(std::string(error.what()).find("encryption"), std::string::npos) << error.what();
    }
    // The refusal came in reply to USER, so the client stopped before sending the password.
    EXPECT_EQ(server.Log().find("\"PASS "), std::string::npos) << server.Log();
}

// What a client that does not resume meets: the server refuses the data
// connection and says why on the control connection. The uploads above
// therefore resumed for real.
TEST(TlsRefusal, DataConnectionThatDoesNotResumeIsRefused) {
    VsftpdServer server(VsftpdWith(RunCertificates().good));
    auto ftp = TlsClient(server.Port());
    ftp->ConnectAndSignIn();
    const TIdDataEndpoint endpoint = ftp->RequestPassiveEndpoint();
    // Sent by hand instead of through StoreStream, because the client's own upload would resume
    // the control connection's session. The separate handler below has no earlier session to
    // offer.
    ftp->WriteLine("STOR fresh.txt");
    TIdTCPClient data(nullptr);
    auto* handler = CreateOwned<TIdIOHandlerTLS>(data);
    data.SetIOHandler(handler);
    handler->Options = TrustingTheRunCA();
    handler->PeerName = "127.0.0.1";
    data.SetHost("127.0.0.1");
    data.SetPort(endpoint.Port);
    data.OpenConnection();
    // The order follows the protocol: the TCP connection is opened first, then the 150 is read on
    // the control connection, and only then does TLS start on the data connection.
    ftp->ReadReply({150});
    handler->StartTLS(10000);
    EXPECT_FALSE(handler->SessionReused());
    data.CloseConnection();
    // An empty list accepts any reply code, so the refusal can be examined below instead of being
    // thrown.
    ftp->ReadReply({});
    EXPECT_EQ(ftp->LastReply().NumericCode(), 522);
    EXPECT_EQ(server.ReadFile("fresh.txt"), "");
}

// A capture of the loopback interface, as tcpdump takes it: after AUTH TLS
// only TLS records cross, on the control and the data connection. The same
// upload in the clear shows that the capture would catch it.
TEST(TlsWire, AfterAuthTLSNoCommandPasswordOrRecordByteCrossesInTheClear) {
    if (!LoopbackCapture::Possible()) GTEST_SKIP() << "packet capture needs CAP_NET_RAW";
    const std::string record = "PATENT-RECORD-IN-THE-CLEAR;" + Payload(4000) + ";PATENT-RECORD-IN-THE-CLEAR";
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS" : "plain");
        VsftpdOptions options = VsftpdWith(RunCertificates().good);
        options.tls = tls;
        const ReservedLoopbackPort passivePort;
        options.passivePort = passivePort.Port();
        VsftpdServer server(options);
        LoopbackCapture capture({server.Port(), options.passivePort});
        auto ftp = TlsClient(server.Port());
        ftp->UseTLS = tls;
        ftp->Passive = true;
        ftp->ConnectAndSignIn();
        const TemporaryFile file("tovrenza-wire", record);
        ftp->StoreFile(file.Path(), "wire.txt", false);
        ftp->CloseConnection();
        capture.Stop();
        ASSERT_EQ(server.ReadFile("wire.txt"), record);

        const std::string commands = capture.SentTo(server.Port());
        const std::string replies = capture.SentFrom(server.Port());
        const std::string data = capture.SentTo(options.passivePort);
        ASSERT_FALSE(data.empty());
        const bool passwordSeen = commands.find(kPassword) != std::string::npos;
        const bool recordSeen = data.find("PATENT-RECORD-IN-THE-CLEAR") != std::string::npos;
        if (!tls) {
            EXPECT_TRUE(passwordSeen && recordSeen) << "the capture misses what it must find";
            continue;
        }
        EXPECT_EQ(commands.rfind("AUTH TLS\r\n", 0), 0u);
        const std::string afterAuth = commands.substr(10);
        for (const char* clear : {"USER", "PASS", "PBSZ", "PROT", "PASV", "STOR", "TYPE", kPassword})
            EXPECT_EQ(afterAuth.find(clear), std::string::npos) << clear;
        EXPECT_FALSE(recordSeen);
        // Every connection opens with a TLS handshake record after the plain part.
        EXPECT_EQ(afterAuth.front(), '\x16');
        EXPECT_EQ(data.front(), '\x16');
        const std::size_t greeting = replies.find("234 ");
        ASSERT_NE(greeting, std::string::npos);
        EXPECT_EQ(replies[replies.find("\r\n", greeting) + 2], '\x16');
        EXPECT_EQ(replies.find("230 "), std::string::npos);
        std::cout << "[ capture  ] control out " << commands.size() << " bytes, in " << replies.size()
                  << " bytes, data " << data.size() << " bytes; plain part out: " << commands.substr(0, 8)
                  << ", in: " << replies.substr(0, greeting + 4) << "...\n";
    }
}

// Faults a real server will not make.
TEST(TlsScripted, HandshakeWithoutAnAnswerEndsWithinTheReplyLimit) {
    FtpScriptedServer server;
    server.Reply("234 Proceed");
    // The server accepts AUTH TLS and then stays silent for 5 seconds. With a read limit of 300
    // ms, the bound of 2500 ms leaves room for a slow machine but still fails if the client waits
    // until the server lets go.
    server.Hold(5000);
    auto ftp = TlsClient(server.Port());
    ftp->ReadTimeout = 300;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(ftp->ConnectAndSignIn(), EIdReadTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_FALSE(ftp->IsConnected());
}

TEST(TlsScripted, BrokenHandshakeOrTextBeforeItEndsTheConnection) {
    const struct {
        const char* reply;
        const char* after;
    } cases[] = {{"234 Proceed", "This is no TLS server hello at all"},
                 {"234 Proceed\r\n230 Logged in (injected before the handshake)", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FtpScriptedServer server;
        server.Reply(c.reply);
        if (*c.after != '\0') server.Send(c.after);
        auto ftp = TlsClient(server.Port());
        try {
            ftp->ConnectAndSignIn();
            ADD_FAILURE() << "signed in";
        } catch (const EIdTLSError& error) {
            // Text where the server's hello belonged is quoted, as a server's own error line would be.
            const auto* clear = dynamic_cast<const EIdTLSClearText*>(&error);
            EXPECT_EQ(clear != nullptr ? clear->ClearText() : "", c.after) << error.what();
        }
        EXPECT_FALSE(ftp->IsConnected());
        EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
    }
}

// The server took every byte, then cut the data connection instead of
// answering our close_notify: its final reply still decides, so a 226 is an
// upload done (not one to send again) and a 451 a refusal.
TEST_P(TlsUpload, DataSessionCutAtItsCloseLeavesTheOutcomeToTheFinalReply) {
    for (const char* final : {"226 Transfer complete", "451 Local error"}) {
        SCOPED_TRACE(final);
        FtpScriptedServer server;
        server.TlsCertificate(RunCertificates().good.certFile, RunCertificates().good.keyFile);
        ScriptTlsSignIn(server);
        if (GetParam()) {
            server.ReplyPassive();
        } else {
            server.Reply("200 PORT ok");
        }
        server.Reply("150 Opening data connection");
        server.ReceiveDataThenReset();
        server.Send(final);
        auto ftp = TlsClient(server.Port());
        ftp->Passive = GetParam();
        ftp->ConnectAndSignIn();
        const std::string bytes = Payload(70 * 1024);
        TMemoryStream stream = StreamOf(bytes);
        if (final[0] == '2') {
            EXPECT_NO_THROW(ftp->StoreStream(stream, "record.txt", false));
        } else {
            EXPECT_THROW(ftp->StoreStream(stream, "record.txt", false), EIdProtocolReplyError);
        }
        EXPECT_TRUE(server.WaitUntilDone());
        EXPECT_EQ(server.DataReceived(), std::vector<std::string>{bytes});
        EXPECT_EQ(server.Failure(), "");
    }
}
