// A Unix domain socket bound at a path for as long as the object lives, for tests that name a
// socket where a file is expected. Nothing listens on it: it only has to exist.
#pragma once

#include <cstring>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

class BoundUnixSocket {
public:
    explicit BoundUnixSocket(const std::string &path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        fd_ = path.size() < sizeof address.sun_path ? ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
        if (fd_ < 0)
            return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BoundUnixSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
    }
    BoundUnixSocket(const BoundUnixSocket &) = delete;
    BoundUnixSocket &operator=(const BoundUnixSocket &) = delete;

    // Whether the socket was made (a path too long for a socket address is not).
    bool bound() const { return fd_ >= 0; }

private:
    std::string path_;
    int fd_ = -1;
};

} // namespace testsupport
