// The raw test server: one thread accepts and answers connections one at a time.
#include "tests/support/RawHttpServer.h"

#include "tests/support/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

RawHttpServer::RawHttpServer() {
    // The socket is opened before the thread starts, because serve() uses listener_ without taking
    // the lock.
    listener_ = listenOnLoopback(port_, "RawHttpServer");
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    // The flag is seen when serve() next tests its loop condition, so a connection being answered
    // is finished first. Closing the listener before the join would let the thread wait on a
    // closed descriptor.
    stopping_ = true;
    thread_.join();
    close(listener_);
}

void RawHttpServer::answer(const std::string &path, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = std::move(bytes);
}

int RawHttpServer::hits(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Indexing adds a zero entry for a path not requested yet, so the answer is then 0.
    return hits_[path];
}

std::string RawHttpServer::lastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastRequest_;
}

std::string RawHttpServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawHttpServer::plfUrl(const std::string &path) const {
    return "plf://127.0.0.1:" + std::to_string(port_) + path;
}

void RawHttpServer::serve() {
    while (!stopping_) {
        // The wait is bounded so that the loop gets back to stopping_ even when no client
        // connects.
        const int connection = acceptWithin(listener_, 50);
        if (connection < 0)
            continue;
        handle(connection);
        close(connection);
    }
}

void RawHttpServer::handle(int connection) {
    std::string request;
    if (!readRequestHead(connection, request))
        return;
    // "GET /path HTTP/1.1": the path is the second word, without its query.
    const size_t start = request.find(' ') + 1;
    // For "GET /a?x=1 HTTP/1.1" start is 4 and the next space is at 10, which gives "/a?x=1", then
    // "/a" once cut at the question mark. Without a query, find returns npos and the whole path
    // stays.
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    {
        // The answer is copied under the lock and sent after it is released, so a slow client does
        // not hold up answer() or hits(). The hit is counted before any byte goes out, so a client
        // that has its response finds it counted.
        std::lock_guard<std::mutex> lock(mutex_);
        ++hits_[path];
        lastRequest_ = request;
        if (auto it = answers_.find(path); it != answers_.end())
            bytes = it->second;
    }
    if (sendAll(connection, bytes.data(), bytes.size()))
        shutdown(connection, SHUT_WR);
}

} // namespace testsupport
