// Starting the real FTP server from a Windows test under wine: on the Linux
// side, living as long as our connection to it, on which it announces its
// port.
#include <stdexcept>

#include "support/ftp_real_server.h"
#include "support/linux_side_process.h"

namespace {

constexpr int kStartDeadlineMs = 20000;

}   // namespace

void FtpRealServer::Start() {
    // ftp_server.py takes the password from the environment.
    process_ = std::make_unique<LinuxSideProcess>(ServerArguments(LinuxPath),
                                                  "TOVRENZA_FTP_PASSWORD=" + options_.password, kStartDeadlineMs);
    const std::string announced = process_->ReadLine(kStartDeadlineMs);
    if (announced.rfind("PORT ", 0) != 0) throw std::runtime_error("ftp server said: " + announced);
    port_ = std::stoi(announced.substr(5));
}

void FtpRealServer::Stop() { process_.reset(); }
