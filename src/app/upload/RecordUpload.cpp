#include "app/upload/RecordUpload.h"

#include "app/upload/UploadSettings.h"
#include "core/IdException.h"
#include "core/TextHelpers.h"
#include "ftp/IdFTP.h"
#include "socket/IdIOHandlerSocket.h"

namespace {

// A server that announces UTF8 reads names as UTF-8 whether or not it takes
// the option (pyftpdlib refuses it): a refusal changes nothing.
void AnnounceUtf8Names(TIdFTP& ftp) {
    try {
        ftp.EnableUtf8Names();
    } catch (const EIdProtocolReplyError& refusal) {
        if (refusal.ReplyCode() == 421) throw;
    }
}

}   // namespace

TIdFTP& CreateUploadClient(TComponent& owner) {
    auto* ftp = CreateOwned<TIdFTP>(owner);
    ftp->SetName("IdFTP");
    ftp->MaxLineAction = maException;
    ftp->ProxySettings().ProxyType = fpcmNone;
    ftp->ProxySettings().Port = 0;
    return *ftp;
}

TUploadFacts UploadFactsOf(const TUploadSettings& settings) {
    TUploadFacts facts;
    facts.Host = PeerText(settings.UploadHost);
    facts.Port = settings.UploadPort;
    facts.Passive = settings.Passive;
    facts.Secure = settings.SecurityTLS;
    facts.ReplyLimitMs = settings.ReplyTimeoutMs;
    facts.DataLimitMs = settings.DataTimeoutMs;
    facts.ConnectLimitMs = ConnectLimitUnderAntiFreeze;
    facts.RemoteDirectory = settings.NamesInUtf8() ? settings.RemoteDirectory : PeerText(settings.RemoteDirectory);
    facts.SettingsPath = settings.Path;
    facts.NamesInUtf8 = settings.NamesInUtf8();
    facts.TemporaryName = settings.TemporaryUploadName;
    return facts;
}

void ConnectAndEnterRoot(TIdFTP& ftp, const TUploadSettings& settings) {
    ApplyToClient(ftp, settings);
    // The window's anti-freeze would set this limit; the command line has none.
    ftp.ConnectAndSignIn(true, ConnectLimitUnderAntiFreeze);
    // What the server offers (UTF8, MLST) decides how a stored record is looked at.
    ftp.RequestFeatures();
    if (settings.NamesInUtf8() && ftp.HasFeature("UTF8")) AnnounceUtf8Names(ftp);
    ftp.ChangeWorkingDirectory(settings.RemoteDirectory);
}
