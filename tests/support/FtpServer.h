// A small FTP server for one test, on 127.0.0.1 with a port the system picks: one control connection
// at a time, USER/PASS (with the password it expects), TYPE, passive mode and RETR of the files the
// test gave it; every command line it receives is kept as it came.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class FtpServer {
public:
    FtpServer();
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    // A file RETR path sends.
    void file(const std::string &path, std::string content);
    // The password PASS must give (any when empty).
    void password(const std::string &expected);
    // The command lines received so far, with their line ends.
    std::vector<std::string> commands();

    int port() const { return port_; }
    // "ftp://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path) const;

private:
    void serve();
    void session(int control);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::string password_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

} // namespace testsupport
