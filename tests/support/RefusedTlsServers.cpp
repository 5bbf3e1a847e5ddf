// The refused TLS servers: certificates made at run time by the test's authority (or another, or
// none), served by httplib's TLS server with the chain each case sends.
#include "tests/support/RefusedTlsServers.h"

#include <openssl/asn1.h>

#include <ctime>

namespace testsupport {

namespace {

// A certificate's date as the client names it: "2026-01-02 03:04:05 GMT".
std::string dateOf(const ASN1_TIME *time) {
    std::tm tm{};
    char text[32] = {};
    // The text takes 23 characters and its terminator, which fits the 32 bytes; strftime would
    // return 0 if it did not. Either failure gives the placeholder instead of a partly filled
    // buffer.
    if (ASN1_TIME_to_tm(time, &tm) != 1 || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S GMT", &tm))
        return "(no date)";
    return text;
}

// The server's address with the case's host, and always in a secure scheme: a plain server stands
// where a TLS one is expected.
std::string secureOnHost(std::string url, const std::string &host) {
    const size_t scheme = url.find("://");
    if (scheme != std::string::npos && url[scheme - 1] != 's')
        url.insert(scheme, "s");
    const std::string loopback = "127.0.0.1";
    const size_t at = url.find(loopback);
    return at == std::string::npos ? url : url.replace(at, loopback.size(), host);
}

} // namespace

std::string RefusedTlsServer::url(const std::string &path) const {
    return secureOnHost(server->url(path), host);
}

std::string RefusedTlsServer::plfUrl(const std::string &path) const {
    return secureOnHost(server->plfUrl(path), host);
}

std::string RefusedTlsServer::message() const {
    return "An error occurred in the secure channel support: " + reason;
}

RefusedTlsServers::RefusedTlsServers(const std::string &path, const std::string &body)
    : caFile_((dir_ / "ca.pem").string()) {
    // This is the only authority written to the file a client trusts. The one named "other
    // authority" below is left out of it, which is what makes its certificates untrusted.
    ca_.writePem(caFile_);
    // Neither window includes the present: the first ends at a negative offset and the second
    // begins at a positive one.
    const Validity past{-7200, -3600}, future{3600, 7200};
    const std::vector<std::string> loopback = {"IP:127.0.0.1"};
    const TestCa other("other authority");
    const TestCa intermediate = ca_.intermediate("test intermediate");
    const TestCa expiredIntermediate = ca_.intermediate("expired intermediate", past);
    const TestCertificate expired = ca_.issue(loopback, past);
    const TestCertificate notYet = ca_.issue(loopback, future);
    // Issued without the past window, so that the date at fault is the intermediate's and not this
    // certificate's own.
    const TestCertificate underExpired = expiredIntermediate.issue(loopback);
    const TestCertificate selfSigned = selfSignedCertificate(loopback);
    const TestCertificate foreign = other.issue(loopback);
    const TestCertificate underIntermediate = intermediate.issue(loopback);
    const std::string server = "the server's certificate \"CN=test server\"";
    // Shared by the two cases in which the server sends its own certificate without the issuer's.
    // When the untrusted root is sent along, the expected reason is a different one, about where
    // the chain ends.
    const std::string untrusted =
        ", which is not a trusted authority and whose certificate the server did not send";
    struct Case {
        const char *what;
        std::unique_ptr<httplib::Server> tls; // none: a plain HTTP server
        std::string host;
        std::string reason;
    };
    Case cases[] = {
        {"an expired certificate", tlsServer(expired), "127.0.0.1",
         "expired: " + server + " expired on " + dateOf(X509_get0_notAfter(expired.cert.get()))},
        {"an expired authority in the chain", tlsServer(underExpired, {&expiredIntermediate.root()}),
         "127.0.0.1",
         "expired: the authority's certificate \"CN=expired intermediate\" in the server's chain expired "
         "on " +
             dateOf(X509_get0_notAfter(expiredIntermediate.root().cert.get()))},
        {"a certificate not valid yet", tlsServer(notYet), "127.0.0.1",
         "not yet valid: " + server + " is valid from " + dateOf(X509_get0_notBefore(notYet.cert.get())) +
             " on"},
        {"a certificate for another name", tlsServer(ca_.issue({"DNS:other.test"})), "localhost",
         "name mismatch: " + server + " is not for localhost"},
        {"127.0.0.1 for a localhost certificate", tlsServer(ca_.issue({"DNS:localhost"})), "127.0.0.1",
         "name mismatch: " + server + " is not for 127.0.0.1"},
        {"a self-signed certificate", tlsServer(selfSigned), "127.0.0.1",
         "self-signed: the server's certificate \"CN=self-signed server\" is signed by itself, not by a "
         "trusted "
         "authority"},
        {"an untrusted root", tlsServer(foreign), "127.0.0.1",
         "untrusted issuer: " + server + " is issued by \"CN=other authority\"" + untrusted},
        {"an untrusted root sent with the chain", tlsServer(foreign, {&other.root()}), "127.0.0.1",
         "untrusted issuer: the server's chain ends at \"CN=other authority\", an authority that is not "
         "trusted"},
        {"a broken signature", tlsServer(ca_.issue(loopback).withBrokenSignature()), "127.0.0.1",
         "bad signature: the signature of " + server + " does not verify"},
        {"a missing intermediate", tlsServer(underIntermediate), "127.0.0.1",
         "untrusted issuer: " + server + " is issued by \"CN=test intermediate\"" + untrusted},
        {"plain HTTP on the TLS port", nullptr, "127.0.0.1",
         "not TLS: the server did not answer in TLS; it may serve plain HTTP on this port"},
    };
    for (Case &c : cases) {
        // This reference holds only until the next emplace_back, which may move the elements, so
        // each entry is filled within its own pass.
        RefusedTlsServer &refused = servers_.emplace_back();
        refused.what = c.what;
        refused.host = c.host;
        refused.reason = c.reason;
        // A case without a TLS server gets a default MidTier, whose address secureOnHost() still
        // turns into a secure one, so the client starts TLS against it. The move empties c.tls, so
        // the case cannot be used for a second server.
        refused.server = c.tls ? std::make_unique<MidTier>(std::move(c.tls)) : std::make_unique<MidTier>();
        refused.server->page(path, body);
    }
}

} // namespace testsupport
