#pragma once
// One session with the server, run alike by the window and the command line:
// the log's first line, connect and sign in, each record stored, confirmed
// and deleted, the records that failed uploads left, and the close. Each
// step raises the FTP client's errors (and EUploadNotConfirmed); reporting
// them is the caller's.
#include <string>
#include <vector>

#include "app/upload/UploadMonitor.h"
#include "platform/Exception.h"

class TIdFTP;
class TOwnedRecord;
class TUploadLog;
struct TRecordFile;
struct TUploadSettings;

// The server confirmed the upload, but what it says of the file shows that it
// is not the record. The message is the cause, in UTF-8 Chinese.
class EUploadNotConfirmed : public Exception {
public:
    using Exception::Exception;
};

// What the window follows of a session (the command line needs none of it).
class TUploadObserver {
public:
    virtual ~TUploadObserver() = default;
    // A record's upload begins: the operator's own, or one left behind.
    virtual void RecordStarting(const TRecordFile&) {}
    // The operator has asked to stop: no further record is begun.
    virtual bool Cancelled() const { return false; }
};

// What became of the records failed uploads left, sent after another one.
struct TLeftRecords {
    int Sent = 0;
    int Waiting = 0;   // records in the folder afterwards
    // "name：cause" of each that failed, for the operator, and a last line
    // for those the batch left untried once it stopped.
    std::vector<std::string> Failures;
};

class TUploadSession {
public:
    // Follows `ftp` (see TUploadMonitor) until destroyed; every command and
    // reply line logged also goes to `echo`.
    TUploadSession(TIdFTP& ftp, const TUploadSettings& settings, TUploadLog& log, TUploadEcho echo = {},
                   TUploadObserver* observer = nullptr);
    TUploadSession(const TUploadSession&) = delete;
    TUploadSession& operator=(const TUploadSession&) = delete;

    TUploadMonitor& Monitor() { return monitor_; }
    const TUploadMonitor& Monitor() const { return monitor_; }

    // The log's first line: what is uploaded, to which server, in which
    // mode, encrypted or not.
    void Begin(const std::string& what);
    // Connect, sign in, change to the remote folder (the settings applied);
    // the log notes an encrypted connection and its protocol.
    void Open();
    bool Connected() const;
    // One owned record: STOR of its content (with UploadName=temporary under
    // the remote name + ".part"), SIZE of what was stored unless VerifySize
    // is off (EUploadNotConfirmed when it differs from the record's; a
    // server without SIZE, or without the file any more, leaves the final
    // reply as the confirmation, and the log says so), the rename onto the
    // remote name (a refused rename removes the partial file where it can),
    // then the owned file deleted. False when the local copy could not be
    // deleted (the upload still counts as done). When `anotherFollows`, a
    // passive session asks for the next data connection along with the SIZE.
    // The log's lines so far are flushed first.
    bool Send(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows = false);
    // With UploadName=temporary, the partial file an ended session may have
    // left under the record's temporary name, deleted where the server lets
    // us; nothing is raised.
    void RemovePartialOf(const TRecordFile& record);
    // Every record of `directory` that no other process owns, oldest first,
    // as a batch (see RecordBatch.h) on this session and the ones that
    // follow it, until the observer cancels. Files that are no records are
    // left alone.
    TLeftRecords SendLeft(const std::string& directory);
    // Closes the control connection; the log says so, and is flushed.
    void Close();
    // The operator has asked to stop.
    bool Cancelled() const { return observer_.Cancelled(); }

private:
    void ConfirmSize(const TRecordFile& record, const std::string& storedName, bool passiveNext);
    void MoveOntoName(const std::string& storedName, const std::string& remoteName);
    void RemovePartial(const std::string& storedName);

    TIdFTP& ftp_;
    const TUploadSettings& settings_;
    TUploadLog& log_;
    TUploadObserver defaultObserver_;
    TUploadObserver& observer_;
    TUploadMonitor monitor_;
};
