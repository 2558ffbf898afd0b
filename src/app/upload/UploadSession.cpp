#include "app/upload/UploadSession.h"

#include "app/records/RecordFile.h"
#include "app/records/RecordFolder.h"
#include "app/upload/FailureCause.h"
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

// SIZE not implemented (500, 502), or the file already moved away (550):
// the final reply stands as the confirmation.
bool SizeUnknown(std::int32_t code) { return code == 500 || code == 501 || code == 502 || code == 550; }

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

bool TUploadSession::Send(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows) {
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

TLeftRecords TUploadSession::SendLeft(const std::string& directory) {
    TLeftRecords result;
    std::vector<std::string> paths;
    try {
        paths = RecordsOldestFirst(directory);
    } catch (const ERecordFileError& error) {
        result.Failures.push_back(error.Message());
    }
    for (const std::string& path : paths) {
        if (observer_.Cancelled() || !ftp_.IsConnected()) break;
        SendLeftRecord(path, result);
    }
    result.Waiting = WaitingRecords(directory);
    return result;
}

void TUploadSession::SendLeftRecord(const std::string& path, TLeftRecords& result) {
    try {
        TOwnedRecord owned(path);
        if (!owned.Present()) return;
        const TRecordFile record = ParseRecord(path, owned.Adopt());
        log_.Write("发送留下的记录：" + path);
        const bool deleted = Send(record, owned);
        log_.Write(deleted ? "结果：上传成功，本地记录文件已删除" : "结果：上传成功，但本地记录文件无法删除");
        ++result.Sent;
    } catch (const ERecordBusyError&) {
        // another window or --resend is sending it
    } catch (const ERecordFileError& error) {
        log_.Write("未发送：" + RecordFileCause(error));
    } catch (const std::exception& error) {
        if (observer_.Cancelled()) return;
        log_.Write("结果：留下的记录 " + path + " 上传失败。" + FailureCause(error, monitor_.Facts()) + "（" +
                   PeerText(error.what()) + "）");
        result.Failures.push_back(LocalNameOf(path) + "：" + OperatorFailureCause(error, monitor_.Facts()));
    }
}

void TUploadSession::Close() {
    ftp_.CloseConnection();
    log_.Write("连接已关闭");
}
