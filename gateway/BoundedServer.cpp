// The loop that takes connections and gathers their heads, the threads that read the bodies and
// have the requests answered, and the short answers of requests refused on the way.
#include "gateway/BoundedServer.h"

#include "gateway/Report.h"
#include "gateway/RequestHead.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

// Sends all of data by the deadline; whether it went.
bool sendAll(int fd, const char *data, size_t size, Clock::time_point deadline) {
    for (size_t sent = 0; sent < size;) {
        const ssize_t put = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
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

const char *reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Service Unavailable";
    }
}

// The whole answer of a request refused before it was handled; the connection closes after it.
std::string refusalAnswer(int status, const std::string &why) {
    const std::string body = "plfgate: " + why + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
           (status == 503 ? "\r\nRetry-After: 1" : "") + "\r\nConnection: close\r\n\r\n" + body;
}

// A connection between its requests: its socket and the bytes it sent that no request has used.
struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const int fd;
    std::string received;
    // Where the search for the end of the head resumes.
    size_t scanned = 0;
    size_t served = 0;
    // When the request being gathered began (its first byte); zero before it.
    Clock::time_point began{};
    // When the loop's wait for it ends: for a request's first byte, for its head, or for the peer
    // to close after a refusal.
    Clock::time_point deadline{};
    // Refused and shut for writing: what still comes is read and dropped (so that closing does
    // not reset the connection before the peer has read the answer) until lingerEnd.
    bool lingering = false;
    Clock::time_point lingerEnd{};
    // The peer shut its side: nothing more will come.
    bool peerClosed = false;
    bool watched = false;
};

using ConnectionPtr = std::shared_ptr<Connection>;

// The request as the library's request handling reads it, from memory, whole; its answer goes to
// the connection, by the answer's deadline.
class AnswerStream : public httplib::Stream {
public:
    AnswerStream(int fd, std::string request, std::chrono::milliseconds answerLimit)
        : fd_(fd), request_(std::move(request)), answerLimit_(answerLimit) {}

    bool is_readable() const override { return at_ < request_.size(); }
    bool is_writable() const override {
        return waitFor(fd_, POLLOUT, writing_ ? writeDeadline_ : Clock::now() + answerLimit_);
    }
    ssize_t read(char *ptr, size_t size) override {
        const size_t count = std::min(size, request_.size() - at_);
        std::memcpy(ptr, request_.data() + at_, count);
        at_ += count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char *ptr, size_t size) override {
        if (!writing_) {
            writing_ = true;
            writeDeadline_ = Clock::now() + answerLimit_;
        }
        return sendAll(fd_, ptr, size, writeDeadline_) ? static_cast<ssize_t>(size) : -1;
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            addressOf(address, ip, port);
    }
    socket_t socket() const override { return fd_; }

private:
    const int fd_;
    const std::string request_;
    size_t at_ = 0;
    const std::chrono::milliseconds answerLimit_;
    bool writing_ = false;
    Clock::time_point writeDeadline_{};
};

// More of a connection's bytes, by the request's deadline, for the thread reading its body.
class BodyReader {
public:
    BodyReader(Connection &connection, Clock::time_point deadline) : c_(connection), deadline_(deadline) {}

    // Receives more into the connection's bytes; false at the deadline, at the peer's end or on an
    // error.
    bool more() {
        char buffer[65536];
        for (;;) {
            if (!waitFor(c_.fd, POLLIN, deadline_)) {
                timedOut = Clock::now() >= deadline_;
                return false;
            }
            const ssize_t got = ::recv(c_.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                c_.received.append(buffer, static_cast<size_t>(got));
                return true;
            }
            if (got == 0) {
                c_.peerClosed = true;
                return false;
            }
            if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
        }
    }

    bool timedOut = false;

private:
    Connection &c_;
    const Clock::time_point deadline_;
};

// What reading a body came to: the body, or the status it is refused with, or a connection that
// ended or ran out of time first.
struct BodyRead {
    bool whole = false;
    int refusal = 0;
    std::string reason;
};

// The stack of the thread that takes connections and gathers heads: its own buffers are small.
constexpr size_t LOOP_STACK = 1u << 20;

// The longest line of a chunked body's framing (a chunk's size with its extensions, a trailer field).
constexpr size_t CHUNK_LINE_LIMIT = 8192;

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
}

// Decodes the chunked body at the start of the connection's bytes into body, receiving more as it
// needs; what follows the body stays. The decoded body is bounded as a framed one is.
BodyRead readChunked(Connection &c, BodyReader &reader, size_t limit, size_t trailerLimit,
                     std::string &body) {
    BodyRead out;
    const auto refuse = [&out](int status, std::string why) {
        out.refusal = status;
        out.reason = std::move(why);
        return out;
    };
    size_t at = 0;
    // The next line from at, without its CR LF: 0, the status to refuse with, or -1 when the
    // connection ended first.
    std::string_view line;
    const auto nextLine = [&]() -> int {
        for (;;) {
            const size_t lf = c.received.find('\n', at);
            if (lf != std::string::npos) {
                if (lf - at > CHUNK_LINE_LIMIT || lf == at || c.received[lf - 1] != '\r')
                    return 400;
                line = std::string_view(c.received).substr(at, lf - 1 - at);
                at = lf + 1;
                return 0;
            }
            if (c.received.size() - at > CHUNK_LINE_LIMIT)
                return 400;
            if (!reader.more())
                return -1;
        }
    };
    for (;;) {
        if (const int got = nextLine(); got != 0)
            return got < 0 ? out : refuse(400, "a chunk's size line is not one");
        size_t digits = 0;
        uint64_t size = 0;
        for (; digits < line.size() && isHex(line[digits]); ++digits) {
            size = size * 16 + hexValue(line[digits]);
            // Never more than the bound: no overflow, however many digits come.
            if (size > limit - body.size())
                return refuse(413, "the request's body is larger than " + std::to_string(limit) + " bytes");
        }
        if (digits == 0)
            return refuse(400,
                          "a chunk's size is not a hexadecimal number: " + std::string(line.substr(0, 64)));
        // Only extensions may follow the size: blanks, then ";" and a name.
        const std::string_view rest = line.substr(digits);
        const size_t extension = rest.find_first_not_of(" \t");
        if (extension != std::string_view::npos &&
            (rest[extension] != ';' || !RequestHead::isFieldLine("x:" + std::string(rest))))
            return refuse(400,
                          "a chunk's size is not a hexadecimal number: " + std::string(line.substr(0, 64)));
        if (size == 0)
            break;
        while (c.received.size() - at < size + 2)
            if (!reader.more())
                return out;
        body.append(c.received, at, size);
        at += size;
        if (c.received.compare(at, 2, "\r\n") != 0)
            return refuse(400, "a chunk's data does not end where its size says");
        at += 2;
        // What is decoded goes: the connection's bytes never hold the whole body beside it.
        if (at >= (1u << 20)) {
            c.received.erase(0, at);
            at = 0;
        }
    }
    // The trailer fields are read and left out: the gateway uses none.
    for (size_t trailer = 0;;) {
        if (const int got = nextLine(); got != 0)
            return got < 0 ? out : refuse(400, "a trailer field line is not one");
        if (line.empty())
            break;
        trailer += line.size();
        if (!RequestHead::isFieldLine(line))
            return refuse(400, "a trailer field line is not a header field");
        if (trailer > trailerLimit)
            return refuse(431, "the chunked body's trailer fields are larger than " +
                                   std::to_string(trailerLimit) + " bytes");
    }
    c.received.erase(0, at);
    out.whole = true;
    return out;
}

} // namespace

// The thread that takes connections and gathers heads, and the threads that serve the requests.
class BoundedServer::Loop {
public:
    Loop(BoundedServer &server, const GrowingThreads::MakeThread &makeThread)
        : server_(server), limits_(server.limits_),
          // The loop's thread is made the system's way, with a stack of its own: what a test does
          // to the requests' threads leaves the connections taken.
          loopThread_(1, LOOP_STACK),
          workers_(limits_.connections, limits_.connectionStack,
                   {{},
                    [](int error, size_t running) { reportThreads("serve requests", error, running); },
                    makeThread}) {}
    ~Loop() { stop(); }
    Loop(const Loop &) = delete;
    Loop &operator=(const Loop &) = delete;

    bool start(int listening) {
        listening_ = listening;
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (epoll_ < 0 || wake_ < 0)
            return false;
        ::fcntl(listening_, F_SETFL, ::fcntl(listening_, F_GETFL) | O_NONBLOCK);
        epoll_event listen{EPOLLIN, {}};
        listen.data.fd = listening_;
        epoll_event wake{EPOLLIN, {}};
        wake.data.fd = wake_;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &listen) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &wake) != 0)
            return false;
        return loopThread_.offer([this] { run(); });
    }

    void stop() {
        if (stopped_)
            return;
        stopped_ = true;
        stopping_ = true;
        wakeUp();
        loopThread_.shutdown();
        workers_.shutdown();
        if (epoll_ >= 0)
            ::close(epoll_);
        if (wake_ >= 0)
            ::close(wake_);
    }

private:
    void wakeUp() {
        if (wake_ < 0)
            return;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    }

    void run() {
        epoll_event events[64];
        while (!stopping_) {
            const int ready = ::epoll_wait(epoll_, events, 64, timeout());
            if (ready < 0 && errno != EINTR)
                break;
            for (int i = 0; i < ready; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listening_) {
                    acceptAll();
                } else if (fd == wake_) {
                    takeBack();
                } else if (const auto found = waiting_.find(fd); found != waiting_.end()) {
                    receive(found->second);
                }
            }
            expire();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        loopEnded_ = true;
        handedBack_.clear();
        waiting_.clear();
    }

    // Until the nearest deadline of a waiting connection (or of the pause in accepting), at most a
    // second: the loop looks at the deadlines after each wait.
    int timeout() const {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (const auto &[fd, c] : waiting_)
            next = std::min(next, c->deadline);
        if (acceptPaused_)
            next = std::min(next, acceptAgain_);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
        return static_cast<int>(std::max<long long>(left, 0));
    }

    void acceptAll() {
        for (;;) {
            const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                // Every answer goes out at once, not after the peer's delayed acknowledgement.
                const int yes = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                auto c = std::make_shared<Connection>(fd);
                c->deadline = Clock::now() + limits_.idle;
                watch(c);
                acceptFailed_ = false;
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The connection stays in the queue: taking it again at once would only spin.
                // Said once until a connection is taken again.
                if (!acceptFailed_)
                    report(std::string("a connection could not be taken (") + std::strerror(errno) +
                           "): connections wait in the queue meanwhile");
                acceptFailed_ = true;
                acceptPaused_ = true;
                acceptAgain_ = Clock::now() + std::chrono::milliseconds(100);
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listening_, nullptr);
            }
            return;
        }
    }

    void watch(const ConnectionPtr &c) {
        waiting_[c->fd] = c;
        if (c->watched || c->peerClosed)
            return;
        epoll_event event{EPOLLIN, {}};
        event.data.fd = c->fd;
        c->watched = ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) == 0;
    }

    void unwatch(const ConnectionPtr &c) {
        if (c->watched)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        c->watched = false;
        waiting_.erase(c->fd);
    }

    // The connections the threads gave back, to wait for their next request or to linger.
    void takeBack() {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(wake_, &count, sizeof count);
        std::vector<ConnectionPtr> back;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            back.swap(handedBack_);
        }
        for (ConnectionPtr &c : back) {
            if (c->lingering) {
                if (!c->peerClosed)
                    watch(c);
                continue;
            }
            c->began = {};
            c->scanned = 0;
            c->deadline = Clock::now() + limits_.idle;
            watch(c);
            if (!c->received.empty() || c->peerClosed)
                gather(c);
        }
    }

    // c by value, here and below: the loop's own reference to it may go on the way.
    void receive(ConnectionPtr c) {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(c->fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                if (!c->lingering)
                    c->received.append(buffer, static_cast<size_t>(got));
                // Enough to tell a head too large; the rest waits in the socket.
                if (c->received.size() > limits_.headBytes)
                    break;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            // The peer's end, or an error: nothing more comes.
            c->peerClosed = true;
            if (c->watched)
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
            c->watched = false;
            break;
        }
        if (c->lingering) {
            if (c->peerClosed)
                waiting_.erase(c->fd);
            else
                c->deadline = std::min(c->lingerEnd, Clock::now() + limits_.idle);
            return;
        }
        gather(c);
    }

    // Looks for the whole head of the connection's next request; hands a head that has come whole
    // to a thread, or refuses it.
    void gather(ConnectionPtr c) {
        if (c->scanned == 0) {
            // Empty lines before a request line are skipped, as HTTP/1.1 asks.
            const size_t start = c->received.find_first_not_of("\r\n");
            c->received.erase(0, start == std::string::npos ? c->received.size() : start);
        }
        if (c->received.empty()) {
            if (c->peerClosed)
                waiting_.erase(c->fd);
            return;
        }
        if (c->began == Clock::time_point{}) {
            c->began = Clock::now();
            c->deadline = c->began + std::min(limits_.head, limits_.request);
        }
        const size_t end = RequestHead::endIn(c->received, c->scanned);
        if (end == std::string::npos || end > limits_.headBytes) {
            if (end != std::string::npos || c->received.size() > limits_.headBytes)
                refuse(c, 431,
                       "the request's head is larger than " + std::to_string(limits_.headBytes) + " bytes");
            else if (c->peerClosed)
                waiting_.erase(c->fd);
            return;
        }
        RequestHead head = RequestHead::read(std::string_view(c->received).substr(0, end));
        if (head.refusal != 0) {
            refuse(c, head.refusal, head.reason);
            return;
        }
        if (head.body == RequestHead::Body::LENGTH && head.length > limits_.body) {
            refuse(c, 413, "the request's body is larger than " + std::to_string(limits_.body) + " bytes");
            return;
        }
        c->received.erase(0, end);
        c->scanned = 0;
        unwatch(c);
        const bool taken = workers_.offer([this, c, head = std::move(head)]() mutable { serve(c, head); });
        if (!taken) {
            watch(c);
            refuse(c, 503, "no thread is free to serve this connection; try again");
        }
    }

    // Answers at once and lingers: the answer is small and the socket's buffer empty.
    void refuse(const ConnectionPtr &c, int status, const std::string &why) {
        const std::string answer = refusalAnswer(status, why);
        [[maybe_unused]] const ssize_t sent =
            ::send(c->fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        linger(*c, limits_);
        if (c->peerClosed)
            waiting_.erase(c->fd);
    }

    void expire() {
        const Clock::time_point now = Clock::now();
        if (acceptPaused_ && now >= acceptAgain_) {
            acceptPaused_ = false;
            epoll_event listen{EPOLLIN, {}};
            listen.data.fd = listening_;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listening_, &listen);
        }
        std::vector<ConnectionPtr> due;
        for (const auto &[fd, c] : waiting_)
            if (c->deadline <= now)
                due.push_back(c);
        for (const ConnectionPtr &c : due) {
            // A connection that sent nothing (more) of a request goes without a word.
            if (c->lingering || c->received.empty()) {
                unwatch(c);
                continue;
            }
            refuse(c, 408, "the request's head did not come whole in time");
        }
    }

public:
    // Shuts the connection for writing after its answer; the peer's bytes are read and dropped until
    // it closes, for the idle time after each, for the request's time at most.
    static void linger(Connection &c, const Limits &limits) {
        ::shutdown(c.fd, SHUT_WR);
        c.lingering = true;
        c.received.clear();
        const Clock::time_point now = Clock::now();
        c.lingerEnd = now + limits.request;
        c.deadline = std::min(c.lingerEnd, now + limits.idle);
    }

private:
    // On a thread of its own: the request's body, its answer, and the connection given back.
    void serve(const ConnectionPtr &c, RequestHead &head) {
        if (stopping_)
            return;
        BodyReader reader(*c, c->began + limits_.request);
        std::string request = std::move(head.lineAndFields);
        std::string body;
        if (head.body != RequestHead::Body::NONE && head.expectsContinue &&
            !(head.body == RequestHead::Body::LENGTH && c->received.size() >= head.length)) {
            static const std::string goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            if (!sendAll(c->fd, goOn.data(), goOn.size(), Clock::now() + limits_.answer))
                return;
        }
        BodyRead read;
        if (head.body == RequestHead::Body::LENGTH) {
            while (c->received.size() < head.length && reader.more()) {
            }
            read.whole = c->received.size() >= head.length;
            if (read.whole) {
                body.assign(c->received, 0, head.length);
                c->received.erase(0, head.length);
            }
        } else if (head.body == RequestHead::Body::CHUNKED) {
            read = readChunked(*c, reader, limits_.body, limits_.headBytes, body);
        } else {
            read.whole = true;
        }
        if (read.refusal != 0 || reader.timedOut) {
            const std::string answer = read.refusal != 0
                                           ? refusalAnswer(read.refusal, read.reason)
                                           : refusalAnswer(408, "the request did not come whole in time");
            sendAll(c->fd, answer.data(), answer.size(), Clock::now() + limits_.answer);
            linger(*c, limits_);
            handBack(c);
            return;
        }
        if (!read.whole)
            return;
        // The library reads the body by its length, whatever the method: one it does not read is
        // left behind with the request, never taken for the next one.
        if (head.body != RequestHead::Body::NONE)
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n";
        request += body;
        body.clear();
        body.shrink_to_fit();
        AnswerStream stream(c->fd, std::move(request), limits_.answer);
        const bool last = ++c->served >= limits_.requestsPerConnection;
        bool closed = false;
        const bool answered = server_.process_request(stream, last, closed, nullptr);
        if (!answered || closed || last || stopping_) {
            if (c->received.empty() || !answered)
                ::shutdown(c->fd, SHUT_RDWR);
            else {
                linger(*c, limits_);
                handBack(c);
            }
            return;
        }
        handBack(c);
    }

    void handBack(const ConnectionPtr &c) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // After the loop's end the connection closes as its last holder lets go of it.
            if (loopEnded_)
                return;
            handedBack_.push_back(c);
        }
        wakeUp();
    }

    BoundedServer &server_;
    const Limits &limits_;
    int listening_ = -1;
    int epoll_ = -1;
    int wake_ = -1;
    // The loop's own: the connections it waits on, by socket.
    std::map<int, ConnectionPtr> waiting_;
    bool acceptPaused_ = false;
    bool acceptFailed_ = false;
    Clock::time_point acceptAgain_{};
    std::atomic<bool> stopping_{false};
    bool stopped_ = false;
    std::mutex mutex_;
    std::vector<ConnectionPtr> handedBack_;
    bool loopEnded_ = false;
    // Declared last: they end first, while what their tasks use is still there.
    GrowingThreads loopThread_;
    GrowingThreads workers_;
};

BoundedServer::BoundedServer(Limits limits, GrowingThreads::MakeThread makeThread)
    : limits_(limits), makeThread_(std::move(makeThread)) {
    set_payload_max_length(limits_.body);
}

BoundedServer::~BoundedServer() {
    stopServing();
}

void BoundedServer::acceptMany() {
    // Listening again on a listening socket sets its queue's length anew.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen(svr_sock_, SOMAXCONN);
}

bool BoundedServer::startServing() {
    if (loop_ || svr_sock_ == INVALID_SOCKET)
        return false;
    loop_ = std::make_unique<Loop>(*this, makeThread_);
    if (loop_->start(svr_sock_))
        return true;
    loop_.reset();
    return false;
}

void BoundedServer::stopServing() {
    if (loop_)
        loop_->stop();
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET)
        ::close(sock);
}

} // namespace gateway
