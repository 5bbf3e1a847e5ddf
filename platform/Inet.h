// HTTP and HTTPS requests in the shape the client's transport expects of the system's internet layer:
// a session with the user agent and proxy settings, one request per URL, status and headers before the
// body, the body read in pieces, and failures as internet error numbers with fixed English texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Internet error numbers the layer reports (the Windows internet API's numbering).
enum InetErrorCode : uint32_t {
    INET_ERROR_INTERNAL = 12004,
    INET_ERROR_TIMEOUT = 12002,
    INET_ERROR_OPERATION_CANCELLED = 12017,
    INET_ERROR_INVALID_URL = 12005,
    INET_ERROR_UNRECOGNIZED_SCHEME = 12006,
    INET_ERROR_NAME_NOT_RESOLVED = 12007,
    INET_ERROR_CANNOT_CONNECT = 12029,
    INET_ERROR_CONNECTION_ABORTED = 12030,
    INET_ERROR_CONNECTION_RESET = 12031,
    INET_ERROR_INVALID_SERVER_RESPONSE = 12152,
    INET_ERROR_INVALID_HEADER = 12153,
    INET_ERROR_REDIRECT_FAILED = 12156,
    INET_ERROR_SECURITY_CHANNEL = 12157,
};

// The fixed English text of an internet error number; empty for a number without one, for which the
// caller supplies its own wording.
std::string inetErrorText(uint32_t code);

// A failed internet call. code() is the internet error number, detail() the underlying library's
// description for logs, reason() why in words where the number alone does not say (a refused TLS
// connection: "expired: the server's certificate ...", "not TLS: ..."), else empty. what() is the
// number's fixed text (or a generic one), with ": " and the reason after it when there is one.
class InetError : public std::runtime_error {
public:
    InetError(uint32_t code, std::string detail = {}, std::string reason = {});
    uint32_t code() const { return code_; }
    const std::string &detail() const { return detail_; }
    const std::string &reason() const { return reason_; }

private:
    uint32_t code_;
    std::string detail_;
    std::string reason_;
};

// Proxy configuration of the machine, read from http_proxy, https_proxy (HTTPS_PROXY) and no_proxy
// (NO_PROXY). The list has the form "http=http://host:port https=http://host:port"; the bypass list
// is the no_proxy text (host names separated by commas).
struct ProxySettings {
    enum AccessType : uint32_t { DIRECT = 1, PROXY = 3 };
    uint32_t accessType = DIRECT;
    std::string proxyList;
    std::string bypassList;

    // The proxy list with any user name and password replaced by "***", for logs.
    std::string loggableProxyList() const;
};

ProxySettings queryProxySettings();

// The parts of a URL. path holds the path and the query, never the fragment. The port is the URL's,
// else 80 for http, 443 for https, 0 for other schemes.
struct UrlComponents {
    std::string scheme;
    std::string host;
    uint16_t port = 0;
    std::string path;
};

// Splits a URL of any scheme; nothing when it is not a well-formed absolute URL.
std::optional<UrlComponents> crackUrl(const std::string &url);

// Parses an HTTP date (IMF-fixdate, RFC 850 or asctime form, always UTC) into seconds since 1970;
// nothing when the text is not such a date.
std::optional<int64_t> parseHttpDateUtc(std::string_view text);

// One internet session: the user agent, the proxy settings and the connection policy shared by its
// requests. It must outlive them.
class InetSession {
public:
    InetSession(std::string userAgent, ProxySettings proxy);

    // Trusts only the certificates in this PEM file instead of the system's authorities.
    void setCaFile(std::string path) { caFile_ = std::move(path); }
    // Bounds connecting (including the TLS handshake), and any later stretch of the stall period in
    // which the transfer moves less than a byte a second.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::seconds stall);
    // Bounds each request as a whole, from connecting to the last byte of the body, however steadily
    // its bytes arrive: past it the transfer fails with 12002. Zero, the default: no such bound.
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }

    const std::string &userAgent() const { return userAgent_; }
    const ProxySettings &proxy() const { return proxy_; }

private:
    friend class InetRequest;
    std::string userAgent_;
    ProxySettings proxy_;
    std::string caFile_;
    std::chrono::milliseconds connectTimeout_{30000};
    std::chrono::seconds stallTimeout_{60};
    std::chrono::milliseconds timeLimit_{0};
};

enum class InetMethod { GET, POST };

// Requests made on the calling thread while a scope lives end as soon as a stop of its token is
// requested: the transfer, waiting on the network or not, fails with 12017. A thread that must stop
// within a bounded time, also in the middle of a transfer, makes its requests inside one.
class InetCancelScope {
public:
    explicit InetCancelScope(std::stop_token token);
    ~InetCancelScope();
    InetCancelScope(const InetCancelScope &) = delete;
    InetCancelScope &operator=(const InetCancelScope &) = delete;

private:
    std::stop_token previous_;
};

// One HTTP/1.1 request. Only http and https URLs are accepted, and redirects (followed, at most ten)
// may lead only to them. The request carries the session's user agent, the given accept type and the
// added headers, and nothing else of its own choosing: no content type unless added, no
// "Expect: 100-continue", no compression, cookies or referrer.
class InetRequest {
public:
    // Throws InetError 12005 for a malformed URL, 12006 for a scheme other than http and https.
    InetRequest(const InetSession &session, InetMethod method, const std::string &url,
                const std::string &acceptType);
    ~InetRequest();
    InetRequest(const InetRequest &) = delete;
    InetRequest &operator=(const InetRequest &) = delete;

    // Adds "name: value". A name that is not an HTTP token or a value holding CR, LF or NUL is
    // refused with InetError 12153, so outside text cannot add header lines.
    void addHeader(const std::string &name, const std::string &value);

    // Sends the request (a POST with the whole body) and waits for the final response's status and
    // headers. Throws InetError when no response arrives.
    void send(std::string_view body = {});

    // Whether a connection to the server (or proxy) was made at all.
    bool connected() const { return connected_; }

    // The final response, after send: its status, headers (case-insensitive names, last value wins),
    // the URL that produced it and the number of redirects followed.
    int status() const { return status_; }
    std::optional<std::string> header(std::string_view name) const;
    std::string contentType() const { return header("Content-Type").value_or(""); }
    // Nothing when the length is not announced (for instance a chunked body).
    std::optional<uint64_t> contentLength() const;
    // The Expires header as a date, nothing when absent or not a valid HTTP date.
    std::optional<int64_t> expires() const;
    std::string effectiveUrl() const;
    long redirectCount() const;

    // Reads the next piece of the body, at most size bytes; 0 at its end. Throws InetError when the
    // transfer fails, including a body shorter than its announced length (12030) and a stall; a
    // response that breaks HTTP's rules (its status line, its length, a header block over 64 KB or
    // 500 lines) fails with 12152, from send or from read.
    size_t read(char *buffer, size_t size);

private:
    struct Curl;
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    static int onConnected(void *self, char *, char *, int, int);
    void drive(bool forBody);
    [[noreturn]] void fail() const;
    // Why a TLS connection failed, in words, from what libcurl kept of the failure.
    std::string tlsReason() const;
    // Marks the response as one the client cannot use and ends the transfer (returns 0 for libcurl).
    size_t refuseResponse(const std::string &why);

    std::unique_ptr<Curl> curl_;
    std::stop_token cancel_; // the thread's cancel scope when the request was made
    std::string body_;
    std::vector<char> pending_; // body bytes received and not yet read
    size_t pendingPos_ = 0;
    bool post_ = false;
    bool contentTypeGiven_ = false;
    bool paused_ = false;
    bool sent_ = false;
    bool headersDone_ = false;
    bool done_ = false;
    bool connected_ = false;
    int result_ = 0;
    int status_ = 0;
    int blockStatus_ = 0;
    bool expectStatusLine_ = true;   // the next header line starts a response
    bool followingRedirect_ = false; // the last response was a redirect libcurl follows
    bool malformed_ = false;         // the response broke HTTP's rules (status line, length, size)
    std::string malformedDetail_;
    size_t headerBytes_ = 0; // of the current response's header block
    size_t headerLines_ = 0;
    uint64_t bodyBytes_ = 0; // body bytes received
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string errorDetail_;
};

} // namespace platform
