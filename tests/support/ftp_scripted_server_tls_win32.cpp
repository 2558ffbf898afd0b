// The scripted server on Windows has no TLS library: a script's handshake
// fails, which ends it, and the session pointers stay empty.
#include "support/ftp_scripted_server.h"

void FtpScriptedServer::TlsFree::operator()(ssl_st*) const {}
void FtpScriptedServer::TlsFree::operator()(ssl_ctx_st*) const {}

bool FtpScriptedServer::TlsPending() { return false; }
long FtpScriptedServer::TlsRead(char*, int) { return -1; }
bool FtpScriptedServer::TlsWrite(const std::string&) { return false; }
bool FtpScriptedServer::RenegotiateTls() { return false; }

bool FtpScriptedServer::AcceptControlTls(PlainSocket) {
    Fail("the Windows side of the scripted server has no TLS");
    return false;
}

std::unique_ptr<ssl_st, FtpScriptedServer::TlsFree> FtpScriptedServer::AcceptTlsOn(PlainSocket) { return nullptr; }

bool FtpScriptedServer::ReceiveTlsData(PlainSocket, std::string&, bool) { return false; }
