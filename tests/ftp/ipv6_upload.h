#pragma once
// Uploads over IPv6 loopback, shared by the extended-mode tests: the commands
// a client sends, and a table over plain and TLS, passive and active.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "connection/IdIntercept.h"
#include "ftp/IdFTP.h"
#include "ftp_client_helpers.h"
#include "support/loopback.h"
#include "support/tls_certificates.h"

inline const std::string kRecord = "专利名称=数据采集装置\r\n发明人=张三\r\n";

// The lines a client sends on its control connection, as sent.
class SentCommands : public TIdConnectionIntercept {
public:
    explicit SentCommands(TIdFTP& ftp) : TIdConnectionIntercept(nullptr) {
        OnSend = [this](TIdConnectionIntercept&, TStream& block) {
            std::string line(static_cast<std::size_t>(block.Size()), '\0');
            if (!line.empty()) block.Read(line.data(), static_cast<std::int32_t>(line.size()));
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            Lines.push_back(line);
        };
        ftp.SetIntercept(this);
    }
    std::vector<std::string> Lines;
};

// Uploads `bytes` under `name` from a memory stream.
inline void Upload(TIdFTP& ftp, const std::string& name, const std::string& bytes = kRecord) {
    TMemoryStream stream = StreamOf(bytes);
    ftp.StoreStream(stream, name, false);
}

// Plain or TLS, passive or active, over ::1.
using IPv6Way = std::tuple<bool, bool>;

inline std::string IPv6WayName(const ::testing::TestParamInfo<IPv6Way>& info) {
    const auto [tls, passive] = info.param;
    return std::string(tls ? "Tls" : "Plain") + (passive ? "Passive" : "Active");
}

class IPv6Upload : public ::testing::TestWithParam<IPv6Way> {
protected:
    bool Tls() const { return std::get<0>(GetParam()); }
    bool Passive() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        if (!HasIPv6Loopback()) GTEST_SKIP() << kNoIPv6Loopback;
    }
    // The client aimed at host:port with the run's CA under TLS.
    void Aim(const std::string& host, int port, const std::string& user, const std::string& password) {
        ftp.SetHost(host);
        ftp.SetPort(port);
        ftp.Username = user;
        ftp.Password = password;
        ftp.ReadTimeout = 20000;
        ftp.DataTimeout = 20000;
        ftp.Passive = Passive();
        ftp.UseTLS = Tls();
        if (Tls()) ftp.TLSOptions.CAFile = RunCertificates().caFile;
    }
    // The data command (EPSV, or EPRT with ::1 and the listener's port),
    // then STOR: never PASV or PORT, whose arguments hold IPv4 only.
    void ExpectExtendedCommands(const std::string& name) {
        std::vector<std::string> data;
        for (const std::string& line : sent.Lines)
            if (line.rfind("EPSV", 0) == 0 || line.rfind("EPRT", 0) == 0 || line.rfind("PASV", 0) == 0 ||
                line.rfind("PORT", 0) == 0 || line.rfind("STOR", 0) == 0)
                data.push_back(line);
        ASSERT_EQ(data.size(), 2u) << ::testing::PrintToString(sent.Lines);
        if (Passive())
            EXPECT_EQ(data[0], "EPSV");
        else
            EXPECT_EQ(data[0].rfind("EPRT |2|::1|", 0), 0u) << data[0];
        EXPECT_EQ(data[1], "STOR " + name);
    }

    TIdFTP ftp{nullptr};
    SentCommands sent{ftp};
};
