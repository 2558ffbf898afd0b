#include "support/ftp_real_server.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

FtpRealServer::FtpRealServer(FtpRealServerOptions options)
    : options_(std::move(options)),
      root_("tovrenza-ftp", options_.parentDirectory) {
    try {
        Start();
    } catch (...) {
        Stop();
        throw;
    }
}

// The server stops before its directory goes.
FtpRealServer::~FtpRealServer() { Stop(); }

std::vector<std::string> FtpRealServer::ServerArguments(std::string (*hostPath)(const std::string&)) const {
    std::vector<std::string> args = {hostPath(std::string(TOVRENZA_TEST_SUPPORT_DIR) + "/ftp_server.py"),
                                     "--root",
                                     hostPath(root_.Path()),
                                     "--user",
                                     options_.user,
                                     "--host",
                                     options_.host};
    if (!options_.active) args.push_back("--no-active");
    if (!options_.passive) args.push_back("--no-passive");
    if (!options_.archiveDirectory.empty()) args.insert(args.end(), {"--archive", hostPath(options_.archiveDirectory)});
    if (!options_.tlsCertFile.empty())
        args.insert(args.end(),
                    {"--tls-cert", hostPath(options_.tlsCertFile), "--tls-key", hostPath(options_.tlsKeyFile)});
    if (!options_.uploadFolder.empty()) args.insert(args.end(), {"--upload-folder", options_.uploadFolder});
    if (options_.namesAsUtf8) args.push_back("--names-utf8");
    for (const std::string& refusal : options_.refusals) args.insert(args.end(), {"--refuse", refusal});
    if (options_.dropReceived) args.push_back("--drop-received");
    if (options_.noOverwrite) args.push_back("--no-overwrite");
    if (options_.readLimit > 0) args.insert(args.end(), {"--read-limit", std::to_string(options_.readLimit)});
    if (options_.passivePort != 0)
        args.insert(args.end(),
                    {"--passive-ports", std::to_string(options_.passivePort) + "-" +
                                            std::to_string(options_.passivePort + options_.passivePorts - 1)});
    const std::pair<const char*, int> faults[] = {{"--end-session-after", options_.endSessionAfter},
                                                  {"--extra-final-after", options_.extraFinalAfter},
                                                  {"--silent-after", options_.silentAfter}};
    for (const auto& [option, files] : faults)
        if (files >= 0) args.insert(args.end(), {option, std::to_string(files)});
    return args;
}

bool FtpRealServer::HasFile(const std::string& name) const { return std::filesystem::is_regular_file(root_ / name); }

std::string FtpRealServer::ReadFile(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    if (!in) throw std::runtime_error("no file " + name + " on the ftp server");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FtpRealServer::WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(root_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name + " on the ftp server");
}

std::vector<std::string> FtpRealServer::FileNames() const { return root_.FileNames(); }
