// The gateway's HTTP side: admission, the mapping between gateway paths and plf addresses, address
// rewriting, the bridge script, and the bindings run one after another on one thread.
#include "gateway/Gateway.h"

#include "gateway/BridgeScript.h"
#include "platform/Text.h"
#include "store/AppInfo.h"
#include "store/AppList.h"
#include "store/FormList.h"
#include "store/LocalPages.h"
#include "store/PostInfoList.h"

#include <httplib.h>

#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <future>
#include <stdexcept>

namespace gateway {

namespace {

std::string makeToken() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            throw std::runtime_error("getrandom failed");
        got += static_cast<size_t>(n);
    }
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

std::string lower(std::string text) {
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool startsWith(const std::string &text, const std::string &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether a type's body is text whose plf addresses are rewritten.
bool isText(const std::string &type) {
    const std::string t = lower(type.substr(0, type.find(';')));
    return startsWith(t, "text/") || t == "application/xml" || t == "application/javascript" ||
           t == "application/json" || (t.size() > 4 && t.compare(t.size() - 4, 4, "+xml") == 0) ||
           t == "application/vnd.tarvex.xhtml+xforms";
}

bool isHtml(const std::string &type) {
    return lower(type.substr(0, type.find(';'))) == "text/html";
}

std::string escape(const std::u16string &text) {
    return platform::toUtf8(store::escapeHtml(text));
}

// What the gateway's pages add to their own styles: the event object's element is not shown, and
// the "inline" display the client gives table rows and sections when they are shown (harmless
// where the client was made for) keeps them rows and sections in a browser's table layout. Hidden
// ones ("display:none") stay hidden.
const std::string PAGE_STYLE = "object#VeltoEventProc{display:none}"
                               "tr[style*=\"display:inline\"],tr[style*=\"display: inline\"]"
                               "{display:table-row!important}"
                               "tbody[style*=\"display:inline\"],tbody[style*=\"display: inline\"]"
                               "{display:table-row-group!important}";

void refuse(httplib::Response &res, int status, const std::string &text) {
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

} // namespace

Gateway::Gateway(int port) : requestedPort_(port), token_(makeToken()) {
    bridge_ = std::make_unique<PageBridge>(
        [this](auto job) { postToBindThread(std::move(job)); },
        [this](const std::string &text) { return rewriteAddresses(text, origin()); });
}

Gateway::~Gateway() {
    stop();
}

std::string Gateway::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string Gateway::address(const std::string &plfAddress) const {
    return rewriteAddresses(plfAddress, origin());
}

std::optional<std::string> Gateway::plfAddressOf(const std::string &target) {
    for (const char *scheme : {"plf", "plfs"}) {
        const std::string prefix = std::string("/") + scheme + "/";
        if (startsWith(target, prefix))
            return std::string(scheme) + "://" + target.substr(prefix.size());
    }
    return std::nullopt;
}

std::string Gateway::rewriteAddresses(const std::string &text, const std::string &origin) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (;;) {
        const size_t found = text.find("plf", at);
        if (found == std::string::npos) {
            out.append(text, at, std::string::npos);
            return out;
        }
        out.append(text, at, found - at);
        // Only a scheme: "plf" that does not end a longer name.
        const bool alone =
            found == 0 || !(std::isalnum(static_cast<unsigned char>(text[found - 1])) ||
                            text[found - 1] == '+' || text[found - 1] == '-' || text[found - 1] == '.');
        if (alone && text.compare(found, 6, "plf://") == 0) {
            out += origin + "/plf/";
            at = found + 6;
        } else if (alone && text.compare(found, 7, "plfs://") == 0) {
            out += origin + "/plfs/";
            at = found + 7;
        } else {
            out += "plf";
            at = found + 3;
        }
    }
}

std::string Gateway::insertAtHeadStart(const std::string &html, const std::string &element) {
    const std::string folded = lower(html);
    for (size_t at = folded.find("<head"); at != std::string::npos; at = folded.find("<head", at + 5)) {
        const char next = at + 5 < folded.size() ? folded[at + 5] : '\0';
        if (next != '>' && !std::isspace(static_cast<unsigned char>(next)))
            continue;
        const size_t close = folded.find('>', at);
        if (close == std::string::npos)
            break;
        return html.substr(0, close + 1) + element + html.substr(close + 1);
    }
    return element + html;
}

std::string Gateway::contentTypeFor(const std::string &mimeType) {
    std::string type = mimeType.empty() ? "application/octet-stream" : mimeType;
    if (startsWith(lower(type), "application/vnd.tarvex.xhtml+xforms"))
        type = "text/html";
    if (isText(type) && lower(type).find("charset=") == std::string::npos)
        type += "; charset=utf-8";
    return type;
}

bool Gateway::admit(const httplib::Request &req, httplib::Response &res) const {
    const std::string port = std::to_string(port_);
    const std::string host = lower(req.get_header_value("Host"));
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
        refuse(res, 421, "plfgate: this gateway serves 127.0.0.1:" + port + " only");
        return false;
    }
    // A page of another site (or of a sandbox) can neither load nor post anything here: browsers
    // say where a request comes from, and only the gateway's own pages and the user's own typing
    // are served.
    const std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
    const bool foreignSite = !site.empty() && site != "same-origin" && site != "none";
    const std::string from = lower(req.get_header_value("Origin"));
    const bool foreignOrigin =
        req.has_header("Origin") && from != "http://127.0.0.1:" + port && from != "http://localhost:" + port;
    if (foreignSite || foreignOrigin) {
        refuse(res, 403, "plfgate: requests from other sites are refused");
        return false;
    }
    return true;
}

bool Gateway::start() {
    server_ = std::make_unique<httplib::Server>();
    // Every bridge call waits for its answer: small answers go out at once, not after the peer's
    // delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    binder_ = std::thread([this] { bindLoop(); });
    server_->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        if (!admit(req, res))
            return httplib::Server::HandlerResponse::Handled;
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "same-origin");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Get("/", [this](const httplib::Request &, httplib::Response &res) { serveStartPage(res); });
    server_->Get(BRIDGE_SCRIPT_PATH, [](const httplib::Request &, httplib::Response &res) {
        res.set_content(BRIDGE_SCRIPT, "application/javascript; charset=utf-8");
    });
    server_->Post(BRIDGE_CALL_PATH,
                  [this](const httplib::Request &req, httplib::Response &res) { serveBridgeCall(req, res); });
    const auto serve = [this](const httplib::Request &req, httplib::Response &res) {
        serveAddress(req, res);
    };
    server_->Get("/plfs?/.*", serve);
    server_->Post("/plfs?/.*", serve);
    if (requestedPort_ == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            return false;
    } else {
        if (!server_->bind_to_port("127.0.0.1", requestedPort_))
            return false;
        port_ = requestedPort_;
    }
    serving_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void Gateway::stop() {
    if (server_)
        server_->stop();
    if (serving_.joinable())
        serving_.join();
    bridge_->abandonAll();
    if (binder_.joinable())
        onBindThread([this](platform::urlmon::BindHost &) { bridge_->clear(); });
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (binder_.joinable())
        binder_.join();
}

void Gateway::bindLoop() {
    // The bind host's apartment is this thread: every binding and bridge call runs here.
    platform::urlmon::BindHost host;
    for (;;) {
        std::function<void(platform::urlmon::BindHost &)> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job(host);
    }
}

void Gateway::postToBindThread(std::function<void(platform::urlmon::BindHost &)> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void Gateway::onBindThread(const std::function<void(platform::urlmon::BindHost &)> &job) {
    std::promise<void> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            throw std::runtime_error("the gateway is stopping");
        jobs_.push_back([&](platform::urlmon::BindHost &host) {
            try {
                job(host);
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        });
    }
    changed_.notify_all();
    done.get_future().get();
}

void Gateway::serveAddress(const httplib::Request &req, httplib::Response &res) {
    const std::optional<std::string> plf = plfAddressOf(req.target);
    if (!plf) {
        refuse(res, 404, "plfgate: no such address");
        return;
    }
    platform::urlmon::BindOptions options;
    if (req.method == "POST") {
        options.postData = req.body;
        if (req.has_header("Content-Type"))
            options.postType = platform::toUtf16(req.get_header_value("Content-Type"));
    }
    platform::urlmon::Binding binding;
    try {
        onBindThread([&](platform::urlmon::BindHost &host) {
            binding = host.navigate(platform::toUtf16(*plf), options);
        });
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
    if (isText(type))
        body = rewriteAddresses(body, origin());
    if (isHtml(type)) {
        // A form page gets a page key, under which its bridge calls find the page's copy.
        const bool formPage = body.find("VeltoEventProc") != std::string::npos;
        std::string key;
        if (formPage) {
            std::lock_guard<std::mutex> lock(pageMutex_);
            key = std::to_string(nextPage_++);
        }
        body = insertAtHeadStart(body, std::string("<script src=\"") + BRIDGE_SCRIPT_PATH +
                                           "\" data-tarvex-token=\"" + token_ + "\"" +
                                           (formPage ? " data-tarvex-page=\"" + key + "\"" : "") +
                                           "></script><style>" + PAGE_STYLE + "</style>");
        if (formPage)
            bridge_->addPage(key, body, *plf);
    }
    res.status = 200;
    res.set_content(body, type);
}

void Gateway::serveStartPage(httplib::Response &res) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tarvex applications</title>"
                       "<style>body{font-family:sans-serif;margin:2em}td,th{padding:2px 12px;text-align:left}"
                       "</style></head><body><h1>Applications</h1>";
    std::string rows;
    try {
        store::AppList apps;
        for (apps.reset(); apps.hasNext();) {
            std::unique_ptr<store::RegObj> record(apps.next());
            auto *app = dynamic_cast<store::AppInfo *>(record.get());
            if (!app)
                continue;
            std::string forms;
            std::unique_ptr<store::FormList> list(app->getFormList());
            for (list->reset(); list && list->hasNext();) {
                std::unique_ptr<store::RegObj> form(list->next());
                auto *source = dynamic_cast<store::SourceInfo *>(form.get());
                if (!source)
                    continue;
                forms += "<a href=\"" +
                         escape(platform::toUtf16(address(platform::toUtf8(source->getSource())))) + "\">" +
                         escape(source->getName()) + "</a> ";
            }
            std::u16string version;
            try {
                version = app->getVersion();
            } catch (...) {
                // No version recorded: the column stays empty.
            }
            rows += "<tr><td>" + escape(app->getName()) + "</td><td>" + escape(version) + "</td><td>" +
                    forms + "</td></tr>";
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
            int32_t status = 0;
            std::u16string name;
            try {
                status = post->getStatusCode();
                name = post->getDisplayName();
            } catch (...) {
                // A post whose record cannot be read is listed by its key name with status 0.
            }
            const std::string link = escape(platform::toUtf16(address(platform::toUtf8(post->getLoadUrl()))));
            if (status == store::PostInfo::SAVED)
                saved += "<li><a href=\"" + link + "\">" + escape(name.empty() ? post->getName() : name) +
                         "</a></li>";
            else
                queued += "<tr><td><a href=\"" + link + "\">" + escape(post->getName()) + "</a></td><td>" +
                          std::to_string(status) + "</td><td>" + escape(store::PostInfo::statusText(status)) +
                          "</td></tr>";
        }
    } catch (...) {
        queued += "<tr><td colspan=\"3\">The post queue cannot be read.</td></tr>";
    }
    page += "<h2>Saved documents</h2>" + (saved.empty() ? "<p>None.</p>" : "<ul>" + saved + "</ul>");
    page += "<h2>Post queue</h2>" +
            (queued.empty() ? "<p>Empty.</p>"
                            : "<table><tr><th>Post</th><th>Status</th><th></th></tr>" + queued + "</table>");
    page += "</body></html>";
    res.set_content(page, "text/html; charset=utf-8");
}

void Gateway::serveBridgeCall(const httplib::Request &req, httplib::Response &res) {
    if (req.get_header_value(TOKEN_HEADER) != token_) {
        refuse(res, 403, "plfgate: a bridge call without the run's token");
        return;
    }
    if (lower(req.get_header_value("Content-Type")).rfind("application/json", 0) != 0) {
        refuse(res, 415, "plfgate: bridge calls are JSON");
        return;
    }
    const PageBridge::Answer answer = bridge_->call(req.body);
    res.status = answer.status;
    res.set_content(answer.body, "application/json; charset=utf-8");
}

} // namespace gateway
