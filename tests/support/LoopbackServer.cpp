// Loopback test servers over cpp-httplib.
#include "tests/support/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace testsupport {

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server)
    : server_(std::move(server)), secure_(dynamic_cast<httplib::SSLServer *>(server_.get()) != nullptr) {
    if (!server_->is_valid())
        throw std::runtime_error("LoopbackServer: server not valid (certificate or key refused)");
    // Idle keep-alive connections would otherwise hold the server's stop for seconds.
    server_->set_keep_alive_timeout(1);
}

LoopbackServer::~LoopbackServer() {
    stop();
}

void LoopbackServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("LoopbackServer: cannot bind to 127.0.0.1");
    serving_ = std::async(std::launch::async, [this] { return server_->listen_after_bind(); });
}

void LoopbackServer::stop() {
    if (!serving_.valid())
        return;
    // stop() only takes effect once the serving loop runs, so repeat it until the thread has ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        server_->stop();
    } while (serving_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
             std::chrono::steady_clock::now() < deadline);
    serving_.get();
}

std::string LoopbackServer::url(const std::string &path) const {
    return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace testsupport
