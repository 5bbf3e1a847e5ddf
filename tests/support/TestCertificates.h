// Certificate authorities and server certificates made at run time for TLS tests, so no key or
// certificate file is ever kept in the tree.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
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
};

// A self-signed authority that issues server certificates.
class TestCa {
public:
    explicit TestCa(const std::string &commonName);

    // A server certificate whose subject alternative names are the given entries, in OpenSSL's
    // form: "DNS:localhost", "IP:127.0.0.1".
    TestCertificate issue(const std::vector<std::string> &altNames) const;

    const TestCertificate &root() const { return root_; }
    // Writes the authority's certificate as a PEM file, the form a client's CA file takes.
    void writePem(const std::string &path) const;

private:
    TestCertificate root_;
};

} // namespace testsupport
