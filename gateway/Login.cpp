// The run's secrets: the login secret, keyed values per origin host, and one-time tickets.
#include "gateway/Login.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/random.h>

#include <stdexcept>

namespace gateway {

namespace {

std::string hex(const unsigned char *bytes, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(2 * count, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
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

// Looking the algorithm up and keying it cost far more than the value itself, and values are
// wanted with every request (its cookie, a page's token): they are done once, each value is made
// from a copy of the keyed state, and the values made are kept.
struct Login::KeyedMac {
    explicit KeyedMac(const std::string &key) {
        mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        keyed = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!keyed ||
            !EVP_MAC_init(keyed, reinterpret_cast<const unsigned char *>(key.data()), key.size(), params)) {
            EVP_MAC_CTX_free(keyed);
            EVP_MAC_free(mac);
            throw std::runtime_error("HMAC-SHA-256 is not available");
        }
    }
    ~KeyedMac() {
        EVP_MAC_CTX_free(keyed);
        EVP_MAC_free(mac);
    }
    KeyedMac(const KeyedMac &) = delete;
    KeyedMac &operator=(const KeyedMac &) = delete;

    EVP_MAC *mac = nullptr;
    EVP_MAC_CTX *keyed = nullptr;
    // Copies are taken one at a time: the keyed state is not documented as safe to read from
    // several threads at once.
    std::mutex mutex;
    // The values made, by message, for the few origins a run has; a Host header can name any
    // number of them, so the lot is forgotten when it grows past VALUES_KEPT.
    std::map<std::string, std::string> made;
    static constexpr size_t VALUES_KEPT = 64;
};

Login::Login() : key_(randomHex(32)), mac_(std::make_unique<KeyedMac>(key_)), secret_(randomHex(16)) {}

Login::~Login() = default;

std::string Login::secret() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return secret_;
}

std::string Login::renewSecret() {
    std::string fresh = randomHex(16);
    std::lock_guard<std::mutex> lock(mutex_);
    secret_ = fresh;
    secretTaken_ = false;
    return fresh;
}

bool Login::takeSecret(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (secretTaken_ || !sameText(text, secret_))
        return false;
    secretTaken_ = true;
    return true;
}

std::string Login::derive(const std::string &purpose, const std::string &host) const {
    const std::string message = purpose + '\n' + host;
    std::unique_ptr<EVP_MAC_CTX, void (*)(EVP_MAC_CTX *)> ctx(nullptr, EVP_MAC_CTX_free);
    {
        std::lock_guard<std::mutex> lock(mac_->mutex);
        const auto found = mac_->made.find(message);
        if (found != mac_->made.end())
            return found->second;
        ctx.reset(EVP_MAC_CTX_dup(mac_->keyed));
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!ctx ||
        !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char *>(message.data()), message.size()) ||
        !EVP_MAC_final(ctx.get(), mac, &length, sizeof mac))
        throw std::runtime_error("HMAC failed");
    std::string value = hex(mac, length < 20 ? length : 20);
    std::lock_guard<std::mutex> lock(mac_->mutex);
    if (mac_->made.size() >= KeyedMac::VALUES_KEPT)
        mac_->made.clear();
    mac_->made.emplace(message, value);
    return value;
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
