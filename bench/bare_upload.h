#pragma once
// The upload command's commands for one record (greeting, USER and PASS,
// TYPE I, SYST, CWD, PASV or PORT, STOR), straight from system calls with
// nothing else around them: what the server and the machine's loopback
// leave for the fastest client there can be. Returns the wall time in
// seconds from the first socket to the final reply.
#include <string>

struct BareTarget {
    int port = 0;
    std::string user;
    std::string password;
    std::string directory;
};

double BareRecordUpload(const BareTarget& target, bool passive, const std::string& file, const std::string& remoteName);
