// The gateway benchmarks' stage: a form deployed from a mid-tier of the benchmark into a private
// install, then served offline; a browser's side of the gateway, signed in; and a plain static server
// of the same HTTP library to serve the same bytes for comparison.
#pragma once

#include "bench/BenchInstall.h"
#include "gateway/Gateway.h"
#include "platform/Text.h"
#include "platform/com/Activation.h"
#include "platform/urlmon/BindHost.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"

#include <httplib.h>

#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <sys/socket.h>

namespace bench {

// What Chromium sends with a page request.
inline const httplib::Headers BROWSER{{"Accept-Encoding", "gzip, deflate, br"},
                                      {"Sec-Fetch-Site", "same-origin"}};

inline std::string formOf(int controls) {
    std::string data, fields;
    for (int i = 0; i < controls; ++i) {
        const std::string n = std::to_string(i);
        data += "<v" + n + ">1</v" + n + ">";
        fields += "<xf:input ref='v" + n + "'><xf:label>V" + n + "</xf:label></xf:input>";
    }
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
           "<title>Bench</title><xf:model><xf:instance><data xmlns=''>" +
           data +
           "<sum/></data></xf:instance><xf:bind nodeset='sum' calculate=\"sum(../*[local-name() != "
           "'sum'])\"/>"
           "</xf:model></head><body>" +
           fields + "<xf:output ref='sum'><xf:label>Sum</xf:label></xf:output></body></html>";
}

// A browser's side of the gateway: the sign-in cookie of the start page, then the cookie of the
// form's origin, traded for the ticket on the way there.
class SignedIn {
public:
    SignedIn(const gateway::Gateway &gate, const std::string &plf) : gate_(gate) {
        const std::string login = gate.loginAddress();
        cookie(gateway::Gateway::START_HOST, login.substr(login.find(gateway::Gateway::LOGIN_PATH)), {});
        path_ = gate.address(plf).substr(gate.originOf(plf).size());
        host_ = *gateway::Gateway::originHostOf(plf);
        auto go = get(gateway::Gateway::START_HOST, gateway::Gateway::GO_PATH + path_, {});
        if (!go || go->status != 303)
            throw std::runtime_error("no way to the form's origin");
        const std::string enter = go->get_header_value("Location").substr(gate.originOf(plf).size());
        cookie(host_, enter, {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}});
    }

    httplib::Result open() const { return get(host_, path_, BROWSER); }
    // Another address of the same origin, as a page of it asks for it.
    httplib::Result open(const std::string &plf) const {
        return get(host_, gate_.address(plf).substr(gate_.originOf(plf).size()), BROWSER);
    }

private:
    httplib::Result get(const std::string &host, const std::string &path, httplib::Headers headers) const {
        httplib::Client client("127.0.0.1", gate_.port());
        client.set_read_timeout(std::chrono::seconds(120));
        headers.emplace("Host", host + ":" + std::to_string(gate_.port()));
        if (cookies_.count(host))
            headers.emplace("Cookie", std::string(gateway::Gateway::COOKIE_NAME) + "=" + cookies_.at(host));
        return client.Get(path, headers);
    }
    void cookie(const std::string &host, const std::string &path, httplib::Headers headers) {
        auto answer = get(host, path, std::move(headers));
        const std::string set = answer ? answer->get_header_value("Set-Cookie") : "";
        const std::string prefix = std::string(gateway::Gateway::COOKIE_NAME) + "=";
        if (set.rfind(prefix, 0) != 0)
            throw std::runtime_error("no cookie for " + host);
        cookies_[host] = set.substr(prefix.size(), set.find(';') - prefix.size());
    }

    const gateway::Gateway &gate_;
    std::string path_, host_;
    std::map<std::string, std::string> cookies_;
};

// A plain static server: the same bytes for every request, never compressed. Its queue of
// connections waiting to be taken is as long as the gateway's (the library's own holds five), so
// that neither server's figures count the second the system waits before it tries again a
// connection that found the queue full.
class StaticServer {
public:
    explicit StaticServer(std::string body, std::string type = "text/html; charset=utf-8")
        : body_(std::move(body)), type_(std::move(type)) {
        server_.Get("/form.html", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(body_.size(), type_,
                                     [this](size_t offset, size_t length, httplib::DataSink &sink) {
                                         sink.write(body_.data() + offset, length);
                                         return true;
                                     });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.acceptMany();
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~StaticServer() {
        server_.stop();
        serving_.join();
    }
    // Waits as long for an answer as the gateway's client does (SignedIn).
    httplib::Result open() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(std::chrono::seconds(120));
        return client.Get("/form.html", BROWSER);
    }

private:
    struct Server : httplib::Server {
        void acceptMany() {
            if (svr_sock_ != INVALID_SOCKET)
                ::listen(svr_sock_, SOMAXCONN);
        }
    };

    std::string body_, type_;
    Server server_;
    int port_ = 0;
    std::thread serving_;
};

// The client registered in a private install, the form's application deployed from a mid-tier of
// the benchmark, a page of it fetched once and the form's rendered page stored as another (both
// kept in the cache), then the mid-tier gone and the client forced offline.
class Deployed {
public:
    // The cached page's bytes.
    static std::string pageBytes() {
        return "<html><head><title>P</title></head><body>" + std::string(4000, 'p') + "</body></html>";
    }

    explicit Deployed(int controls) {
        if (platform::com::callRegistration(TVX_VELTO_PATH, false).outcome !=
            platform::com::RegistrationCall::Done)
            throw std::runtime_error("cannot register " TVX_VELTO_PATH);
        httplib::Server mid;
        const std::string form = formOf(controls);
        mid.Get("/app/app.xad", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<xad><application name='bench' version='1'/><form id='form' href='form.xhtml'/>"
                            "<form id='other' href='other.xhtml'/></xad>",
                            "application/vnd.tarvex.xad");
        });
        // Two forms alike under two addresses.
        mid.Get("/app/(form|other).xhtml", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(form, "application/vnd.tarvex.xhtml+xforms");
        });
        mid.Get("/app/page.html", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(pageBytes(), "text/html");
        });
        const int port = mid.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { mid.listen_after_bind(); });
        const std::string base = "plf://127.0.0.1:" + std::to_string(port) + "/app/";
        platform::urlmon::BindHost host;
        const bool deployed = host.navigate(platform::toUtf16(base + "app.xad"), {}).ok() &&
                              host.navigate(platform::toUtf16(base + "page.html"), {}).ok();
        // The form's page as the engine renders it, kept as a plain page of the application: the
        // same bytes served without a render.
        platform::urlmon::BindOptions shared;
        shared.librariesShared = true;
        const platform::urlmon::Binding rendered =
            deployed ? host.navigate(platform::toUtf16(base + "form.xhtml"), shared)
                     : platform::urlmon::Binding{};
        mid.stop();
        serving.join();
        if (!deployed || !rendered.ok())
            throw std::runtime_error("the application was not deployed");
        formPage = base + "formpage.html";
        BenchInstall::cachePage(platform::toUtf16(formPage), rendered.body);
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"forceOffline", 1);
        plf = base + "form.xhtml";
        other = base + "other.xhtml";
        page = base + "page.html";
    }

    bench::BenchInstall install;
    // The form, the same form under another address, the 4 KB page and the page with the bytes of
    // the form's rendered page.
    std::string plf, other, page, formPage;
};

} // namespace bench
