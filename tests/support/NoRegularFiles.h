// Places that name no regular file, for tests of what a program refuses to read: a folder, a named
// pipe without a writer and a Unix domain socket made in a test's folder, a device and a file of
// /proc; each with the words the XML tools use for what it is.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

class NoRegularFiles {
public:
    struct Place {
        std::string location; // as a document in the folder names it: relative, or absolute
        std::string what;     // "a named pipe", "a folder" ...
    };

    // Makes folder.EXT, pipe.EXT and sock.EXT in dir; made() says whether all three are there.
    NoRegularFiles(const std::filesystem::path &dir, const std::string &ext)
        : socketPath_(dir / ("sock." + ext)) {
        std::error_code ec;
        made_ = std::filesystem::create_directories(dir / ("folder." + ext), ec) &&
                mkfifo((dir / ("pipe." + ext)).c_str(), 0600) == 0 && bindSocket();
        places_ = {{"folder." + ext, "a folder"},
                   {"pipe." + ext, "a named pipe"},
                   {"sock." + ext, "a socket"},
                   {"/dev/zero", "a character device"},
                   {"/proc/self/status", "a file of /proc"}};
    }
    ~NoRegularFiles() {
        if (socket_ >= 0) {
            ::close(socket_);
            ::unlink(socketPath_.c_str());
        }
    }
    NoRegularFiles(const NoRegularFiles &) = delete;
    NoRegularFiles &operator=(const NoRegularFiles &) = delete;

    bool made() const { return made_; }
    const std::vector<Place> &places() const { return places_; }

private:
    // A socket bound at its path for as long as the object lives; nothing listens on it.
    bool bindSocket() {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath_.string();
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return socket_ >= 0 &&
               ::bind(socket_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    std::filesystem::path socketPath_;
    int socket_ = -1;
    bool made_ = false;
    std::vector<Place> places_;
};

} // namespace testsupport
