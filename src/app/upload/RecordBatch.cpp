#include "app/upload/RecordBatch.h"

#include <optional>

#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "app/upload/FailureCause.h"
#include "app/upload/RecordUpload.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSession.h"
#include "core/IdException.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"

namespace {

// The cause of the records a batch leaves untried when a sign-in failed.
constexpr char NotSignedIn[] = "服务器连接失败。";

// A wait that ran out: the reply, the data, or the data connection.
bool IsTimeOut(const std::exception& error) {
    switch (FailureKindOf(error)) {
    case TFailureKind::NoAnswer:
    case TFailureKind::NotTakingData:
    case TFailureKind::NoDataConnection:
    case TFailureKind::ConnectTimedOut: return true;
    default: return false;
    }
}

// How the error ended the session under the record, if it did. A time-out
// leaves the session open but out of step: its late reply may still come.
std::optional<TSessionEnd> SessionEndOf(const std::exception& error, bool connected) {
    if (IsTimeOut(error)) return TSessionEnd::TimedOut;
    const auto* reply = dynamic_cast<const EIdProtocolReplyError*>(&error);
    if ((reply != nullptr && reply->ReplyCode() == 421) || !connected) return TSessionEnd::Ended;
    return std::nullopt;
}

// Why the session ended, in a few words: the log's, and the cause of the
// records the batch leaves untried when it stops there.
std::string EndedBecause(const std::exception& error) {
    switch (FailureKindOf(error)) {
    case TFailureKind::NoAnswer:
    case TFailureKind::ConnectTimedOut: return "服务器没有在时限内应答";
    case TFailureKind::NotTakingData: return "服务器没有在时限内接收数据";
    case TFailureKind::NoDataConnection: return "服务器没有在时限内建立数据连接";
    case TFailureKind::OutOfStep: return "服务器的答复与命令对不上";
    default: return "服务器结束了会话";
    }
}

}   // namespace

bool TSessionBound::MayBeginAnother(TSessionEnd end, int delivered) {
    fruitlessInARow_ = delivered > 0 ? 0 : fruitlessInARow_ + 1;
    if (end == TSessionEnd::TimedOut) ++timeOuts_;
    if (timeOuts_ >= MostTimeOuts || fruitlessInARow_ >= 2 || newSessionsLeft_ == 0) return false;
    --newSessionsLeft_;
    return true;
}

void LogResult(TUploadLog& log, const TRecordResult& result) {
    switch (result.Fate) {
    case TRecordFate::Delivered: log.Write("结果：上传成功，本地记录文件已删除" + result.Note); return;
    case TRecordFate::DeliveredNotDeleted: log.Write("结果：上传成功，但本地记录文件无法删除" + result.Note); return;
    case TRecordFate::Failed:
        log.Write("结果：" + result.Sentence + result.Cause + "（" + result.ErrorText + "）");
        return;
    case TRecordFate::NotTried: log.Write("没有再试：" + result.Path + "：" + result.Cause); return;
    case TRecordFate::Busy: log.Write("正在使用，未发送：" + result.Cause); return;
    case TRecordFate::NotSent: log.Write("未发送：" + result.Cause); return;
    case TRecordFate::Gone: return;
    }
}

TRecordBatch::TRecordBatch(TUploadSession& session, TSessionBound bound, TUploadLog& log, TBatchReader& reader,
                           std::string what)
    : session_(session),
      bound_(bound),
      log_(log),
      reader_(reader),
      what_(std::move(what)) {}

void TRecordBatch::Send(const std::vector<std::string>& paths) {
    begun_ = session_.Connected();
    for (size_t i = 0; i < paths.size() && !session_.Cancelled(); ++i) SendRecord(paths[i], i + 1 < paths.size());
}

void TRecordBatch::SendRecord(const std::string& path, bool anotherFollows) {
    std::optional<TOwnedRecord> owned;
    TRecordFile record;
    try {
        owned.emplace(path);
        const std::string* content = owned->Adopt();
        if (content == nullptr) return Report({.Path = path, .Fate = TRecordFate::Gone});
        record = ParseRecord(path, *content);
    } catch (const ERecordBusyError& error) {
        return Report({.Path = path, .Fate = TRecordFate::Busy, .Cause = error.Message()});
    } catch (const ERecordFileError& error) {
        return Report({.Path = path, .Fate = TRecordFate::NotSent, .Cause = RecordFileCause(error)});
    }
    if (!stopCause_.empty())
        return Report({.Path = path, .Fate = TRecordFate::NotTried, .Kept = owned->Kept(), .Cause = stopCause_});
    Deliver(record, *owned, anotherFollows);
}

// A record whose session ended under it goes again on the next, where the
// partial file it may have left under its temporary name is removed first.
void TRecordBatch::Deliver(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows) {
    for (bool again = false;; again = true) {
        if (!SignedIn(owned)) return;
        try {
            if (again) session_.RemovePartialOf(record);
            log_.Write("发送留下的记录：" + record.RecordFilePath);
            const TDelivery delivery = session_.Send(record, owned, anotherFollows);
            ++deliveredThisSession_;
            return Report({.Path = record.RecordFilePath,
                           .Fate = delivery.Deleted ? TRecordFate::Delivered : TRecordFate::DeliveredNotDeleted,
                           .Note = DeliveryNote(delivery)});
        } catch (const std::exception& error) {
            if (session_.Cancelled()) return;   // the operator's doing, no failure
            const std::optional<TSessionEnd> end = SessionEndOf(error, session_.Connected());
            if (!end || !EndSession(*end, EndedBecause(error))) return Fail(owned, UploadFailedSentence, error);
        }
    }
}

// Signed in, or signs in: at the first record that needs it, and after a
// session ended, as the bound allows (also when it was found closed between
// records). A sign-in that fails stops the batch.
bool TRecordBatch::SignedIn(const TOwnedRecord& owned) {
    if (session_.Connected()) return true;
    if (begun_ && !signInAgain_ && !EndSession(TSessionEnd::Ended, "服务器结束了会话")) {
        Report({.Path = owned.Path(), .Fate = TRecordFate::NotTried, .Kept = owned.Kept(), .Cause = stopCause_});
        return false;
    }
    signInAgain_ = false;
    try {
        if (!begun_) session_.Begin(what_);
        begun_ = true;
        session_.Open();
        return true;
    } catch (const std::exception& error) {
        if (session_.Cancelled()) return false;
        session_.Close();
        Fail(owned, ConnectFailedSentence, error);
        stopCause_ = NotSignedIn;
        return false;
    }
}

// Closes the ended session: true when the bound lets another begin; else
// the batch stops, and the records after this one are left untried for `why`.
bool TRecordBatch::EndSession(TSessionEnd end, const std::string& why) {
    session_.Close();
    signInAgain_ = !session_.Cancelled() && bound_.MayBeginAnother(end, deliveredThisSession_);
    deliveredThisSession_ = 0;
    log_.Write(why + (signInAgain_ ? "：重新登录" : "：不再重新登录，其余的记录留待下次"));
    if (!signInAgain_) stopCause_ = why + "。";
    return signInAgain_;
}

void TRecordBatch::Fail(const TOwnedRecord& owned, const std::string& sentence, const std::exception& error) {
    const TUploadFacts& facts = session_.Monitor().Facts();
    Report({.Path = owned.Path(),
            .Fate = TRecordFate::Failed,
            .Kept = owned.Kept(),
            .Sentence = sentence,
            .Cause = FailureCause(error, facts),
            .OperatorCause = OperatorFailureCause(error, facts),
            .ErrorText = ErrorDetail(error)});
}

void TRecordBatch::Report(const TRecordResult& result) {
    LogResult(log_, result);
    reader_.Result(result);
}
