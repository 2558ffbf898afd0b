#pragma once
// The one loop for every batch of records sent to the server: the records
// that failed uploads left, after the window's own, and --resend's. Each
// record is taken (owned and read back), sent by TUploadSession::Send, and
// its result written once: the log's line by LogResult, the reader's through
// TBatchReader. A session that ends under the batch (the server's 421 or its
// own failure, a lost connection, replies out of step, a time-out) is closed
// and followed by a new one as the batch's TSessionBound allows; the record
// that met the end goes again on it, its partial upload removed first.
#include <exception>
#include <string>
#include <vector>

class TOwnedRecord;
class TUploadLog;
class TUploadSession;
struct TRecordFile;

// How a session ended under a batch.
enum class TSessionEnd {
    Ended,     // by the server (421, its own failure, a lost connection), or out of step
    TimedOut   // a reply or the data did not come within its limit
};

// When a batch signs in again after its session ended, so that a server
// that misbehaves at any one reply ends the batch within a bound:
//  - after a session that delivered a record, as long as records are left;
//  - after one that delivered none, once: a second in a row ends the batch;
//  - after a time-out, once: the second time-out ends the batch, whatever
//    was delivered between the two.
// At most one new session per record of the batch; a sign-in that fails
// ends the batch too. A batch thus sits through at most MostTimeOuts
// expired waits in all, each within its own limit (ReplyTimeoutMs for a
// reply, DataTimeoutMs for the data, 120 s for a connect): against a
// server that stops answering, 60 s with the default 30 s and 6 s with
// 3 s, however many records are left (one that stops taking connections
// as well: a reply limit and the connect limit; with a limit 0, none).
class TSessionBound {
public:
    static constexpr int MostTimeOuts = 2;

    // For a batch of `records` records.
    explicit TSessionBound(int records) : newSessionsLeft_(records) {}

    // The session ended as `end` after it delivered `delivered` records:
    // whether another may begin. Each call counts the end.
    bool MayBeginAnother(TSessionEnd end, int delivered);

private:
    int newSessionsLeft_;
    int fruitlessInARow_ = 0;
    int timeOuts_ = 0;
};

// What became of one record of a batch.
enum class TRecordFate {
    Delivered,             // confirmed by the server, the local file deleted
    DeliveredNotDeleted,   // confirmed, but the local file could not be deleted
    Failed,                // tried, not confirmed: Sentence and Cause
    NotTried,              // the batch had stopped before it: Cause says why
    Busy,                  // another window or --resend owns it: Cause
    Gone,                  // no longer in the folder
    NotSent                // no record as the window writes it, or its folder refused it: Cause
};

// Built by the fields it needs ({.Path = ..., .Fate = ...}).
struct TRecordResult {
    std::string Path{};
    TRecordFate Fate = TRecordFate::Delivered;
    bool Kept = true;              // Failed, NotTried: the file is there, as it was
    std::string Sentence{};        // Failed: the phase's ("服务器连接失败。", "上传失败。")
    std::string Cause{};           // in the administrator's words
    std::string OperatorCause{};   // Failed: in the operator's words
    std::string ErrorText{};       // Failed: the error's own text, for the log
    std::string Note{};            // Delivered: how, where not plainly (DeliveryNote)
};

// The log's line for a record's result; the one writer of them.
void LogResult(TUploadLog& log, const TRecordResult& result);

// Who reads the results: the window's box, --resend's lines.
class TBatchReader {
public:
    virtual ~TBatchReader() = default;
    // Each record's result once it is known, in the batch's order.
    virtual void Result(const TRecordResult& result) = 0;
};

class TRecordBatch {
public:
    // Sends on `session` (signed in, or signed in at the first record that
    // needs it, the log's first line saying `what`), signing in again as
    // `bound` allows.
    TRecordBatch(TUploadSession& session, TSessionBound bound, TUploadLog& log, TBatchReader& reader, std::string what);
    TRecordBatch(const TRecordBatch&) = delete;
    TRecordBatch& operator=(const TRecordBatch&) = delete;

    // Each of `paths` in turn, until the session's observer cancels: files
    // that are no records, or that another process owns, are left alone.
    // Once the batch has stopped, the records after it are kept untried.
    void Send(const std::vector<std::string>& paths);

private:
    void SendRecord(const std::string& path, bool anotherFollows);
    void Deliver(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows);
    bool SignedIn(const TOwnedRecord& owned);
    bool EndSession(TSessionEnd end, const std::string& why);
    void Fail(const TOwnedRecord& owned, const std::string& sentence, const std::exception& error);
    void Report(const TRecordResult& result);

    TUploadSession& session_;
    TSessionBound bound_;
    TUploadLog& log_;
    TBatchReader& reader_;
    std::string what_;
    bool begun_ = false;         // a session was open under the batch
    bool signInAgain_ = false;   // the bound let a new session follow the one that ended
    int deliveredThisSession_ = 0;
    std::string stopCause_;   // set once the batch has stopped
};
