#pragma once
// The FTP client as the upload uses it and its connection phase, shared by
// the window and the command line (see UploadSession.h for the rest).
#include "app/upload/UploadFacts.h"

class TComponent;
class TIdFTP;
struct TUploadSettings;

// The sentences that begin a failure's box or line, one per phase.
inline constexpr char ConnectFailedSentence[] = "服务器连接失败。";
inline constexpr char UploadFailedSentence[] = "上传失败。";

// The FTP client as the upload uses it, owned by `owner`: no FTP proxy, an
// over-long reply line is an error.
TIdFTP& CreateUploadClient(TComponent& owner);

// What the failure texts need of the settings.
TUploadFacts UploadFactsOf(const TUploadSettings& settings);

// The connection phase: the settings applied (host, port, account, password,
// data connection rules, limits and TLS), connect (within 120 s, as
// under the window's anti-freeze), greeting, with Security=tls AUTH TLS and
// the handshake, USER, PASS, (PBSZ 0, PROT P), TYPE I, SYST, FEAT, (OPTS
// UTF8 ON with names in UTF-8 where the server announces UTF8), CWD
// RemoteDirectory.
void ConnectAndEnterRoot(TIdFTP& ftp, const TUploadSettings& settings);
