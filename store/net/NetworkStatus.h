// Whether the client may use the network: the user's forceOffline switch and the last measured state
// online, kept under the registry key Network and shared with the admin program, which keeps online
// current while it runs; measured here only when nobody else does.
#pragma once

#include "platform/NetProbe.h"

#include <cstdint>
#include <string>

namespace store {

class NetworkStatus {
public:
    static constexpr const char16_t *KEY = u"Software\\Tarvex\\Xforms\\Network";
    // How long a measurement waits for the echo.
    static constexpr uint32_t PING_TIMEOUT_MS = 2000;
    // Longest address text a measurement takes (the address buffer of 512 bytes with its end).
    static constexpr size_t MAX_ADDRESS = 511;

    // Measures with the machine's own probes.
    NetworkStatus();
    // Measures with the given probes (kept by the caller while the status is used).
    explicit NetworkStatus(platform::NetProbe &probe);

    // This process alone behaves as if forced offline (a program's command-line switch); the shared
    // setting is left as it is.
    static void forceOfflineInProcess(bool offline);

    // forceOffline != 0 (or forced in this process); false when it cannot be read. Never throws.
    bool isForceOffline();
    // Registry failures pass on.
    void setForceOffline(bool offline);
    // Never throws; a state that cannot be read counts as online.
    bool isOnline();
    // Measures and writes online when it differs from the recorded state; nothing when forced
    // offline. Registry failures pass on.
    void updateOnlineState();

    // The steps of a measurement. getAdapterAddress clears out, then gives the first adapter's
    // address that is neither empty nor starting with '0'.
    bool getAdapterAddress(std::string &out);
    // The proxy server's host name, empty when there is none (or it is too long to be an address).
    std::string getProxyHost();
    // A platform::PingResult.
    int ping(const std::string &host, uint32_t timeoutMs);

private:
    bool currentState();

    platform::NetProbe *probe_;
};

} // namespace store
