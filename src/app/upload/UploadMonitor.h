#pragma once
// Follows one upload on the FTP client as the control connection's intercept:
// the step under way (from the commands sent, the connect, and the end of the
// data), the address each connect attempt tries, the command whose reply is
// awaited, whether USER and PASS went out, and a log line for every address
// tried, every command sent (the password as ***) and the first line of
// every reply. A command sent ahead of a reply (the next PASV along with a
// SIZE) is followed once that reply has come.
#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "app/upload/UploadFacts.h"
#include "connection/IdIntercept.h"
#include "core/IdComponent.h"

class TIdFTP;
class TUploadLog;

// Receives each command and reply line as it is logged.
using TUploadEcho = std::function<void(const std::string& line)>;

class TUploadMonitor : public TIdConnectionIntercept {
public:
    // Attaches to `ftp` (its intercept, its status and end-of-work events, and
    // its I/O handler's status) until destroyed; every line logged also goes
    // to `echo`, if given.
    TUploadMonitor(TIdFTP& ftp, TUploadLog& log, TUploadFacts facts, TUploadEcho echo = {});
    ~TUploadMonitor() override;
    TUploadMonitor(const TUploadMonitor&) = delete;
    TUploadMonitor& operator=(const TUploadMonitor&) = delete;

    const TUploadFacts& Facts() const { return facts_; }
    // The step changes here only, and the log says so ("步骤：old -> new"):
    // from the commands sent (each by its row), the connect and the end of
    // the data, and the session's own steps.
    void Enter(TUploadStep step);
    // A record's upload begins: nothing of it sent yet.
    void BeginRecord(const std::string& recordName);
    // Whole seconds since the monitor was created.
    long long ElapsedSeconds() const;
    // A line of the upload's own, logged and echoed like the wire's.
    void Note(const std::string& line);

private:
    void Connecting();
    void Sent(TStream& block);
    void Received(TStream& block);
    void ReplyLine(const std::string& line);
    void Follow(const std::string& verb);
    std::string Readable(const std::string& line) const;
    std::string ServerReadable(const std::string& line) const;

    TIdFTP& ftp_;
    TUploadLog& log_;
    TUploadFacts facts_;
    TUploadEcho echo_;
    TWorkEndEvent previousWorkEnd_;
    TIdStatusEvent previousStatus_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string pendingReply_;             // received bytes not yet a whole line
    std::string continuedCode_;            // "ddd " ending the multi-line reply under way
    std::deque<std::string> unanswered_;   // verbs sent whose final reply has not come, oldest first
};
