#include "app/upload/UploadSession.h"

#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "app/upload/RecordBatch.h"
#include "app/upload/RecordUpload.h"
#include "app/upload/UploadLog.h"
#include "app/upload/UploadSettings.h"
#include "core/IdException.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "platform/Streams.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

constexpr char PartialSuffix[] = ".part";

std::string SecurityName(bool tls) { return tls ? "TLS 加密" : "不加密"; }

// SIZE not implemented (500, 502) or refused for its argument (501), or the
// file already moved away (550): the final reply stands as the confirmation.
bool SizeUnknown(std::int32_t code) { return code == 500 || code == 501 || code == 502 || code == 550; }

// The window's box: how many went, each failure in the operator's words,
// and in one line the records the batch left untried.
class TLeftRecordsReader : public TBatchReader {
public:
    void Result(const TRecordResult& result) override {
        switch (result.Fate) {
        case TRecordFate::Delivered:
        case TRecordFate::DeliveredNotDeleted: ++left_.Sent; return;
        case TRecordFate::Failed: Failure(LocalNameOf(result.Path) + "：" + result.OperatorCause); return;
        case TRecordFate::NotTried:
            ++notTried_;
            notTriedCause_ = result.Cause;
            return;
        case TRecordFate::Busy:
        case TRecordFate::Gone:
        case TRecordFate::NotSent: return;   // another's to send, or no record: only logged
        }
    }
    void Failure(std::string text) { left_.Failures.push_back(std::move(text)); }
    TLeftRecords Summary(int waiting) {
        if (notTried_ > 0) Failure("另有 " + std::to_string(notTried_) + " 个记录没有再试：" + notTriedCause_);
        left_.Waiting = waiting;
        return left_;
    }

private:
    TLeftRecords left_;
    int notTried_ = 0;
    std::string notTriedCause_;
};

}   // namespace

TUploadSession::TUploadSession(TIdFTP& ftp, const TUploadSettings& settings, TUploadLog& log, TUploadEcho echo,
                               TUploadObserver* observer)
    : ftp_(ftp),
      settings_(settings),
      log_(log),
      observer_(observer != nullptr ? *observer : defaultObserver_),
      monitor_(ftp, log, UploadFactsOf(settings), std::move(echo)) {}

void TUploadSession::Begin(const std::string& what) {
    log_.Write("开始上传：服务器 " + EndpointText(monitor_.Facts()) + "，" + ModeText(settings_.Passive) + "，" +
               SecurityName(settings_.SecurityTLS) + "，" + what);
}

void TUploadSession::Open() {
    monitor_.Enter(TUploadStep::Connecting);
    ConnectAndEnterRoot(ftp_, settings_);
    // What the administrator checks the server's certificate by.
    if (const TIdIOHandlerTLS* tls = ftp_.ControlTLS())
        monitor_.Note("连接已加密：" + tls->ProtocolName() + "，服务器证书的指纹（SHA-256）" +
                      GroupedFingerprint(tls->ServerCertificate().Sha256));
}

bool TUploadSession::Connected() const { return ftp_.IsConnected(); }

// Each record's lines reach the log in one write, as the next one begins.
bool TUploadSession::Send(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows) {
    log_.Flush();
    observer_.RecordStarting(record);
    monitor_.Enter(TUploadStep::Uploading);
    const std::string stored =
        settings_.TemporaryUploadName ? record.RecordFileName + PartialSuffix : record.RecordFileName;
    TMemoryStream content;
    content.WriteString(record.Content);
    content.SetPosition(0);
    ftp_.StoreStream(content, stored, false);
    const bool renamed = stored != record.RecordFileName;
    ConfirmSize(record, stored, anotherFollows && settings_.Passive && !renamed);
    if (renamed) MoveOntoName(stored, record.RecordFileName);
    return owned.DeleteDelivered();
}

void TUploadSession::ConfirmSize(const TRecordFile& record, const std::string& storedName, bool passiveNext) {
    if (!settings_.VerifySize) return;
    std::int64_t size = 0;
    try {
        size = ftp_.Size(storedName, passiveNext);
    } catch (const EIdProtocolReplyError& error) {
        if (!SizeUnknown(error.ReplyCode())) throw;
        log_.Write("服务器没有报告文件大小（" + std::to_string(error.ReplyCode()) + "），没有核对大小：以它的确认为准");
        return;
    } catch (const EIdFTPInvalidSizeReply&) {
        log_.Write("服务器报告的文件大小无法读出，没有核对大小：以它的确认为准");
        return;
    }
    const auto expected = static_cast<std::int64_t>(record.Content.size());
    if (size != expected) {
        if (storedName != record.RecordFileName) RemovePartial(storedName);
        throw EUploadNotConfirmed("服务器确认收到了文件，但它报告的大小是 " + std::to_string(size) + " 字节，记录是 " +
                                  std::to_string(expected) +
                                  " 字节：文件没有完整保存在服务器上。请稍后重试；"
                                  "如果一再发生，请联系服务器管理员。");
    }
    log_.Write("文件大小已核对：" + std::to_string(size) + " 字节");
}

// A refused rename removes the partial file too, and passes the refusal on.
void TUploadSession::MoveOntoName(const std::string& storedName, const std::string& remoteName) {
    try {
        ftp_.Rename(storedName, remoteName);
    } catch (const EIdProtocolReplyError&) {
        RemovePartial(storedName);
        throw;
    }
}

// Where the server lets us; a refusal changes nothing for the upload.
void TUploadSession::RemovePartial(const std::string& storedName) {
    try {
        ftp_.Delete(storedName);
    } catch (const EIdException&) {
    }
}

void TUploadSession::RemovePartialOf(const TRecordFile& record) {
    if (settings_.TemporaryUploadName) RemovePartial(record.RecordFileName + PartialSuffix);
}

TLeftRecords TUploadSession::SendLeft(const std::string& directory) {
    TLeftRecordsReader reader;
    std::vector<std::string> paths;
    try {
        paths = RecordsOldestFirst(directory);
    } catch (const ERecordFileError& error) {
        reader.Failure(error.Message());
    }
    TRecordBatch batch(*this, TSessionBound(static_cast<int>(paths.size())), log_, reader, "发送留下的记录");
    batch.Send(paths);
    return reader.Summary(WaitingRecords(directory));
}

void TUploadSession::Close() {
    ftp_.CloseConnection();
    log_.Write("连接已关闭");
    log_.Flush();
}
