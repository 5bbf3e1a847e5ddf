// The causes a refused TLS connection is told by. GnuTLS reports a failed chain as status bits and
// OpenSSL as one X509_V_ERR number (their values are those of gnutls/gnutls.h and
// openssl/x509_vfy.h, which this file does not need to be built against); the certificates the server
// sent, as libcurl describes them, say which certificate a cause concerns.
#include "platform/TlsRefusal.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace platform {

namespace {

enum class Cause {
    UNTRUSTED,        // no trusted authority vouches for the chain
    SELF_SIGNED,      // the TLS library says so: the server's only certificate is its own issuer
    UNTRUSTED_ROOT,   // the TLS library says so: the chain sent ends at an authority not trusted
    NOT_AN_AUTHORITY, // a certificate is issued by one that may not issue certificates
    BAD_SIGNATURE,
    WEAK,
    REVOKED,
    EXPIRED,
    NOT_YET_VALID,
    WRONG_PURPOSE,
    NAME, // the chain verified, but is not for the host asked for
    OTHER,
};

// GnuTLS's gnutls_certificate_status_t bits, the more telling first.
constexpr struct {
    long bit;
    Cause cause;
} gnutlsBits[] = {
    {1 << 6, Cause::UNTRUSTED},        // GNUTLS_CERT_SIGNER_NOT_FOUND
    {1 << 7, Cause::NOT_AN_AUTHORITY}, // GNUTLS_CERT_SIGNER_NOT_CA
    {1 << 11, Cause::BAD_SIGNATURE},   // GNUTLS_CERT_SIGNATURE_FAILURE
    {1 << 8, Cause::WEAK},             // GNUTLS_CERT_INSECURE_ALGORITHM
    {1 << 5, Cause::REVOKED},          // GNUTLS_CERT_REVOKED
    {1 << 10, Cause::EXPIRED},         // GNUTLS_CERT_EXPIRED
    {1 << 9, Cause::NOT_YET_VALID},    // GNUTLS_CERT_NOT_ACTIVATED
    {1 << 18, Cause::WRONG_PURPOSE},   // GNUTLS_CERT_PURPOSE_MISMATCH
    {1 << 14, Cause::NAME},            // GNUTLS_CERT_UNEXPECTED_OWNER
};

Cause opensslCause(long error) {
    switch (error) {
    case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
        return Cause::SELF_SIGNED;
    case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
        return Cause::UNTRUSTED_ROOT;
    case 2:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    case 20: // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
    case 27: // X509_V_ERR_CERT_UNTRUSTED
        return Cause::UNTRUSTED;
    case 79: // X509_V_ERR_INVALID_CA
        return Cause::NOT_AN_AUTHORITY;
    case 4: // X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE
    case 7: // X509_V_ERR_CERT_SIGNATURE_FAILURE
        return Cause::BAD_SIGNATURE;
    case 66: // X509_V_ERR_EE_KEY_TOO_SMALL
    case 67: // X509_V_ERR_CA_KEY_TOO_SMALL
    case 68: // X509_V_ERR_CA_MD_TOO_WEAK
        return Cause::WEAK;
    case 23: // X509_V_ERR_CERT_REVOKED
        return Cause::REVOKED;
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
        return Cause::EXPIRED;
    case 9: // X509_V_ERR_CERT_NOT_YET_VALID
        return Cause::NOT_YET_VALID;
    case 26: // X509_V_ERR_INVALID_PURPOSE
        return Cause::WRONG_PURPOSE;
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
    case 64: // X509_V_ERR_IP_ADDRESS_MISMATCH
        return Cause::NAME;
    default:
        return Cause::OTHER;
    }
}

Cause causeOf(const TlsRefusal &refusal) {
    // libcurl checks the host name itself once the TLS library has verified the chain ("... does
    // not match target host name ...", "... no alternative certificate subject name matches target
    // host name ..."), and a chain that verified and was still refused is refused for its name.
    if (refusal.libraryText.find("target host name") != std::string::npos)
        return Cause::NAME;
    if (refusal.verifyResult == 0)
        return refusal.chain.empty() ? Cause::OTHER : Cause::NAME;
    if (refusal.library == TlsLibrary::OPENSSL)
        return opensslCause(refusal.verifyResult);
    if (refusal.library == TlsLibrary::GNUTLS)
        for (const auto &entry : gnutlsBits)
            if (refusal.verifyResult & entry.bit)
                return entry.cause;
    return Cause::OTHER;
}

// Handshake failures that mean the server does not speak TLS at all: what it sent is no TLS record
// (an HTTP answer to the client's hello, most often).
bool notTls(const std::string &text) {
    static const char *const signs[] = {
        "An unexpected TLS packet was received",                     // GnuTLS
        "A packet with illegal or unsupported version was received", // GnuTLS
        "wrong version number",                                      // OpenSSL
    };
    for (const char *sign : signs)
        if (text.find(sign) != std::string::npos)
            return true;
    return false;
}

// "2026-01-02 03:04:05 GMT" as seconds since 1970.
std::optional<int64_t> certificateTime(const std::string &text) {
    std::tm tm{};
    char zone[4] = {};
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %3s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, zone) != 7 ||
        std::string(zone) != "GMT")
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&tm));
}

// A name from the server's certificate in quotes; a control character in it (a line break that would
// start a line of its own in the log) becomes "?".
std::string quoted(std::string name) {
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + name + "\"";
}

// The certificate at index of the chain, as a message names it.
std::string certificateName(const TlsRefusal &refusal, size_t index) {
    const std::string &subject = refusal.chain[index].subject;
    return index == 0 ? "the server's certificate " + quoted(subject)
                      : "the authority's certificate " + quoted(subject) + " in the server's chain";
}

// An untrusted chain, by what the server sent where libcurl described it, else by the cause alone.
std::string untrusted(const TlsRefusal &refusal, Cause cause) {
    if (refusal.chain.empty())
        return cause == Cause::SELF_SIGNED
                   ? "self-signed: the server's certificate is signed by itself, not by a trusted authority"
               : cause == Cause::UNTRUSTED_ROOT
                   ? "untrusted issuer: the server's chain ends at an authority that is not trusted"
                   : "untrusted issuer: the server's certificate is not issued by a trusted authority";
    const size_t top = refusal.chain.size() - 1;
    const TlsCertificate &last = refusal.chain[top];
    if (last.subject == last.issuer)
        return top == 0 ? "self-signed: the server's certificate " + quoted(last.subject) +
                              " is signed by itself, not by a trusted authority"
                        : "untrusted issuer: the server's chain ends at " + quoted(last.subject) +
                              ", an authority that is not trusted";
    return "untrusted issuer: " + certificateName(refusal, top) + " is issued by " + quoted(last.issuer) +
           ", which is not a trusted authority and whose certificate the server did not send";
}

// The first certificate of the chain that is past (or before) its dates, as a message names it,
// with the date; empty when none of the dates tells.
std::string outOfDate(const TlsRefusal &refusal, int64_t now, bool expired) {
    for (size_t i = 0; i < refusal.chain.size(); ++i) {
        const std::string &date = expired ? refusal.chain[i].notAfter : refusal.chain[i].notBefore;
        const auto when = certificateTime(date);
        if (when && (expired ? *when < now : *when > now))
            return certificateName(refusal, i) +
                   (expired ? " expired on " + date : " is valid from " + date + " on");
    }
    return {};
}

// "the server's certificate" when it is the only one sent, else "a certificate in the server's
// chain": the status bits do not say which certificate of a longer chain failed.
std::string someCertificate(const TlsRefusal &refusal) {
    return refusal.chain.size() == 1 ? "the server's certificate " + quoted(refusal.chain[0].subject)
                                     : "a certificate in the server's chain";
}

} // namespace

TlsLibrary tlsLibraryOf(std::string_view versionText) {
    if (versionText.substr(0, 7) == "GnuTLS/")
        return TlsLibrary::GNUTLS;
    if (versionText.substr(0, 8) == "OpenSSL/")
        return TlsLibrary::OPENSSL;
    return TlsLibrary::OTHER;
}

std::string tlsRefusalReason(const TlsRefusal &refusal, int64_t now) {
    if (!refusal.verification)
        return notTls(refusal.libraryText)
                   ? "not TLS: the server did not answer in TLS; it may serve plain HTTP on this port"
                   : refusal.libraryText;
    const Cause cause = causeOf(refusal);
    switch (cause) {
    case Cause::UNTRUSTED:
    case Cause::SELF_SIGNED:
    case Cause::UNTRUSTED_ROOT:
        return untrusted(refusal, cause);
    case Cause::NOT_AN_AUTHORITY:
        return "untrusted issuer: " + someCertificate(refusal) +
               " is issued by a certificate that is no authority's";
    case Cause::BAD_SIGNATURE:
        return "bad signature: the signature of " + someCertificate(refusal) + " does not verify";
    case Cause::WEAK:
        return "weak signature: " + someCertificate(refusal) +
               " is signed with an algorithm or key too weak to trust";
    case Cause::REVOKED:
        return "revoked: " + someCertificate(refusal) + " is revoked";
    case Cause::EXPIRED: {
        const std::string which = outOfDate(refusal, now, true);
        return "expired: " + (which.empty() ? "a certificate in the server's chain has expired" : which);
    }
    case Cause::NOT_YET_VALID: {
        const std::string which = outOfDate(refusal, now, false);
        return "not yet valid: " +
               (which.empty() ? "a certificate in the server's chain is not valid yet" : which);
    }
    case Cause::WRONG_PURPOSE:
        return "wrong purpose: the server's certificate is not one for a TLS server";
    case Cause::NAME:
        return "name mismatch: " +
               (refusal.chain.empty() ? std::string("the server's certificate")
                                      : "the server's certificate " + quoted(refusal.chain[0].subject)) +
               " is not for " + refusal.host;
    case Cause::OTHER:
        break;
    }
    return "certificate refused: " + refusal.libraryText;
}

} // namespace platform
