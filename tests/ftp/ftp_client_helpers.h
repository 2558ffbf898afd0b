#pragma once
// Shared pieces of the FTP client tests: a client aimed at a local server, a
// recorder of its status reports, streams to upload and the data-mode names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftp/IdFTP.h"
#include "platform/Streams.h"
#include "support/ftp_real_server.h"
#include "support/ftp_scripted_server.h"

struct StatusRecord {
    TIdStatus status;
    std::string text;
    bool operator==(const StatusRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StatusRecord& record) {
    return out << "{" << static_cast<int>(record.status) << ", \"" << record.text << "\"}";
}

// A client for 127.0.0.1:port whose FTP status reports (ftpTransfer,
// ftpReady, ftpAborted) land in `statuses`.
inline std::unique_ptr<TIdFTP> ClientFor(int port, std::vector<StatusRecord>& statuses) {
    auto ftp = std::make_unique<TIdFTP>(nullptr);
    ftp->SetHost("127.0.0.1");
    ftp->SetPort(port);
    ftp->Username = "user";
    ftp->Password = "secret";
    ftp->ReadTimeout = 10000;
    ftp->OnStatus = [&statuses](TIdComponent&, TIdStatus status, const std::string& text) {
        if (status == ftpTransfer || status == ftpReady || status == ftpAborted) statuses.push_back({status, text});
    };
    return ftp;
}

// Aims `ftp` at a real server (pyftpdlib, vsftpd) with its account and signs in.
template <class Server>
void SignInTo(TIdFTP& ftp, const Server& server, bool passive, const std::string& host = "127.0.0.1") {
    ftp.SetHost(host);
    ftp.SetPort(server.Port());
    ftp.Username = server.User();
    ftp.Password = server.Password();
    ftp.ReadTimeout = 20000;
    ftp.Passive = passive;
    ftp.ConnectAndSignIn();
}

// A memory stream holding `bytes`, positioned at its start.
inline TMemoryStream StreamOf(const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteString(bytes);
    stream.SetPosition(0);
    return stream;
}

// Test names for a suite run with Passive false and true.
inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; }

// The replies of a plain sign-in: USER, PASS, TYPE I, SYST.
inline const std::vector<std::string> kSignInCommands = {"USER user", "PASS secret", "TYPE I", "SYST"};

// The commands after the sign-in.
inline std::vector<std::string> CommandsAfterSignIn(FtpScriptedServer& server) {
    std::vector<std::string> commands = server.Commands();
    commands.erase(commands.begin(), commands.begin() + std::min(commands.size(), kSignInCommands.size()));
    return commands;
}
