// A mid-tier server played on 127.0.0.1 for one test: each path answers as the test set it (status,
// body, content type, headers, a body cut short), and every request it received is recorded.
#pragma once

#include "tests/support/LoopbackServer.h"
#include "tests/support/ScopedEnv.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Clears every proxy variable for one test, so the machine's settings never reach its requests.
struct NoProxyEnvironment {
    ScopedEnv a{"http_proxy", nullptr}, b{"https_proxy", nullptr}, c{"HTTPS_PROXY", nullptr},
        d{"no_proxy", nullptr}, e{"NO_PROXY", nullptr}, f{"HTTP_PROXY", nullptr};
};

// What a test server saw of one request.
struct RecordedRequest {
    std::string requestLine; // "GET /path?query HTTP/1.1"
    std::string path;
    std::map<std::string, std::string> headers; // names lower-cased, server pseudo-headers left out
    std::string body;
};
RecordedRequest recordRequest(const httplib::Request &req);

// A port on 127.0.0.1 that refuses every connection: a socket bound there that never listens.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class MidTier {
public:
    // How one path answers.
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "text/html";
        std::map<std::string, std::string> headers = {};
        // The body is announced this many bytes longer than it is, and the connection dropped.
        size_t shortBy = 0;
        // The answer waits until release() (or the server stops): a transfer in progress.
        bool hold = false;
        // The body is sent over and over up to this many bytes, made as it goes (a large answer that
        // the test never holds whole); announced with its length unless chunked.
        uint64_t repeatedTo = 0;
        bool chunked = false;
    };
    using Seen = RecordedRequest;

    // A plain HTTP server, started.
    MidTier();
    // Serves with the given server (for instance an httplib::SSLServer), started.
    explicit MidTier(std::unique_ptr<httplib::Server> server);
    ~MidTier();

    // Requests beyond this many are answered 503 and not recorded, so a client in a loop cannot
    // make a test grow without bound.
    static constexpr size_t REQUEST_LIMIT = 10000;

    // How a path answers, whatever the method; the method-specific answer of the same path wins.
    void answer(const std::string &path, Answer answer);
    void answer(const std::string &method, const std::string &path, Answer answer);
    // Lets every held answer go, now and from now on.
    void release();
    // Waits until count requests for path were received; false when the time ran out first.
    bool waitForHits(const std::string &path, size_t count, std::chrono::milliseconds limit);
    // A 200 page.
    void page(const std::string &path, const std::string &body, const std::string &contentType = "text/html",
              std::map<std::string, std::string> headers = {});
    // A 302 to location.
    void redirect(const std::string &path, const std::string &location);

    std::vector<Seen> seen();
    // Requests received for one path.
    size_t hits(const std::string &path);
    // Bytes of repeated bodies handed to the connections of one path so far.
    uint64_t bytesSent(const std::string &path);

    std::string url(const std::string &path = "/") const { return server_.url(path); }
    // The same URL in the client's own scheme (plf:// for http, plfs:// for https).
    std::string plfUrl(const std::string &path = "/") const;
    int port() const { return server_.port(); }
    void stop() { server_.stop(); }

private:
    void handle(const httplib::Request &req, httplib::Response &res);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::vector<Seen> seen_;
    std::map<std::string, uint64_t> sent_;
    size_t requests_ = 0;
    bool released_ = false;
    LoopbackServer server_; // last: stops before what its handler uses goes away
};

} // namespace testsupport
