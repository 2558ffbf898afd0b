#pragma once
// The administrator's record of every upload: one UTF-8 text file, readable
// by its owner only, kept under 1 MiB (one older file, ".1", is kept beside
// it). It never holds the password: the caller masks it before writing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/FileSystem.h"

// $XDG_STATE_HOME/tovrenza/tovrenza.log, ~/.local/state/tovrenza/tovrenza.log
// when the variable is unset or empty; on Windows
// %LOCALAPPDATA%\tovrenza\tovrenza.log.
std::string UploadLogPath();

// Told once, at the log's first failure: UTF-8 Chinese naming the log and
// the system's reason (see TUploadLog::Write).
using TLogFailureSink = std::function<void(const std::string& text)>;

class TUploadLog {
public:
    static constexpr std::int64_t SizeLimit = 1024 * 1024;

    // Without a sink a failure is told on standard error.
    explicit TUploadLog(std::string path, TLogFailureSink onFailure = {})
        : path_(std::move(path)),
          onFailure_(std::move(onFailure)) {}
    ~TUploadLog();
    TUploadLog(const TUploadLog&) = delete;
    TUploadLog& operator=(const TUploadLog&) = delete;

    // Appends the line stamped with the local time. A log that cannot be
    // written must not fail an upload: the first failure is told to the
    // sink, the line is lost, nothing is raised. The file stays
    // open between lines; one that another process moved aside is left for
    // the new one.
    void Write(const std::string& line);

    const std::string& Path() const { return path_; }

private:
    bool Append(const std::string& bytes);
    bool StillTheLog(std::int64_t coming);
    bool Open(std::int64_t coming);
    void Close();
    int LastErrorCode() const;   // why the last append failed, as SystemErrorText takes it

    std::string path_;
    TLogFailureSink onFailure_;
    std::optional<TFileHandle> file_;
    bool failureReported_ = false;
};
