// The machine's network probes. ping uses an ICMP datagram socket, which needs no privilege where
// the system allows the user's group (net.ipv4.ping_group_range); elsewhere it reports PING_NO_HANDLE.
#include "platform/NetProbe.h"

#include "platform/Inet.h"
#include "platform/UniqueFd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr size_t kEchoData = 64;

struct IfaddrsDeleter {
    void operator()(ifaddrs *list) const { freeifaddrs(list); }
};

// Null when the system call fails. Callers loop from list.get(), so a failure looks like a machine
// without interfaces: no addresses, network not alive.
std::unique_ptr<ifaddrs, IfaddrsDeleter> interfaces() {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return nullptr;
    return std::unique_ptr<ifaddrs, IfaddrsDeleter>(list);
}

// The Internet checksum: the complement of the ones' complement sum of big-endian 16-bit words.
// Bytes 08 00 AA AA add up to 0xB2AA and give 0x4D55. htons puts the result in network order,
// ready to be stored in the header.
uint16_t checksum(const unsigned char *data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    // Folds carries back in, repeatedly because a fold can carry again: 0x1FFFF becomes 0x10000,
    // then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return htons(static_cast<uint16_t>(~sum));
}

bool resolve(const std::string &host, in_addr &address) {
    // Numeric addresses are taken as they stand, without a name lookup.
    if (inet_aton(host.c_str(), &address) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return false;
    // The cast holds because the hints ask for AF_INET only; the first result is used.
    address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

} // namespace

std::vector<std::string> SystemNetProbe::adapterAddresses() {
    std::vector<std::string> addresses;
    std::vector<std::string> seen;
    const auto list = interfaces();
    for (const ifaddrs *entry = list.get(); entry; entry = entry->ifa_next) {
        // ifa_addr can be null for an interface without an address, so that test must come before
        // the family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        // An adapter with several addresses lists its first one only.
        if (std::find(seen.begin(), seen.end(), entry->ifa_name) != seen.end())
            continue;
        // Recorded only after the filters, so an adapter's skipped IPv6 entry does not hide its
        // IPv4 address further down the list.
        seen.emplace_back(entry->ifa_name);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        addresses.emplace_back(text);
    }
    return addresses;
}

std::string SystemNetProbe::proxyServer() {
    return queryProxySettings().proxyList;
}

int SystemNetProbe::ping(const std::string &host, uint32_t timeoutMs) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (!resolve(host, target.sin_addr))
        return PING_UNRESOLVED;
    const UniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!socketFd.valid())
        return PING_NO_HANDLE;
    const int fd = socketFd.get();

    unsigned char packet[sizeof(icmphdr) + kEchoData];
    std::memset(packet, 0xAA, sizeof packet);
    icmphdr header{};
    header.type = ICMP_ECHO;
    uint16_t sequence = 0;
    // The sequence number tells this request's reply from others; without random bytes the low 16
    // bits of the process id serve. It is echoed unchanged, so it needs no byte order conversion.
    if (getrandom(&sequence, sizeof sequence, 0) != sizeof sequence)
        sequence = static_cast<uint16_t>(getpid());
    header.un.echo.sequence = sequence;
    // The kernel puts in its own identifier and checksum for datagram echo sockets.
    std::memcpy(packet, &header, sizeof header);
    // Computed while the checksum field is still zero and the header is already in the packet,
    // hence the second copy afterwards.
    header.checksum = checksum(packet, sizeof packet);
    std::memcpy(packet, &header, sizeof header);
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr *>(&target), sizeof target) < 0)
        return PING_NO_REPLY;

    // Fixed once, so interrupted waits and unrelated packets cannot stretch the time-out. With
    // timeoutMs 0 the request is sent but no reply is awaited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return PING_NO_REPLY;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return PING_NO_REPLY;
        // A time-out or a signal goes back to the deadline check, which decides whether to end.
        if (ready <= 0)
            continue;
        unsigned char reply[sizeof packet + 64];
        const ssize_t n = recv(fd, reply, sizeof reply, 0);
        // Also catches recv's -1; the cast keeps the comparison signed, as -1 would otherwise
        // count as a huge size.
        if (n < static_cast<ssize_t>(sizeof(icmphdr)))
            continue;
        icmphdr answer;
        // Copied out because the byte buffer need not be aligned for the struct.
        std::memcpy(&answer, reply, sizeof answer);
        if (answer.type == ICMP_ECHOREPLY && answer.un.echo.sequence == sequence)
            return PING_REPLY;
    }
}

bool SystemNetProbe::isNetworkAlive() {
    const auto list = interfaces();
    for (const ifaddrs *entry = list.get(); entry; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        // Needs an interface that is both enabled and running. Unlike adapterAddresses, it accepts
        // an entry of any address family, so an adapter without IPv4 counts too.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK))
            return true;
    }
    return false;
}

} // namespace platform
