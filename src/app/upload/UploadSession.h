#pragma once
// One session with the server, run alike by the window and the command line:
// the log's first line, connect and sign in, each record stored, confirmed
// and deleted, the records that failed uploads left, and the close. Each
// step raises the FTP client's errors (and EUploadNotConfirmed,
// EUploadRenameRefused); reporting them is the caller's.
#include <map>
#include <string>
#include <vector>

#include "app/records/RecordFolder.h"
#include "app/upload/StoredCopy.h"
#include "app/upload/UploadMonitor.h"
#include "core/IdException.h"
#include "platform/Exception.h"

class TIdFTP;
class TUploadLog;
struct TRecordFile;
struct TUploadSettings;

// The server confirmed the upload, but what it shows of the file (its size,
// its entry, the folder's listing) is not the record under its name; the
// record is kept. The message says what was shown, in English.
class EUploadNotConfirmed : public Exception {
public:
    EUploadNotConfirmed(TStoredCopy copy, std::int64_t recordSize);
    const TStoredCopy& Copy() const { return copy_; }
    std::int64_t RecordSize() const { return recordSize_; }

private:
    TStoredCopy copy_;
    std::int64_t recordSize_;
};

// The server refused to move the temporary file onto the record's name
// (RNFR or RNTO, with the server's reply); the temporary file has been
// removed where the server let us, and the earlier copy is unchanged.
class EUploadRenameRefused : public EIdProtocolReplyError {
public:
    using EIdProtocolReplyError::EIdProtocolReplyError;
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

// What became of a record that Send delivered.
struct TDelivery {
    bool Deleted = false;       // the local file is gone (else it could not be deleted)
    bool Unverified = false;    // the server let nothing be seen: its final reply alone stands
    bool AlreadyHeld = false;   // found on the server from an earlier connection: not stored again
    bool StoredTwice = false;   // stored again, though an earlier connection's store was confirmed
};

// What the result's line adds for the administrator: "" for a delivery
// confirmed as the server's files show it, else a note in brackets.
std::string DeliveryNote(const TDelivery& delivery);

// What became of the records failed uploads left, sent after another one.
struct TLeftRecords {
    int Sent = 0;
    TWaitingRecords Waiting;   // what is in the folder afterwards
    // "name：cause" of each that failed, for the operator, and a last line
    // for those the batch left untried once it stopped.
    std::vector<std::string> Failures;
};

// The stores that went out and were not seen through, by record file: the
// connection each went out on, whether the record may be under its name
// since, the content sent (a record written anew since is another record)
// and the server and folder it went to. Kept by whoever outlives one
// session: the window between presses.
struct TEarlierStores {
    struct TStore {
        int Connection = 0;
        bool UnderItsName = false;
        std::string Content;
        std::string Folder;   // host, port and remote folder
    };
    std::map<std::string, TStore> ByPath;
    int Connections = 0;   // every session's Open counts them
};

class TUploadSession {
public:
    // Follows `ftp` (see TUploadMonitor) until destroyed; every command and
    // reply line logged also goes to `echo`. The stores of earlier sessions
    // are looked at in `earlierStores` where given, else only this one's.
    TUploadSession(TIdFTP& ftp, const TUploadSettings& settings, TUploadLog& log, TUploadEcho echo = {},
                   TUploadObserver* observer = nullptr, TEarlierStores* earlierStores = nullptr);
    TUploadSession(const TUploadSession&) = delete;
    TUploadSession& operator=(const TUploadSession&) = delete;

    TUploadMonitor& Monitor() { return monitor_; }
    const TUploadMonitor& Monitor() const { return monitor_; }

    // The log's first line: what begins ("开始" + `what`: "上传记录文件 …",
    // "检查设置"), with which server, in which mode, encrypted or not.
    void Begin(const std::string& what);
    // Connect, sign in, change to the remote folder (the settings applied);
    // the log notes an encrypted connection and its protocol.
    void Open();
    bool Connected() const;
    // One owned record: STOR of its content (with UploadName=temporary under
    // the remote name + ".part"); then what the server shows of what it
    // stored (TStoredCopyCheck): its size unless VerifySize is off, and its
    // name where the server may have rewritten it. A copy that is not the
    // record under its name raises EUploadNotConfirmed, the partial file
    // removed where the server lets us; a server that shows nothing leaves
    // its final reply as the confirmation, and the log says so. Then the
    // rename onto the remote name (refused: EUploadRenameRefused, the
    // partial file removed where it can be), and the owned file deleted.
    // When `anotherFollows`, a passive session asks for the next data
    // connection along with the last command of this record (SIZE, or RNTO).
    // A record whose STOR went out on an earlier connection (of this
    // session, or of those `earlierStores` remembers) is first looked for
    // under its name with its size, as above: when there, it is confirmed
    // and deleted without a second store.
    // The log's lines so far are flushed first.
    TDelivery Send(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows = false);
    // A small file stored under `remoteName` (ASCII) as a record is, and
    // looked at the same way: what --check tries. Raises as Send.
    void StoreProbe(const std::string& remoteName);
    // DELE of it; raises the server's refusal.
    void DeleteProbe(const std::string& remoteName);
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
    TDelivery Store(const TRecordFile& record, const std::string& remoteName, bool anotherFollows);
    bool NeedsLook(const std::string& storedName) const;
    TStoredFinding Confirm(const TRecordFile& record, const std::string& storedName, bool passiveNext);
    TStoredFinding EarlierStore(const TRecordFile& record, const std::string& remoteName);
    std::string RemoteNameOf(const TRecordFile& record) const;
    std::string RemoteFolder() const;
    void MoveOntoName(const std::string& storedName, const std::string& remoteName, bool passiveNext);
    void RemovePartial(const std::string& storedName);

    TIdFTP& ftp_;
    const TUploadSettings& settings_;
    TUploadLog& log_;
    TUploadObserver defaultObserver_;
    TUploadObserver& observer_;
    TUploadMonitor monitor_;
    TStoredCopyCheck storedCopy_;
    TEarlierStores ownEarlierStores_;
    TEarlierStores& earlier_;
    int connection_ = 0;   // the one Open made last
};
