// The gateway: an HTTP server on 127.0.0.1 through which an ordinary browser uses the client. An
// address plf://H/P is served at /plf/H/P (plfs likewise), each request one binding of the bind host
// (a POST's body becomes the binding's post data); every plf and plfs address in what is sent is
// rewritten to the gateway, and pages get the bridge script that stands in for their event object.
// Only requests naming the gateway itself in Host are served, only from the gateway's own pages,
// and every bridge call must carry the run's token.
#pragma once

#include "gateway/PageBridge.h"
#include "platform/urlmon/BindHost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace gateway {

class Gateway {
public:
    // The header that carries the run's token on bridge calls.
    static constexpr const char *TOKEN_HEADER = "X-Tarvex-Token";
    static constexpr const char *BRIDGE_SCRIPT_PATH = "/.tarvex/bridge.js";
    static constexpr const char *BRIDGE_CALL_PATH = "/.tarvex/event";

    // port 0: one the system picks. The token is made afresh from the system's random source.
    explicit Gateway(int port = 0);
    ~Gateway();
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    // Binds 127.0.0.1 and serves on threads of its own; false when the port cannot be bound.
    bool start();
    // Stops serving and the bindings' thread; also done by the destructor.
    void stop();

    int port() const { return port_; }
    const std::string &token() const { return token_; }
    // "http://127.0.0.1:PORT".
    std::string origin() const;
    // The gateway address of a plf or plfs address; the address itself when it is neither.
    std::string address(const std::string &plfAddress) const;

    // The plf or plfs address of a gateway path and query ("/plf/h/p?q" -> "plf://h/p?q"); none
    // for any other path.
    static std::optional<std::string> plfAddressOf(const std::string &target);
    // text with every "plf://" and "plfs://" made an address of the gateway at origin.
    static std::string rewriteAddresses(const std::string &text, const std::string &origin);
    // html with element inserted at the start of its head (of its document when it has none).
    static std::string insertAtHeadStart(const std::string &html, const std::string &element);
    // The type sent for a binding's type: XForms pages are HTML; text types say they are UTF-8
    // unless they name a character set.
    static std::string contentTypeFor(const std::string &mimeType);

private:
    // Whether the request may be served: Host names the gateway, and it does not come from a page
    // of another origin. Otherwise res holds the refusal.
    bool admit(const httplib::Request &req, httplib::Response &res) const;
    void serveAddress(const httplib::Request &req, httplib::Response &res);
    void serveStartPage(httplib::Response &res);
    void serveBridgeCall(const httplib::Request &req, httplib::Response &res);
    // Runs job on the bindings' thread and waits for it.
    void onBindThread(const std::function<void(platform::urlmon::BindHost &)> &job);
    // Runs job on the bindings' thread later; dropped when the gateway stops first.
    void postToBindThread(std::function<void(platform::urlmon::BindHost &)> job);
    void bindLoop();

    std::unique_ptr<httplib::Server> server_;
    std::thread serving_;
    int port_ = 0;
    int requestedPort_ = 0;
    std::string token_;
    uint64_t nextPage_ = 1;
    std::mutex pageMutex_;

    std::thread binder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void(platform::urlmon::BindHost &)>> jobs_;
    bool stopping_ = false;
    // Declared last: it goes first, while the bindings' thread can still release its pages.
    std::unique_ptr<PageBridge> bridge_;
};

} // namespace gateway
