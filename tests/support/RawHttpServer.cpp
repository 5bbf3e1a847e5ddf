// The raw test server: one thread accepts and answers connections one at a time.
#include "tests/support/RawHttpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testsupport {

RawHttpServer::RawHttpServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("RawHttpServer: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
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
    return hits_[path];
}

std::string RawHttpServer::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawHttpServer::plfUrl(const std::string &path) const {
    return "plf://127.0.0.1:" + std::to_string(port_) + path;
}

void RawHttpServer::serve() {
    while (!stopping_) {
        // Polled with a short bound so that the destructor's stop is seen.
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle(connection);
        close(connection);
    }
}

void RawHttpServer::handle(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0)
            return;
        const ssize_t n = read(connection, buffer, sizeof buffer);
        if (n <= 0)
            return;
        request.append(buffer, size_t(n));
    }
    // "GET /path HTTP/1.1": the path is the second word, without its query.
    const size_t start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++hits_[path];
        if (auto it = answers_.find(path); it != answers_.end())
            bytes = it->second;
    }
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
    shutdown(connection, SHUT_WR);
}

} // namespace testsupport
