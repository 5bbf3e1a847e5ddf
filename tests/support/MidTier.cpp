// The loopback mid-tier: one catch-all handler that answers from the test's table.
#include "tests/support/MidTier.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace testsupport {

RecordedRequest recordRequest(const httplib::Request &req) {
    RecordedRequest seen;
    seen.requestLine = req.method + " " + req.target + " " + req.version;
    seen.path = req.path;
    // A header sent twice keeps only its last value, because both land on the same lower-cased
    // key.
    for (const auto &[name, value] : req.headers) {
        // cpp-httplib adds the peer's and its own address as pseudo-headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue;
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        seen.headers[lower] = value;
    }
    seen.body = req.body;
    return seen;
}

RefusingPort::RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets bind choose a free port, which getsockname reads back. The socket stays open so
    // that the port remains taken while the object lives.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("RefusingPort: cannot bind to 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0)
        close(fd_);
}

MidTier::MidTier() : MidTier(std::make_unique<httplib::Server>()) {}

// The handler captures this, and serving begins in the constructor body, when all members exist,
// since requests may arrive on other threads at once.
MidTier::MidTier(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    const auto handler = [this](const httplib::Request &req, httplib::Response &res) { handle(req, res); };
    // Just GET and POST are routed, so a PUT, for instance, never reaches handle and is not
    // recorded.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_.start();
}

MidTier::~MidTier() {
    // Held answers go first: stopping waits for handlers in progress, and one still holding would
    // delay it by up to its 30 seconds.
    release();
    server_.stop();
}

void MidTier::answer(const std::string &path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(answer);
}

void MidTier::answer(const std::string &method, const std::string &path, Answer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key is the method, a space and the path, as in "POST /x"; handle looks it up before the
    // bare path.
    answers_[method + " " + path] = std::move(answer);
}

void MidTier::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex and never cleared, so a handler that comes to hold later goes on at
    // once.
    released_ = true;
    changed_.notify_all();
}

bool MidTier::waitForHits(const std::string &path, size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before waiting, so requests already recorded count. It tallies for
    // itself because hits would lock the mutex this thread holds.
    return changed_.wait_for(lock, limit, [&] {
        size_t hits = 0;
        for (const Seen &s : seen_)
            hits += s.path == path;
        return hits >= count;
    });
}

void MidTier::page(const std::string &path, const std::string &body, const std::string &contentType,
                   std::map<std::string, std::string> headers) {
    Answer a;
    a.body = body;
    a.contentType = contentType;
    a.headers = std::move(headers);
    answer(path, std::move(a));
}

void MidTier::redirect(const std::string &path, const std::string &location) {
    Answer a;
    a.status = 302;
    // With body and type both empty, handle sets no content and the redirect goes out with headers
    // alone.
    a.contentType.clear();
    a.headers["Location"] = location;
    answer(path, std::move(a));
}

std::vector<MidTier::Seen> MidTier::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

size_t MidTier::hits(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const Seen &s : seen_)
        count += s.path == path;
    return count;
}

uint64_t MidTier::bytesSent(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sent_.find(path);
    return it == sent_.end() ? 0 : it->second;
}

std::string MidTier::plfUrl(const std::string &path) const {
    const std::string http = url(path);
    return http.compare(0, 5, "https") == 0 ? "plfs" + http.substr(5) : "plf" + http.substr(4);
}

void MidTier::handle(const httplib::Request &req, httplib::Response &res) {
    Answer a;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counted before the test, so request 10000 is still answered from the table and request
        // 10001 gets 503.
        if (++requests_ > REQUEST_LIMIT) {
            res.status = 503;
            res.set_content("request limit reached", "text/plain");
            return;
        }
        seen_.push_back(recordRequest(req));
        // Wakes waitForHits even for a path with no answer, as recording comes before the lookup.
        changed_.notify_all();
        auto it = answers_.find(req.method + " " + req.path);
        if (it == answers_.end())
            it = answers_.find(req.path);
        if (it == answers_.end()) {
            res.status = 404;
            res.set_content("no such page", "text/plain");
            return;
        }
        // A copy, so the response can be built after the lock is gone and a later answer call
        // cannot change a held one. The wait gives up the mutex, letting other requests and
        // release through.
        a = it->second;
        // Bounded, so that a test that forgets to release still ends.
        if (a.hold)
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }
    res.status = a.status;
    for (const auto &[name, value] : a.headers)
        res.set_header(name, value);
    if (a.repeatedTo > 0) {
        // The library calls the provider after handle has returned, so the lambda shares ownership
        // of the body. A single space replaces an empty one, as the modulo below would otherwise
        // divide by zero.
        const auto body = std::make_shared<std::string>(a.body.empty() ? std::string(" ") : a.body);
        const uint64_t total = a.repeatedTo;
        const std::string path = req.path;
        // Pieces of at most 64 KB, each from its offset in the repeated body.
        auto piece = [this, body, total, path](uint64_t offset, httplib::DataSink &sink) {
            std::string out;
            while (out.size() < 65536 && offset + out.size() < total) {
                // With body abc and total 8, offset 0 appends abc, abc, then ab, the last cut by
                // what remains of total.
                const uint64_t at = (offset + out.size()) % body->size();
                out.append(*body, at, std::min<uint64_t>(body->size() - at, total - offset - out.size()));
            }
            if (!sink.write(out.data(), out.size()))
                return false;
            // Locked only after the write, so a slow client does not hold up other requests, and a
            // failed write is not counted.
            std::lock_guard<std::mutex> lock(mutex_);
            sent_[path] += out.size();
            return true;
        };
        if (a.chunked)
            res.set_chunked_content_provider(a.contentType,
                                             [piece, total](size_t offset, httplib::DataSink &sink) {
                                                 // Chunked answers carry no length, so the end must
                                                 // be signalled here once offset reaches total.
                                                 if (offset >= total) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return piece(offset, sink);
                                             });
        else
            res.set_content_provider(
                static_cast<size_t>(total), a.contentType,
                [piece](size_t offset, size_t, httplib::DataSink &sink) { return piece(offset, sink); });
    } else if (a.shortBy > 0) {
        const auto body = std::make_shared<std::string>(a.body);
        // With a 3-byte body and shortBy 2 the length announced is 5; the call at offset 3 finds
        // nothing left and returns false.
        res.set_content_provider(body->size() + a.shortBy, a.contentType,
                                 [body](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset >= body->size())
                                         return false; // drops the connection
                                     sink.write(body->data() + offset, body->size() - offset);
                                     return true;
                                 });
    } else if (!a.body.empty() || !a.contentType.empty()) {
        res.set_content(a.body, a.contentType);
    }
}

} // namespace testsupport
