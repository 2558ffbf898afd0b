// The run's certificates for a Windows test: made on the Linux side by
// tls_certificates.py (the same set as tls_certificates.cpp), into a
// temporary folder of ours.
#include <map>
#include <stdexcept>

#include "support/linux_side_process.h"
#include "support/tls_certificates.h"

namespace {

constexpr int kMakeDeadlineMs = 20000;

// The constructor runs the script with the directory as its argument and learns the digests from
// its output; the file paths are put together here from the names.
struct RunFiles {
    TemporaryDirectory dir{"tovrenza-tls"};
    TestCertificates certificates;

    RunFiles() {
        LinuxSideProcess maker({LinuxPath(std::string(TOVRENZA_TEST_SUPPORT_DIR) + "/tls_certificates.py"),
                                LinuxPath(dir.Path())},
                               "", kMakeDeadlineMs);
        std::map<std::string, std::string> sha256;
        // A line is split at its first space: "good ab12" stores "ab12" under "good". DONE ends
        // the list.
        for (std::string line; (line = maker.ReadLine(kMakeDeadlineMs)) != "DONE";)
            sha256[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
        const auto named = [&](const std::string& name) {
            // Fails at once and by name, where the map's operator[] would quietly supply an empty
            // digest.
            if (!sha256.count(name)) throw std::runtime_error("tls_certificates.py made no " + name);
            return TestCertificate{dir / (name + ".pem"), dir / (name + ".key"), sha256[name]};
        };
        // Filled by position, so the order must follow the members of TestCertificates;
        // "localhost" is the one for commonNameOnly.
        certificates = {dir / "ca.pem",     named("good"),           named("wrong-name"),
                        named("expired"),   named("not-yet-valid"),  named("self-signed"),
                        named("localhost"), named("expired-issuer"), named("foreign-issuer")};
    }
};

}   // namespace

const TestCertificates& RunCertificates() {
    static const RunFiles files;
    return files.certificates;
}
