// A mid-tier that answers slowly but steadily, for one test, on 127.0.0.1 with a port the system picks:
// each connection's request is read up to its blank line, the head of the answer is sent at once, and
// then one byte of the filler every interval, round and round, until the client closes the connection
// or the server stops. No stall bound ever sees such an answer stop moving.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class TricklingServer {
public:
    // A 200 answer whose body never ends: head holds the status line, the headers and the blank line
    // (and may begin the body); filler is what follows, byte by byte. Listening from construction.
    TricklingServer(std::string head, std::string filler,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(200));
    ~TricklingServer();
    TricklingServer(const TricklingServer &) = delete;
    TricklingServer &operator=(const TricklingServer &) = delete;

    // "HTTP/1.1 200 OK" announcing 1 MB, far beyond what a test waits for, then the body's start.
    static std::string headOf(const std::string &contentType, const std::string &bodyStart = "");

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path) const;

    // The request lines received ("GET /path HTTP/1.1"), in order.
    std::vector<std::string> requestLines();
    // Connections the client closed while the answer was still coming.
    int abandoned();
    // Waits until count connections were closed by their client; false when the time ran out first.
    bool waitForAbandoned(int count, std::chrono::milliseconds limit);
    // Stops sending and closes every connection: the answers end cut short. The destructor stops too.
    void stop();

private:
    void serve();
    void handle(int connection);

    const std::string head_;
    const std::string filler_;
    const std::chrono::milliseconds interval_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> requestLines_;
    int abandoned_ = 0;
    std::vector<std::thread> connections_;
    std::thread thread_; // last: started when everything it uses is there
};

} // namespace testsupport
