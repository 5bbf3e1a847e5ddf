// The run's secrets: the login secret, keyed values per origin host, and one-time tickets.
#include "gateway/Login.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

namespace gateway {

namespace {

std::string hex(const unsigned char *bytes, size_t count) {
    std::string out;
    char pair[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

bool sameText(const std::string &a, const std::string &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

std::string randomHex(size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n <= 0)
            throw std::runtime_error("getrandom failed");
        got += static_cast<size_t>(n);
    }
    return hex(reinterpret_cast<const unsigned char *>(bytes.data()), count);
}

Login::Login() : key_(randomHex(32)), secret_(randomHex(16)) {}

bool Login::takeSecret(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (secretTaken_ || !sameText(text, secret_))
        return false;
    secretTaken_ = true;
    return true;
}

std::string Login::derive(const std::string &purpose, const std::string &host) const {
    const std::string message = purpose + '\n' + host;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char *>(message.data()), message.size(), mac, &length))
        throw std::runtime_error("HMAC failed");
    return hex(mac, length < 20 ? length : 20);
}

std::string Login::cookieFor(const std::string &host) const {
    return derive("cookie", host);
}

std::string Login::tokenFor(const std::string &host) const {
    return derive("token", host);
}

bool Login::isCookieOf(const std::string &host, const std::string &text) const {
    return sameText(text, cookieFor(host));
}

bool Login::isTokenOf(const std::string &host, const std::string &text) const {
    return sameText(text, tokenFor(host));
}

std::string Login::issueTicket(const std::string &host, const std::string &target) {
    const auto now = std::chrono::steady_clock::now();
    const std::string ticket = randomHex(16);
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto at = tickets_.begin(); at != tickets_.end();)
        at = at->second.expires <= now ? tickets_.erase(at) : std::next(at);
    if (tickets_.size() >= TICKET_LIMIT) {
        auto soonest = tickets_.begin();
        for (auto at = tickets_.begin(); at != tickets_.end(); ++at)
            if (at->second.expires < soonest->second.expires)
                soonest = at;
        tickets_.erase(soonest);
    }
    tickets_[ticket] = Ticket{host, target, now + TICKET_LIFE};
    return ticket;
}

std::optional<std::string> Login::takeTicket(const std::string &host, const std::string &ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = tickets_.find(ticket);
    if (found == tickets_.end())
        return std::nullopt;
    Ticket taken = std::move(found->second);
    tickets_.erase(found);
    if (taken.host != host || taken.expires <= std::chrono::steady_clock::now())
        return std::nullopt;
    return taken.target;
}

} // namespace gateway
