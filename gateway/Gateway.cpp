// The gateway's HTTP side: origins and admission, the login, the mapping between gateway paths and
// plf addresses, address rewriting, the bridge script, and the bindings run side by side on threads
// of their own.
#include "gateway/Gateway.h"

#include "gateway/BridgeScript.h"
#include "gateway/MarkupLinks.h"
#include "gateway/Report.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/base/HtmlText.h"
#include "store/cache/SourceInfo.h"
#include "store/io/Stream.h"
#include "store/posts/PostInfoList.h"
#include "store/registry/InstallPath.h"
#include "store/registry/Registry.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

namespace gateway {

namespace {

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether a type's body is text, which the client writes in UTF-8.
bool isText(const std::string &type) {
    const std::string t = lower(type.substr(0, type.find(';')));
    return startsWith(t, "text/") || t == "application/xml" || t == "application/javascript" ||
           t == "application/json" || (t.size() > 4 && t.compare(t.size() - 4, 4, "+xml") == 0);
}

// Whether a type's body is a page or drawing whose links and resources lead to the gateway.
bool isMarkup(const std::string &type) {
    const std::string t = lower(type.substr(0, type.find(';')));
    return t == "text/html" || t == "application/xhtml+xml" || t == "image/svg+xml";
}

// Whether a type's body is code (a script, a style sheet) whose every plf address leads to the
// gateway. Other documents (XML, JSON, text) are data: their addresses go as they stand.
bool isCode(const std::string &type) {
    const std::string t = lower(type.substr(0, type.find(';')));
    return t == "text/css" || t == "text/javascript" || t == "application/javascript" ||
           t == "application/x-javascript" || t == "application/ecmascript";
}

bool isHtml(const std::string &type) {
    return lower(type.substr(0, type.find(';'))) == "text/html";
}

std::string escape(const std::u16string &text) {
    return platform::toUtf8(store::escapeHtml(text));
}

// What the gateway's pages add to their own styles: the event object's element is not shown.
const std::string PAGE_STYLE = "object#VeltoEventProc{display:none}";

void replaceAll(std::string &text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Whether text holds needle, looked for by its character at index key, one rare in pages (the "I"
// of "Icon"): memchr runs over the text at its own speed, and the needle is compared only there.
bool holds(std::string_view text, std::string_view needle, size_t key) {
    const char *const start = text.data();
    const char *const end = start + text.size();
    for (const char *at = start + std::min(key, text.size()); at < end;) {
        const auto *c =
            static_cast<const char *>(std::memchr(at, needle[key], static_cast<size_t>(end - at)));
        if (!c)
            return false;
        const size_t from = static_cast<size_t>(c - start) - key;
        if (text.compare(from, needle.size(), needle) == 0)
            return true;
        at = c + 1;
    }
    return false;
}

// Sends body as the answer without a copy of it (the bridge's copy of a page shares it); sent, if
// any, runs once the answer has ended, told whether it went out whole. The library answers a
// request for ranges well only from a body of its own, which such a request gets, as does an empty
// body (sent then runs at once, as for an answer that did not go out whole).
void sendBody(const httplib::Request &req, httplib::Response &res, std::shared_ptr<const std::string> body,
              const std::string &type, std::function<void(bool)> sent) {
    if (body->empty() || !req.ranges.empty()) {
        res.set_content(*body, type);
        if (sent)
            sent(false);
        return;
    }
    const size_t size = body->size();
    res.set_content_provider(
        size, type,
        [body](size_t offset, size_t length, httplib::DataSink &sink) {
            return sink.write(body->data() + offset, length);
        },
        [sent = std::move(sent)](bool whole) {
            // Called as the answer ends, from the library's destructor of it: nothing may escape.
            if (!sent)
                return;
            try {
                sent(whole);
            } catch (...) {
                // What was to follow the answer is done later instead: the page's copy parsed when
                // first needed, the pages beyond the bridge's limit let go of after the next page.
            }
        });
}

void refuse(httplib::Response &res, int status, const std::string &text) {
    res.status = status;
    // Every 503 is for a moment: no thread free, or the gateway stopping.
    if (status == 503)
        res.set_header("Retry-After", "1");
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// The authority of a plf or plfs address (what follows "scheme://" up to the path), and its scheme.
std::optional<std::pair<std::string, std::string>> schemeAndAuthority(const std::string &address) {
    for (const char *scheme : {"plf", "plfs"}) {
        const std::string prefix = std::string(scheme) + "://";
        if (startsWith(address, prefix)) {
            const size_t end = address.find_first_of("/?#", prefix.size());
            return std::make_pair(
                std::string(scheme),
                address.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size()));
        }
    }
    return std::nullopt;
}

// Whether an authority is one the gateway serves: a host name or address and a port, nothing else
// (no user name, no escapes), so that the origin it gets is the host the client reaches.
bool servedAuthority(const std::string &authority) {
    std::string host = authority;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        host = authority.substr(0, colon);
    }
    if (!host.empty() && host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.find_first_not_of("0123456789abcdef:.", 1) == host.size() - 1;
    return host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-_") == std::string::npos;
}

// A DNS label of at most 63 characters for an origin key: a readable part, then a hash of the key
// that keeps labels of different keys apart.
std::string labelOf(const std::string &key) {
    // Fetched once: the look-up that EVP_sha256() leaves to every digest costs more than the digest,
    // and every request names its origin.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!sha256 || !EVP_Digest(key.data(), key.size(), digest, &length, sha256, nullptr))
        throw std::runtime_error("SHA-256 failed");
    std::string readable;
    for (char c : key.substr(0, 30)) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c));
        if (plain)
            readable += c;
        else if (!readable.empty() && readable.back() != '-')
            readable += '-';
    }
    std::string label = readable + (readable.empty() || readable.back() == '-' ? "" : "-");
    char pair[3];
    for (unsigned int i = 0; i < 10; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        label += pair;
    }
    return label;
}

// The value of a cookie in a Cookie header; empty when it is not there.
std::string cookieValue(const std::string &header, const std::string &name) {
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(at, end - at);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        if (startsWith(pair, name + "="))
            return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

// What follows a login cookie's value: for scripts unreadable, for other sites never sent, and kept
// across the browser's restarts.
std::string loginCookieAttributes() {
    return "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(Gateway::COOKIE_SECONDS);
}

// The path a POST to a plf or plfs address is routed by; its address is in its target.
constexpr const char *POSTED_ADDRESS_PATH = "/.tarvex/posted-address";

// A JSON string literal that may stand inside a script element.
std::string scriptString(const std::string &text) {
    std::string out;
    for (char c : nlohmann::json(text).dump())
        out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

} // namespace

static_assert(Gateway::BINDING_THREADS >= BoundedServer::Limits{}.connections,
              "a binding thread for every connection the server serves at once");

Gateway::Gateway(int port, BoundedServer::Limits limits, GrowingThreads::MakeThread makeThread)
    : limits_(limits), makeThread_(makeThread), requestedPort_(port),
      binders_(BINDING_THREADS, limits.bindingStack,
               {{},
                [](int error, size_t running) { reportThreads("run bindings", error, running); },
                std::move(makeThread)}) {
    bridge_ = std::make_unique<PageBridge>([this](auto job) { postToBindThread(std::move(job)); },
                                           [this](const std::string &text, const std::string &host) {
                                               return rewriteAddresses(text, host, port_);
                                           });
}

Gateway::~Gateway() {
    stop();
}

std::string Gateway::origin() const {
    return std::string("http://") + START_HOST + ":" + std::to_string(port_);
}

std::string Gateway::loginAddress() const {
    return origin() + LOGIN_PATH + "?secret=" + login_.secret();
}

std::string Gateway::renewLoginAddress() {
    return origin() + LOGIN_PATH + "?secret=" + login_.renewSecret();
}

std::string Gateway::token(const std::string &origin) const {
    const std::string prefix = "http://";
    std::string host = startsWith(origin, prefix) ? origin.substr(prefix.size()) : origin;
    host = host.substr(0, host.rfind(':'));
    return login_.tokenFor(host);
}

std::string Gateway::originOf(const std::string &plfAddress) const {
    const std::optional<std::string> host = originHostOf(plfAddress);
    return host ? "http://" + *host + ":" + std::to_string(port_) : "";
}

std::string Gateway::address(const std::string &plfAddress) const {
    const std::optional<std::string> host = originHostOf(plfAddress);
    return host ? rewriteAddresses(plfAddress, *host, port_) : plfAddress;
}

std::optional<std::string> Gateway::originHostOf(const std::string &plfAddress) {
    const auto parts = schemeAndAuthority(plfAddress);
    if (!parts)
        return std::nullopt;
    const std::string authority = lower(parts->second);
    if (!servedAuthority(authority))
        return std::nullopt;
    return labelOf(parts->first + "://" + authority) + ".localhost";
}

size_t Gateway::jsonDepth(const std::string &text) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<std::string> Gateway::plfAddressOf(const std::string &target) {
    for (const char *scheme : {"plf", "plfs"}) {
        const std::string prefix = std::string("/") + scheme + "/";
        if (startsWith(target, prefix))
            return std::string(scheme) + "://" + target.substr(prefix.size());
    }
    return std::nullopt;
}

std::string Gateway::rewriteAddresses(std::string text, const std::string &fromHost, int port) {
    // Made at the first address: most text has none, and goes back as it came.
    std::string out, from;
    size_t copied = 0;
    for (size_t found = findPlf(text, 0); found != std::string::npos;) {
        // Only a scheme: "plf" that does not end a longer name.
        const bool alone =
            found == 0 || !(std::isalnum(static_cast<unsigned char>(text[found - 1])) ||
                            text[found - 1] == '+' || text[found - 1] == '-' || text[found - 1] == '.');
        const size_t schemeEnd = alone && text.compare(found, 6, "plf://") == 0    ? found + 6
                                 : alone && text.compare(found, 7, "plfs://") == 0 ? found + 7
                                                                                   : std::string::npos;
        if (schemeEnd == std::string::npos) {
            found = findPlf(text, found + 3);
            continue;
        }
        if (from.empty()) {
            from = "http://" + fromHost + ":" + std::to_string(port);
            out.reserve(text.size() + 64);
        }
        out.append(text, copied, found - copied);
        // The authority ends where the address's path starts or the text around it goes on.
        size_t end = text.find_first_of("/?#\\ \t\r\n\"'<>`()", schemeEnd);
        if (end == std::string::npos)
            end = text.size();
        const std::string scheme = text.substr(found, schemeEnd - 3 - found);
        const std::optional<std::string> host = originHostOf(text.substr(found, end - found));
        if (host && *host == fromHost)
            out += from + "/" + scheme + "/";
        else
            out += from + GO_PATH + "/" + scheme + "/";
        copied = schemeEnd;
        found = findPlf(text, schemeEnd);
    }
    if (from.empty())
        return text;
    out.append(text, copied, std::string::npos);
    return out;
}

std::string Gateway::insertAtHeadStart(std::string html, const std::string &element) {
    const auto isHeadTag = [&](size_t at) {
        if (html.size() - at < 5)
            return false;
        for (size_t i = 1; i < 5; ++i)
            if (std::tolower(static_cast<unsigned char>(html[at + i])) != "<head"[i])
                return false;
        const char next = at + 5 < html.size() ? html[at + 5] : '\0';
        return next == '>' || std::isspace(static_cast<unsigned char>(next));
    };
    for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        if (!isHeadTag(at))
            continue;
        const size_t close = html.find('>', at);
        if (close == std::string::npos)
            break;
        html.insert(close + 1, element);
        return html;
    }
    html.insert(0, element);
    return html;
}

std::string Gateway::contentTypeFor(const std::string &mimeType) {
    std::string type = mimeType.empty() ? "application/octet-stream" : mimeType;
    if (startsWith(lower(type), "application/vnd.tarvex.xhtml+xforms"))
        type = "text/html";
    if (isText(type) && lower(type).find("charset=") == std::string::npos)
        type += "; charset=utf-8";
    return type;
}

std::optional<std::string> Gateway::hostOf(const httplib::Request &req) const {
    const std::string host = lower(req.get_header_value("Host"));
    const std::string port = ":" + std::to_string(port_);
    if (host.size() <= port.size() || host.compare(host.size() - port.size(), port.size(), port) != 0)
        return std::nullopt;
    const std::string name = host.substr(0, host.size() - port.size());
    const std::string suffix = ".localhost";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string label = name.substr(0, name.size() - suffix.size());
    if (label.size() > 63 ||
        label.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") != std::string::npos)
        return std::nullopt;
    return name;
}

bool Gateway::admit(const httplib::Request &req, httplib::Response &res) const {
    const std::optional<std::string> host = hostOf(req);
    if (!host) {
        refuse(res, 421,
               "plfgate: this gateway serves its own origins on port " + std::to_string(port_) +
                   " only; open the address it printed");
        return false;
    }
    // A ticket is brought from another origin of the gateway; serveEnter checks how.
    if (req.path == ENTER_PATH)
        return true;
    // A page of another origin (or of a sandbox) can neither load nor post anything here: browsers
    // say where a request comes from, and only the origin's own pages and the user's own typing
    // are served.
    const std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
    const bool foreignSite = !site.empty() && site != "same-origin" && site != "none";
    const std::string own = "http://" + *host + ":" + std::to_string(port_);
    const bool foreignOrigin = req.has_header("Origin") && lower(req.get_header_value("Origin")) != own;
    if (foreignSite || foreignOrigin) {
        refuse(res, 403, "plfgate: requests from other sites are refused");
        return false;
    }
    if (req.path == LOGIN_PATH && *host == START_HOST)
        return true;
    if (!login_.isCookieOf(*host, cookieValue(req.get_header_value("Cookie"), COOKIE_NAME))) {
        refuse(res, 401,
               "plfgate: not signed in; open a sign-in address of this gateway (scripts/run login prints "
               "a fresh one)");
        return false;
    }
    return true;
}

void Gateway::serveLogin(const httplib::Request &req, httplib::Response &res) {
    const bool signedIn =
        login_.isCookieOf(START_HOST, cookieValue(req.get_header_value("Cookie"), COOKIE_NAME));
    if (!login_.takeSecret(req.get_param_value("secret")) && !signedIn) {
        refuse(res, 401,
               "plfgate: this sign-in address is not valid or was used already; ask for a fresh one "
               "(scripts/run login prints one)");
        return;
    }
    res.set_header("Set-Cookie",
                   std::string(COOKIE_NAME) + "=" + login_.cookieFor(START_HOST) + loginCookieAttributes());
    res.set_redirect("/", 303);
}

void Gateway::serveGo(const httplib::Request &req, httplib::Response &res) {
    const std::string target = req.target.substr(std::string(GO_PATH).size());
    const std::optional<std::string> plf = plfAddressOf(target);
    const std::optional<std::string> host = plf ? originHostOf(*plf) : std::nullopt;
    if (!host) {
        refuse(res, 400, "plfgate: this address is not served");
        return;
    }
    res.set_redirect("http://" + *host + ":" + std::to_string(port_) + ENTER_PATH +
                         "?ticket=" + login_.issueTicket(*host, target),
                     303);
}

void Gateway::serveEnter(const httplib::Request &req, httplib::Response &res) {
    const std::string host = *hostOf(req);
    // Only a navigation of the window itself: no script's request, no frame, no image.
    const std::string mode = lower(req.get_header_value("Sec-Fetch-Mode"));
    const std::string dest = lower(req.get_header_value("Sec-Fetch-Dest"));
    if (req.has_header("Origin") || (!mode.empty() && mode != "navigate") ||
        (!dest.empty() && dest != "document")) {
        refuse(res, 403, "plfgate: a ticket is taken by a navigation only");
        return;
    }
    const std::optional<std::string> target = login_.takeTicket(host, req.get_param_value("ticket"));
    if (!target) {
        refuse(res, 401, "plfgate: this ticket is not valid or was used already");
        return;
    }
    res.set_header("Set-Cookie",
                   std::string(COOKIE_NAME) + "=" + login_.cookieFor(host) + loginCookieAttributes());
    // The page goes on by itself, so that the target is asked for by a page of its own origin,
    // which the cookie goes with; the fragment the user followed goes along.
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tarvex</title></head><body>"
                    "<script>location.replace(" +
                        scriptString(*target) + " + location.hash);</script></body></html>",
                    "text/html; charset=utf-8");
}

bool Gateway::start() {
    // A request holds a thread only once its head has come whole, for a bounded time, and waiting
    // connections hold none: a slow client holds only itself.
    server_ = std::make_unique<BoundedServer>(limits_, makeThread_);
    startFailure_.clear();
    // Failures inside the handlers are answered without their text; a request whose binding no
    // thread can run gets 503.
    server_->set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const NoThread &refused) {
                refuse(res, 503, std::string("plfgate: ") + refused.what());
            } catch (...) {
                refuse(res, 500, "plfgate: internal error");
            }
        });
    // A port another program listens on is refused, not shared: the library's default would also
    // set SO_REUSEPORT, and two gateways on one port would split the browser's requests.
    server_->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Loopback is faster than any compression: the library compresses (with Brotli at a slow
        // setting) whatever a browser accepts compressed, so what it accepts is forgotten here. The
        // request is the server's own, only handed over read-only.
        const_cast<httplib::Request &>(req).headers.erase("Accept-Encoding");
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "same-origin");
        res.set_header("X-Frame-Options", "SAMEORIGIN");
        if (!admit(req, res) || routeByPrefix(req, res))
            return httplib::Server::HandlerResponse::Handled;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto startOnly = [this](auto handler) {
        return [this, handler](const httplib::Request &req, httplib::Response &res) {
            if (hostOf(req) != START_HOST)
                refuse(res, 404, "plfgate: no such address");
            else
                handler(req, res);
        };
    };
    // The addresses and the way to them are routed before these (routeByPrefix).
    server_->Post(POSTED_ADDRESS_PATH,
                  [this](const httplib::Request &req, httplib::Response &res) { serveAddress(req, res); });
    server_->Get(
        "/", startOnly([this](const httplib::Request &, httplib::Response &res) { serveStartPage(res); }));
    server_->Get(LOGIN_PATH, startOnly([this](const httplib::Request &req, httplib::Response &res) {
                     serveLogin(req, res);
                 }));
    server_->Get(ENTER_PATH,
                 [this](const httplib::Request &req, httplib::Response &res) { serveEnter(req, res); });
    server_->Get(BRIDGE_SCRIPT_PATH, [](const httplib::Request &, httplib::Response &res) {
        res.set_content(BRIDGE_SCRIPT, "application/javascript; charset=utf-8");
    });
    server_->Get(ERROR_ICON_PATH, [](const httplib::Request &, httplib::Response &res) {
        serveInstallImage(res, "errorIcon.jpg", "image/jpeg");
    });
    server_->Get(CALENDAR_ICON_PATH, [](const httplib::Request &, httplib::Response &res) {
        serveInstallImage(res, "xcalIcon.gif", "image/gif");
    });
    server_->Get(CLIENT_LOG_PATH,
                 startOnly([](const httplib::Request &, httplib::Response &res) { serveClientLog(res); }));
    server_->Post(BRIDGE_CALL_PATH,
                  [this](const httplib::Request &req, httplib::Response &res) { serveBridgeCall(req, res); });
    if (requestedPort_ == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", requestedPort_) ? requestedPort_ : 0;
    }
    if (port_ <= 0) {
        startFailure_ = "the port is in use or not allowed";
        return false;
    }
    server_->acceptMany();
    if (!server_->startServing()) {
        startFailure_ = "no thread could be made to take its connections";
        return false;
    }
    return true;
}

void Gateway::stop() {
    if (server_)
        server_->stopServing();
    bridge_->abandonAll();
    bool running = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running = !stopping_;
    }
    if (running) {
        try {
            onBindThread([this](platform::urlmon::BindHost &) { bridge_->clear(); });
        } catch (const NoThread &) {
            // No thread ever ran a binding, so no page is held on one.
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    binders_.shutdown();
}

bool Gateway::routeByPrefix(const httplib::Request &req, httplib::Response &res) {
    const bool get = req.method == "GET" || req.method == "HEAD";
    if (get && plfAddressOf(req.path)) {
        serveAddress(req, res);
        return true;
    }
    // A POST's body is read after this; its path becomes one the library's pattern matches at
    // once (the address is taken from the target, which stays as it came).
    if (req.method == "POST" && plfAddressOf(req.path)) {
        const_cast<httplib::Request &>(req).path = POSTED_ADDRESS_PATH;
        return false;
    }
    if (get && startsWith(req.path, std::string(GO_PATH) + "/")) {
        serveGo(req, res);
        return true;
    }
    return false;
}

void Gateway::queueJob(std::function<void(platform::urlmon::BindHost &)> job) {
    const bool taken = binders_.offer([job = std::move(job)] {
        // Each thread's bind host, whose apartment the thread is: the bindings it runs are called
        // on it only.
        static thread_local platform::urlmon::BindHost host;
        job(host);
    });
    if (!taken)
        throw NoThread();
}

void Gateway::postToBindThread(std::function<void(platform::urlmon::BindHost &)> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    try {
        queueJob(std::move(job));
    } catch (const NoThread &) {
        // Dropped, as after a stop: what it would release goes with the gateway.
    }
}

void Gateway::onBindThread(const std::function<void(platform::urlmon::BindHost &)> &job) {
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            throw std::runtime_error("the gateway is stopping");
        queueJob([&](platform::urlmon::BindHost &host) {
            try {
                job(host);
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    done.get_future().get();
}

void Gateway::serveAddress(const httplib::Request &req, httplib::Response &res) {
    const std::optional<std::string> plf = plfAddressOf(req.target);
    const std::string host = *hostOf(req);
    if (!plf) {
        refuse(res, 404, "plfgate: no such address");
        return;
    }
    // Each address on its own origin only: a page of one mid-tier cannot load another's.
    if (originHostOf(*plf) != host) {
        refuse(res, 404, "plfgate: this address is served on its own origin");
        return;
    }
    // The client asked to fetch the gateway itself would come round through it again and again.
    const auto parts = schemeAndAuthority(*plf);
    const std::string authority = lower(parts->second);
    const std::string port = ":" + std::to_string(port_);
    if (authority.size() > port.size() &&
        authority.compare(authority.size() - port.size(), port.size(), port) == 0) {
        const std::string name = authority.substr(0, authority.size() - port.size());
        if (name == "localhost" || startsWith(name, "127.") || name == "[::1]" ||
            (name.size() > 10 && name.compare(name.size() - 10, 10, ".localhost") == 0)) {
            refuse(res, 508, "plfgate: an address of the gateway itself is not served through it");
            return;
        }
    }
    platform::urlmon::BindOptions options;
    if (req.method == "POST") {
        options.postData = req.body;
        if (req.has_header("Content-Type"))
            options.postType = platform::toUtf16(req.get_header_value("Content-Type"));
    }
    // The engine keeps one form page live at a time: another page's question, if one waits, ends
    // here rather than hold the engine, and every form page, until it is answered.
    bridge_->endQuestionsBut("");
    platform::urlmon::Binding binding;
    try {
        binding = req.method == "GET" ? sharedBinding(*plf) : bind(*plf, options);
    } catch (const std::exception &e) {
        refuse(res, 503, std::string("plfgate: ") + e.what());
        return;
    }
    if (binding.body.empty() && !binding.ok()) {
        refuse(res, 502, "plfgate: the client could not serve " + *plf + "\n\n" + binding.text());
        return;
    }
    const std::string type = contentTypeFor(platform::toUtf8(binding.mimeType));
    std::string body = std::move(binding.body);
    if (isMarkup(type))
        body = rewriteMarkupLinks(
            std::move(body), [&](const std::string &text) { return rewriteAddresses(text, host, port_); });
    else if (isCode(type))
        body = rewriteAddresses(std::move(body), host, port_);
    std::string key;
    if (isHtml(type)) {
        // The client's error page shows its icon from the install folder, which a page of the
        // gateway can neither reach nor should see: it comes from the page's own origin instead.
        if (holds(body, "html/errorIcon.jpg", 10))
            replaceAll(body, escape(u"file://" + store::getInstallPath(true) + u"html/errorIcon.jpg"),
                       ERROR_ICON_PATH);
        if (holds(body, "html/xcalIcon.gif", 9))
            replaceAll(body, escape(u"file://" + store::getInstallPath(true) + u"html/xcalIcon.gif"),
                       CALENDAR_ICON_PATH);
        // A form page gets a page key, under which its bridge calls find the page's copy.
        const bool formPage = body.find(FORM_PAGE_MARK) != std::string::npos;
        if (formPage) {
            std::lock_guard<std::mutex> lock(pageMutex_);
            key = std::to_string(nextPage_++);
        }
        body =
            insertAtHeadStart(std::move(body), std::string("<script src=\"") + BRIDGE_SCRIPT_PATH +
                                                   "\" data-tarvex-token=\"" + login_.tokenFor(host) + "\"" +
                                                   (formPage ? " data-tarvex-page=\"" + key + "\"" : "") +
                                                   "></script><style>" + PAGE_STYLE + "</style>");
    }
    res.status = 200;
    auto sent = std::make_shared<const std::string>(std::move(body));
    if (key.empty()) {
        sendBody(req, res, std::move(sent), type, nullptr);
        return;
    }
    // What the bridge does for a new page waits until the page has gone out.
    bridge_->addPage(key, sent, *plf, host);
    sendBody(req, res, std::move(sent), type,
             [bridge = bridge_.get(), key](bool whole) { bridge->pageSent(key, whole); });
}

void Gateway::serveInstallImage(httplib::Response &res, const std::string &name, const std::string &type) {
    std::ifstream file(platform::toUtf8(store::getInstallPath(true)) + "html/" + name, std::ios::binary);
    if (!file.is_open()) {
        refuse(res, 404, "plfgate: no " + name + " in the install folder");
        return;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    res.set_content(bytes.str(), type);
}

void Gateway::serveClientLog(httplib::Response &res) {
    std::u16string name;
    try {
        store::Registry(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\Log", false)
            .getStringValue(u"filename", name);
    } catch (const store::Exception &) {
        name.clear(); // no log settings: the client writes no log
    }
    std::ifstream file(platform::toUtf8(name), std::ios::binary);
    if (name.empty() || !file.is_open()) {
        refuse(res, 404, "plfgate: the client has written no log (the registry's Log filename names none)");
        return;
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    res.set_content(clientLogPage(bytes.str(), platform::toUtf8(name)), "text/html; charset=utf-8");
}

std::string Gateway::clientLogPage(const std::string &bytes, const std::string &fileName) {
    // The log is UTF-16 little-endian text without a byte-order mark: a header, then one item
    // "<LI>stamp,level,text \n" a line, its text escaped for HTML by the log.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    static const std::u16string ITEM = u"<LI>";
    std::string items;
    for (size_t at = text.find(ITEM); at != std::u16string::npos;) {
        const size_t start = at + ITEM.size();
        const size_t next = text.find(ITEM, start);
        std::u16string line = text.substr(start, next == std::u16string::npos ? next : next - start);
        while (!line.empty() && (line.back() == u' ' || line.back() == u'\n' || line.back() == u'\r'))
            line.pop_back();
        // The references the log wrote stay; markup the file holds otherwise shows as text.
        std::u16string shown;
        for (char16_t c : line)
            shown += c == u'<' ? u"&lt;" : c == u'>' ? u"&gt;" : std::u16string(1, c);
        items += "<li>" + platform::toUtf8(shown) + "</li>";
        at = next;
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Tarvex client log</title>"
           "<style>body{font-family:sans-serif;margin:1em 2em}li{font-family:monospace;white-space:pre-wrap;"
           "overflow-wrap:anywhere;margin:0.2em 0}</style></head><body><h1>The client's log</h1><p>" +
           escape(platform::toUtf16(fileName)) + ", oldest line first.</p>" +
           (items.empty() ? "<p>No line yet.</p>" : "<ol>" + items + "</ol>") + "</body></html>";
}

std::string Gateway::startLink(const std::u16string &plfAddress) const {
    return rewriteAddresses(platform::toUtf8(plfAddress), START_HOST, port_);
}

platform::urlmon::Binding Gateway::bind(const std::string &plf,
                                        const platform::urlmon::BindOptions &options) {
    platform::urlmon::BindOptions shared = options;
    // Bindings run side by side, and pages keep their event objects.
    shared.librariesShared = true;
    // The whole answer is wanted at once: reads as large as the pages the client makes, and room
    // for the bridge script that a page gets in its head.
    shared.chunk = READ_SIZE;
    shared.room = 4096;
    platform::urlmon::Binding binding;
    onBindThread(
        [&](platform::urlmon::BindHost &host) { binding = host.navigate(platform::toUtf16(plf), shared); });
    return binding;
}

// Whether a binding's answer is a form page, which the client renders for each request: each
// needs an engine page of its own. Any other answer, a cached page as much as an image, is the same
// for every request that waits for it.
bool Gateway::isFormPage(const platform::urlmon::Binding &binding) {
    return isHtml(contentTypeFor(platform::toUtf8(binding.mimeType))) &&
           binding.body.find(FORM_PAGE_MARK) != std::string::npos;
}

// Requests for the same address that come while its binding runs wait for that binding rather than
// queue one each behind it (a page's images, or many pages at once). A form page is bound for each
// request, and an address that gave one last time is bound at once, without waiting for the
// binding of another request (which would make it wait for two renderings).
platform::urlmon::Binding Gateway::sharedBinding(const std::string &plf) {
    std::shared_future<platform::urlmon::Binding> running;
    std::promise<platform::urlmon::Binding> mine;
    bool alone = false;
    {
        std::lock_guard<std::mutex> lock(flightsMutex_);
        alone = std::find(formAddresses_.begin(), formAddresses_.end(), plf) != formAddresses_.end();
        auto found = alone ? flights_.end() : flights_.find(plf);
        if (found != flights_.end()) {
            running = found->second.binding;
            ++found->second.waiting;
        } else if (!alone) {
            flights_.emplace(plf, Flight{mine.get_future().share(), 0});
        }
    }
    if (alone) {
        platform::urlmon::Binding binding = bind(plf, {});
        if (!isFormPage(binding)) {
            std::lock_guard<std::mutex> lock(flightsMutex_);
            std::erase(formAddresses_, plf);
        }
        return binding;
    }
    if (running.valid()) {
        const platform::urlmon::Binding &shared = running.get();
        if (shared.ok() && !isFormPage(shared))
            return shared;
        return bind(plf, {});
    }
    // The requests that came while the binding ran; none can come once it is out of flights_.
    const auto land = [&](bool formPage) {
        std::lock_guard<std::mutex> lock(flightsMutex_);
        const auto found = flights_.find(plf);
        const size_t waiting = found->second.waiting;
        flights_.erase(found);
        if (formPage) {
            formAddresses_.push_front(plf);
            if (formAddresses_.size() > FORM_ADDRESSES)
                formAddresses_.pop_back();
        }
        return waiting;
    };
    try {
        platform::urlmon::Binding binding = bind(plf, {});
        // Only a request that waits for it gets a copy; with none, nothing reads the promise.
        if (land(isFormPage(binding)) > 0)
            mine.set_value(binding);
        return binding;
    } catch (...) {
        land(false);
        mine.set_exception(std::current_exception());
        throw;
    }
}

namespace {

// The stored copy of a form page, whole; empty when the store has none.
std::string storedPage(store::SourceInfo &form) {
    try {
        std::unique_ptr<store::Stream> stream(form.getStream());
        if (!stream)
            return "";
        stream->open();
        std::string bytes(stream->size(), '\0');
        uint32_t count = static_cast<uint32_t>(bytes.size());
        stream->readFully(bytes.data(), count);
        bytes.resize(count);
        return bytes;
    } catch (const store::Exception &) {
        return ""; // a page not stored (yet) names no next document
    }
}

// The forms of app that a page of app names as the page to show after an offline submission
// ("nextdocument" "APP/FORM"): they are shown in a submission's place, never opened to start with.
// Read by hand, not by a pattern: the library's regular expressions take a stack that grows with
// the text they match, and a page's values may be long.
void collectNextDocuments(const std::string &page, const std::string &app, std::set<std::string> &out) {
    static const std::string name = "nextdocument";
    const auto spaces = [&](size_t at) {
        while (at < page.size() && std::isspace(static_cast<unsigned char>(page[at])))
            ++at;
        return at;
    };
    for (size_t found = page.find(name); found != std::string::npos; found = page.find(name, found + 1)) {
        size_t at = spaces(found + name.size());
        if (at >= page.size() || page[at] != '=')
            continue;
        at = spaces(at + 1);
        if (at >= page.size() || (page[at] != '"' && page[at] != '\''))
            continue;
        const size_t appStart = ++at;
        at = page.find_first_of("\"'/", at);
        if (at == std::string::npos || page[at] != '/')
            continue;
        const size_t appEnd = at++;
        const size_t formEnd = page.find_first_of("\"'", at);
        if (formEnd == std::string::npos)
            continue;
        if (page.compare(appStart, appEnd - appStart, app) == 0)
            out.insert(page.substr(at, formEnd - at));
    }
}

// A post's state in the admin program's words.
std::string stateOf(int32_t status) {
    switch (status) {
    case store::PostInfo::SENT_LATER:
        return "Submitted (offline)";
    case store::PostInfo::KEPT_OFFLINE:
        return "Pending";
    case store::PostInfo::SEND_FAILED:
        return "Pending (network failed)";
    case store::PostInfo::READ_FAILED:
        return "Pending (persistency error)";
    case store::PostInfo::IN_PROGRESS:
        return "Processing";
    default:
        return "Internal error";
    }
}

// A post's time as the local date and time ("2024-05-01 14:03"); empty without one.
std::string localTime(uint32_t seconds) {
    if (seconds == 0)
        return "";
    const time_t when = seconds;
    tm local{};
    char text[32];
    if (!localtime_r(&when, &local) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local))
        return "";
    return text;
}

// What a person calls a post's document: its name in its application, else the last part of its
// address.
std::u16string documentOf(store::PostInfo &post) {
    // Not named by its page: the address says what it is.
    const std::u16string name = post.findDocName().value_or(u"");
    if (!name.empty())
        return name;
    const auto address = post.findDocUrl();
    if (!address)
        return u"a form";
    const std::u16string &url = *address;
    const size_t slash = url.find_last_of(u'/');
    std::u16string last = slash == std::u16string::npos ? url : url.substr(slash + 1);
    const size_t dot = last.find(u'.');
    last = last.substr(0, dot);
    return last.empty() ? u"a form" : last;
}

} // namespace

void Gateway::serveStartPage(httplib::Response &res) {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Tarvex applications</title>"
        "<style>body{font-family:sans-serif;margin:1em 2em}td,th{padding:2px 12px;text-align:left}"
        "</style></head><body><h1>Applications</h1>";
    std::string rows;
    try {
        store::AppList apps;
        for (apps.reset(); apps.hasNext();) {
            std::unique_ptr<store::RegObj> record(apps.next());
            auto *app = dynamic_cast<store::AppInfo *>(record.get());
            if (!app)
                continue;
            const std::string appName = platform::toUtf8(app->getName());
            // No first form recorded: every form is listed.
            const std::u16string first = app->findUrl().value_or(u"");
            struct Form {
                std::u16string name, source;
            };
            std::vector<Form> forms;
            std::set<std::string> shownInstead;
            std::unique_ptr<store::FormList> list(app->getFormList());
            for (list->reset(); list && list->hasNext();) {
                std::unique_ptr<store::RegObj> form(list->next());
                auto *source = dynamic_cast<store::SourceInfo *>(form.get());
                if (!source)
                    continue;
                forms.push_back({source->getName(), source->getSource()});
                collectNextDocuments(storedPage(*source), appName, shownInstead);
            }
            std::string links;
            for (const Form &form : forms)
                if (!shownInstead.count(platform::toUtf8(form.name)) || form.source == first)
                    links += "<a href=\"" + escape(platform::toUtf16(startLink(form.source))) + "\">" +
                             escape(form.name) + "</a> ";
            // No version recorded: the column stays empty.
            const std::u16string version = app->findVersion().value_or(u"");
            rows += "<tr><td>" + escape(app->getName()) + "</td><td>" + escape(version) + "</td><td>" +
                    links + "</td></tr>";
        }
    } catch (...) {
        rows += "<tr><td colspan=\"3\">The application list cannot be read.</td></tr>";
    }
    page += rows.empty()
                ? "<p>No application is deployed.</p>"
                : "<table><tr><th>Application</th><th>Version</th><th>Forms</th></tr>" + rows + "</table>";

    std::string saved, queued;
    try {
        store::PostInfoList postList;
        for (postList.reset(); postList.hasNext();) {
            std::unique_ptr<store::RegObj> record(postList.next());
            auto *post = dynamic_cast<store::PostInfo *>(record.get());
            if (!post)
                continue;
            // A value a post lacks (a queued post has no display name) reads as empty or 0.
            const int32_t status = post->findStatusCode().value_or(0);
            const std::u16string name = post->findDisplayName().value_or(u"");
            const std::u16string app = post->findAppName().value_or(u"");
            const uint32_t time = post->findPostTime().value_or(0);
            const std::string link = escape(platform::toUtf16(startLink(post->getLoadUrl())));
            if (status == store::PostInfo::SAVED) {
                saved += "<li><a href=\"" + link + "\">" + escape(name.empty() ? documentOf(*post) : name) +
                         "</a></li>";
            } else if (status != store::PostInfo::SENT_ONLINE && status != store::PostInfo::CANCELLED) {
                // As the admin program lists them: in words, by their document, the posts still of interest.
                queued += "<tr><td><a href=\"" + link + "\">" + escape(documentOf(*post)) + "</a></td><td>" +
                          escape(app) + "</td><td>" + stateOf(status) + "</td><td>" + localTime(time) +
                          "</td></tr>";
            }
        }
    } catch (...) {
        queued += "<tr><td colspan=\"4\">The post queue cannot be read.</td></tr>";
    }
    page += "<h2>Saved documents</h2>" + (saved.empty() ? "<p>None.</p>" : "<ul>" + saved + "</ul>");
    page += "<h2>Post queue</h2>" + (queued.empty()
                                         ? "<p>Empty.</p>"
                                         : "<table><tr><th>Document</th><th>Application</th><th>Status</th>"
                                           "<th>Last change</th></tr>" +
                                               queued + "</table>");
    page += std::string("<p><a href=\"") + CLIENT_LOG_PATH + "\">The client's log</a></p></body></html>";
    res.set_content(page, "text/html; charset=utf-8");
}

void Gateway::serveBridgeCall(const httplib::Request &req, httplib::Response &res) {
    const std::string host = *hostOf(req);
    if (!login_.isTokenOf(host, req.get_header_value(TOKEN_HEADER))) {
        refuse(res, 403, "plfgate: a bridge call without its origin's token");
        return;
    }
    if (lower(req.get_header_value("Content-Type")).rfind("application/json", 0) != 0) {
        refuse(res, 415, "plfgate: bridge calls are JSON");
        return;
    }
    if (jsonDepth(req.body) > JSON_DEPTH_LIMIT) {
        res.status = 400;
        res.set_content(R"({"error":"nested too deep"})", "application/json; charset=utf-8");
        return;
    }
    const PageBridge::Answer answer = bridge_->call(req.body, host);
    res.status = answer.status;
    res.set_content(answer.body, "application/json; charset=utf-8");
}

} // namespace gateway
