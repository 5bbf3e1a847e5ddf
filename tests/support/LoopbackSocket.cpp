// Listening, reading a request head and sending on plain sockets.
#include "tests/support/LoopbackSocket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

int listenOnLoopback(int &port, const char *who) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero, so bind picks a free port; getsockname must come after it to
    // overwrite address with the port chosen.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            close(listener);
        throw std::runtime_error(std::string(who) + ": cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return listener;
}

int acceptWithin(int listener, int ms) {
    pollfd waiting{listener, POLLIN, 0};
    // A timeout and a poll error, such as an interrupting signal, both give -1.
    if (poll(&waiting, 1, ms) <= 0)
        return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool readRequestHead(int connection, std::string &request) {
    char buffer[4096];
    // The whole of request is searched again after each read, so a blank line split between two
    // reads is found. Bytes that arrive behind it in the same read stay in request.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{connection, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0)
            return false;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        request.append(buffer, size_t(n));
    }
    return true;
}

bool sendAll(int connection, const char *data, size_t size) {
    // send may take only part of the data, so the loop goes on from what was accepted; a size of
    // zero succeeds without sending.
    for (size_t sent = 0; sent < size;) {
        const ssize_t n = send(connection, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace testsupport
