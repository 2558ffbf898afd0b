#pragma once
// Batches of records against servers that misbehave between files, for
// --resend (tests/app) and the window (tests/window): the records left
// behind, and where each ended.
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app_fixtures.h"
#include "support/ftp_real_server.h"

// "装置01" ... : by name, and by age when left with Leave, in this order.
inline std::vector<std::string> Patents(int count) {
    std::vector<std::string> patents;
    for (int i = 1; i <= count; ++i) patents.push_back((i < 10 ? "装置0" : "装置") + std::to_string(i));
    return patents;
}

inline std::string NameOf(const std::string& patent) { return patent + "ljk.txt"; }

// The records as failed uploads left them, the first the oldest.
inline void Leave(const std::string& records, const std::vector<std::string>& patents) {
    for (size_t i = 0; i < patents.size(); ++i) {
        const std::string path = records + "/" + NameOf(patents[i]);
        WriteText(path, RecordOf(patents[i]));
        std::filesystem::last_write_time(FileSystemPath(path), std::filesystem::file_time_type::clock::now() -
                                                                   std::chrono::seconds(10 * (patents.size() - i)));
    }
}

// Where each record ended: on the server under its name with its exact
// bytes and gone from the folder, or in the folder as it was and not on the
// server; nothing else on the server (no partial file, no copy under
// another name). The patents delivered.
inline std::vector<std::string> Delivered(const std::vector<std::pair<std::string, std::string>>& recordsAndBytes,
                                          const FtpRealServer& server, const std::string& records) {
    std::vector<std::string> delivered;
    for (const auto& [name, bytes] : recordsAndBytes) {
        const bool onServer = server.HasFile(Gbk(name)) && server.ReadFile(Gbk(name)) == bytes;
        const bool kept =
            std::filesystem::exists(FileSystemPath(records + "/" + name)) && ReadBytes(records + "/" + name) == bytes;
        EXPECT_NE(onServer, kept) << name << (onServer ? " delivered and kept" : " neither delivered nor kept");
        if (onServer) delivered.push_back(name);
    }
    EXPECT_EQ(server.FileNames().size(), delivered.size()) << "a partial file or a copy under another name";
    return delivered;
}

inline std::vector<std::pair<std::string, std::string>> WithBytes(const std::vector<std::string>& patents) {
    std::vector<std::pair<std::string, std::string>> records;
    for (const std::string& patent : patents) records.emplace_back(NameOf(patent), RecordOf(patent));
    return records;
}

inline std::string ModeSettings(bool passive, const std::string& more = "") {
    return (passive ? "Passive=true\n" : "") + more;
}

// Both limits 3 s: a silent server costs two of them.
inline constexpr int LimitMs = 3000;
inline const std::string Limits = "ReplyTimeoutMs=3000\nDataTimeoutMs=3000\n";

inline std::string ModeName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; }
