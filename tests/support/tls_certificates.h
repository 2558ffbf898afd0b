#pragma once
// Certificates made for one test run with OpenSSL: a CA of the run and server
// certificates with one fault each, as PEM files in a temporary directory.
// EC P-256 keys, so that making them takes milliseconds.
#include <string>

#include "support/temporary_file.h"

struct TestCertificate {
    std::string certFile;   // the certificate, then any intermediate that signed it
    std::string keyFile;
    std::string sha256;   // 64 lowercase hex digits
};

struct TestCertificates {
    std::string caFile;               // the run's CA, to trust
    TestCertificate good;             // from the CA, for 127.0.0.1, ::1 and localhost
    TestCertificate wrongName;        // from the CA, for other.invalid only
    TestCertificate expired;          // from the CA, for 127.0.0.1, ended yesterday
    TestCertificate notYetValid;      // from the CA, for 127.0.0.1, valid from tomorrow
    TestCertificate selfSigned;       // for 127.0.0.1, signed by itself
    TestCertificate commonNameOnly;   // from the CA, CN=localhost, no subjectAltName
    TestCertificate expiredIssuer;    // for 127.0.0.1 from an intermediate of the CA that ended yesterday
    TestCertificate foreignIssuer;    // for 127.0.0.1 from an intermediate of a CA not trusted
};

// Made on first use, kept for the whole test process.
const TestCertificates& RunCertificates();
