// A hostile or careless HTTP server for one test, on 127.0.0.1 with a port the system picks: each
// connection's request is read up to its blank line and answered with exactly the bytes the test
// set, however malformed, and the connection is then closed.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class RawHttpServer {
public:
    // Listening from construction; answers every path with a 404 until told otherwise.
    RawHttpServer();
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer &) = delete;
    RawHttpServer &operator=(const RawHttpServer &) = delete;

    // The bytes sent for requests of path (status line, headers, body, as they stand).
    void answer(const std::string &path, std::string bytes);
    // Requests received for path.
    int hits(const std::string &path);

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path) const;
    std::string plfUrl(const std::string &path) const;

private:
    void serve();
    void handle(int connection);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

} // namespace testsupport
