#pragma once
// The upload steps of the upload command, shared by the window and the
// command line: the settings put on the FTP client, connect and sign in,
// CWD to RemoteDirectory, then STOR of the record and deletion of its local copy. Each step
// raises the client's errors; reporting them is the caller's.
#include "app/upload/FailureCause.h"

class TComponent;
class TIdFTP;
struct TRecordFile;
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
// the handshake, USER, PASS, (PBSZ 0, PROT P), TYPE I, SYST, CWD RemoteDirectory.
void ConnectAndEnterRoot(TIdFTP& ftp, const TUploadSettings& settings);

// The upload phase's network part: STOR under the remote name, then the local
// file deleted. False when the local copy could not be deleted (the upload
// still counts as done).
bool StoreRecord(TIdFTP& ftp, const TRecordFile& record);
