// A network probe whose answers the test sets, and which records what it was asked, so the network
// status's decisions can be tested without touching the network.
#pragma once

#include "platform/NetProbe.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class FakeNetProbe : public platform::NetProbe {
public:
    // The answers.
    std::vector<std::string> adapters;
    std::string proxy;
    std::map<std::string, int> pingResults; // by host; hosts not listed get defaultPing
    int defaultPing = platform::PING_NO_REPLY;
    bool networkAlive = false;

    // What was asked.
    int adapterQueries = 0;
    int proxyQueries = 0;
    int aliveQueries = 0;
    std::vector<std::string> pinged;
    std::vector<uint32_t> pingTimeouts;

    std::vector<std::string> adapterAddresses() override {
        ++adapterQueries;
        return adapters;
    }
    std::string proxyServer() override {
        ++proxyQueries;
        return proxy;
    }
    int ping(const std::string &host, uint32_t timeoutMs) override {
        pinged.push_back(host);
        pingTimeouts.push_back(timeoutMs);
        const auto it = pingResults.find(host);
        return it == pingResults.end() ? defaultPing : it->second;
    }
    bool isNetworkAlive() override {
        ++aliveQueries;
        return networkAlive;
    }
    // Whether the probe was asked anything at all.
    bool touched() const { return adapterQueries + proxyQueries + aliveQueries > 0 || !pinged.empty(); }
};

} // namespace testsupport
