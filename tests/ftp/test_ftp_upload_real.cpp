// End to end against a real FTP server (pyftpdlib) on loopback, as one table
// over plain and explicit TLS, direct and through a real SOCKS 5 proxy
// (dante), active and passive mode.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/IdException.h"
#include "ftp/IdFTP.h"
#include "platform/Streams.h"
#include "socket/IdIOHandlerSocket.h"
#include "ftp_client_helpers.h"
#include "support/ftp_real_server.h"
#include "support/socks_proxies.h"
#include "support/temporary_file.h"
#include "support/tls_certificates.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The multiplier alone would repeat every 256 bytes, and a lost or swapped block of 32768
    // would go unnoticed. The i / 251 term shifts the pattern: byte 251 is 114 instead of 113.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) % 256);
    return bytes;
}

// Explicit TLS, through SOCKS 5, passive mode.
using UploadWay = std::tuple<bool, bool, bool>;

std::string WayName(const ::testing::TestParamInfo<UploadWay>& info) {
    const auto [tls, socks, passive] = info.param;
    return std::string(tls ? "Tls" : "Plain") + (socks ? "Socks5" : "Direct") + (passive ? "Passive" : "Active");
}

// Each test gets its own server (and proxy): pyftpdlib can lose track of a
// new control connection that arrives while it still tears down the last
// one, which the client dropped right after an active transfer.
class RealUpload : public ::testing::TestWithParam<UploadWay> {
protected:
    bool Tls() const { return std::get<0>(GetParam()); }
    bool Socks() const { return std::get<1>(GetParam()); }
    bool Passive() const { return std::get<2>(GetParam()); }

    void SetUp() override {
        if (Socks() && !ProxyProgramAvailable(DantePath)) GTEST_SKIP() << "dante is not installed";
        FtpRealServerOptions options;
        if (Tls()) {
            options.tlsCertFile = RunCertificates().good.certFile;
            options.tlsKeyFile = RunCertificates().good.keyFile;
        }
        server.emplace(options);
        ftp.UseTLS = Tls();
        if (Tls()) ftp.TLSOptions.CAFile = RunCertificates().caFile;
        if (Socks()) ThroughProxy();
        SignInTo(ftp, *server, Passive());
        ASSERT_EQ(ftp.ControlTLS() != nullptr, Tls());
        if (Socks()) {
            EXPECT_EQ(dynamic_cast<TIdIOHandlerSocket&>(*ftp.IOHandler()).OwnedSocket()->RemotePort(), proxy->Port());
        }
    }
    // The control connection, and in passive mode the data connections,
    // take the proxy; TLS runs through it end to end.
    void ThroughProxy() {
        proxy.emplace();
        auto* handler = CreateOwned<TIdIOHandlerSocket>(ftp);
        ftp.SetIOHandler(handler);
        TIdSocksInfo& socks = handler->SocksInfo();
        socks.Version = svSocks5;
        socks.Host = "127.0.0.1";
        socks.Port = proxy->Port();
    }
    void Upload(const std::string& bytes, const std::string& name, bool append = false) {
        TMemoryStream stream = StreamOf(bytes);
        ftp.StoreStream(stream, name, append);
    }

    std::optional<FtpRealServer> server;
    std::optional<DanteProxy> proxy;
    TIdFTP ftp{nullptr};
};

}   // namespace

INSTANTIATE_TEST_SUITE_P(Ways, RealUpload, ::testing::Combine(::testing::Bool(), ::testing::Bool(), ::testing::Bool()),
                         WayName);

TEST_P(RealUpload, SignsInNamesTheSystemAndChangesDirectory) {
    EXPECT_EQ(ftp.SystemDescription(), "UNIX Type: L8");
    EXPECT_EQ(ftp.SignInReply().NumericCode(), 230);
    ftp.ChangeWorkingDirectory("/");
    // A refused directory raises an error but must leave the session usable.
    EXPECT_THROW(ftp.ChangeWorkingDirectory("/missing"), EIdProtocolReplyError);
    EXPECT_TRUE(ftp.IsConnected());
}

TEST_P(RealUpload, StoredFileMatchesByteForByte) {
    for (std::size_t size : {0u, 1u, 32768u, 32769u, 10u * 1024 * 1024}) {
        SCOPED_TRACE(size);
        std::string bytes = PatternBytes(size);
        std::string name = "file" + std::to_string(size) + ".bin";
        Upload(bytes, name);
        EXPECT_TRUE(server->ReadFile(name) == bytes);
    }
}

// The upload command's way: a file, sent straight from the file to the data
// connection, around the chunk size and beyond, with the work reports of the
// bytes sent; and a file stream positioned after its start, of which passive
// mode sends the rest and active mode all.
TEST_P(RealUpload, FilesArriveByteForByteWithTheirWorkReported) {
    const TemporaryDirectory dir("tovrenza-upload");
    std::vector<std::string> work;
    ftp.OnWorkBegin = [&](TIdComponent&, TWorkMode, std::int64_t max) { work = {"begin " + std::to_string(max)}; };
    ftp.OnWork = [&](TIdComponent&, TWorkMode, std::int64_t count) { work.push_back(std::to_string(count)); };
    ftp.OnWorkEnd = [&](TIdComponent&, TWorkMode) { work.push_back("end"); };
    for (std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 3u * 1024 * 1024 + 5}) {
        SCOPED_TRACE(size);
        const std::string bytes = PatternBytes(size);
        const std::string local = dir / ("local" + std::to_string(size));
        std::ofstream(local, std::ios::binary) << bytes;
        ftp.StoreFile(local, "file.bin", false);
        EXPECT_TRUE(server->ReadFile("file.bin") == bytes);
        ASSERT_GE(work.size(), 2u);
        EXPECT_EQ(work.front(), "begin " + std::to_string(size));
        EXPECT_EQ(work.back(), "end");
        if (size > 0) {
            EXPECT_EQ(work[work.size() - 2], std::to_string(size));
        }
    }
    const std::string bytes = PatternBytes(100000);
    const std::string local = dir / "positioned";
    std::ofstream(local, std::ios::binary) << bytes;
    TFileStream file(local, TFileMode::ReadShareAll);
    file.SetPosition(70000);
    ftp.StoreStream(file, "part.bin", false);
    EXPECT_TRUE(server->ReadFile("part.bin") == (Passive() ? bytes.substr(70000) : bytes));
    EXPECT_EQ(file.Position(), 100000);
}

TEST_P(RealUpload, AppendAddsAndUniqueStoreCreatesANewFile) {
    server->WriteFile("log.txt", "head;");
    Upload("tail", "log.txt", true);
    EXPECT_EQ(server->ReadFile("log.txt"), "head;tail");

    auto before = server->FileNames();
    Upload("unique", "");
    auto after = server->FileNames();
    ASSERT_EQ(after.size(), before.size() + 1);
    std::string created;
    for (const auto& name : after)
        if (std::find(before.begin(), before.end(), name) == before.end()) created = name;
    EXPECT_EQ(server->ReadFile(created), "unique");
}

TEST_P(RealUpload, StreamPositionedAfterItsStart) {
    TMemoryStream stream;
    stream.WriteString("0123456789");
    stream.SetPosition(4);
    ftp.StoreStream(stream, "part.txt", false);
    // Passive sends from the position, active rewinds and sends the whole.
    EXPECT_EQ(server->ReadFile("part.txt"), Passive() ? "456789" : "0123456789");
}

TEST_P(RealUpload, StoreFileKeepsTheRemoteNameBytes) {
    auto local = std::filesystem::temp_directory_path() /
                 ("tovrenza-upload-" + std::to_string(getpid()) + (Passive() ? "p" : "a"));
    std::string record = "\xd7\xa8\xc0\xfb\xc3\xfb\xb3\xc6=x\r\n";
    std::ofstream(local, std::ios::binary) << record;
    std::string remote = "\xd7\xa8\xc0\xfbljk.txt";   // GBK bytes, sent unchanged

    ftp.StoreFile(local.string(), remote, false);

    std::filesystem::remove(local);
    EXPECT_EQ(server->ReadFile(remote), record);
}

TEST(RealUploadModes, ServerRefusingTheDataModeFailsTheTransfer) {
    for (bool passive : {false, true}) {
        FtpRealServerOptions options;
        // The server allows only the mode the client does not use, so its request for a data
        // connection is refused.
        options.active = passive;
        options.passive = !passive;
        FtpRealServer server(options);
        TIdFTP ftp(nullptr);
        SignInTo(ftp, server, passive);
        TMemoryStream stream;
        stream.WriteString("x");
        try {
            ftp.StoreStream(stream, "x.txt", false);
            ADD_FAILURE() << "the transfer went through";
        } catch (const EIdProtocolReplyError& error) {
            EXPECT_EQ(error.ReplyCode(), 502);
        }
        // The refusal must end the upload before a remote file is created.
        EXPECT_FALSE(server.HasFile("x.txt"));
    }
}
