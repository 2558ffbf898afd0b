#pragma once
// The record folder shared by any number of windows and --resend runs: each
// record is owned by one of them at a time, from before it is written or
// read until it is deleted or kept, and written so that a killed process or
// a lost power supply never leaves half a record under its name.
#include <optional>
#include <string>
#include <vector>

#include "app/records/RecordFile.h"
#include "platform/DurableFile.h"

// Another process owns the record (another window or a --resend run).
class ERecordBusyError : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

// The record folder would not take a file (its lock or the record itself):
// the folder the settings name, its rights or its room must be looked at.
// The message says what failed; the advice is the caller's, who knows whom
// it speaks to.
class ERecordFolderError : public ERecordFileError {
public:
    using ERecordFileError::ERecordFileError;
};

// The record was written under its name, but the system did not confirm
// that it is on the disk: the folder's disk must be looked at.
class ERecordNotDurable : public ERecordFolderError {
public:
    using ERecordFolderError::ERecordFolderError;
};

// One record of the folder, owned by this process while the object lives.
// The lock dies with the process, so that a killed owner frees its record.
class TOwnedRecord {
public:
    // Takes the record at `path` (its folder and local name). Raises
    // ERecordBusyError when another process owns it, ERecordFolderError when
    // the folder refuses the lock.
    explicit TOwnedRecord(std::string path);

    const std::string& Path() const { return path_; }

    // The content of the file now under the record's name; none when there
    // is none. Raises ERecordFileError when it cannot be read, and
    // ERecordFolderError when what is there is no regular file.
    std::optional<std::string> Earlier() const;

    // Writes `content` durably under the record's name (see
    // ReplaceFileDurably), owner-only, and takes that file as the record.
    // Raises ERecordFolderError naming the file and the system's reason; an
    // earlier file of that name is then left exactly as it was. When only
    // the folder's sync failed, the file written is taken all the same and
    // ERecordNotDurable says so.
    void Write(const std::string& content);

    // Takes the file now under the record's name as the record and returns
    // its content (LargestRecord + 1 bytes at most: more is no record);
    // null when there is none (another upload delivered it). The open that
    // reads it tells. Raises ERecordFileError when it cannot be read.
    const std::string* Adopt();

    // Deletes the file taken, after the server confirmed it; never another
    // file that took its name. False when it could not be deleted.
    bool DeleteDelivered();

    // The file taken is still under the record's name and holds its content.
    bool Kept() const;

private:
    std::string path_;
    TLockFile lock_;
    std::optional<TFileIdentity> taken_;
    std::string content_;
};

// The paths of the folder's entries whose names end in the record suffix,
// whatever they are, sorted, so that nothing is passed over unseen.
// Temporary files never end so. Raises ERecordFileError when the folder
// cannot be read.
std::vector<std::string> RecordCandidates(const std::string& directory);

// RecordCandidates, the oldest (by the time last written) first.
std::vector<std::string> RecordsOldestFirst(const std::string& directory);

// What waits in the record folder: the records that would be sent, the
// files named like records that are none, and those that may not be read
// (see ReadRecordFile).
struct TWaitingRecords {
    int Records = 0;
    int NotRecords = 0;
    int Unreadable = 0;
};

// TWaitingRecords of `directory`; none when it cannot be read.
TWaitingRecords WaitingRecords(const std::string& directory);

// "还有 N 条记录尚未上传。", then "另有 M 个文件不是记录，不会上传。" and
// "另有 K 个文件无法读取，不会上传。" for the rest; empty when nothing waits.
std::string WaitingRecordsText(const TWaitingRecords& waiting);

// The folder takes a new file, as a record's lock and its writing need: one
// is made there and removed again. Raises ERecordFolderError naming the
// folder and the system's reason.
void CheckRecordFolder(const std::string& directory);

// Removes the temporary and lock files that processes killed in the middle
// left in `directory`: those whose record no process owns. Nothing is raised.
void RemoveStaleTemporaryFiles(const std::string& directory);
