// An HTTP or HTTPS server for one test, on 127.0.0.1 with a port the system picks: handlers are
// registered on server() before start(), and the server stops when the object goes away.
#pragma once

#include <httplib.h>

#include <future>
#include <memory>
#include <string>

namespace testsupport {

class LoopbackServer {
public:
    LoopbackServer();
    // Serves with the given server, for instance an httplib::SSLServer.
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    httplib::Server &server() { return *server_; }
    httplib::Server *operator->() { return server_.get(); }

    // Binds to 127.0.0.1 on a free port and serves on a thread of its own. Connections are accepted
    // (queued) from the moment start returns.
    void start();
    // Stops serving and waits for the serving thread; called by the destructor.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (or https) followed by path.
    std::string url(const std::string &path = "/") const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::future<bool> serving_;
    int port_ = 0;
    bool secure_ = false;
};

} // namespace testsupport
