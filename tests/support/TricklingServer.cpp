// The trickling test server: one thread accepts, one thread per connection answers.
#include "tests/support/TricklingServer.h"

#include "tests/support/LoopbackSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Whether the client has closed its side; what else it sends (a post's body) is read and dropped.
bool peerClosed(int connection) {
    for (;;) {
        pollfd state{connection, POLLIN | POLLRDHUP, 0};
        // A zero timeout makes this a glance, not a wait: with nothing pending the answer goes on.
        if (poll(&state, 1, 0) <= 0)
            return false;
        // Tested before reading, so a close is noticed even while unread request bytes are still
        // queued.
        if (state.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return true;
        char buffer[4096];
        if (recv(connection, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

} // namespace

// An empty filler becomes one space, which keeps the modulo by filler_.size() in handle() from
// dividing by zero.
TricklingServer::TricklingServer(std::string head, std::string filler, std::chrono::milliseconds interval)
    : head_(std::move(head)), filler_(filler.empty() ? std::string(" ") : std::move(filler)),
      interval_(interval) {
    listener_ = listenOnLoopback(port_, "TricklingServer");
    thread_ = std::thread([this] { serve(); });
}

TricklingServer::~TricklingServer() {
    stop();
    // The accepting thread is joined first because it alone adds to connections_; after that the
    // list can be walked without the lock. The listener is closed last, when nobody can still be
    // accepting on it.
    thread_.join();
    for (std::thread &connection : connections_)
        connection.join();
    close(listener_);
}

void TricklingServer::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex, so a connection cannot check the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
    changed_.notify_all();
}

std::string TricklingServer::headOf(const std::string &contentType, const std::string &bodyStart) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: 1000000\r\n\r\n" +
           bodyStart;
}

std::string TricklingServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TricklingServer::requestLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requestLines_;
}

int TricklingServer::abandoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return abandoned_;
}

bool TricklingServer::waitForAbandoned(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count runs from construction, so connections abandoned before the call count too and may
    // end the wait at once.
    return changed_.wait_for(lock, limit, [&] { return abandoned_ >= count; });
}

void TricklingServer::serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        const int connection = acceptWithin(listener_, 50);
        // No connection this time: go back and look at stopping_ again.
        if (connection < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, connection] {
            handle(connection);
            close(connection);
        });
    }
}

void TricklingServer::handle(int connection) {
    std::string request;
    if (!readRequestHead(connection, request))
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the text before the first line break: "GET /a HTTP/1.1" without the headers.
        requestLines_.push_back(request.substr(0, request.find("\r\n")));
        changed_.notify_all();
    }
    // A client gone before the head is sent skips the loop and is counted as abandoned.
    bool closed = !sendAll(connection, head_.data(), head_.size());
    // The index wraps round: a filler "ab" is sent as a, b, a, b and so on.
    for (size_t at = 0; !closed; at = (at + 1) % filler_.size()) {
        {
            // The pace of the answer, cut short when the server stops.
            std::unique_lock<std::mutex> lock(mutex_);
            // Returning here skips the count below, since it was the server that ended this
            // answer. The wait releases the mutex, so other connections keep their pace.
            if (changed_.wait_for(lock, interval_, [&] { return stopping_; }))
                return;
        }
        closed = peerClosed(connection) || !sendAll(connection, filler_.data() + at, 1);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++abandoned_;
    changed_.notify_all();
}

} // namespace testsupport
