// The gateway: an HTTP server on 127.0.0.1 through which an ordinary browser uses the client. An
// address plf://H/P is served at /plf/H/P (plfs likewise), each request one binding of a bind host
// (a POST's body becomes the binding's post data); the plf and plfs addresses of what is sent that
// the browser follows or loads (a page's links and resources, scripts, style sheets) are rewritten
// to the gateway, those in data never; pages get the bridge script that stands in for their event
// object.
// Every mid-tier (scheme, host and port) has an origin of its own, a host name under "localhost"
// (Chromium and other browsers resolve those to loopback), and the start page another; a page of one
// cannot read or drive the pages of another. Only the user who started the gateway gets in: the
// address it prints carries a one-time secret, traded for a cookie of the start page's origin, and
// a ticket carries the login to another origin when the user goes there. Only requests naming one of
// the gateway's origins in Host are served, only from that origin's own pages, and every bridge call
// must carry its origin's token.
#pragma once

#include "gateway/BoundedServer.h"
#include "gateway/GrowingThreads.h"
#include "gateway/Login.h"
#include "gateway/PageBridge.h"
#include "platform/urlmon/BindHost.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gateway {

class Gateway {
public:
    // The header that carries the run's token on bridge calls.
    static constexpr const char *TOKEN_HEADER = "X-Tarvex-Token";
    static constexpr const char *BRIDGE_SCRIPT_PATH = "/.tarvex/bridge.js";
    static constexpr const char *BRIDGE_CALL_PATH = "/.tarvex/event";
    // The start page's address with the secret trades it for the login cookie.
    static constexpr const char *LOGIN_PATH = "/.tarvex/login";
    // GO_PATH followed by a gateway path of another origin: the way there, with a ticket.
    static constexpr const char *GO_PATH = "/.tarvex/go";
    // Where a ticket is traded for the cookie of its origin.
    static constexpr const char *ENTER_PATH = "/.tarvex/enter";
    // The client's error icon, on every origin.
    static constexpr const char *ERROR_ICON_PATH = "/.tarvex/errorIcon.jpg";
    // Where a page of the gateway finds the calendar icon of the Java-engine build's pages.
    static constexpr const char *CALENDAR_ICON_PATH = "/.tarvex/xcalIcon.gif";
    // The client's log, on the start page's origin: the file the registry names, as it is, with the
    // character set browsers cannot tell from its bytes (it has no byte-order mark).
    static constexpr const char *CLIENT_LOG_PATH = "/.tarvex/log";
    static constexpr const char *COOKIE_NAME = "tarvex";
    // The login cookies outlive the browser's restarts (they are good only with the key of the
    // gateway that set them, so for its lifetime): 400 days, the longest browsers keep a cookie.
    static constexpr long COOKIE_SECONDS = 400L * 24 * 3600;
    // The host name of the start page's origin.
    static constexpr const char *START_HOST = "tarvex.localhost";
    // The deepest nesting of arrays and objects a bridge call may have.
    static constexpr size_t JSON_DEPTH_LIMIT = 64;
    // Threads running bindings and bridge calls, each with a bind host of its own: made as jobs
    // find every one busy, so that a binding slow to fetch its document holds only its own request;
    // as many as the connections the server serves at once, so that form pages waiting their turn
    // to render never keep a cached page from a thread.
    static constexpr size_t BINDING_THREADS = 256;
    // What a request gets when no thread runs bindings and none can be made.
    struct NoThread : std::runtime_error {
        NoThread() : std::runtime_error("no thread is free to serve this request; try again") {}
    };
    // What only a form page holds: its event object, which the bridge stands in for.
    static constexpr const char *FORM_PAGE_MARK = "VeltoEventProc";
    // The size of each read of a binding's data.
    static constexpr uint32_t READ_SIZE = 64u << 10;

    // port 0: one the system picks. The token is made afresh from the system's random source.
    // limits: what one connection may take (threads, times, sizes). makeThread: how the threads
    // serving requests and running bindings are made; the system's way unless a test stands in.
    explicit Gateway(int port = 0, BoundedServer::Limits limits = {},
                     GrowingThreads::MakeThread makeThread = {});
    ~Gateway();
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    // Binds 127.0.0.1 and serves on threads of its own; false when the port cannot be bound or no
    // thread can be made to take connections (startFailure() says which).
    bool start();
    const std::string &startFailure() const { return startFailure_; }
    // Stops serving and the bindings' threads; also done by the destructor.
    void stop();

    int port() const { return port_; }
    // The address to open: the start page's, with the one-time secret.
    std::string loginAddress() const;
    // The address with a fresh one-time secret, for a browser that is not signed in yet; the last
    // address no longer signs in.
    std::string renewLoginAddress();
    // The bridge token of an origin ("http://HOST:PORT").
    std::string token(const std::string &origin) const;
    // The start page's origin, "http://tarvex.localhost:PORT".
    std::string origin() const;
    // The origin a plf or plfs address is served on.
    std::string originOf(const std::string &plfAddress) const;
    // The gateway address of a plf or plfs address, on its own origin; the address itself when it
    // is neither.
    std::string address(const std::string &plfAddress) const;

    // The plf or plfs address of a gateway path and query ("/plf/h/p?q" -> "plf://h/p?q"); none
    // for any other path.
    static std::optional<std::string> plfAddressOf(const std::string &target);
    // The host name of the origin of a plf or plfs address ("LABEL.localhost"): one for each
    // scheme and authority; none for an authority the gateway does not serve (a user name, a
    // character outside host names and ports) or another address.
    static std::optional<std::string> originHostOf(const std::string &plfAddress);
    // text with every "plf://" and "plfs://" made an address of the gateway for a page of the
    // origin whose host is fromHost: addresses of that origin lead straight there, those of
    // other origins through its way out (GO_PATH). Text without one comes back as it came.
    static std::string rewriteAddresses(std::string text, const std::string &fromHost, int port);
    // How deep arrays and objects nest in JSON text (not parsed: strings are skipped).
    static size_t jsonDepth(const std::string &text);
    // html with element inserted at the start of its head (of its document when it has none).
    static std::string insertAtHeadStart(std::string html, const std::string &element);
    // The type sent for a binding's type: XForms pages are HTML; text types say they are UTF-8
    // unless they name a character set.
    static std::string contentTypeFor(const std::string &mimeType);
    // The client's log file (its bytes as the log writes them) as a page: a title, and each of its
    // lines as an item, shown as the log wrote it.
    static std::string clientLogPage(const std::string &bytes, const std::string &fileName);

private:
    // The host of the request's origin (from Host): START_HOST or a mid-tier's; none when Host
    // names none of the gateway's origins.
    std::optional<std::string> hostOf(const httplib::Request &req) const;
    // Whether the request may be served: Host names one of the gateway's origins, it does not come
    // from a page of another origin, and it carries the origin's cookie. Otherwise res holds the
    // refusal.
    bool admit(const httplib::Request &req, httplib::Response &res) const;
    void serveLogin(const httplib::Request &req, httplib::Response &res);
    void serveGo(const httplib::Request &req, httplib::Response &res);
    void serveEnter(const httplib::Request &req, httplib::Response &res);
    void serveAddress(const httplib::Request &req, httplib::Response &res);
    // One binding of a plf address on a bindings' thread.
    platform::urlmon::Binding bind(const std::string &plf, const platform::urlmon::BindOptions &options);
    // A GET's binding, shared with the requests for the same address that come while it runs,
    // unless it is a form page.
    platform::urlmon::Binding sharedBinding(const std::string &plf);
    static bool isFormPage(const platform::urlmon::Binding &binding);
    void serveStartPage(httplib::Response &res);
    // The install folder's error icon, which the client's error pages show.
    // A file of the install folder's html/ (name without folder) with its type.
    static void serveInstallImage(httplib::Response &res, const std::string &name, const std::string &type);
    static void serveClientLog(httplib::Response &res);
    // The link of the start page to a plf address.
    std::string startLink(const std::u16string &plfAddress) const;
    void serveBridgeCall(const httplib::Request &req, httplib::Response &res);
    // Runs job on a bindings' thread and waits for it.
    void onBindThread(const std::function<void(platform::urlmon::BindHost &)> &job);
    // Runs job on a bindings' thread later; dropped when the gateway stops first.
    void postToBindThread(std::function<void(platform::urlmon::BindHost &)> job);
    // Queues a job for the threads; the caller holds mutex_. Throws NoThread when no thread runs
    // and none can be made.
    void queueJob(std::function<void(platform::urlmon::BindHost &)> job);
    // Routes the plf and plfs addresses and the way to them by the path's start: the patterns of
    // the HTTP library are regular expressions, whose matching of a long path takes a stack that
    // grows with the path.
    bool routeByPrefix(const httplib::Request &req, httplib::Response &res);

    BoundedServer::Limits limits_;
    GrowingThreads::MakeThread makeThread_;
    std::unique_ptr<BoundedServer> server_;
    std::string startFailure_;
    int port_ = 0;
    int requestedPort_ = 0;
    Login login_;
    uint64_t nextPage_ = 1;
    std::mutex pageMutex_;

    // A binding that runs for a GET, and how many requests for the same address wait for it.
    struct Flight {
        std::shared_future<platform::urlmon::Binding> binding;
        size_t waiting = 0;
    };
    std::mutex flightsMutex_;
    std::map<std::string, Flight> flights_;
    // The addresses whose last binding was a form page, the newest first, at most FORM_ADDRESSES.
    static constexpr size_t FORM_ADDRESSES = 64;
    std::deque<std::string> formAddresses_;

    // Threads of bindingStack each (of the limits); a job none can take is refused (NoThread).
    GrowingThreads binders_;
    std::mutex mutex_;
    bool stopping_ = false;
    // Declared last: it goes first, while the bindings' threads can still release its pages.
    std::unique_ptr<PageBridge> bridge_;
};

} // namespace gateway
