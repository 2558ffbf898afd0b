#pragma once
// A real FTP server (pyftpdlib, tests/support/ftp_server.py) on 127.0.0.1 (or
// ::1) at a port the system chooses, with one account whose home is a fresh temporary
// directory. Started by the constructor (which waits for it, with a deadline),
// stopped and its directory removed by the destructor. A Windows test starts
// it on the Linux side (under wine): it then lives as long as a connection
// to the test, on which it announced its port.
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/loopback.h"
#include "support/temporary_file.h"
#ifdef _WIN32
#include "support/linux_side_process.h"
#endif

struct FtpRealServerOptions {
    std::string host = "127.0.0.1";   // the address it listens on: "::1" for IPv6
    std::string user = "tester";
    std::string password = "secret";
    bool active = true;    // the server accepts PORT
    bool passive = true;   // the server accepts PASV
    // Set both: explicit TLS, required for the sign-in and the data.
    std::string tlsCertFile;
    std::string tlsKeyFile;
    // Set: the account may write only in this folder of its home (made for
    // it), as on an anonymous upload server; empty: anywhere.
    std::string uploadFolder;
    // Where the account's home is made; empty: the system's temporary directory.
    std::string parentDirectory;
    // A folder that receives a copy of every file the server received whole.
    std::string archiveDirectory;
    // Names read as UTF-8, what is no UTF-8 replaced by U+FFFD (stock
    // pyftpdlib); false: names kept as the bytes they came as.
    bool namesAsUtf8 = false;
    // "VERB=REPLY": the command answered with that reply alone.
    std::vector<std::string> refusals;
    bool dropReceived = false;   // says 226, keeps nothing
    bool noOverwrite = false;    // refuses to replace a file (STOR, RNTO), as proftpd's AllowOverwrite off
    int readLimit = 0;           // bytes a second read of an upload (plain FTP); 0: no limit
    // The passive data ports, from passivePort on; 0: any the system picks.
    int passivePort = 0;
    int passivePorts = 1;
    // A server that misbehaves between files (-1: not at all). In each
    // session, the transfer after this many files is answered 421 and the
    // session ended:
    int endSessionAfter = -1;
    // The file this many into the server's life is confirmed twice (a
    // second 226 right after the first):
    int extraFinalAfter = -1;
    // From the transfer after this many files on, nothing is answered and
    // no new connection greeted:
    int silentAfter = -1;
};

class FtpRealServer {
public:
    explicit FtpRealServer(FtpRealServerOptions options = {});
    ~FtpRealServer();
    FtpRealServer(const FtpRealServer&) = delete;
    FtpRealServer& operator=(const FtpRealServer&) = delete;

    int Port() const { return port_; }
    const std::string& User() const { return options_.user; }
    const std::string& Password() const { return options_.password; }
    const std::string& Root() const { return root_.Path(); }

    // Files in the account's home, by their names as bytes.
    bool HasFile(const std::string& name) const;
    std::string ReadFile(const std::string& name) const;   // throws when missing
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::vector<std::string> FileNames() const;   // sorted

private:
    void Start();
    void Stop();
    // The script and its arguments; `hostPath` turns a path of ours into the server's.
    std::vector<std::string> ServerArguments(std::string (*hostPath)(const std::string&)) const;

    FtpRealServerOptions options_;
    TemporaryDirectory root_;
#ifdef _WIN32
    std::unique_ptr<LinuxSideProcess> process_;   // the server ends with it
#else
    pid_t pid_ = -1;
#endif
    int port_ = 0;
};
