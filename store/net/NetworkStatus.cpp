// The network status: the recorded state first, the admin program's word next, a measurement last.
#include "store/net/NetworkStatus.h"

#include "platform/ReadOnlyThread.h"
#include "store/base/Exception.h"
#include "store/net/KovaController.h"
#include "store/registry/Registry.h"

#include <atomic>
#include <optional>

namespace store {

namespace {

std::atomic<bool> offlineInProcess{false};

platform::NetProbe &systemProbe() {
    static platform::SystemNetProbe probe;
    return probe;
}

} // namespace

NetworkStatus::NetworkStatus() : probe_(&systemProbe()) {}

NetworkStatus::NetworkStatus(platform::NetProbe &probe) : probe_(&probe) {}

void NetworkStatus::forceOfflineInProcess(bool offline) {
    offlineInProcess = offline;
}

bool NetworkStatus::isForceOffline() {
    if (offlineInProcess)
        return true;
    // Not recorded, or a registry that cannot be opened: nothing forces the client offline.
    return Registry::readLongAt(platform::HKEY_LOCAL_MACHINE, KEY, u"forceOffline", 0) != 0;
}

void NetworkStatus::setForceOffline(bool offline) {
    Registry(platform::HKEY_LOCAL_MACHINE, KEY).setBoolValue(u"forceOffline", offline);
}

bool NetworkStatus::isOnline() {
    const bool online = currentState();
    // Work done ahead of time holds only while the network's state is what it was: the process's
    // own switch and the admin program's presence are not in the registry.
    if (platform::ReadOnlyThread::current())
        platform::ReadOnlyThread::noteCheck([online] { return NetworkStatus().isOnline() == online; });
    return online;
}

bool NetworkStatus::currentState() {
    if (isForceOffline())
        return false;
    bool online = true;
    try {
        Registry key(platform::HKEY_LOCAL_MACHINE, KEY);
        // A state never recorded counts as online.
        online = key.readBool(u"online", true);
        if (online)
            return true;
        // A running admin program keeps the state current: its last word stands.
        if (KovaController().ping())
            return false;
        // A measurement takes up to a ping's time and writes its outcome: not done ahead of time.
        if (platform::ReadOnlyThread::refuses("a measurement of the network"))
            return false;
        updateOnlineState();
        online = key.readBool(u"online", online);
    } catch (...) {
        // A registry or a measurement that fails: the last value read stands.
    }
    return online;
}

void NetworkStatus::updateOnlineState() {
    if (isForceOffline())
        return;
    std::string address;
    if (!getAdapterAddress(address))
        address = getProxyHost();
    bool online = false;
    if (!address.empty()) {
        const int result = ping(address, PING_TIMEOUT_MS);
        // Where this user may not send echoes at all, the echo tells nothing: the interfaces decide.
        online =
            result == platform::PING_NO_HANDLE ? probe_->isNetworkAlive() : result == platform::PING_REPLY;
    } else {
        online = probe_->isNetworkAlive();
    }
    // The same state again is not written: the admin program measures every few seconds, and work
    // done ahead of time (a form rendered for its next opening) stands only while nothing in the
    // registry changes.
    Registry key(platform::HKEY_LOCAL_MACHINE, KEY);
    // Never recorded (or unreadable): written below.
    if (key.findBool(u"online") != online)
        key.setBoolValue(u"online", online);
}

bool NetworkStatus::getAdapterAddress(std::string &out) {
    out.clear();
    for (const std::string &address : probe_->adapterAddresses()) {
        if (address.empty() || address[0] == '0' || address.size() > MAX_ADDRESS)
            continue;
        out = address;
        break;
    }
    return !out.empty();
}

std::string NetworkStatus::getProxyHost() {
    std::string text = probe_->proxyServer();
    text = text.substr(0, text.find(' '));
    if (text.compare(0, 12, "http=http://") == 0)
        text.erase(0, 12);
    // The first non-empty piece before ':', '/' or a blank is the host.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of(":/ ", start), text.size());
        if (end > start) {
            const std::string host = text.substr(start, end - start);
            // A host that does not fit the address buffer is not cut to another name.
            return host.size() > MAX_ADDRESS ? std::string() : host;
        }
        start = end + 1;
    }
    return {};
}

int NetworkStatus::ping(const std::string &host, uint32_t timeoutMs) {
    return probe_->ping(host, timeoutMs);
}

} // namespace store
