/*
 * Checks the wording of TLS refusals without any connection: each case fills a TlsRefusal by hand
 * and compares the whole sentence that tlsRefusalReason makes of it. The clock is the fixed kNow,
 * so the certificate dates give the same answer on every run. The cases cover both ways of
 * numbering a failure, OpenSSL's single numbers and GnuTLS's combined bits, each with and without
 * details of the chain or with details that do not help. A second test covers how the library is
 * told from its version text.
 */
#include "platform/TlsRefusal.h"

#include <gtest/gtest.h>

namespace {

using platform::TlsCertificate;
using platform::TlsLibrary;
using platform::TlsRefusal;

// 2026-01-02 03:04:05 GMT, and a day later.
constexpr int64_t kNow = 1767323045 + 86400;

// The refusals the live tests cannot meet with this build's libcurl: the numbers of the other TLS
// library, which also leaves libcurl without the certificates of a refused chain, a GnuTLS status with
// more than one bit, dates in another form, and failures that are not the certificate's. (The live
// refusals are in Inet_test.)
TEST(TlsRefusalTest, NamesTheCauseWhateverTheLibrary) {
    // Ended one day before kNow, so outOfDate names it and quotes its end date. Its issuer differs
    // from its subject, so it never counts as self-signed.
    const TlsCertificate leaf{"CN=mid", "CN=authority", "2025-01-01 00:00:00 GMT", "2026-01-02 03:04:05 GMT"};
    // Subject and issuer are equal, which is what untrusted() goes by when a chain is present; at
    // kNow it is within its dates.
    const TlsCertificate self{"CN=mid", "CN=mid", "2025-01-01 00:00:00 GMT", "2027-01-01 00:00:00 GMT"};
    // certificateTime cannot read these dates, so outOfDate finds no certificate and the reason
    // falls back to the general sentence, although the end date lies before kNow.
    const TlsCertificate oddDates{"CN=mid", "CN=authority", "Jan  1 00:00:00 2025 GMT",
                                  "Jan  2 03:04:05 2026 GMT"};
    // The refusals are filled in member order: library, verification, verifyResult, libraryText,
    // host, chain. For GnuTLS the result is a sum of bits: in 2 | 64 | 1024 the 64 (1 << 6) means
    // no trusted signer and the 1024 (1 << 10) expired, and the first stands earlier in the table,
    // so it wins; the 2 has no entry there and changes nothing. For OpenSSL, result 1 has no case
    // of its own, and only the error text, looked at before the number, makes it a name mismatch.
    // The chain of two shows that a signature failure then names no single certificate.
    const struct {
        const char *what;
        TlsRefusal refusal;
        std::string reason;
    } cases[] = {
        {"OpenSSL: expired",
         {TlsLibrary::OPENSSL, true, 10, "SSL certificate problem", "mid.test", {leaf}},
         "expired: the server's certificate \"CN=mid\" expired on 2026-01-02 03:04:05 GMT"},
        {"OpenSSL: expired, no certificate information",
         {TlsLibrary::OPENSSL, true, 10, "SSL certificate problem: certificate has expired", "mid.test", {}},
         "expired: a certificate in the server's chain has expired"},
        {"OpenSSL: self-signed, no certificate information",
         {TlsLibrary::OPENSSL, true, 18, "SSL certificate problem", "mid.test", {}},
         "self-signed: the server's certificate is signed by itself, not by a trusted authority"},
        {"OpenSSL: an untrusted root in the chain",
         {TlsLibrary::OPENSSL, true, 19, "", "mid.test", {}},
         "untrusted issuer: the server's chain ends at an authority that is not trusted"},
        {"OpenSSL: no issuer",
         {TlsLibrary::OPENSSL, true, 20, "", "mid.test", {}},
         "untrusted issuer: the server's certificate is not issued by a trusted authority"},
        {"OpenSSL: self-signed",
         {TlsLibrary::OPENSSL, true, 18, "", "mid.test", {self}},
         "self-signed: the server's certificate \"CN=mid\" is signed by itself, not by a trusted authority"},
        {"OpenSSL: libcurl's own name check",
         {TlsLibrary::OPENSSL,
          true,
          1,
          "SSL: no alternative certificate subject name matches target host name 'mid.test'",
          "mid.test",
          {}},
         "name mismatch: the server's certificate is not for mid.test"},
        {"OpenSSL: a signature",
         {TlsLibrary::OPENSSL, true, 7, "", "mid.test", {leaf, self}},
         "bad signature: the signature of a certificate in the server's chain does not verify"},
        {"OpenSSL: the host",
         {TlsLibrary::OPENSSL, true, 62, "", "mid.test", {}},
         "name mismatch: the server's certificate is not for mid.test"},
        {"OpenSSL: another number",
         {TlsLibrary::OPENSSL, true, 50, "SSL certificate problem: x", "mid.test", {}},
         "certificate refused: SSL certificate problem: x"},
        {"OpenSSL: not TLS",
         {TlsLibrary::OPENSSL, false, 0, "error:0A00010B:SSL routines::wrong version number", "mid.test", {}},
         "not TLS: the server did not answer in TLS; it may serve plain HTTP on this port"},
        {"GnuTLS: untrusted before expired",
         {TlsLibrary::GNUTLS, true, 2 | 64 | 1024, "", "mid.test", {self}},
         "self-signed: the server's certificate \"CN=mid\" is signed by itself, not by a trusted authority"},
        {"GnuTLS: expired, dates in another form",
         {TlsLibrary::GNUTLS, true, 2 | 1024, "", "mid.test", {oddDates}},
         "expired: a certificate in the server's chain has expired"},
        {"GnuTLS: revoked",
         {TlsLibrary::GNUTLS, true, 2 | 32, "", "mid.test", {leaf}},
         "revoked: the server's certificate \"CN=mid\" is revoked"},
        {"a line break in a name",
         {TlsLibrary::GNUTLS, true, 2 | 2048, "", "mid.test", {{"CN=mid\nlog: forged", "CN=a", "", ""}}},
         "bad signature: the signature of the server's certificate \"CN=mid?log: forged\" does not verify"},
        {"another library's number",
         {TlsLibrary::OTHER, true, 10, "refused", "mid.test", {leaf}},
         "certificate refused: refused"},
        {"a handshake that failed otherwise",
         {TlsLibrary::GNUTLS,
          false,
          0,
          "gnutls_handshake() failed: The TLS connection was non-properly terminated.",
          "mid.test",
          {}},
         "gnutls_handshake() failed: The TLS connection was non-properly terminated."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case, each
    // with its label.
    for (const auto &c : cases)
        EXPECT_EQ(platform::tlsRefusalReason(c.refusal, kNow), c.reason) << c.what;
}

// The name counts only at the very start and with its slash; a text shorter than the prefix is
// compared as it is and matches neither.
TEST(TlsRefusalTest, KnowsTheLibraryByItsVersionText) {
    EXPECT_EQ(platform::tlsLibraryOf("GnuTLS/3.7.9"), TlsLibrary::GNUTLS);
    EXPECT_EQ(platform::tlsLibraryOf("OpenSSL/3.0.11"), TlsLibrary::OPENSSL);
    EXPECT_EQ(platform::tlsLibraryOf("NSS/3.87"), TlsLibrary::OTHER);
    EXPECT_EQ(platform::tlsLibraryOf(""), TlsLibrary::OTHER);
}

} // namespace
