// The fixtures that exist only beside the Linux tests: our socket library's
// fault control, vsftpd, the real SOCKS proxies and the packet capture. On
// Windows they refuse at once; the Windows test lists leave
// out the tests that use them (tests/*/CMakeLists.txt says which).
#include <stdexcept>

#include "support/loopback_capture.h"
#include "support/socket_faults.h"
#include "support/socks_proxies.h"
#include "support/vsftpd_server.h"

namespace {

[[noreturn]] void LinuxOnly(const char* what) {
    throw std::runtime_error(std::string(what) + " exists only beside the Linux tests");
}

}   // namespace

SocketFaults::SocketFaults() : handle_(nullptr), control_(nullptr) { LinuxOnly("our socket library's fault control"); }
SocketFaults::~SocketFaults() = default;
void SocketFaults::Arm(const ws2::TFaultPlan&) {}
ws2::TFaultReport SocketFaults::Report() const { return {}; }
ws2::TFaultReport SocketFaults::Disarm() { return {}; }
std::vector<std::string> SocketFaults::Names(const ws2::TFaultReport&) { return {}; }

VsftpdServer::VsftpdServer(VsftpdOptions options)
    : options_(std::move(options)),
      home_("tovrenza"),
      root_("tovrenza"),
      jail_("tovrenza") {
    LinuxOnly("vsftpd");
}
VsftpdServer::~VsftpdServer() = default;
std::string VsftpdServer::ReadFile(const std::string&) const { return {}; }
bool VsftpdServer::HasFile(const std::string&) const { return false; }
std::string VsftpdServer::Log() const { return {}; }

SocksProxyProcess::~SocksProxyProcess() = default;
DanteProxy::DanteProxy(bool) { LinuxOnly("dante"); }
MicrosocksProxy::MicrosocksProxy(const std::string&, const std::string&) { LinuxOnly("microsocks"); }
bool ProxyProgramAvailable(const char*) { return false; }

bool LoopbackCapture::Possible() { return false; }
LoopbackCapture::LoopbackCapture(std::set<int>) { LinuxOnly("the packet capture"); }
LoopbackCapture::~LoopbackCapture() = default;
void LoopbackCapture::Stop() {}
std::string LoopbackCapture::SentTo(int) const { return {}; }
std::string LoopbackCapture::SentFrom(int) const { return {}; }
