#pragma once
// Shared pieces of the application tests that need no window: text in the
// code page, the fixture record, settings files, and the administrator's
// commands run in this process against a temporary directory. Paths are
// UTF-8 on every system.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/CommandLine.h"
#include "platform/CodePage.h"
#include "platform/DurableFile.h"
#include "platform/FileSystem.h"
#include "support/loopback.h"
#include "support/scoped_environment.h"
#include "support/temporary_file.h"

inline std::string Gbk(const std::string& utf8) { return Utf8ToAnsi(utf8, "test"); }

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// How often `part` occurs in `text`, overlaps counted.
inline size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// For a failure's message: empty when `bytes` are `expected`, else how long
// each is and where they first differ (records are code-page bytes, which
// would print as escapes).
inline std::string BytesDifference(const std::string& expected, const std::string& bytes) {
    if (bytes == expected) return "";
    const size_t at =
        std::mismatch(expected.begin(), expected.end(), bytes.begin(), bytes.end()).first - expected.begin();
    return std::to_string(bytes.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected, the first difference at byte " + std::to_string(at);
}

// The fixture record (fixtures/record_gbk.txt) for another patent name.
inline std::string RecordOf(const std::string& patent) {
    std::string bytes = ReadBytes(TOVRENZA_APP_FIXTURES "/record_gbk.txt");
    return bytes.replace(bytes.find(Gbk("数据采集装置")), Gbk("数据采集装置").size(), Gbk(patent));
}

// `text` as the file at `path`, its folders made as needed.
inline void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(FileSystemPath(path).parent_path());
    std::ofstream(FileSystemPath(path), std::ios::binary) << text;
}

// The same, readable and writable by its owner only, as a settings file
// that holds a password must be.
inline void WriteOwnerOnly(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(FileSystemPath(path).parent_path());
    ReplaceFileDurably(path, ".test-", text);
}

// The names in the folder `directory`, sorted.
inline std::vector<std::string> NamesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FileSystemPath(directory)))
        names.push_back(LocalPath(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// For a scripted store that ends at its size check: the record stored under
// its own name, with no rename to script.
inline constexpr char DirectName[] = "UploadName=direct\n";

// An [upload] section; the record directory is `recordDirectory`.
inline std::string UploadIni(int port, const std::string& recordDirectory, const std::string& user = "tester",
                             const std::string& password = "secret", const std::string& extra = "") {
    return "[upload]\nHost=127.0.0.1\nPort=" + std::to_string(port) + "\nAccount=" + user + "\nPassword=" + password +
           "\nRecordDirectory=" + recordDirectory + "\n" + extra;
}

// The administrator's commands run in this process, against a settings file,
// a record folder and a log in a temporary directory; their lines in `out`.
class CommandLineFixture : public ::testing::Test {
protected:
    TemporaryDirectory dir{"tovrenza-cli"};
    // --check asks the secret store whether it also holds the password: never
    // the store of the session the tests run in.
    ScopedEnvironment noSessionBus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str()};
    std::string records = dir / "records";
    std::string settingsPath = dir / "config/upload.ini";
    std::string logPath = dir / "state/tovrenza.log";
    std::ostringstream out;

    void SetUp() override { std::filesystem::create_directories(FileSystemPath(records)); }
    void UseSettings(const std::string& ini) { WriteOwnerOnly(settingsPath, ini); }
    int Check(bool write = true) { return RunCheck(settingsPath, logPath, write, out); }
    int Resend(bool dryRun = false) { return RunResend(settingsPath, logPath, dryRun, out); }
};
