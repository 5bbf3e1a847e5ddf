// Certificate-chain checks: completing the peer chain from the trusted certificates, verifying
// names, authority, signatures and validity, handing the result to the context's hook, and reading
// names and extensions out of a parsed certificate.
#pragma once

#include "ssl/engine/sslctx.h"

// Completion adds at most this many trusted certificates above the peer's, so certificates that
// certify each other end the search.
constexpr int SSLMaxChainCompletion = 10;

int SSLCompleteCertificateChain(SSLContext *context);
int X509VerifyCertChain(SSLCertNode *chain, SSLContext *context);
int SSLCallCertificateCallback(int engineResult, SSLContext *context);

struct SSLDNField {
    std::uint32_t oidValue; // 0 for a type the table does not know
    std::uint32_t rdnIndex;
    std::uint32_t tag;
    const unsigned char *value;
    std::uint32_t length;
};

struct SSLExtension {
    std::uint32_t oidValue; // 0 for an identifier the table does not know
    std::uint32_t critical;
    const unsigned char *value; // the OCTET STRING's contents
    std::uint32_t length;
};

int SSLExtractSubjectDNField(const X509Certificate *certificate, std::uint32_t oidValue, SSLDNField *field);
int SSLCountSubjectDNFields(const X509Certificate *certificate, std::uint32_t *count);
int SSLExtractSubjectDNFieldIndex(const X509Certificate *certificate, std::uint32_t index, SSLDNField *field);
int SSLExtractExtension(const X509Certificate *certificate, std::uint32_t oidValue, SSLExtension *extension);
int SSLCountExtensions(const X509Certificate *certificate, std::uint32_t *count);
int SSLExtractExtensionIndex(const X509Certificate *certificate, std::uint32_t index,
                             SSLExtension *extension);

// A diagnostic over the hook's records: reads the common name of the last record's certificate and
// the last subject field of the first's, and reports nothing. The last read's result; -6986 for no
// records.
int nzjsgcinfo(const SSLCertRecord *records);
