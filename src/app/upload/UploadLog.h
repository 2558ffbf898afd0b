#pragma once
// The administrator's record of every upload: one UTF-8 text file, readable
// by its owner only, kept under 1 MiB (one older file, ".1", is kept beside
// it). It never holds the password: the caller masks it before writing.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

// $XDG_STATE_HOME/tovrenza/tovrenza.log, ~/.local/state/tovrenza/tovrenza.log
// when the variable is unset or empty; on Windows
// %LOCALAPPDATA%\tovrenza\tovrenza.log.
std::string UploadLogPath();

class TUploadLog {
public:
    static constexpr std::int64_t SizeLimit = 1024 * 1024;

    explicit TUploadLog(std::string path) : path_(std::move(path)) {}
    ~TUploadLog();   // flushes
    TUploadLog(const TUploadLog&) = delete;
    TUploadLog& operator=(const TUploadLog&) = delete;

    // Stamps the line with the local time and keeps it for the next Flush
    // (64 KiB of lines are flushed at once).
    void Write(const std::string& line);
    // Appends the lines kept since the last flush in one write: once per
    // record (its upload session flushes before each record and at the
    // close, the window when it shows a box or asks). A log that cannot be
    // written must not fail an upload: the first failure is reported on
    // standard error, the lines are lost, nothing is raised. The file stays
    // open between flushes; one that another process moved aside is left
    // for the new one.
    void Flush();

    const std::string& Path() const { return path_; }

private:
    bool Append(const std::string& bytes);
    bool StillTheLog(std::int64_t coming);
    bool Open(std::int64_t coming);
    void Close();
    std::string LastErrorText() const;   // why the last append failed

    std::string path_;
    std::optional<TFileHandle> file_;
    std::string pending_;   // lines written since the last flush
    bool failureReported_ = false;
};
