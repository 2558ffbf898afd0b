// No TLS version in common: a server that speaks TLS 1.1 at most (OpenSSL
// in this process; the peer under wine has no such server).
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "tls_fault_peer.h"

namespace {

void OnlyTls11(PlainSocket fd) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_set_security_level(context.get(), 0);
    SSL_CTX_set_min_proto_version(context.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context.get(), TLS1_1_VERSION);
    SSL_CTX_use_certificate_chain_file(context.get(), RunCertificates().good.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(context.get(), RunCertificates().good.keyFile.c_str(), SSL_FILETYPE_PEM);
    std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
    SSL_set_fd(tls.get(), fd);
    SSL_accept(tls.get());
}

}   // namespace

TEST(TlsFaults, AServerOlderThanTls12HasNoVersionInCommon) {
    EXPECT_EQ(FaultAgainst(OnlyTls11), TIdTLSFault::ProtocolVersion);
}
