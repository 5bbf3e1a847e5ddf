// Why the internet layer's TLS connection to a server was refused, in words: from what libcurl
// reports of the refusal (its result, the TLS library's verification result and error text, the
// certificates the server sent) to a short cause and what it is about, such as "expired: the
// server's certificate "CN=mid" expired on 2026-01-02 03:04:05 GMT".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The TLS library of a libcurl build: each numbers its verification results in its own way.
enum class TlsLibrary { GNUTLS, OPENSSL, OTHER };

// The library named by libcurl's TLS version text ("GnuTLS/3.7.9", "OpenSSL/3.0.11" ...).
TlsLibrary tlsLibraryOf(std::string_view versionText);

// One certificate as libcurl describes it; the dates in its "2026-01-02 03:04:05 GMT" form.
struct TlsCertificate {
    std::string subject;
    std::string issuer;
    std::string notBefore;
    std::string notAfter;
};

struct TlsRefusal {
    TlsLibrary library = TlsLibrary::OTHER;
    // The server's certificate failed the checks (libcurl's CURLE_PEER_FAILED_VERIFICATION); else
    // the handshake or the TLS set-up failed.
    bool verification = false;
    // The TLS library's verification result (CURLINFO_SSL_VERIFYRESULT): GnuTLS's status bits or
    // OpenSSL's X509_V_ERR number; 0 when the chain itself verified.
    long verifyResult = 0;
    std::string libraryText;           // libcurl's error text
    std::string host;                  // the host the request was for
    std::vector<TlsCertificate> chain; // as the server sent it, its own first (may be empty)
};

// The cause of the refusal, then what it concerns; now (seconds since 1970) tells which certificate
// of the chain is past or before its dates.
std::string tlsRefusalReason(const TlsRefusal &refusal, int64_t now);

} // namespace platform
