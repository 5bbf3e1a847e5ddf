// Run-time certificates for TLS tests, made with OpenSSL: EC P-256 keys, SHA-256 signatures.
#include "tests/support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Builds X.509 certificates in memory for TLS tests and turns them into PEM text, damaged copies
// or running HTTPS servers. Roots, intermediates, server certificates and self-signed ones all
// come from makeCertificate; they differ in the issuer passed and in the extension list. Nearly
// every OpenSSL result that matters passes through this function, which turns a failure into an
// exception naming the call, so a test stops at the step that failed.
void check(bool ok, const char *what) {
    if (!ok)
        throw std::runtime_error(std::string("TestCertificates: ") + what + " failed");
}

void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL where computed values come from: "hash" is taken from cert's
    // public key and "keyid" from the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores its own copy, at the end of the list for -1, so ext still has to be
    // freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for a fresh key, signed by issuerKey (itself when issuer is null).
TestCertificate makeCertificate(const std::string &commonName, const TestCertificate *issuer,
                                const std::vector<std::pair<int, std::string>> &extensions,
                                Validity validity = {}) {
    // One counter serves the whole process, so certificates made by the same issuer get different
    // serial numbers, even from several threads.
    static std::atomic<long> serial{1};
    TestCertificate made;
    made.key.reset(EVP_EC_gen("P-256"));
    check(made.key != nullptr, "EVP_EC_gen");
    made.cert.reset(X509_new());
    X509 *cert = made.cert.get();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(cert, 2) == 1, "X509_set_version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Both offsets are seconds from now. The defaults, -3600 and 86400, make a certificate valid
    // from an hour ago until a day ahead; two negative values make an expired one.
    X509_gmtime_adj(X509_getm_notBefore(cert), validity.from);
    X509_gmtime_adj(X509_getm_notAfter(cert), validity.until);
    X509_set_pubkey(cert, made.key.get());
    X509_NAME *name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0);
    // Without an issuer the certificate is its own, so its subject name must be filled in before
    // it is copied as the issuer name.
    X509 *issuerCert = issuer ? issuer->cert.get() : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(issuerCert));
    // The public key has to be set by now, because "hash" is computed from it.
    for (const auto &[nid, value] : extensions)
        addExtension(cert, issuerCert, nid, value);
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, so success is any positive number.
    check(X509_sign(cert, issuer ? issuer->key.get() : made.key.get(), EVP_sha256()) > 0, "X509_sign");
    return made;
}

const std::vector<std::pair<int, std::string>> &authorityExtensions() {
    static const std::vector<std::pair<int, std::string>> extensions = {
        {NID_basic_constraints, "critical,CA:TRUE"},
        {NID_key_usage, "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"}};
    return extensions;
}

std::vector<std::pair<int, std::string>> serverExtensions(const std::vector<std::string> &altNames,
                                                          bool withIssuer) {
    std::string names;
    for (const std::string &n : altNames)
        names += (names.empty() ? "" : ",") + n;
    std::vector<std::pair<int, std::string>> extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                                                           {NID_key_usage, "critical,digitalSignature"},
                                                           {NID_ext_key_usage, "serverAuth"}};
    // "keyid" needs a subject key identifier in the issuer. Authorities carry one; a self-signed
    // server certificate made from this list does not, so it goes without.
    if (withIssuer)
        extensions.emplace_back(NID_authority_key_identifier, "keyid");
    extensions.emplace_back(NID_subject_alt_name, names);
    return extensions;
}

} // namespace

std::string TestCertificate::pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_X509(bio.get(), cert.get()) == 1, "PEM_write_bio_X509");
    char *data = nullptr;
    // The pointer refers to memory the BIO owns, so the bytes are copied into the string before
    // bio is released.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

TestCertificate TestCertificate::withBrokenSignature() const {
    unsigned char *der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    check(length > 0, "i2d_X509");
    // The DER ends with the signature's value: its last byte changed, the signature fails.
    der[length - 1] ^= 0x01;
    // d2i_X509 moves the pointer it is given, so it gets a separate one and der still holds the
    // address to free.
    const unsigned char *p = der;
    TestCertificate copy;
    copy.cert.reset(d2i_X509(nullptr, &p, length));
    OPENSSL_free(der);
    check(copy.cert != nullptr, "d2i_X509");
    // Both TestCertificate objects free the key when they end, so the copy needs a reference of
    // its own.
    check(EVP_PKEY_up_ref(key.get()) == 1, "EVP_PKEY_up_ref");
    copy.key.reset(key.get());
    return copy;
}

TestCa::TestCa(const std::string &commonName)
    : root_(makeCertificate(commonName, nullptr, authorityExtensions())) {}

TestCertificate TestCa::issue(const std::vector<std::string> &altNames, Validity validity) const {
    return makeCertificate("test server", &root_, serverExtensions(altNames, true), validity);
}

TestCa TestCa::intermediate(const std::string &commonName, Validity validity) const {
    auto extensions = authorityExtensions();
    extensions.emplace_back(NID_authority_key_identifier, "keyid");
    // The private constructor takes the new certificate as root_, so issue() on the result signs
    // with the intermediate's key, not this authority's.
    return TestCa(makeCertificate(commonName, &root_, extensions, validity));
}

TestCertificate selfSignedCertificate(const std::vector<std::string> &altNames) {
    return makeCertificate("self-signed server", nullptr, serverExtensions(altNames, false));
}

std::unique_ptr<httplib::SSLServer> tlsServer(const TestCertificate &certificate,
                                              const std::vector<const TestCertificate *> &chain) {
    auto server = std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get());
    // add1 takes its own reference to each certificate, so the caller's objects keep theirs. The
    // server sends them in the order of chain.
    for (const TestCertificate *authority : chain)
        check(SSL_CTX_add1_chain_cert(server->ssl_context(), authority->cert.get()) == 1,
              "SSL_CTX_add1_chain_cert");
    return server;
}

void TestCa::writePem(const std::string &path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << root_.pem();
    // Flushing before the check brings out a write error that would otherwise stay hidden in the
    // stream's buffer.
    check(static_cast<bool>(out.flush()), "writing the CA file");
}

} // namespace testsupport
