// Who the gateway serves: the run's one-time login secret, the cookie and the bridge token of each of
// its origins (derived from a key made afresh for the run, so each is bound to its origin's host), and
// the short-lived one-time tickets that carry the login from one origin to another.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace gateway {

class Login {
public:
    // Tickets not taken within this time lapse; at most TICKET_LIMIT are open at once.
    static constexpr std::chrono::seconds TICKET_LIFE{60};
    static constexpr size_t TICKET_LIMIT = 256;

    Login();
    ~Login();
    Login(const Login &) = delete;
    Login &operator=(const Login &) = delete;

    // The secret of the address plfgate prints; it is taken once.
    std::string secret() const;
    // Whether text is the secret, which it is no longer afterwards.
    bool takeSecret(const std::string &text);
    // A fresh secret in place of the last one, taken or not (whose address no longer signs in);
    // browsers signed in already stay so.
    std::string renewSecret();

    // The cookie value and the bridge token of the origin whose host is host.
    std::string cookieFor(const std::string &host) const;
    std::string tokenFor(const std::string &host) const;
    // Whether text is the cookie value (the token) of host's origin; compared in constant time.
    bool isCookieOf(const std::string &host, const std::string &text) const;
    bool isTokenOf(const std::string &host, const std::string &text) const;

    // A ticket that lets host's origin sign in once and go to target (a path on it).
    std::string issueTicket(const std::string &host, const std::string &target);
    // The target of a ticket issued for host, taken; none for any other ticket or host.
    std::optional<std::string> takeTicket(const std::string &host, const std::string &ticket);

private:
    struct KeyedMac;

    std::string derive(const std::string &purpose, const std::string &host) const;

    std::string key_;
    // HMAC-SHA-256 keyed with key_ once, from a copy of which every value is made, and the values
    // made so far.
    std::unique_ptr<KeyedMac> mac_;
    std::string secret_;
    bool secretTaken_ = false;
    struct Ticket {
        std::string host, target;
        std::chrono::steady_clock::time_point expires;
    };
    std::map<std::string, Ticket> tickets_;
    mutable std::mutex mutex_;
};

// Random bytes of the system's source as lower-case hex.
std::string randomHex(size_t bytes);

} // namespace gateway
