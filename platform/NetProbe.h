// What the network status asks of the machine: its adapters' addresses, the proxy server, an ICMP
// echo, and whether any network interface is up. An interface, so tests decide the answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Results of ping. 2, 4 and 6 name failures of the original echo service that cannot occur here.
enum PingResult : int {
    PING_REPLY = 0,
    PING_NO_SERVICE = 2,
    PING_UNRESOLVED = 3,
    PING_NO_ENTRY = 4,
    PING_NO_HANDLE = 5, // no ICMP socket (the user may not send echoes)
    PING_NO_MEMORY = 6,
    PING_NO_REPLY = 7
};

class NetProbe {
public:
    virtual ~NetProbe() = default;
    // The first IPv4 address of each adapter that is up, as dotted text, in the system's order.
    // Loopback is not an adapter.
    virtual std::vector<std::string> adapterAddresses() = 0;
    // The proxy server text of the default connection ("http=http://host:port https=..."), empty when
    // the connection is direct.
    virtual std::string proxyServer() = 0;
    // Sends one echo request of 64 bytes to host (a dotted address or a name) and waits up to
    // timeoutMs for the reply; a PingResult.
    virtual int ping(const std::string &host, uint32_t timeoutMs) = 0;
    // Whether any interface other than loopback is up and running.
    virtual bool isNetworkAlive() = 0;
};

// The machine's own answers: getifaddrs, the proxy environment, an unprivileged ICMP socket.
class SystemNetProbe : public NetProbe {
public:
    std::vector<std::string> adapterAddresses() override;
    std::string proxyServer() override;
    int ping(const std::string &host, uint32_t timeoutMs) override;
    bool isNetworkAlive() override;
};

} // namespace platform
