// TLS servers on 127.0.0.1 that a client trusting only the test's authority refuses, one for each
// way a server's TLS can be wrong (an expired certificate, another name, no trusted issuer, a broken
// signature, no TLS at all ...), each with the reason the client gives after the text of error 12157.
#pragma once

#include "tests/support/MidTier.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct RefusedTlsServer {
    std::string what;
    std::string host;   // the host the client asks for: "127.0.0.1" or "localhost"
    std::string reason; // what follows "An error occurred in the secure channel support: "
    std::unique_ptr<MidTier> server;

    // The https address of path on the server, with the host above.
    std::string url(const std::string &path) const;
    // The same in the client's own scheme (plfs://).
    std::string plfUrl(const std::string &path) const;
    // The transport's message for the refusal: the fixed text of 12157, ": " and the reason.
    std::string message() const;
};

class RefusedTlsServers {
public:
    // Every server answers path with body, were it trusted.
    RefusedTlsServers(const std::string &path, const std::string &body);

    // A PEM file of the one authority to trust (for SSL_CERT_FILE or a session's CA file).
    const std::string &caFile() const { return caFile_; }
    const std::vector<RefusedTlsServer> &servers() const { return servers_; }

private:
    TempDir dir_;
    TestCa ca_{"test authority"};
    std::string caFile_;
    std::vector<RefusedTlsServer> servers_;
};

} // namespace testsupport
