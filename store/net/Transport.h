// The client's one way to the mid-tier server: a synchronous GET or POST of one http or https URL,
// the response body written into a Stream, progress reported to an optional callback, and the
// response's content type, redirect URL and expiry kept for the cache. The exchange is a network
// wait: the page engine's lock is let go meanwhile (the callback runs with it held).
#pragma once

#include "store/io/Stream.h"
#include "store/net/NetworkWait.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace store {

// The facts kept of one response.
struct TransportResponse {
    std::u16string contentType; // the Content-Type header, empty when none
    std::u16string redirectUrl; // the final URL after redirects, empty when none was followed
    time_t expiry = 0;          // the Expires header in seconds since 1970, 0 when none or invalid
};

// Progress events passed to the callback.
enum TransportEvent : int32_t {
    TRANSPORT_START = 0,    // number: the announced content length (0 when none)
    TRANSPORT_PROGRESS = 1, // number: bytes received so far
    TRANSPORT_COMPLETE = 2, // number: the content length
    TRANSPORT_ERROR = 3     // number: the HTTP status, or 2 when not connected; message says which
};

using TransportCallback = void (*)(void *userData, int32_t event, uint32_t number,
                                   const std::u16string &message);

class Transport {
public:
    // The user agent and the only accept type every request carries.
    static constexpr const char *USER_AGENT = "velto-win32-ie";
    static constexpr const char *ACCEPT_TYPE = "application/vnd.tarvex.xhtml+xforms";
    // Longest host name and path (with query) a request takes, in UTF-16 units.
    static constexpr size_t MAX_HOST_CHARS = 1023;
    static constexpr size_t MAX_PATH_CHARS = 1023;
    // Size of the pieces the body is copied in from the network to the output stream.
    static constexpr uint32_t READ_PIECE = 1024;
    // The setting that bounds every request as a whole, from connecting to the body's last byte:
    // seconds, in the value TIME_LIMIT_VALUE of the key Network; 0 means no bound. A server that keeps
    // sending, however slowly, holds the thread that waits for it no longer than that.
    static constexpr const char16_t *TIME_LIMIT_VALUE = u"requestTimeLimit";
    static constexpr uint32_t DEFAULT_TIME_LIMIT_SECONDS = 300;
    // The bound as set now: the setting, or the default when it is missing or cannot be read.
    static std::chrono::seconds timeLimit();

    explicit Transport(const std::u16string &url);
    ~Transport();
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    void setProgressCallback(TransportCallback callback, void *userData);
    // A response body longer than this many bytes fails the request with TransportException 0 (one
    // announced longer before any of it is read, one without a length as soon as it grows past it);
    // 0, the default: no bound.
    void setMaxBodySize(uint64_t bytes) { maxBody_ = bytes; }
    // One more request header (a value with CR or LF fails the request).
    void addHeader(const std::string &name, const std::string &value) { headers_.emplace_back(name, value); }

    // GET the URL into output. Throws TransportException; only a 200 response succeeds.
    void get(Stream &output);
    // POST the whole body stream; a Content-Type header only when contentType is not empty.
    void post(Stream &body, const std::u16string &contentType, Stream &output);

    // Whether the transport sends a request for url at all: nothing, or why not (a host name or path
    // longer than it takes). The URL's fragment is never sent and does not count.
    static std::optional<std::u16string> refusedUrl(const std::u16string &url);

    // Valid after a request that did not throw.
    TransportResponse getResponse() const { return response_; }
    // 0, the HTTP status of a failed response, or 2 when the server was never reached.
    int32_t getLastStatus() const { return lastStatus_; }

private:
    void execute(bool isPost, Stream *body, const std::u16string &contentType, Stream &output);
    void event(int32_t code, uint32_t number, const std::u16string &message = {});

    std::u16string url_;
    Stream *output_ = nullptr;
    int32_t lastStatus_ = 0;
    // The wait of the exchange in progress, whose lock a callback takes back.
    NetworkWait *wait_ = nullptr;
    TransportCallback callback_ = nullptr;
    void *userData_ = nullptr;
    uint32_t bytesReceived_ = 0;
    uint32_t contentLength_ = 0;
    uint64_t maxBody_ = 0;
    TransportResponse response_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

} // namespace store
