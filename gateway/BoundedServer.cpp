// A connection's stream with a clock for each request and each answer, and the connection's loop of
// requests around it.
#include "gateway/BoundedServer.h"

#include "gateway/GrowingThreads.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace gateway {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events or the deadline passes; whether it is ready.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

void addressOf(const sockaddr_storage &address, std::string &ip, int &port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// The connection as the server's request handling reads and writes it. Reads stop at the request's
// deadline or once the request has brought more than it may; writes at the answer's deadline.
class DeadlineStream : public httplib::Stream {
public:
    DeadlineStream(socket_t sock, const BoundedServer::Limits &limits) : sock_(sock), limits_(limits) {}

    // A request begins: its clock starts, and the answer's starts at its first byte.
    void beginRequest() {
        readDeadline_ = Clock::now() + limits_.request;
        writing_ = false;
        readThisRequest_ = 0;
    }

    bool is_readable() const override { return start_ < end_ || waitFor(sock_, POLLIN, readDeadline_); }
    bool is_writable() const override {
        return waitFor(sock_, POLLOUT, writing_ ? writeDeadline_ : Clock::now() + limits_.answer);
    }

    ssize_t read(char *ptr, size_t size) override {
        if (start_ == end_) {
            // The request line and headers are bounded by the library; this bounds the whole.
            if (readThisRequest_ > limits_.body + HEADROOM || !waitFor(sock_, POLLIN, readDeadline_))
                return -1;
            ssize_t got;
            do
                got = ::recv(sock_, buffer_, sizeof buffer_, 0);
            while (got < 0 && errno == EINTR);
            if (got <= 0)
                return got;
            readThisRequest_ += static_cast<size_t>(got);
            start_ = 0;
            end_ = static_cast<size_t>(got);
        }
        const size_t count = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, count);
        start_ += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!writing_) {
            writing_ = true;
            writeDeadline_ = Clock::now() + limits_.answer;
        }
        size_t sent = 0;
        while (sent < size) {
            if (!waitFor(sock_, POLLOUT, writeDeadline_))
                return -1;
            const ssize_t put = ::send(sock_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return -1;
            sent += static_cast<size_t>(put);
        }
        return static_cast<ssize_t>(sent);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // Whether bytes of a next request are buffered already or arrive within the idle time.
    bool nextRequestComes() const {
        return start_ < end_ || waitFor(sock_, POLLIN, Clock::now() + limits_.idle);
    }

private:
    // What a request's line and headers may add to its body.
    static constexpr size_t HEADROOM = 1u << 20;

    const socket_t sock_;
    const BoundedServer::Limits &limits_;
    char buffer_[16384];
    size_t start_ = 0, end_ = 0;
    size_t readThisRequest_ = 0;
    Clock::time_point readDeadline_{}, writeDeadline_{};
    bool writing_ = false;
};

// Set while the accepting thread itself runs a connection's task that no thread could take.
thread_local bool refusing = false;

// Reads what the peer has sent so far without waiting, so that closing the connection does not
// reset it before the peer has read the answer.
void drain(int fd) {
    char scrap[4096];
    while (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
}

// The answer of a connection no thread can serve, written by the accepting thread: it waits only
// briefly for the request, and never for the peer to read.
void refuseConnection(int fd) {
    static const std::string body = "plfgate: no thread is free to serve this connection; try again\n";
    static const std::string answer = "HTTP/1.1 503 Service Unavailable\r\n"
                                      "Content-Type: text/plain; charset=utf-8\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) +
                                      "\r\n"
                                      "Retry-After: 1\r\n"
                                      "Connection: close\r\n\r\n" +
                                      body;
    waitFor(fd, POLLIN, Clock::now() + std::chrono::milliseconds(100));
    drain(fd);
    ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    waitFor(fd, POLLIN, Clock::now() + std::chrono::milliseconds(100));
    drain(fd);
}

} // namespace

BoundedServer::BoundedServer(Limits limits) : limits_(limits) {
    set_payload_max_length(limits_.body);
    const size_t connections = limits_.connections;
    const size_t stack = limits_.connectionStack;
    new_task_queue = [connections, stack] {
        return new GrowingThreads(connections, stack, [](std::function<void()> task) {
            refusing = true;
            task();
            refusing = false;
        });
    };
}

void BoundedServer::acceptMany() {
    // Listening again on a listening socket sets its queue's length anew.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    if (refusing) {
        refuseConnection(sock);
        ::close(sock);
        return false;
    }
    // Every answer goes out at once, not after the peer's delayed acknowledgement.
    const int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    DeadlineStream stream(sock, limits_);
    bool served = false;
    for (size_t left = limits_.requestsPerConnection; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        if (!stream.nextRequestComes())
            break;
        stream.beginRequest();
        bool closed = false;
        served = process_request(stream, left == 1, closed, nullptr);
        if (!served || closed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

} // namespace gateway
