/*
 * Makes a CA and the server certificates that TLS tests need, and writes them out as PEM files.
 * RunCertificates builds one static RunFiles; its constructor has a Maker create the root first
 * and then issue the certificates, with Make building and signing roots, intermediates and server
 * certificates alike. Validity is given in days from now, so an expired certificate is expired
 * whenever the tests run. A step that fails a Check throws, and the set is not handed out.
 */
#include "support/tls_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

constexpr long Day = 24 * 60 * 60;

// Each object generates a P-256 key of its own and frees it.
struct Key {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{EVP_EC_gen("P-256"), EVP_PKEY_free};
};
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// The value is in the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE".
// X509_add_ext stores a copy, so the extension made here must still be freed; -1 adds it at the
// end.
void AddExtension(X509* certificate, X509* issuer, int id, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value.c_str());
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Signed by `issuer` with `issuerKey`, or by itself when issuer is null.
Certificate Make(EVP_PKEY* key, const std::string& commonName, const std::string& altNames, long fromDays, long toDays,
                 X509* issuer, EVP_PKEY* issuerKey, bool authority) {
    // Shared by all calls, so that certificates of one issuer differ in their serial numbers, as
    // X.509 demands.
    static long serial = 1;
    Certificate certificate(X509_new(), X509_free);
    X509* c = certificate.get();
    // The field counts from zero: 2 means version 3, the one that has extensions.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    // Offsets from the current time: -10 and -1 give a certificate that ended yesterday, 1 and 30
    // one that starts tomorrow.
    X509_gmtime_adj(X509_getm_notBefore(c), fromDays * Day);
    X509_gmtime_adj(X509_getm_notAfter(c), toDays * Day);
    X509_set_pubkey(c, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(c), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be set before it is
    // copied as the issuer name.
    X509* signer = issuer != nullptr ? issuer : c;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    AddExtension(c, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (!altNames.empty()) AddExtension(c, signer, NID_subject_alt_name, altNames);
    // Signing comes last because the signature covers all the fields set above. X509_sign returns
    // the signature's size, or 0 on failure.
    Check(X509_sign(c, issuer != nullptr ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return certificate;
}

void WritePem(const std::string& path, X509* certificate) {
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr && PEM_write_X509(file, certificate) == 1, "write certificate");
    std::fclose(file);
}

void WritePem(const std::string& path, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    Check(file != nullptr && PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "write key");
    std::fclose(file);
}

// Hashes the certificate's DER form, not the PEM text: 32 bytes become 64 hex digits.
std::string Sha256(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    std::string hex;
    // Two digits and the terminating null.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

struct Authority {
    Key key;
    Certificate certificate{nullptr, X509_free};
};

// A CA, signed by `parent` or by itself.
Authority MakeAuthority(const std::string& name, long fromDays, long toDays, const Authority* parent) {
    Authority authority;
    authority.certificate = Make(authority.key.key.get(), name, "", fromDays, toDays,
                                 parent != nullptr ? parent->certificate.get() : nullptr,
                                 parent != nullptr ? parent->key.key.get() : nullptr, true);
    return authority;
}

class Maker {
public:
    explicit Maker(const TemporaryDirectory& dir) : dir_(dir), ca_(MakeAuthority("Tovrenza test CA", -1, 30, nullptr)) {
        WritePem(dir_ / "ca.pem", ca_.certificate.get());
    }
    const Authority& Root() const { return ca_; }

    // Signed by the run's CA, by `intermediate` (whose certificate then
    // follows in the file, as servers send their chain), or by itself.
    TestCertificate Issue(const std::string& name, const std::string& altNames, long fromDays, long toDays,
                          bool selfSigned, const Authority* intermediate = nullptr) {
        Key key;
        const Authority& issuer = intermediate != nullptr ? *intermediate : ca_;
        // A null issuer makes Make sign with the certificate's own key; the issuer key passed
        // along is then ignored.
        Certificate certificate = Make(key.key.get(), name, altNames, fromDays, toDays,
                                       selfSigned ? nullptr : issuer.certificate.get(), issuer.key.key.get(), false);
        // The name is both the common name and the stem of the files, so a second certificate of
        // the same name would overwrite the first.
        TestCertificate files{dir_ / (name + ".pem"), dir_ / (name + ".key"), Sha256(certificate.get())};
        WritePem(files.certFile, certificate.get());
        // Must follow WritePem, which truncates the file, and puts the intermediate after the
        // certificate it signed, the order in which a chain file is read.
        if (intermediate != nullptr) AppendPem(files.certFile, intermediate->certificate.get());
        WritePem(files.keyFile, key.key.get());
        return files;
    }

private:
    static void AppendPem(const std::string& path, X509* certificate) {
        FILE* file = std::fopen(path.c_str(), "a");
        Check(file != nullptr && PEM_write_X509(file, certificate) == 1, "append certificate");
        std::fclose(file);
    }

    // Only a reference: the directory must outlive the Maker.
    const TemporaryDirectory& dir_;
    Authority ca_;
};

struct RunFiles {
    // Made before the constructor's body runs, which needs it for the Maker; the files stay until
    // this object is destroyed.
    TemporaryDirectory dir{"tovrenza-tls"};
    TestCertificates certificates;

    RunFiles() {
        Maker maker(dir);
        const std::string loopback = "IP:127.0.0.1,IP:::1,DNS:localhost";
        // The Maker's constructor has already written this file.
        certificates.caFile = dir / "ca.pem";
        certificates.good = maker.Issue("good", loopback, -1, 30, false);
        certificates.wrongName = maker.Issue("wrong-name", "DNS:other.invalid", -1, 30, false);
        certificates.expired = maker.Issue("expired", loopback, -10, -1, false);
        certificates.notYetValid = maker.Issue("not-yet-valid", loopback, 1, 30, false);
        certificates.selfSigned = maker.Issue("self-signed", loopback, -1, 30, true);
        // Here the name matters: "localhost" becomes the common name, and the empty altNames
        // leaves the subjectAltName extension out.
        certificates.commonNameOnly = maker.Issue("localhost", "", -1, 30, false);
        // Signed by the run's own root, and the certificate below it has current dates, so the
        // intermediate's dates are the chain's one fault.
        const Authority expiredIntermediate = MakeAuthority("Tovrenza expired intermediate", -10, -1, &maker.Root());
        certificates.expiredIssuer = maker.Issue("expired-issuer", loopback, -1, 30, false, &expiredIntermediate);
        // This root is written to no file, so a client that trusts only ca.pem finds no path from
        // the certificate to a root it knows.
        const Authority otherRoot = MakeAuthority("Another CA", -1, 30, nullptr);
        const Authority otherIntermediate = MakeAuthority("Another intermediate", -1, 30, &otherRoot);
        certificates.foreignIssuer = maker.Issue("foreign-issuer", loopback, -1, 30, false, &otherIntermediate);
    }
};

}   // namespace

const TestCertificates& RunCertificates() {
    // Initialised once, even when several threads make the first call together; an exception
    // leaves it unset, and the next call tries again.
    static const RunFiles files;
    return files.certificates;
}
