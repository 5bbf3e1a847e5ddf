// Certificate authorities and server certificates made at run time for TLS tests, so no key or
// certificate file is ever kept in the tree, and TLS servers that present them.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct EvpPkeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};

// A key and the certificate for it.
struct TestCertificate {
    std::unique_ptr<EVP_PKEY, EvpPkeyDeleter> key;
    std::unique_ptr<X509, X509Deleter> cert;

    // The certificate in PEM form.
    std::string pem() const;
    // A copy whose signature no longer matches what it signs (the same key, names and dates).
    TestCertificate withBrokenSignature() const;
};

// When a certificate is valid, in seconds from now.
struct Validity {
    long from = -3600;
    long until = 86400;
};

// A self-signed authority that issues server certificates.
class TestCa {
public:
    explicit TestCa(const std::string &commonName);

    // A server certificate whose subject alternative names are the given entries, in OpenSSL's
    // form: "DNS:localhost", "IP:127.0.0.1".
    TestCertificate issue(const std::vector<std::string> &altNames, Validity validity = {}) const;
    // An intermediate authority this one certifies: a server with a certificate it issued sends its
    // certificate beside its own.
    TestCa intermediate(const std::string &commonName, Validity validity = {}) const;

    const TestCertificate &root() const { return root_; }
    // Writes the authority's certificate as a PEM file, the form a client's CA file takes.
    void writePem(const std::string &path) const;

private:
    explicit TestCa(TestCertificate root) : root_(std::move(root)) {}
    TestCertificate root_;
};

// A server certificate signed with its own key, which no authority vouches for.
TestCertificate selfSignedCertificate(const std::vector<std::string> &altNames);

// An HTTPS server presenting the certificate with the authorities' certificates of chain after it.
std::unique_ptr<httplib::SSLServer> tlsServer(const TestCertificate &certificate,
                                              const std::vector<const TestCertificate *> &chain = {});

} // namespace testsupport
