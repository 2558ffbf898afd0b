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
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Streams.h"
#include "platform/Utf8.h"
#include "tls/IdIOHandlerTLS.h"

namespace {

constexpr char PartialSuffix[] = ".part";
constexpr char ProbeContent[] = "tovrenza --check\r\n";

std::string SecurityName(bool tls) { return tls ? "TLS 加密" : "不加密"; }

// What the server showed, for the administrator who looks behind the cause.
std::string NotConfirmedMessage(const TStoredCopy& copy, std::int64_t recordSize) {
    switch (copy.Finding) {
    case TStoredFinding::OtherSize:
        return Format("%s shows %d bytes; the record has %d.", {copy.ShownBy, copy.Size, recordSize});
    case TStoredFinding::Missing: return copy.ShownBy + " does not show the file.";
    case TStoredFinding::NameRewritten:
        if (copy.ShownBy.empty()) return "The server reads names as UTF-8 and shows nothing of the name sent.";
        return copy.ShownBy + " gives the name back as \"" +
               (IsValidUtf8(copy.ShownName) ? copy.ShownName : EscapedBytes(copy.ShownName)) + "\".";
    case TStoredFinding::Whole:
    case TStoredFinding::Unseen: break;
    }
    return "Not confirmed.";
}

// "文件大小已核对：389 字节", and by what where it was not SIZE.
std::string ConfirmedText(const TStoredCopy& copy, bool sizeAsked, bool nameAtStake) {
    if (sizeAsked && copy.Size >= 0) {
        std::string how = copy.ShownBy == "SIZE" ? "" : copy.ShownBy;
        if (nameAtStake) how += "，文件名也已核对";
        return "文件大小已核对：" + std::to_string(copy.Size) + " 字节" + (how.empty() ? "" : "（" + how + "）");
    }
    return "文件名已核对（" + copy.ShownBy + "）" + (sizeAsked ? "，服务器没有给出大小" : "");
}

// The window's box: how many went, each failure in the operator's words,
// and in one line the records the batch left untried.
class TLeftRecordsReader : public TBatchReader {
public:
    void Result(const TRecordResult& result) override {
        switch (result.Fate) {
        case TRecordFate::Delivered:
        case TRecordFate::DeliveredNotDeleted: ++left_.Sent; return;
        case TRecordFate::Failed: Failure(NameOfPath(result.Path) + "：" + result.OperatorCause); return;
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
    TLeftRecords Summary(TWaitingRecords waiting) {
        if (notTried_ > 0) Failure("另有 " + std::to_string(notTried_) + " 条记录没有再试：" + notTriedCause_);
        left_.Waiting = waiting;
        return left_;
    }

private:
    TLeftRecords left_;
    int notTried_ = 0;
    std::string notTriedCause_;
};

}   // namespace

EUploadNotConfirmed::EUploadNotConfirmed(TStoredCopy copy, std::int64_t recordSize)
    : Exception(NotConfirmedMessage(copy, recordSize)),
      copy_(std::move(copy)),
      recordSize_(recordSize) {}

std::string DeliveryNote(const TDelivery& delivery) {
    std::string note;
    if (delivery.AlreadyHeld) note += "（服务器已有这条记录，已确认）";
    if (delivery.StoredTwice)
        note += "（上一次连接中服务器已确认收到过这条记录，这次又发送了一次：服务器上可能有两份）";
    if (delivery.Unverified) note += "（服务器没有让本程序看到它保存的文件，以它的确认为准）";
    return note;
}

TUploadSession::TUploadSession(TIdFTP& ftp, const TUploadSettings& settings, TUploadLog& log, TUploadEcho echo,
                               TUploadObserver* observer, TEarlierStores* earlierStores)
    : ftp_(ftp),
      settings_(settings),
      log_(log),
      observer_(observer != nullptr ? *observer : defaultObserver_),
      monitor_(ftp, log, UploadFactsOf(settings), std::move(echo)),
      storedCopy_(ftp),
      earlier_(earlierStores != nullptr ? *earlierStores : ownEarlierStores_) {}

void TUploadSession::Begin(const std::string& what) {
    log_.Write("开始" + what + "：服务器 " + EndpointText(monitor_.Facts()) + "，" + ModeText(settings_.Passive) +
               "，" + SecurityName(settings_.SecurityTLS));
}

void TUploadSession::Open() {
    connection_ = ++earlier_.Connections;
    monitor_.Enter(TUploadStep::Connecting);
    ConnectAndEnterRoot(ftp_, settings_);
    // What the administrator checks the server's certificate by.
    if (const TIdIOHandlerTLS* tls = ftp_.ControlTLS())
        monitor_.Note("连接已加密：" + tls->ProtocolName() + "，服务器证书的指纹（SHA-256）" +
                      GroupedFingerprint(tls->ServerCertificate().Sha256));
}

bool TUploadSession::Connected() const { return ftp_.IsConnected(); }

// Each record's lines reach the log in one write, as the next one begins.
TDelivery TUploadSession::Send(const TRecordFile& record, TOwnedRecord& owned, bool anotherFollows) {
    log_.Flush();
    monitor_.Enter(TUploadStep::Uploading);
    observer_.RecordStarting(record);
    monitor_.BeginRecord(NameOfPath(record.RecordFilePath));
    const std::string remoteName = RemoteNameOf(record);
    const TStoredFinding earlier = EarlierStore(record, remoteName);
    TDelivery delivery;
    if (earlier == TStoredFinding::Whole) {
        delivery.AlreadyHeld = true;
    } else {
        delivery = Store(record, remoteName, anotherFollows);
        delivery.StoredTwice = earlier == TStoredFinding::Unseen;
    }
    earlier_.ByPath.erase(record.RecordFilePath);
    delivery.Deleted = owned.DeleteDelivered();
    return delivery;
}

void TUploadSession::StoreProbe(const std::string& remoteName) {
    TRecordFile probe;
    probe.RecordFileName = remoteName;   // ASCII: the same in the names' every code page
    probe.Content = ProbeContent;
    Store(probe, remoteName, false);
}

void TUploadSession::DeleteProbe(const std::string& remoteName) { ftp_.Delete(remoteName); }

// STOR, the look at what was stored, the rename. A store that went out is
// remembered until the record is delivered, for a later connection to look
// for it first; and whether the record may already be under its name then
// (the server confirmed a direct store, or the RNTO went out).
TDelivery TUploadSession::Store(const TRecordFile& record, const std::string& remoteName, bool anotherFollows) {
    monitor_.Enter(TUploadStep::Uploading);   // again after a look at an earlier store
    const std::string stored = settings_.TemporaryUploadName ? remoteName + PartialSuffix : remoteName;
    const auto earlier = earlier_.ByPath.find(record.RecordFilePath);
    const bool underItsNameBefore = earlier != earlier_.ByPath.end() && earlier->second.UnderItsName;
    TDelivery delivery;
    TMemoryStream content;
    content.WriteString(record.Content);
    content.SetPosition(0);
    const bool renamed = stored != remoteName;
    const bool passiveNext = anotherFollows && settings_.Passive;
    // With nothing to ask about the stored copy, the next PASV follows the 226.
    const bool lastCommand = !renamed && !NeedsLook(stored);
    try {
        ftp_.StoreStream(content, stored, false, passiveNext && lastCommand);
        monitor_.Enter(TUploadStep::Verifying);
        delivery.Unverified = Confirm(record, stored, passiveNext && !renamed) == TStoredFinding::Unseen;
        if (renamed) MoveOntoName(stored, remoteName, passiveNext);
    } catch (const EUploadNotConfirmed&) {
        earlier_.ByPath.erase(record.RecordFilePath);   // not there whole: nothing to look for
        throw;
    } catch (...) {
        const TUploadFacts& facts = monitor_.Facts();
        const bool underItsName = facts.TemporaryName ? facts.RenameSent : facts.Step == TUploadStep::Verifying;
        if (facts.StoreSent)
            earlier_.ByPath[record.RecordFilePath] = {connection_, underItsNameBefore || underItsName, record.Content,
                                                      RemoteFolder()};
        throw;
    }
    return delivery;
}

// The size asked for, or a name the server may have rewritten.
bool TUploadSession::NeedsLook(const std::string& storedName) const {
    return settings_.VerifySize || storedCopy_.NameAtStake(storedName);
}

// Whole once the server's files show the record under the name sent (or
// nothing was to be asked); Unseen when they show nothing and the final
// reply stands alone. Anything else keeps the record.
TStoredFinding TUploadSession::Confirm(const TRecordFile& record, const std::string& storedName, bool passiveNext) {
    if (!NeedsLook(storedName)) return TStoredFinding::Whole;
    const bool nameAtStake = storedCopy_.NameAtStake(storedName);
    const auto expected = static_cast<std::int64_t>(record.Content.size());
    const TStoredCopy copy = storedCopy_.Look(storedName, expected, settings_.VerifySize, passiveNext);
    if (copy.Finding == TStoredFinding::Whole) {
        log_.Write(ConfirmedText(copy, settings_.VerifySize, nameAtStake));
        return copy.Finding;
    }
    if (copy.Finding == TStoredFinding::Unseen) {
        log_.Write("服务器不让核对它保存的文件（SIZE、MLST 和目录列表都没有给出），没有核对：以它的确认为准");
        return copy.Finding;
    }
    if (storedName != RemoteNameOf(record)) RemovePartial(storedName);
    throw EUploadNotConfirmed(copy, expected);
}

// What this connection finds of a store an earlier one sent, which may have
// landed before that connection ended: Whole when the record is under its
// name with its size; Unseen when it may be, but the server shows nothing;
// Missing otherwise, and when no earlier store went out.
TStoredFinding TUploadSession::EarlierStore(const TRecordFile& record, const std::string& remoteName) {
    const auto earlier = earlier_.ByPath.find(record.RecordFilePath);
    if (earlier == earlier_.ByPath.end() || earlier->second.Connection == connection_) return TStoredFinding::Missing;
    // Written anew since (the operator changed a field), or sent elsewhere
    // (the settings changed): what is there is another record, whatever its
    // size.
    if (earlier->second.Content != record.Content || earlier->second.Folder != RemoteFolder()) {
        earlier_.ByPath.erase(earlier);
        return TStoredFinding::Missing;
    }
    monitor_.Enter(TUploadStep::Verifying);
    const auto expected = static_cast<std::int64_t>(record.Content.size());
    const TStoredFinding found = storedCopy_.Look(remoteName, expected, true, false).Finding;
    if (found == TStoredFinding::Whole) {
        log_.Write("服务器已有这条记录，已确认：" + std::to_string(expected) + " 字节，没有再次发送");
        return found;
    }
    return found == TStoredFinding::Unseen && earlier->second.UnderItsName ? found : TStoredFinding::Missing;
}

std::string TUploadSession::RemoteFolder() const {
    return settings_.UploadHost + ":" + std::to_string(settings_.UploadPort) + settings_.RemoteDirectory;
}

// The record's name in the names' code page.
std::string TUploadSession::RemoteNameOf(const TRecordFile& record) const {
    return settings_.NamesInUtf8() ? AnsiToUtf8(record.RecordFileName, "record name") : record.RecordFileName;
}

// A refused rename removes the partial file too, and passes the refusal on
// as what it is: the DELE after it must not be taken for the refused command.
void TUploadSession::MoveOntoName(const std::string& storedName, const std::string& remoteName, bool passiveNext) {
    try {
        ftp_.Rename(storedName, remoteName, passiveNext);
    } catch (const EIdProtocolReplyError& refusal) {
        RemovePartial(storedName);
        throw EUploadRenameRefused(refusal.ReplyCode(), refusal.Message());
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
    if (settings_.TemporaryUploadName) RemovePartial(RemoteNameOf(record) + PartialSuffix);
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
