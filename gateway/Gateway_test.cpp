// The gateway: its mapping between gateway paths and plf addresses, the rewriting of what it sends,
// and the rules of who it serves (loopback only, its own Host, no other site's pages, the run's
// token on every bridge call), checked against a running gateway that serves through the client
// library registered as the browser finds it.
#include "gateway/Gateway.h"
#include "gateway/MarkupLinks.h"
#include "gateway/RemotePage.h"

#include "platform/Text.h"
#include "store/log/Log.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/LogFile.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using gateway::BoundedServer;
using gateway::Gateway;

namespace {

TEST(GatewayTest, MapsGatewayPathsToPlfAddresses) {
    struct Case {
        const char *target;
        std::optional<std::string> address;
    } cases[] = {
        {"/plf/h:81/app/form.xhtml?a=1", "plf://h:81/app/form.xhtml?a=1"},
        {"/plfs/h/p", "plfs://h/p"},
        {"/plf//", "plf:///"},
        {"/plf/.postdata/p12", "plf://.postdata/p12"},
        {"/plfx/h/p", std::nullopt},
        {"/plf", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Gateway::plfAddressOf(c.target), c.address) << c.target;
}

TEST(GatewayTest, GivesEachMidTierAnOriginOfItsOwn) {
    const auto host = [](const char *address) { return Gateway::originHostOf(address); };
    ASSERT_TRUE(host("plf://h:81/app/form.xhtml"));
    EXPECT_EQ(host("plf://h:81/app/form.xhtml"), host("plf://H:81/other?q"));
    EXPECT_EQ(host("plf://h:81"), host("plf://h:81#f"));
    EXPECT_NE(host("plf://h:81/"), host("plf://h:82/"));
    EXPECT_NE(host("plf://h:81/"), host("plfs://h:81/"));
    EXPECT_NE(host("plf://h/"), host("plf://h.example/"));
    EXPECT_NE(host("plf://.postdata/p1"), host("plf://h/"));
    for (const char *address : {"plf://h:81/", "plf:///", "plf://.postdata/p1", "plf://[::1]:8080/",
                                "plfs://a-very-long-host-name.of.some.company.example:65535/x"}) {
        const std::optional<std::string> name = host(address);
        ASSERT_TRUE(name) << address;
        const std::string label = name->substr(0, name->size() - std::string(".localhost").size());
        EXPECT_EQ(*name, label + ".localhost") << address;
        EXPECT_LE(label.size(), 63u) << address;
        EXPECT_EQ(label.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
            << label;
        EXPECT_NE(label, "tarvex");
    }
    // The origin must be the host the client reaches: nothing else is served.
    for (const char *address : {"plf://evil@h/", "plf://h%2e/", "plf://h:x/", "plf://h:123456/", "http://h/"})
        EXPECT_EQ(host(address), std::nullopt) << address;
}

TEST(GatewayTest, RewritesPlfAddressesInWhatItSends) {
    const std::string page = *Gateway::originHostOf("plf://h/");
    const std::string from = "http://" + page + ":9";
    struct Case {
        std::string text, sent;
    } cases[] = {
        {"<a href='plf://h/p'>plf://h/q</a>", "<a href='" + from + "/plf/h/p'>" + from + "/plf/h/q</a>"},
        {"src=\"plfs://h:443/x\"", "src=\"" + from + "/.tarvex/go/plfs/h:443/x\""},
        {"location='plf://other:81/p?q'", "location='" + from + "/.tarvex/go/plf/other:81/p?q'"},
        {"location='plf:///'", "location='" + from + "/.tarvex/go/plf//'"},
        {"plf://H", from + "/plf/H"},
        {"plf://h@other/", from + "/.tarvex/go/plf/h@other/"},
        {"xplf://h/p and plf:relative and plfx://h", "xplf://h/p and plf:relative and plfx://h"},
        {"plf", "plf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Gateway::rewriteAddresses(c.text, page, 9), c.sent) << c.text;
}

TEST(GatewayTest, RewritesOnlyTheLinksAndResourcesOfMarkup) {
    const auto mark = [](const std::string &text) {
        std::string out = text;
        for (size_t at = out.find("plf://"); at != std::string::npos; at = out.find("plf://", at + 7))
            out.replace(at, 6, "GATE/");
        return out;
    };
    struct Case {
        std::string markup, sent;
    } cases[] = {
        {"<a href='plf://h/p'>plf://h/q</a>", "<a href='GATE/h/p'>plf://h/q</a>"},
        {"<input value=\"plf://h/data\" src=plf://h/i.png>",
         "<input value=\"plf://h/data\" src=GATE/h/i.png>"},
        {"<textarea>plf://h/t</textarea><option value='plf://h/o'>plf://h/o</option>",
         "<textarea>plf://h/t</textarea><option value='plf://h/o'>plf://h/o</option>"},
        {"<FORM ACTION='plf://h/f' title='plf://h/t'>", "<FORM ACTION='GATE/h/f' title='plf://h/t'>"},
        {"<b onclick=\"location='plf://h/c'\" style='background:url(plf://h/b)'>",
         "<b onclick=\"location='GATE/h/c'\" style='background:url(GATE/h/b)'>"},
        {"<script>go('plf://h/s') < 1</script><p>plf://h/p</p>",
         "<script>go('GATE/h/s') < 1</script><p>plf://h/p</p>"},
        {"<style>a{background:url(plf://h/a)}</style>", "<style>a{background:url(GATE/h/a)}</style>"},
        {"<!-- <a href='plf://h/c'> --><?xml-stylesheet href='plf://h/x'?>",
         "<!-- <a href='plf://h/c'> --><?xml-stylesheet href='GATE/h/x'?>"},
        {"a < b and <br/> plf://h/x", "a < b and <br/> plf://h/x"},
        {"<img src='plf://h/unclosed", "<img src='GATE/h/unclosed"},
        // An address in data before a link of the same tag, or of a later one.
        {"<a title='plf://h/t' HREF='plf://h/a'><b data-x=\"plf://h/d\">plf://h/b</b><i src=plf://h/i>",
         "<a title='plf://h/t' HREF='GATE/h/a'><b data-x=\"plf://h/d\">plf://h/b</b><i src=GATE/h/i>"},
        // A script ends at its own end tag in any case, not at a longer name; one closed in its
        // start tag has no content.
        {"<SCRIPT>x='</scripts>plf://h/1'</Script >plf://h/2<script/>plf://h/3",
         "<SCRIPT>x='</scripts>GATE/h/1'</Script >plf://h/2<script/>plf://h/3"},
        {"<!DOCTYPE plf://h/d><![CDATA[<a href='plf://h/c'>]]><a href=plf://h/a>",
         "<!DOCTYPE plf://h/d><![CDATA[<a href='plf://h/c'>]]><a href=GATE/h/a>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(gateway::rewriteMarkupLinks(c.markup, mark), c.sent) << c.markup;

    // The parts asked about are exactly the links, code and instructions that hold "plf"; markup
    // with none comes back as it came.
    const auto bracket = [](const std::string &text) { return "[" + text + "]"; };
    struct Asked {
        std::string markup, sent;
    } asked[] = {
        {"<a href='x' onclick=\"go()\" style='s'><script>f()</script><?pi x?>",
         "<a href='x' onclick=\"go()\" style='s'><script>f()</script><?pi x?>"},
        {"<a href='plf' title='plf'>plf</a><script>p='plf'</script><style></style><?pi plf?>",
         "<a href='[plf]' title='plf'>plf</a><script>[p='plf']</script><style></style>[<?pi plf?>]"},
        {"<a href='pl'>f plf<b src='x'>", "<a href='pl'>f plf<b src='x'>"},
    };
    for (const auto &c : asked)
        EXPECT_EQ(gateway::rewriteMarkupLinks(c.markup, bracket), c.sent) << c.markup;
}

TEST(GatewayTest, PutsTheBridgeAtTheStartOfTheHeadAndTypesTextAsUtf8) {
    EXPECT_EQ(Gateway::insertAtHeadStart("<html><HEAD id='h'><title>t</title></head></html>", "<s/>"),
              "<html><HEAD id='h'><s/><title>t</title></head></html>");
    EXPECT_EQ(Gateway::insertAtHeadStart("<html><header>x</header><head></head>", "<s/>"),
              "<html><header>x</header><head><s/></head>");
    EXPECT_EQ(Gateway::insertAtHeadStart("<p>no head</p>", "<s/>"), "<s/><p>no head</p>");

    struct Case {
        const char *type, *sent;
    } cases[] = {
        {"application/vnd.tarvex.xhtml+xforms", "text/html; charset=utf-8"},
        {"text/html", "text/html; charset=utf-8"},
        {"text/html; charset=iso-8859-1", "text/html; charset=iso-8859-1"},
        {"text/xml", "text/xml; charset=utf-8"},
        {"application/atom+xml", "application/atom+xml; charset=utf-8"},
        {"image/png", "image/png"},
        {"", "application/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Gateway::contentTypeFor(c.type), c.sent) << c.type;
}

// The part of a browser the gateway sees: requests to one of its origins (by Host) with the cookie
// that origin set, and the way from the start page to a plf address (a ticket traded for a cookie).
class Visitor {
public:
    // A visitor of a gateway that may start later.
    explicit Visitor(const Gateway &gate)
        : port_([&gate] { return gate.port(); }), login_([&gate] { return gate.loginAddress(); }) {}
    // A visitor of a gateway in another process: its port and the sign-in address it printed.
    Visitor(int port, std::string login)
        : port_([port] { return port; }), login_([login] { return login; }) {}

    // A loopback server may be slow on a loaded machine: the bounds are generous.
    httplib::Result request(const std::string &method, const std::string &host, const std::string &path,
                            httplib::Headers headers = {}, const std::string &body = "",
                            const std::string &type = "application/json") {
        httplib::Client client("127.0.0.1", port_());
        client.set_read_timeout(std::chrono::seconds(120));
        client.set_write_timeout(std::chrono::seconds(120));
        // A host with its port is sent as it stands.
        headers.emplace("Host",
                        host.find(':') == std::string::npos ? host + ":" + std::to_string(port_()) : host);
        if (cookies_.count(host))
            headers.emplace("Cookie", std::string(Gateway::COOKIE_NAME) + "=" + cookies_.at(host));
        httplib::Result result =
            method == "POST" ? client.Post(path, headers, body, type) : client.Get(path, headers);
        if (result) {
            const std::string set = result->get_header_value("Set-Cookie");
            const std::string prefix = std::string(Gateway::COOKIE_NAME) + "=";
            if (set.rfind(prefix, 0) == 0)
                cookies_[host] = set.substr(prefix.size(), set.find(';') - prefix.size());
        }
        return result;
    }
    httplib::Result get(const std::string &host, const std::string &path, httplib::Headers headers = {}) {
        return request("GET", host, path, std::move(headers));
    }
    std::string cookie(const std::string &host) { return cookies_[host]; }
    // Opens the address plfgate prints.
    httplib::Result signIn() {
        const std::string address = login_();
        return get(Gateway::START_HOST, address.substr(address.find(Gateway::LOGIN_PATH)));
    }
    // Follows a link of the start page to a plf address: through the way out to its origin, where
    // the ticket buys the cookie, then the address itself as the page asks for it.
    httplib::Result open(const std::string &plf) {
        const std::string path = pathOf(plf);
        auto go = get(Gateway::START_HOST, Gateway::GO_PATH + path);
        if (!go || go->status != 303)
            return go;
        const std::string location = go->get_header_value("Location");
        const std::string host = hostOf(plf);
        const std::string enterPath = location.substr(originOf(plf).size());
        auto enter = get(host, enterPath, {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}});
        if (!enter || enter->status != 200)
            return enter;
        return get(host, path, {{"Sec-Fetch-Site", "same-origin"}});
    }
    static std::string hostOf(const std::string &plf) { return *Gateway::originHostOf(plf); }
    std::string originOf(const std::string &plf) const {
        return "http://" + hostOf(plf) + ":" + std::to_string(port_());
    }
    // The path of a plf address on its own origin.
    std::string pathOf(const std::string &plf) const {
        return Gateway::rewriteAddresses(plf, hostOf(plf), port_()).substr(originOf(plf).size());
    }

private:
    const std::function<int()> port_;
    const std::function<std::string()> login_;
    std::map<std::string, std::string> cookies_;
};

std::string velto() {
    const char *build = std::getenv("TVX_BUILD_DIR");
    return std::filesystem::canonical(std::string(build ? build : ".") + "/browser/velto/libvelto.so")
        .string();
}

// Whether the listening socket of port is bound to 127.0.0.1 only (from the kernel's table).
bool listensOnLoopbackOnly(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    bool found = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state != "0A" || local.size() < 5 || local.substr(local.size() - 5) != wanted)
            continue;
        if (local.substr(0, 8) != "0100007F")
            return false;
        found = true;
    }
    return found;
}

class RunningGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
            network.setLongValue(u"online", 1);
            network.setLongValue(u"forceOffline", 0);
        }
        ASSERT_EQ(testsupport::runProgram(testsupport::toolPath("regsvr"), {velto()}).exitCode, 0);
        ASSERT_TRUE(gate.start());
    }

    // A bridge call on the origin whose host is host.
    httplib::Result bridgeCall(Visitor &visitor, const std::string &host, const std::string &body,
                               httplib::Headers headers, const char *type = "application/json") {
        return visitor.request("POST", host, Gateway::BRIDGE_CALL_PATH, std::move(headers), body, type);
    }
    // A form page of the test's mid-tier at path; its plf address.
    std::string formPage(testsupport::MidTier &server, const std::string &path,
                         const std::string &extra = "") {
        server.page(
            path,
            "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
            "<title>F</title><xf:model><xf:instance><d xmlns=''><n>v</n></d></xf:instance></xf:model>"
            "</head><body>" +
                extra + "<xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>",
            "application/vnd.tarvex.xhtml+xforms");
        return server.plfUrl(path);
    }
    // The path of the page's element whose id is id (of its body when id is empty), as the page's
    // bridge names it; null when there is none.
    static gateway::Json pathOf(const std::string &html, const std::u16string &id) {
        gateway::RemotePage copy(html, [](const std::string &text) { return text; });
        if (id.empty())
            return copy.ref(copy.document()->body())["p"];
        for (platform::dom::Element *e : copy.document()->documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return copy.ref(e)["p"];
        return nullptr;
    }
    static std::string pageKeyOf(const std::string &html) {
        const std::string mark = "data-tarvex-page=\"";
        const size_t at = html.find(mark);
        return at == std::string::npos
                   ? ""
                   : html.substr(at + mark.size(), html.find('"', at + mark.size()) - at - mark.size());
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    Gateway gate;
    Visitor user{gate};
};

TEST_F(RunningGatewayTest, ServesPlfAddressesThroughTheClientWithTheBridge) {
    EXPECT_TRUE(listensOnLoopbackOnly(gate.port()));
    const std::string plf = formPage(mid, "/app/form.xhtml", "<a href='plf://elsewhere/x'>link</a>");
    const std::string host = Visitor::hostOf(plf);
    auto signedIn = user.signIn();
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303);
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << page->body;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(page->body.find("<head><script src=\"/.tarvex/bridge.js\" data-tarvex-token=\"" +
                              gate.token(gate.originOf(plf)) + "\" data-tarvex-page=\""),
              std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("href=\"" + gate.originOf(plf) + "/.tarvex/go/plf/elsewhere/x\""),
              std::string::npos)
        << "another mid-tier's address leads there through the page's own origin: " << page->body;
    EXPECT_EQ(page->body.find("plf://"), std::string::npos) << "every plf address leads to the gateway";

    auto list = user.open("plf://.applist/");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    auto script = user.get(host, Gateway::BRIDGE_SCRIPT_PATH);
    ASSERT_TRUE(script);
    EXPECT_NE(script->body.find("VeltoEventProc"), std::string::npos);
    auto start = user.get(Gateway::START_HOST, "/");
    ASSERT_TRUE(start);
    EXPECT_NE(start->body.find("No application is deployed."), std::string::npos);
    auto missing = user.get(Gateway::START_HOST, "/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(RunningGatewayTest, RefusesOtherHostsOtherSitesAndCallsWithoutTheToken) {
    ASSERT_TRUE(user.signIn());
    struct Case {
        const char *what;
        std::string host;
        httplib::Headers headers;
        int status;
    } pages[] = {
        {"its own address", Gateway::START_HOST, {}, 200},
        {"the bare loopback address", "127.0.0.1", {}, 421},
        {"localhost", "localhost", {}, 421},
        {"another host (a name rebound to loopback)", "evil.example", {}, 421},
        {"another port", std::string(Gateway::START_HOST) + ":1", {}, 421},
        {"another site's page", Gateway::START_HOST, {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"a sibling site's page", Gateway::START_HOST, {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"the gateway's own page", Gateway::START_HOST, {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"typed by the user", Gateway::START_HOST, {{"Sec-Fetch-Site", "none"}}, 200},
        {"another origin", Gateway::START_HOST, {{"Origin", "http://evil.example"}}, 403},
        {"a sandboxed page", Gateway::START_HOST, {{"Origin", "null"}}, 403},
        {"its own origin", Gateway::START_HOST, {{"Origin", gate.origin()}}, 200},
    };
    for (const auto &c : pages) {
        auto answer = user.get(c.host, "/", c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }

    const std::string plf = formPage(mid, "/app/form.xhtml");
    const std::string host = Visitor::hostOf(plf);
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    const std::string key = pageKeyOf(page->body);
    ASSERT_FALSE(key.empty()) << page->body;
    const std::string own = gate.token(gate.originOf(plf));
    const httplib::Headers token{{Gateway::TOKEN_HEADER, own}};
    struct Call {
        const char *what;
        httplib::Headers headers;
        const char *type;
        int status;
    } calls[] = {
        {"no token", {}, "application/json", 403},
        {"a wrong token",
         {{Gateway::TOKEN_HEADER, (own[0] == '0' ? "1" : "0") + own.substr(1)}},
         "application/json",
         403},
        {"the start page's token",
         {{Gateway::TOKEN_HEADER, gate.token(gate.origin())}},
         "application/json",
         403},
        {"a form post", token, "application/x-www-form-urlencoded", 415},
        {"from another origin",
         {{Gateway::TOKEN_HEADER, own}, {"Origin", "http://evil.example"}},
         "application/json",
         403},
        {"a page the gateway never sent", token, "application/json", 404},
    };
    for (const auto &c : calls) {
        auto answer = bridgeCall(user, host, R"({"call":"process","page":"999"})", c.headers, c.type);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }

    // Malformed calls are refused with a few words of their own, never with the parser's text.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    const std::string real = "\"page\":\"" + key + "\"";
    const std::string bad[] = {
        "{not json",
        deep,
        R"({"call":"process","source":)" + deep + "}",
        R"({"call":5})",
        R"({"call":"process","page":1})",
        R"({"call":"process",)" + real + R"(,"scroll":["a",1]})",
        R"({"call":"process",)" + real + R"(,"scroll":[1,99999999999]})",
        R"({"call":"process",)" + real + R"(,"controls":{}})",
        R"({"call":"process",)" + real + R"(,"event":{"type":"click","keyCode":"13"}})",
        R"({"call":"process",)" + real + R"(,"event":{"shiftKey":1}})",
        R"({"call":"process",)" + real + R"(,"expandos":[1]})",
        R"({"call":"answer","conversation":7})",
        R"([1,2])",
    };
    for (const std::string &body : bad) {
        auto answer = bridgeCall(user, host, body, token);
        ASSERT_TRUE(answer) << body.substr(0, 80);
        EXPECT_EQ(answer->status, 400) << body.substr(0, 80);
        EXPECT_LT(answer->body.size(), 80u) << answer->body;
        EXPECT_EQ(answer->body.find("type_error"), std::string::npos) << answer->body;
        EXPECT_EQ(answer->body.rfind("{\"error\":\"", 0), 0u) << answer->body;
    }
}

TEST_F(RunningGatewayTest, LetsInOnlyWhoTradedThePrintedSecretForTheCookie) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    const std::string host = Visitor::hostOf(plf);
    const std::string path = gate.address(plf).substr(gate.originOf(plf).size());
    // Without the cookie nothing of the user's is served, and the client is not even asked.
    Visitor stranger(gate);
    const std::pair<std::string, std::string> closed[] = {
        {Gateway::START_HOST, "/"},
        {host, path},
        {Visitor::hostOf("plf://.applist/"), "/plf/.applist/"},
        {host, Gateway::BRIDGE_SCRIPT_PATH},
        {Gateway::START_HOST, std::string(Gateway::GO_PATH) + path},
    };
    for (const auto &[origin, target] : closed) {
        auto answer = stranger.get(origin, target);
        ASSERT_TRUE(answer) << target;
        EXPECT_EQ(answer->status, 401) << target;
        EXPECT_EQ(answer->body.rfind("plfgate: not signed in", 0), 0u) << answer->body;
    }
    auto post = stranger.request("POST", host, path, {}, "n=1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
    auto call = bridgeCall(stranger, host, R"({"call":"process","page":"1"})",
                           {{Gateway::TOKEN_HEADER, gate.token(gate.originOf(plf))}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 401) << "even with the token";
    EXPECT_EQ(mid.hits("/app/form.xhtml"), 0u);

    auto wrong = stranger.get(Gateway::START_HOST,
                              std::string(Gateway::LOGIN_PATH) + "?secret=" + std::string(32, '0'));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));

    auto signedIn = user.signIn();
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303);
    EXPECT_EQ(signedIn->get_header_value("Location"), "/");
    const std::string cookie = signedIn->get_header_value("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Domain"), std::string::npos) << "bound to the start page's host: " << cookie;
    auto again = stranger.signIn();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401) << "the secret is taken once";
    auto start = user.get(Gateway::START_HOST, "/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);

    // The start page's cookie opens no other origin; a ticket opens its own origin once, and only
    // for a navigation.
    auto borrowed = stranger.get(
        host, path, {{"Cookie", std::string(Gateway::COOKIE_NAME) + "=" + user.cookie(Gateway::START_HOST)}});
    ASSERT_TRUE(borrowed);
    EXPECT_EQ(borrowed->status, 401);
    const auto ticketFor = [&] {
        auto go = user.get(Gateway::START_HOST, std::string(Gateway::GO_PATH) + path);
        EXPECT_TRUE(go && go->status == 303);
        const std::string location = go ? go->get_header_value("Location") : "";
        EXPECT_EQ(location.rfind(gate.originOf(plf) + Gateway::ENTER_PATH + "?ticket=", 0), 0u) << location;
        return location.substr(gate.originOf(plf).size());
    };
    const std::string ticket = ticketFor();
    auto fetched = stranger.get(host, ticket, {{"Origin", gate.origin()}, {"Sec-Fetch-Mode", "cors"}});
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 403) << "a script's request";
    auto framed = stranger.get(host, ticket, {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "iframe"}});
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->status, 403) << "a frame";
    auto elsewhere = stranger.get(Visitor::hostOf("plf://other/"), ticket);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 401) << "another origin's ticket";
    auto spent = stranger.get(host, ticket);
    ASSERT_TRUE(spent);
    EXPECT_EQ(spent->status, 401) << "a ticket is taken once, also when it was refused";
    const std::string fresh = ticketFor();
    auto entered =
        stranger.get(host, fresh, {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}});
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->status, 200);
    EXPECT_NE(entered->body.find("location.replace(\"" + path + "\" + location.hash)"), std::string::npos)
        << entered->body;
    auto served = stranger.get(host, path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    auto reused = user.get(host, fresh);
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 401);
}

TEST_F(RunningGatewayTest, KeepsBrowsersSignedInAcrossRestartsAndSignsInAnotherWithAFreshAddress) {
    // The cookies are kept by a browser that restarts: they carry a lifetime.
    const std::string persistent = "; Max-Age=" + std::to_string(Gateway::COOKIE_SECONDS);
    auto signedIn = user.signIn();
    ASSERT_TRUE(signedIn);
    EXPECT_NE(signedIn->get_header_value("Set-Cookie").find(persistent), std::string::npos)
        << signedIn->get_header_value("Set-Cookie");
    const std::string plf = formPage(mid, "/app/form.xhtml");
    const std::string path = gate.address(plf).substr(gate.originOf(plf).size());
    auto go = user.get(Gateway::START_HOST, std::string(Gateway::GO_PATH) + path);
    ASSERT_TRUE(go);
    auto enter =
        user.get(Visitor::hostOf(plf), go->get_header_value("Location").substr(gate.originOf(plf).size()),
                 {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}});
    ASSERT_TRUE(enter);
    EXPECT_EQ(enter->status, 200);
    EXPECT_NE(enter->get_header_value("Set-Cookie").find(persistent), std::string::npos)
        << enter->get_header_value("Set-Cookie");

    // A fresh address signs in another browser once; the address before it no longer does, taken
    // or not, and whoever signed in stays signed in.
    const std::string taken = gate.loginAddress();
    const std::string renewed = gate.renewLoginAddress();
    EXPECT_NE(renewed, taken);
    const std::string unused = gate.renewLoginAddress();
    const auto pathOfAddress = [](const std::string &address) {
        return address.substr(address.find(Gateway::LOGIN_PATH));
    };
    for (const std::string &old : {taken, renewed}) {
        Visitor late(gate);
        auto refused = late.get(Gateway::START_HOST, pathOfAddress(old));
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401) << old;
        EXPECT_NE(refused->body.find("scripts/run login"), std::string::npos) << refused->body;
    }
    Visitor other(gate);
    auto in = other.get(Gateway::START_HOST, pathOfAddress(unused));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->status, 303);
    auto start = other.get(Gateway::START_HOST, "/");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);
    auto still = user.get(Gateway::START_HOST, "/");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
}

TEST_F(RunningGatewayTest, KeepsThePagesOfEachMidTierApart) {
    testsupport::MidTier other;
    const std::string shop = formPage(mid, "/shop/order.xhtml");
    const std::string foreign = formPage(other, "/page.xhtml");
    const std::string shopHost = Visitor::hostOf(shop), otherHost = Visitor::hostOf(foreign);
    ASSERT_NE(shopHost, otherHost);
    ASSERT_TRUE(user.signIn());
    auto shopPage = user.open(shop);
    auto otherPage = user.open(foreign);
    ASSERT_TRUE(shopPage && otherPage);
    ASSERT_EQ(shopPage->status, 200);
    ASSERT_EQ(otherPage->status, 200);
    const std::string shopPath = gate.address(shop).substr(gate.originOf(shop).size());
    const size_t hits = mid.hits("/shop/order.xhtml");

    // The other mid-tier's origin serves none of the shop's addresses, nor the start page.
    auto read = user.get(otherHost, shopPath, {{"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 404);
    auto start = user.get(otherHost, "/", {{"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 404);
    // Its pages' requests to the shop's origin and to the start page are refused.
    const httplib::Headers fromOther{{"Origin", gate.originOf(foreign)}, {"Sec-Fetch-Site", "cross-site"}};
    auto load = user.get(shopHost, shopPath, fromOther);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->status, 403);
    auto order = user.request("POST", shopHost, shopPath, fromOther, "customer=forged",
                              "application/x-www-form-urlencoded");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->status, 403);
    auto startPage = user.get(Gateway::START_HOST, "/", fromOther);
    ASSERT_TRUE(startPage);
    EXPECT_EQ(startPage->status, 403);
    // Its token drives none of the shop's pages, on either origin.
    const std::string call =
        R"({"call":"process","page":")" + pageKeyOf(shopPage->body) + R"(","source":[1]})";
    const httplib::Headers otherToken{{Gateway::TOKEN_HEADER, gate.token(gate.originOf(foreign))}};
    auto onItsOwn = bridgeCall(user, otherHost, call, otherToken);
    ASSERT_TRUE(onItsOwn);
    EXPECT_EQ(onItsOwn->status, 404);
    auto onTheShop = bridgeCall(user, shopHost, call, otherToken);
    ASSERT_TRUE(onTheShop);
    EXPECT_EQ(onTheShop->status, 403);
    EXPECT_EQ(mid.hits("/shop/order.xhtml"), hits);
}

TEST_F(RunningGatewayTest, RefusesTheGatewaysOwnAddressAtOnce) {
    ASSERT_TRUE(user.signIn());
    const std::string port = std::to_string(gate.port());
    for (const std::string &plf : {"plf://127.0.0.1:" + port + "/", "plf://localhost:" + port + "/plf/x/y",
                                   "plf://" + std::string(Gateway::START_HOST) + ":" + port + "/"}) {
        auto answer = user.open(plf);
        ASSERT_TRUE(answer) << plf;
        EXPECT_EQ(answer->status, 508) << plf;
    }
}

TEST_F(RunningGatewayTest, RefusesAPortAnotherServerListensOn) {
    Gateway second(gate.port());
    EXPECT_FALSE(second.start()) << "two gateways on one port would split the browser's requests";
}

TEST_F(RunningGatewayTest, SendsItsAnswersUncompressed) {
    ASSERT_TRUE(user.signIn());
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.open(plf));
    const httplib::Headers browser{{"Accept-Encoding", "gzip, deflate, br"}};
    for (const auto &[host, path] :
         {std::pair{Visitor::hostOf(plf), gate.address(plf).substr(gate.originOf(plf).size())},
          {Visitor::hostOf(plf), std::string(Gateway::BRIDGE_SCRIPT_PATH)},
          {std::string(Gateway::START_HOST), std::string("/")}}) {
        auto answer = user.get(host, path, browser);
        ASSERT_TRUE(answer) << path;
        EXPECT_EQ(answer->status, 200) << path;
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), "") << path;
        EXPECT_GT(answer->body.size(), 100u) << path;
    }
}

TEST_F(RunningGatewayTest, AMissingFormsErrorPageShowsItsIconFromItsOwnOrigin) {
    ASSERT_TRUE(user.signIn());
    const std::string plf = mid.plfUrl("/app/missing.xhtml");
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body.find("file://"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find(install.dir()), std::string::npos)
        << "the install folder is shown: " << page->body;
    EXPECT_NE(page->body.find(std::string("src=\"") + Gateway::ERROR_ICON_PATH + "\""), std::string::npos)
        << page->body;
    auto icon = user.get(Visitor::hostOf(plf), Gateway::ERROR_ICON_PATH, {{"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 200);
    EXPECT_EQ(icon->get_header_value("Content-Type"), "image/jpeg");
    std::ifstream file(install.htmlDir() + "errorIcon.jpg", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(icon->body, bytes.str());

    // The error page opened by its own address (as the filters send the browser there, its subject
    // and message in the fragment, which the browser keeps) shows the same icon.
    auto byAddress = user.open("plf://.xpage/html/generalError.html");
    ASSERT_TRUE(byAddress);
    EXPECT_EQ(byAddress->status, 200);
    EXPECT_NE(byAddress->body.find(std::string("src=\"") + Gateway::ERROR_ICON_PATH + "\""),
              std::string::npos)
        << byAddress->body;
    EXPECT_EQ(byAddress->body.find("file://"), std::string::npos) << byAddress->body;
}

// The client's log reaches the signed-in user's browser as a page of its own, with a title and each
// line as the client wrote it; nobody else gets it.
TEST_F(RunningGatewayTest, ServesTheClientsLogToTheSignedInUserAsAPage) {
    store::Registry settings(platform::HKEY_LOCAL_MACHINE, std::u16string(store::REGISTRY_ROOT) + u"\\Log");
    ASSERT_TRUE(user.signIn());
    auto missing = user.get(Gateway::START_HOST, Gateway::CLIENT_LOG_PATH);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404) << "no log named yet";

    const std::string path = install.dir() + "velto.htm";
    settings.setStringValue(u"filename", platform::toUtf16(path));
    settings.setLongValue(u"level", 2);
    {
        store::Log log(store::Log::Files::HTML_ONLY);
        log.write(store::LogLevel::ERROR,
                  u"Received parse fatal error \"unterminated end tag 'a'\" <b>&</b> \u00e9");
    }
    auto served = user.get(Gateway::START_HOST, Gateway::CLIENT_LOG_PATH);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(served->body.find("<title>Tarvex client log</title>"), std::string::npos) << served->body;
    EXPECT_EQ(served->body.find("<HTML>"), std::string::npos) << "the file's own header is not shown";
    // The line is one item: its stamp, its level and its text, escaped once.
    EXPECT_NE(served->body.find(",2,Received parse fatal error &quot;unterminated end tag &#39;a&#39;&quot; "
                                "&lt;b&gt;&amp;&lt;/b&gt; \xc3\xa9</li>"),
              std::string::npos)
        << served->body;

    Visitor stranger{gate};
    auto refused = stranger.get(Gateway::START_HOST, Gateway::CLIENT_LOG_PATH);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    auto elsewhere = user.get(Visitor::hostOf(mid.plfUrl("/")), Gateway::CLIENT_LOG_PATH);
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->status, 200) << "a mid-tier's pages cannot read the log";
    auto start = user.get(Gateway::START_HOST, "/");
    ASSERT_TRUE(start);
    EXPECT_NE(start->body.find(std::string("<a href=\"") + Gateway::CLIENT_LOG_PATH + "\">"),
              std::string::npos);
}

// What the log file holds shows as text on the page, whatever it is: markup outside the log's own
// items does not run, and a file without items is a page that says so.
TEST(GatewayTest, TheClientLogPageShowsTheFilesLinesAsText) {
    const auto utf16 = [](const std::u16string &text) {
        std::string bytes;
        for (char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    const std::string page =
        Gateway::clientLogPage(utf16(u"<HTML><BODY><OL><LI>Mon Dec 14 06:07:38,1,a &amp; b \n"
                                     u"<LI>Mon Dec 14 06:07:39,2,<script>x()</script> \n"),
                               "/var/log/<v>.htm");
    EXPECT_NE(page.find("<li>Mon Dec 14 06:07:38,1,a &amp; b</li><li>Mon Dec 14 06:07:39,2,&lt;script&gt;x()"
                        "&lt;/script&gt;</li>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_NE(page.find("/var/log/&lt;v&gt;.htm"), std::string::npos) << page;
    EXPECT_NE(Gateway::clientLogPage(utf16(u"<HTML><BODY><OL>"), "f").find("No line yet."),
              std::string::npos);
}

// The items of a client log page, each as text (its references read).
std::vector<std::string> logPageLines(const std::string &page) {
    std::vector<std::string> lines;
    for (size_t at = page.find("<li>"); at != std::string::npos; at = page.find("<li>", at + 4)) {
        std::string line = page.substr(at + 4, page.find("</li>", at) - at - 4);
        for (const auto &[reference, c] : {std::pair<std::string, std::string>{"&lt;", "<"},
                                           {"&gt;", ">"},
                                           {"&quot;", "\""},
                                           {"&#39;", "'"},
                                           {"&amp;", "&"}})
            for (size_t r = line.find(reference); r != std::string::npos; r = line.find(reference, r + 1))
                line.replace(r, reference.size(), c);
        lines.push_back(line);
    }
    return lines;
}

// Each page a form's author opens and the client cannot show is on the client's log page with what
// its error page says: the page's address, the expression and the element at fault, the address a
// missing page or resource was asked at, the resource that is no XML, and the parser's words
// quoted as written.
TEST_F(RunningGatewayTest, TheClientsLogShowsEachPageThatFailedWithWhatItsErrorPageSays) {
    testsupport::logProcessTo(install.dir() + "faults.htm", 2);
    const auto page = [&](const std::string &name, const std::string &text) {
        mid.page("/app/" + name, text, "application/vnd.tarvex.xhtml+xforms");
        return mid.plfUrl("/app/" + name);
    };
    const auto form = [&](const std::string &name, const std::string &model, const std::string &body) {
        return page(
            name, "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
                  "<title>F</title><xf:model>" +
                      model + "</xf:model></head><body>" + body + "</body></html>");
    };
    const std::string data = "<xf:instance><d xmlns=''><a>1</a><t/></d></xf:instance>";
    struct Case {
        const char *what;
        std::string address;
        // Each is in a line that also names the address.
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"a calculate that cannot be read",
         form("calc.xhtml", data + "<xf:bind nodeset='t' calculate='nosuchfunction(../a)'/>",
              "<xf:output ref='t'/>"),
         {": the page cannot be shown (error 0): ",
          "the expression 'nosuchfunction(../a)' of "
          "<xf:bind calculate=\"nosuchfunction(../a)\" nodeset=\"t\">"}},
        {"an output that cannot be read",
         form("output.xhtml", data, "<xf:output id='o' value=\"concat(a, 'x'\"/>"),
         {": the page cannot be shown (error 0): ", "of <xf:output id=\"o\" value=\"concat(a, 'x'\">"}},
        {"a missing page", mid.plfUrl("/app/missing.xhtml"), {": the page cannot be shown (error 404): "}},
        {"a missing page, as asked",
         mid.url("/app/missing.xhtml"),
         {"Internet server returned error 404 for "}},
        {"a missing instance", mid.url("/app/nothere.xml"), {"Internet server returned error 404 for "}},
        {"a page that is no XML",
         page("notxml.xhtml", "this is no XML"),
         {"Received parse fatal error \"invalid document structure\" at line, column (1, 1) on resource "}},
        {"a page that is not well-formed",
         form("malformed.xhtml", data, "<p>x"),
         {": the page cannot be shown (error 0): ",
          "Received parse fatal error \"expected end of tag 'p'\" at "}},
    };
    form("instance.xhtml", "<xf:instance src='nothere.xml'/>", "<xf:output value='1'/>");
    ASSERT_TRUE(user.signIn());
    for (const char *name : {"calc.xhtml", "output.xhtml", "missing.xhtml", "instance.xhtml", "notxml.xhtml",
                             "malformed.xhtml"}) {
        auto shown = user.open(mid.plfUrl(std::string("/app/") + name));
        ASSERT_TRUE(shown) << name;
        EXPECT_EQ(shown->status, 200) << name;
    }
    auto served = user.get(Gateway::START_HOST, Gateway::CLIENT_LOG_PATH);
    ASSERT_TRUE(served);
    ASSERT_EQ(served->status, 200);
    EXPECT_NE(served->body.find("<title>"), std::string::npos);
    const std::vector<std::string> lines = logPageLines(served->body);
    for (const Case &c : cases) {
        for (const std::string &said : c.said)
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string &line) {
                                        return line.find(c.address) != std::string::npos &&
                                               line.find(said) != std::string::npos;
                                    }))
                << c.what << ": no line names " << c.address << " with " << said;
    }
    for (const std::string &line : lines) {
        // The parser's words stand in quotes of their own, not in doubled ones.
        EXPECT_EQ(line.find("error ''"), std::string::npos) << line;
        EXPECT_EQ(line.find("warning ''"), std::string::npos) << line;
        EXPECT_FALSE(line.ends_with("on resource")) << line;
    }
}

// A value typed into a field and the field left: the change waits on the page and goes with the
// blur in one request that carries only the field the user touched. The value reaches the engine
// and the output that shows it, each operation once; what the page already shows is not sent again.
TEST_F(RunningGatewayTest, ATypedValueGoesWithItsBlurInOneCallAndOnlyChangesComeBack) {
    mid.page("/app/typed.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
             "<title>T</title><xf:model><xf:instance><d xmlns=''><n>1</n><m>x</m></d></xf:instance>"
             "</xf:model></head><body><xf:input id='n' ref='n'><xf:label>N</xf:label></xf:input>"
             "<xf:input id='m' ref='m'><xf:label>M</xf:label></xf:input>"
             "<xf:output id='shown' value=\"concat('[', n, ']')\"/></body></html>",
             "application/vnd.tarvex.xhtml+xforms");
    const std::string plf = mid.plfUrl("/app/typed.xhtml");
    const std::string host = Visitor::hostOf(plf);
    ASSERT_TRUE(user.signIn());
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    gateway::RemotePage copy(page->body, [](const std::string &text) { return text; });
    // The text fields as the page names them: the first is the one typed into.
    std::vector<gateway::Json> fields;
    for (platform::dom::Element *e : copy.document()->documentElement()->all())
        if (e->tagName() == u"INPUT" && e->getAttribute(u"_xid"))
            fields.push_back(copy.ref(e)["p"]);
    ASSERT_EQ(fields.size(), 2u) << page->body;
    const httplib::Headers token{{Gateway::TOKEN_HEADER, gate.token(gate.originOf(plf))}};
    const std::string key = pageKeyOf(page->body);
    const auto event = [](const char *type, const gateway::Json &at) {
        return gateway::Json{{"call", "process"}, {"source", at}, {"event", {{"type", type}, {"src", at}}}};
    };
    const auto send = [&](gateway::Json request) {
        request["page"] = key;
        auto answer = bridgeCall(user, host, request.dump(), token);
        EXPECT_TRUE(answer);
        if (!answer)
            return gateway::Json();
        EXPECT_EQ(answer->status, 200) << answer->body;
        return gateway::Json::parse(answer->body, nullptr, false);
    };
    const auto textOps = [](const gateway::Json &answer, const std::string &text) {
        int found = 0;
        for (const gateway::Json &op : answer.value("ops", gateway::Json::array()))
            if (op[0] == "text" && op.size() == 3 && op[2] == text)
                ++found;
        return found;
    };
    // The first call reports every field, by index, as the page does.
    gateway::Json focus = event("focus", fields[0]);
    focus["controls"] = gateway::Json::array();
    EXPECT_TRUE(send(focus).value("done", false));

    gateway::Json change = event("change", fields[0]);
    change["controls"] = gateway::Json::array({gateway::Json::array({fields[0], "42", nullptr, nullptr})});
    gateway::Json blur = event("blur", fields[0]);
    blur["controls"] = gateway::Json::array();
    blur["before"] = gateway::Json::array({change});
    const gateway::Json answer = send(blur);
    ASSERT_TRUE(answer.value("done", false)) << answer.dump();
    EXPECT_EQ(textOps(answer, "[42]"), 1) << "the output follows once: " << answer.dump();
    for (const gateway::Json &op : answer["ops"])
        EXPECT_FALSE(op[0] == "value" && op[1]["p"] == fields[0]) << "the typed value is not sent back";
    gateway::Json seen = gateway::Json::array();
    for (const gateway::Json &op : answer["ops"]) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), op), 0) << "repeated: " << op.dump();
        seen.push_back(op);
    }

    // Leaving the other field untouched: nothing is lost, nothing the page shows is sent again.
    EXPECT_TRUE(send(event("focus", fields[1])).value("done", false));
    const gateway::Json quiet = send(event("blur", fields[1]));
    EXPECT_EQ(textOps(quiet, "[42]"), 0) << quiet.dump();
    EXPECT_EQ(quiet.value("ops", gateway::Json::array()).size(), 0u) << quiet.dump();

    // A change and a blur sent apart, as an older page does, still carry the value.
    EXPECT_TRUE(send(event("focus", fields[0])).value("done", false));
    gateway::Json alone = event("change", fields[0]);
    alone["controls"] = gateway::Json::array({gateway::Json::array({fields[0], "7", nullptr, nullptr})});
    EXPECT_TRUE(send(alone).value("done", false));
    EXPECT_EQ(textOps(send(event("blur", fields[0])), "[7]"), 1);

    // What does not fit is refused before anything runs.
    gateway::Json nested = event("blur", fields[0]);
    gateway::Json inner = change;
    inner["before"] = gateway::Json::array({change});
    nested["before"] = gateway::Json::array({inner});
    nested["page"] = key;
    auto refused = bridgeCall(user, host, nested.dump(), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << refused->body;
}

TEST_F(RunningGatewayTest, AnUnansweredQuestionEndsWhenAnotherPageIsAskedFor) {
    mid.page("/app/order.xml", "<order><a>2</a></order>", "text/xml");
    mid.answer("POST", "/app/receive", {500, "broken", "text/plain"});
    const std::string form = formPage(mid, "/app/form.xhtml");
    mid.page("/app/ask.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
             "xmlns:c='urn:tarvex:hlbw-internal:client.1.0' c:appname='shop' "
             "c:docname='order'><head><xf:model>"
             "<xf:instance id='order' src='order.xml'/><xf:submission id='s' action='receive' method='post'/>"
             "</xf:model></head><body><xf:input id='a' ref='a'><xf:label>A</xf:label></xf:input>"
             "<xf:submit id='send' submission='s'><xf:label>Send</xf:label></xf:submit></body></html>",
             "application/vnd.tarvex.xhtml+xforms");
    const std::string asking = mid.plfUrl("/app/ask.xhtml");
    const std::string host = Visitor::hostOf(asking);
    ASSERT_TRUE(user.signIn());
    auto page = user.open(asking);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    const gateway::Json button = pathOf(page->body, u"send");
    ASSERT_FALSE(button.is_null()) << page->body;
    const httplib::Headers token{{Gateway::TOKEN_HEADER, gate.token(gate.originOf(asking))}};
    // The page's body reports its load first, as the page's onload handler does.
    const gateway::Json body = pathOf(page->body, u"");
    auto loaded = bridgeCall(user, host,
                             gateway::Json{{"call", "process"},
                                           {"page", pageKeyOf(page->body)},
                                           {"source", body},
                                           {"event", {{"type", "load"}, {"src", body}}}}
                                 .dump(),
                             token);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, 200) << loaded->body;
    const gateway::Json click{{"call", "process"},
                              {"page", pageKeyOf(page->body)},
                              {"source", button},
                              {"event", {{"type", "click"}, {"src", button}}}};
    auto asked = bridgeCall(user, host, click.dump(), token);
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->status, 200) << asked->body;
    const gateway::Json question = gateway::Json::parse(asked->body);
    ASSERT_TRUE(question.contains("ask")) << asked->body;
    EXPECT_EQ(question["ask"]["kind"], "confirm");

    // Unanswered (the browser closed), the question ends as soon as another page is asked for,
    // which is served at once.
    auto other = user.open(form);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 200);
    auto hint = bridgeCall(
        user, host, gateway::Json{{"call", "processHint"}, {"page", pageKeyOf(other->body)}}.dump(), token);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->status, 200) << hint->body;
    EXPECT_TRUE(gateway::Json::parse(hint->body).value("done", false)) << hint->body;

    // An answer that comes after all finds the call ended as if the page gave none.
    auto answered = bridgeCall(
        user, host,
        gateway::Json{{"call", "answer"}, {"conversation", question["conversation"]}, {"answer", false}}
            .dump(),
        token);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200);
    EXPECT_TRUE(gateway::Json::parse(answered->body).value("done", false)) << answered->body;
}

// Asks for path on host from count clients at once, the mid-tier holding its answer for midPath
// until the first has come and every client has asked; how many got status 200 and a good body.
size_t askedAtOnce(Visitor &user, testsupport::MidTier &mid, const std::string &midPath,
                   const std::string &host, const std::string &path, size_t count,
                   const std::function<bool(const std::string &)> &good) {
    std::vector<int> statuses(count, 0);
    std::vector<std::thread> clients;
    std::atomic<size_t> asking{0};
    for (size_t i = 0; i < count; ++i)
        clients.emplace_back([&, i] {
            ++asking;
            auto answer = user.get(host, path);
            statuses[i] = answer && good(answer->body) ? answer->status : -1;
        });
    EXPECT_TRUE(mid.waitForHits(midPath, 1, std::chrono::seconds(120)));
    while (asking < count)
        std::this_thread::yield();
    mid.release();
    for (std::thread &client : clients)
        client.join();
    return static_cast<size_t>(std::count(statuses.begin(), statuses.end(), 200));
}

TEST_F(RunningGatewayTest, AnswersAThousandRequestsForAnImageAtOnce) {
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(2000, 'i');
    testsupport::MidTier::Answer image{200, png, "image/png"};
    image.hold = true;
    mid.answer("/app/i.png", image);
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(plf));
    const std::string host = Visitor::hostOf(plf);
    const std::string path = gate.address(mid.plfUrl("/app/i.png")).substr(gate.originOf(plf).size());
    constexpr size_t REQUESTS = 1000;
    // The first binding waits for the mid-tier while the others come in.
    EXPECT_EQ(askedAtOnce(user, mid, "/app/i.png", host, path, REQUESTS,
                          [&](const std::string &body) { return body == png; }),
              REQUESTS);
    // Requests that came while a binding of the image ran shared it rather than queue one each.
    EXPECT_LT(mid.hits("/app/i.png"), REQUESTS / 10);
}

// A page that is not a form is the same for every request that comes while it is bound, as an
// image is: they share that binding rather than bind it again one after the other.
TEST_F(RunningGatewayTest, RequestsForAPageThatComeWhileItIsBoundShareItsBinding) {
    const std::string html =
        "<html><head><title>P</title></head><body>" + std::string(2000, 'p') + "</body></html>";
    // Expired as it comes, so that each binding fetches it again.
    testsupport::MidTier::Answer page{200, html, "text/html", {{"Expires", "0"}}};
    page.hold = true;
    mid.answer("/app/p.html", page);
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(plf));
    const std::string host = Visitor::hostOf(plf);
    const std::string path = gate.address(mid.plfUrl("/app/p.html")).substr(gate.originOf(plf).size());
    constexpr size_t REQUESTS = 200;
    EXPECT_EQ(askedAtOnce(user, mid, "/app/p.html", host, path, REQUESTS,
                          [&](const std::string &body) {
                              return body.find(std::string(2000, 'p')) != std::string::npos &&
                                     body.find(Gateway::BRIDGE_SCRIPT_PATH) != std::string::npos;
                          }),
              REQUESTS);
    // Bound one after the other, each would have fetched it.
    EXPECT_LT(mid.hits("/app/p.html"), REQUESTS / 4);
}

TEST_F(RunningGatewayTest, ADocumentSlowToComeHoldsOnlyItsOwnRequest) {
    testsupport::MidTier other;
    testsupport::MidTier::Answer slow{200, "<d>late</d>", "text/xml"};
    slow.hold = true;
    mid.answer("/app/slow.xml", slow);
    const std::string fast = formPage(mid, "/app/fast.xhtml");
    const std::string elsewhere = formPage(other, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(fast));
    const std::string host = Visitor::hostOf(fast);
    const std::string path = gate.address(mid.plfUrl("/app/slow.xml")).substr(gate.originOf(fast).size());
    Visitor waiting = user;
    int lateStatus = 0;
    std::string lateBody;
    std::thread fetching([&] {
        auto late = waiting.get(host, path, {{"Sec-Fetch-Site", "same-origin"}});
        lateStatus = late ? late->status : -1;
        lateBody = late ? late->body : "";
    });
    ASSERT_TRUE(mid.waitForHits("/app/slow.xml", 1, std::chrono::minutes(2)));
    // While the document is on its way, another mid-tier's form page and another document of the
    // same mid-tier are served; the slow one is let go only once they were.
    auto page = user.open(elsewhere);
    auto same = user.get(host, gate.address(fast).substr(gate.originOf(fast).size()),
                         {{"Sec-Fetch-Site", "same-origin"}});
    mid.release();
    fetching.join();
    ASSERT_TRUE(page && same);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(pageKeyOf(page->body), "") << page->body;
    EXPECT_EQ(same->status, 200);
    EXPECT_NE(pageKeyOf(same->body), "") << same->body;
    EXPECT_EQ(lateStatus, 200);
    EXPECT_EQ(lateBody, "<d>late</d>");
}

TEST_F(RunningGatewayTest, AFormPageWaitingForItsInstanceOrItsSubmissionHoldsOnlyItsOwnRequest) {
    testsupport::MidTier other;
    testsupport::MidTier::Answer late{200, "<d><n>late</n></d>", "text/xml"};
    late.hold = true;
    mid.answer("/app/slow.xml", late);
    testsupport::MidTier::Answer received{200, "<p>received</p>", "text/html"};
    received.hold = true;
    mid.answer("POST", "/app/receive", received);
    mid.page("/app/stalled.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
             "<title>S</title><xf:model><xf:instance src='slow.xml'/></xf:model></head><body>"
             "<xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>",
             "application/vnd.tarvex.xhtml+xforms");
    mid.page("/app/send.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
             "<title>P</title><xf:model><xf:instance><d xmlns=''><n>1</n></d></xf:instance>"
             "<xf:submission id='s' action='receive' method='post'/></xf:model></head><body>"
             "<xf:input ref='n'><xf:label>N</xf:label></xf:input>"
             "<xf:submit id='send' submission='s'><xf:label>Send</xf:label></xf:submit></body></html>",
             "application/vnd.tarvex.xhtml+xforms");
    const std::string stalled = mid.plfUrl("/app/stalled.xhtml");
    const std::string sending = mid.plfUrl("/app/send.xhtml");
    const std::string elsewhere = formPage(other, "/app/form.xhtml");
    const std::string host = Visitor::hostOf(sending);
    const httplib::Headers token{{Gateway::TOKEN_HEADER, gate.token(gate.originOf(sending))}};
    ASSERT_TRUE(user.signIn());
    auto form = user.open(sending);
    ASSERT_TRUE(form);
    ASSERT_EQ(form->status, 200) << form->body;
    const gateway::Json button = pathOf(form->body, u"send");
    ASSERT_FALSE(button.is_null()) << form->body;
    const gateway::Json body = pathOf(form->body, u"");
    const auto event = [](const std::string &page, const char *type, const gateway::Json &at) {
        return gateway::Json{
            {"call", "process"}, {"page", page}, {"source", at}, {"event", {{"type", type}, {"src", at}}}}
            .dump();
    };
    auto loaded = bridgeCall(user, host, event(pageKeyOf(form->body), "load", body), token);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->status, 200) << loaded->body;

    // One request renders a page whose instance is on its way; another sends a form to a server
    // that has not answered yet.
    Visitor rendering = user, submitting = user;
    struct Outcome {
        std::atomic<bool> ended{false};
        int status = 0;
        std::string body;
        void take(const httplib::Result &result) {
            status = result ? result->status : -1;
            body = result ? result->body : "";
            ended = true;
        }
    } stalledPage, sent;
    std::thread opening([&] {
        stalledPage.take(rendering.get(host, gate.address(stalled).substr(gate.originOf(stalled).size()),
                                       {{"Sec-Fetch-Site", "same-origin"}}));
    });
    const bool instanceAsked = mid.waitForHits("/app/slow.xml", 1, std::chrono::minutes(2));
    std::thread clicking([&] {
        sent.take(bridgeCall(submitting, host, event(pageKeyOf(form->body), "click", button), token));
    });
    const bool formSent = instanceAsked && mid.waitForHits("/app/receive", 1, std::chrono::minutes(2));

    // Meanwhile another mid-tier's form page is rendered and its events are handled, while both
    // still wait.
    std::optional<httplib::Result> page;
    std::optional<gateway::Json> hint;
    bool bothWaiting = false;
    if (formSent) {
        page.emplace(user.open(elsewhere));
        if (*page && (*page)->status == 200) {
            auto answered =
                bridgeCall(user, Visitor::hostOf(elsewhere),
                           gateway::Json{{"call", "processHint"}, {"page", pageKeyOf((*page)->body)}}.dump(),
                           {{Gateway::TOKEN_HEADER, gate.token(gate.originOf(elsewhere))}});
            if (answered && answered->status == 200)
                hint = gateway::Json::parse(answered->body, nullptr, false);
        }
        bothWaiting = !stalledPage.ended && !sent.ended;
    }
    mid.release();
    opening.join();
    clicking.join();
    ASSERT_TRUE(instanceAsked);
    ASSERT_TRUE(formSent);
    ASSERT_TRUE(*page);
    EXPECT_EQ((*page)->status, 200) << (*page)->body;
    EXPECT_NE(pageKeyOf((*page)->body), "") << (*page)->body;
    ASSERT_TRUE(hint) << "the other page's event was not answered";
    EXPECT_TRUE(hint->value("done", false)) << hint->dump();
    EXPECT_TRUE(bothWaiting) << "the other page was served only once a waiting request had ended";

    // Both waiting requests end as they would have alone.
    EXPECT_EQ(stalledPage.status, 200) << stalledPage.body;
    EXPECT_NE(stalledPage.body.find("late"), std::string::npos) << stalledPage.body;
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_TRUE(gateway::Json::parse(sent.body, nullptr, false).value("done", false)) << sent.body;
    EXPECT_EQ(mid.hits("/app/receive"), 1u);
}

// Addresses in a form's data are the user's: the page shows them, and the engine hears them back,
// as they are; only the page's links lead to the gateway.
TEST_F(RunningGatewayTest, LeavesAddressesInTheFormsDataAsTheyAre) {
    mid.page("/app/data.xhtml",
             "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
             "<title>D</title><xf:model><xf:instance><d xmlns=''><n>plf://h/data</n></d></xf:instance>"
             "</xf:model></head><body><a href='plf://h/link'>link</a>"
             "<xf:input id='n' ref='n'><xf:label>N</xf:label></xf:input>"
             "<xf:output id='shown' value=\"concat('[', n, ']')\"/></body></html>",
             "application/vnd.tarvex.xhtml+xforms");
    const std::string plf = mid.plfUrl("/app/data.xhtml");
    const std::string host = Visitor::hostOf(plf);
    ASSERT_TRUE(user.signIn());
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("value=\"plf://h/data\""), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("[plf://h/data]"), std::string::npos) << page->body;
    EXPECT_NE(page->body.find("href=\"" + gate.originOf(plf) + "/.tarvex/go/plf/h/link\""), std::string::npos)
        << page->body;
    gateway::RemotePage copy(page->body, [](const std::string &text) { return text; });
    gateway::Json field;
    for (platform::dom::Element *e : copy.document()->documentElement()->all())
        if (e->tagName() == u"INPUT" && e->getAttribute(u"_xid") && field.is_null())
            field = copy.ref(e)["p"];
    ASSERT_FALSE(field.is_null()) << page->body;
    const httplib::Headers token{{Gateway::TOKEN_HEADER, gate.token(gate.originOf(plf))}};
    const auto event = [&](const char *type) {
        return gateway::Json{{"call", "process"},
                             {"page", pageKeyOf(page->body)},
                             {"source", field},
                             {"event", {{"type", type}, {"src", field}}}};
    };
    gateway::Json focus = event("focus");
    focus["controls"] = gateway::Json::array();
    auto focused = bridgeCall(user, host, focus.dump(), token);
    ASSERT_TRUE(focused);
    gateway::Json change = event("change");
    change["controls"] =
        gateway::Json::array({gateway::Json::array({field, "plf://h/typed", nullptr, nullptr})});
    gateway::Json blur = event("blur");
    blur["before"] = gateway::Json::array({change});
    auto answer = bridgeCall(user, host, blur.dump(), token);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_NE(answer->body.find("[plf://h/typed]"), std::string::npos) << answer->body;
    EXPECT_EQ(answer->body.find("/plf/h/typed"), std::string::npos) << answer->body;
}

// A connection to the gateway that sends its request a byte at a time, as slowly as it likes.
class SlowClient {
public:
    explicit SlowClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~SlowClient() { ::close(fd_); }
    SlowClient(const SlowClient &) = delete;
    SlowClient &operator=(const SlowClient &) = delete;
    bool connected() const { return connected_; }
    // The next byte of a request that never ends; false once the gateway closed the connection.
    bool dribble() {
        const char *text = "GET / HTTP/1.1\r\nX-Slow: ";
        const char c = sent_ < std::strlen(text) ? text[sent_] : 'x';
        ++sent_;
        return ::send(fd_, &c, 1, MSG_NOSIGNAL) == 1;
    }
    // Whether the gateway closed the connection (waits at most limit).
    bool closedWithin(std::chrono::milliseconds limit) {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char buffer[256];
        return ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
    }

private:
    int fd_;
    bool connected_ = false;
    size_t sent_ = 0;
};

// While it lives, each of the clients sends a byte every 200 ms: their pace, not the gateway's.
class Trickle {
public:
    explicit Trickle(std::vector<SlowClient *> clients)
        : clients_(std::move(clients)), thread_([this] { run(); }) {}
    ~Trickle() { stop(); }
    Trickle(const Trickle &) = delete;
    Trickle &operator=(const Trickle &) = delete;
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!finished_) {
            for (SlowClient *client : clients_)
                client->dribble();
            done_.wait_for(lock, std::chrono::milliseconds(200));
        }
    }

    const std::vector<SlowClient *> clients_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// A connection to a server on 127.0.0.1, as raw bytes.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends bytes on a connection of its own, keeping its side open, and reads until the server closes
// it: all that came back; nullopt when the server had not closed it within the bound.
std::optional<std::string> exchange(int port, const std::string &bytes,
                                    std::chrono::seconds bound = std::chrono::seconds(60)) {
    const int fd = connectTo(port);
    if (fd < 0)
        return std::nullopt;
    std::string answers;
    bool closed = false;
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!closed && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                answers.append(buffer, static_cast<size_t>(got));
            closed = got <= 0;
        }
    }
    ::close(fd);
    if (!closed)
        return std::nullopt;
    return answers;
}

// The statuses of the answers in bytes a server sent, in turn (each answer's body skipped by its
// Content-Length).
std::vector<int> statusesOf(const std::string &answers) {
    std::vector<int> statuses;
    for (size_t at = 0; answers.compare(at, 9, "HTTP/1.1 ") == 0;) {
        statuses.push_back(std::atoi(answers.c_str() + at + 9));
        const size_t end = answers.find("\r\n\r\n", at);
        if (end == std::string::npos)
            break;
        std::string head = answers.substr(at, end - at);
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        const size_t length = head.find("\r\ncontent-length:");
        at = end + 4 +
             (length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 17, nullptr, 10));
    }
    return statuses;
}

// Clients that trickle their requests, more of them than the gateway had threads, each a byte at a
// time well within every per-read time-out: a page is served meanwhile, and a trickling request
// is cut when its time is up.
TEST_F(RunningGatewayTest, SlowConnectionsHoldOnlyThemselves) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 80; ++i) {
        slow.push_back(std::make_unique<SlowClient>(gate.port()));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::vector<SlowClient *> all;
    for (auto &client : slow)
        all.push_back(client.get());
    // A byte each every 200 ms until the page came.
    Trickle trickle(all);
    auto page = user.open(plf);
    trickle.stop();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);

    // With a request time of a second, a trickling request is cut, however steady its trickle.
    BoundedServer::Limits quick;
    quick.request = std::chrono::seconds(1);
    Gateway strict(0, quick);
    ASSERT_TRUE(strict.start());
    SlowClient steady(strict.port());
    ASSERT_TRUE(steady.connected());
    bool cut = false;
    for (int i = 0; i < 600 && !cut; ++i)
        cut = !steady.dribble() || steady.closedWithin(std::chrono::milliseconds(200));
    EXPECT_TRUE(cut) << "a request that never ends holds its connection for ever";
}

// One bound for a body however it is framed: with Content-Length or chunked (in pieces of any
// size), a byte more than the bound gets 413 and nothing of it reaches the mid-tier; a body within
// it goes through, the chunked one decoded. A chunked body once went through at any size.
TEST_F(RunningGatewayTest, RefusesARequestBodyLargerThanItsLimitWith413) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    mid.page("/app/orders", "<html><body>received</body></html>");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(plf));
    const std::string host = Visitor::hostOf(plf);
    const std::string form = gate.address(plf).substr(gate.originOf(plf).size());
    const std::string orders = gate.address(mid.plfUrl("/app/orders")).substr(gate.originOf(plf).size());
    const size_t bound = BoundedServer::Limits{}.body;
    const std::string huge(bound + 1, 'a');
    // A body sent chunked: the client library frames a body it is not told the length of so.
    const auto chunked = [&](const std::string &path, const std::string &body, size_t piece) {
        httplib::Client client("127.0.0.1", gate.port());
        client.set_read_timeout(std::chrono::seconds(120));
        client.set_write_timeout(std::chrono::seconds(120));
        httplib::Headers headers{{"Host", host + ":" + std::to_string(gate.port())},
                                 {"Cookie", std::string(Gateway::COOKIE_NAME) + "=" + user.cookie(host)},
                                 {"Sec-Fetch-Site", "same-origin"}};
        return client.Post(
            path, headers,
            [&body, piece](size_t offset, httplib::DataSink &sink) {
                if (offset < body.size())
                    sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                else
                    sink.done();
                return true;
            },
            "application/xml");
    };
    const auto post = [&](const std::string &path, const std::string &body, const std::string &type) {
        return user.request("POST", host, path, {{"Sec-Fetch-Site", "same-origin"}}, body, type);
    };
    struct Case {
        const char *what;
        std::function<httplib::Result()> send;
    } cases[] = {
        {"Content-Length", [&] { return post(orders, huge, "application/xml"); }},
        {"chunked, one chunk", [&] { return chunked(orders, huge, bound + 1); }},
        {"chunked, small chunks", [&] { return chunked(orders, huge, 4093); }},
        {"a form's fields",
         [&] { return post(form, "customer=" + huge.substr(9), "application/x-www-form-urlencoded"); }},
        {"a bridge call",
         [&] {
             return bridgeCall(user, host, "\"" + huge.substr(2) + "\"",
                               {{Gateway::TOKEN_HEADER, gate.token(gate.originOf(plf))}});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto answer = c.send();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 413);
    }
    EXPECT_EQ(mid.hits("/app/orders"), 0u) << "a body beyond the bound reached the mid-tier";
    // A body within the bound still goes through, as it was sent.
    const std::string order = "<order>" + std::string(100, 'n') + "</order>";
    for (size_t piece : {size_t(1), size_t(3), order.size()}) {
        SCOPED_TRACE(piece);
        auto small = chunked(orders, order, piece);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->status, 200);
        const auto seen = mid.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().path, "/app/orders");
        EXPECT_EQ(seen.back().body, order);
    }
    auto small = post(form, "customer=a", "application/x-www-form-urlencoded");
    ASSERT_TRUE(small);
    EXPECT_NE(small->status, 413);
}

// Requests HTTP/1.1 says a server must refuse are refused at once, with 400 (501 for a transfer
// coding the gateway does not know) and the connection closed, and never served; a body, of any
// method and however framed, is read with its request, never taken for the next one. The gateway
// here waits ten minutes for a request's bytes: a refusal that waited for them would not come
// within the test's bound.
TEST_F(RunningGatewayTest, RefusesAtOnceTheRequestsHttp11SaysToRefuse) {
    BoundedServer::Limits patient;
    patient.head = patient.request = patient.idle = std::chrono::minutes(10);
    Gateway strict(0, patient);
    ASSERT_TRUE(strict.start());
    const std::string host =
        std::string("Host: ") + Gateway::START_HOST + ":" + std::to_string(strict.port());
    const std::string post = "POST / HTTP/1.1\r\n" + host + "\r\n";
    const std::string get = "GET / HTTP/1.1\r\n" + host + "\r\n";
    const std::string last = "GET / HTTP/1.1\r\n" + host + "\r\nConnection: close\r\n\r\n";
    // A whole request that keeps its connection, as a body.
    const std::string inner = get + "\r\n";
    const auto hex = [](size_t n) {
        std::ostringstream text;
        text << std::hex << n;
        return text.str();
    };
    struct Case {
        const char *what;
        std::string request;
        // The answers, in turn: a request refused closes its connection.
        std::vector<int> statuses;
    } cases[] = {
        {"two different Content-Length", post + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nabcde", {400}},
        {"a list of different lengths", post + "Content-Length: 4, 5\r\n\r\nabcde", {400}},
        {"Content-Length +4", post + "Content-Length: +4\r\n\r\nabcd", {400}},
        {"Content-Length 0x4", post + "Content-Length: 0x4\r\n\r\nabcd", {400}},
        {"Content-Length -1", post + "Content-Length: -1\r\n\r\nabcd", {400}},
        {"Content-Length 2^64", post + "Content-Length: 18446744073709551616\r\n\r\nabcd", {400}},
        {"an empty Content-Length", post + "Content-Length: \r\n\r\n", {400}},
        {"Content-Length and chunked",
         post + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         {400}},
        {"two Host fields", post + host + "Content-Length: 0\r\n\r\n", {400}},
        {"no Host field", "GET / HTTP/1.1\r\n\r\n", {400}},
        {"an obs-fold", get + "X-Folded: a\r\n b\r\n\r\n", {400}},
        {"a NUL in a field", get + std::string("X-Nul: a\0b\r\n\r\n", 14), {400}},
        {"a control character in a field", get + "X-Bell: a\x07z\r\n\r\n", {400}},
        {"DEL in a field", get + "X-Del: a\x7fz\r\n\r\n", {400}},
        {"a bare LF", get + "X-Lf: a\n\r\n", {400}},
        {"a bare CR", get + "X-Cr: a\rb\r\n\r\n", {400}},
        {"a blank before the colon", get + "X-Blank : a\r\n\r\n", {400}},
        {"a control character in the request line", "GET /\x01 HTTP/1.1\r\n" + host + "\r\n\r\n", {400}},
        {"a coding that is not chunked last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n", {400}},
        {"an unknown coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", {501}},
        {"a chunk size that is not hex",
         post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
         {400}},
        {"a chunk size 0x4", post + "Transfer-Encoding: chunked\r\n\r\n0x4\r\nabcd\r\n0\r\n\r\n", {400}},
        {"a chunk size +4", post + "Transfer-Encoding: chunked\r\n\r\n+4\r\nabcd\r\n0\r\n\r\n", {400}},
        {"a chunk size -1", post + "Transfer-Encoding: chunked\r\n\r\n-1\r\nabcd\r\n0\r\n\r\n", {400}},
        {"chunk data longer than its size",
         post + "Transfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n0\r\n\r\n",
         {400}},
        {"a chunk size of 2^64",
         post + "Transfer-Encoding: chunked\r\n\r\n10000000000000000\r\na\r\n0\r\n\r\n",
         {413}},
        // Served: the body read, whatever it holds, and the next request after it.
        {"a GET's body",
         get + "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner + last,
         {401, 401}},
        {"a GET's chunked body",
         get + "Transfer-Encoding: chunked\r\n\r\n" + hex(inner.size()) + "\r\n" + inner + "\r\n0\r\n\r\n" +
             last,
         {401, 401}},
        {"a refused POST's body",
         post + "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n" + inner + last,
         {401, 401}},
        {"chunk extensions and trailer fields",
         post + "Transfer-Encoding: chunked\r\n\r\n4;name=value\r\nabcd\r\n0\r\nX-Trailer: t\r\n\r\n" + last,
         {401, 401}},
        {"the same length twice",
         post + "Content-Length: 4\r\nContent-Length: 4\r\n\r\nabcd" + last,
         {401, 401}},
        {"requests kept alive, with empty lines between",
         get + "\r\n" + get + "\r\n\r\n" + last,
         {401, 401, 401}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::string> answers = exchange(strict.port(), c.request);
        ASSERT_TRUE(answers) << "the connection stayed open";
        EXPECT_EQ(statusesOf(*answers), c.statuses) << *answers;
    }
}

// Connections that hold on, more of them than the gateway has threads for requests: silent ones,
// ones that sent part of a head, and ones that send a byte of it now and then. A signed-in client
// is answered all the while, and every one of them is still open when it is done: waiting for a
// request holds no thread. The gateway here waits ten minutes for each of them.
TEST_F(RunningGatewayTest, HeldConnectionsHoldNoThreadASignedInClientNeeds) {
    BoundedServer::Limits patient;
    patient.head = patient.request = patient.idle = std::chrono::minutes(10);
    Gateway held(0, patient);
    ASSERT_TRUE(held.start());
    // Both ends of each connection are this process's.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const size_t count = BoundedServer::Limits{}.connections + 64;
    std::vector<std::unique_ptr<SlowClient>> waiting;
    for (size_t i = 0; i < count; ++i) {
        waiting.push_back(std::make_unique<SlowClient>(held.port()));
        ASSERT_TRUE(waiting.back()->connected()) << i;
        // A third silent, a third with part of a head.
        if (i % 3 != 0)
            for (int b = 0; b < 20; ++b)
                waiting.back()->dribble();
    }
    std::vector<SlowClient *> dripping;
    for (size_t i = 2; i < waiting.size(); i += 3)
        dripping.push_back(waiting[i].get());
    // The last third sends a byte every 200 ms while the client works.
    Trickle trickle(dripping);
    const std::string plf = formPage(mid, "/app/form.xhtml");
    Visitor visitor(held);
    std::vector<int> statuses;
    if (auto signedIn = visitor.signIn())
        statuses.push_back(signedIn->status);
    for (int round = 0; round < 3; ++round) {
        auto start = visitor.get(Gateway::START_HOST, "/");
        statuses.push_back(start ? start->status : -1);
        auto page = round == 0 ? visitor.open(plf) : visitor.get(Visitor::hostOf(plf), visitor.pathOf(plf));
        statuses.push_back(page ? page->status : -1);
    }
    trickle.stop();
    EXPECT_EQ(statuses, (std::vector<int>{303, 200, 200, 200, 200, 200, 200}));
    size_t closed = 0;
    for (auto &connection : waiting)
        closed += connection->closedWithin(std::chrono::milliseconds(0));
    EXPECT_EQ(closed, 0u) << "connections were let go to serve the client";
}

// More than the address space holds: no thread of that stack can be made.
constexpr size_t UNMAKEABLE_STACK = size_t(1) << 47;

// A gateway whose threads the system cannot make (their stacks do not fit in the address space)
// answers 64 clients at once, each with 503 and the reason, and goes on serving: a thread that
// cannot be made costs its connection or its request, never the process.
TEST_F(RunningGatewayTest, AGatewayThatCannotMakeItsThreadsAnswers503AndGoesOn) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    mid.page("/app/doc.html", "<html><body>cached</body></html>", "text/html");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(mid.plfUrl("/app/doc.html")));
    struct Case {
        const char *what;
        size_t connectionStack, bindingStack;
        // What the start page, the form page and the document get; what every answer says.
        int startPage, pages;
        const char *says;
    } cases[] = {
        {"connections", UNMAKEABLE_STACK, BoundedServer::Limits{}.bindingStack, 503, 503,
         "no thread is free to serve this connection"},
        {"bindings", BoundedServer::Limits{}.connectionStack, UNMAKEABLE_STACK, 200, 503,
         "no thread is free to serve this request"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BoundedServer::Limits limits;
        limits.connectionStack = c.connectionStack;
        limits.bindingStack = c.bindingStack;
        Gateway starved(0, limits);
        ASSERT_TRUE(starved.start());
        Visitor visitor(starved);
        // Signed in on both origins where the threads let it (the pages themselves get 503).
        visitor.signIn();
        visitor.open(plf);
        const std::string host = Visitor::hostOf(plf);
        const std::string form = starved.address(plf).substr(starved.originOf(plf).size());
        const std::string doc =
            starved.address(mid.plfUrl("/app/doc.html")).substr(starved.originOf(plf).size());
        constexpr size_t CLIENTS = 64;
        std::vector<int> statuses(CLIENTS, 0);
        std::vector<std::string> bodies(CLIENTS);
        std::vector<std::thread> clients;
        for (size_t i = 0; i < CLIENTS; ++i)
            clients.emplace_back([&, i] {
                httplib::Result answer = i % 3 == 0   ? visitor.get(Gateway::START_HOST, "/")
                                         : i % 3 == 1 ? visitor.get(host, form)
                                                      : visitor.get(host, doc);
                statuses[i] = answer ? answer->status : -1;
                bodies[i] = answer ? answer->body : "";
            });
        for (std::thread &client : clients)
            client.join();
        for (size_t i = 0; i < CLIENTS; ++i) {
            const int expected = i % 3 == 0 ? c.startPage : c.pages;
            EXPECT_EQ(statuses[i], expected) << i;
            if (expected == 503) {
                EXPECT_NE(bodies[i].find(c.says), std::string::npos) << bodies[i];
            }
        }
        // Still serving.
        auto later = visitor.get(Gateway::START_HOST, Gateway::BRIDGE_SCRIPT_PATH);
        ASSERT_TRUE(later);
        EXPECT_EQ(later->status, c.startPage);
        starved.stop();
    }
    // The gateway beside them served all along.
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// While no thread can be made for them (the system stood in for: threads of the stack size the case
// names are refused), requests get 503 with Retry-After and the log says why; once threads can be
// made again, the same requests are served, and the log says so.
TEST_F(RunningGatewayTest, WhileNoThreadCanBeMadeRequestsGet503AndOnceOneCanTheyAreServed) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    const std::string log = install.dir() + "gate.htm";
    testsupport::logProcessTo(log, int32_t(store::LogLevel::ERROR));
    struct Case {
        const char *what;
        size_t stack;
        const char *says, *logged, *again;
    } cases[] = {
        {"requests", BoundedServer::Limits{}.connectionStack, "no thread is free to serve this connection",
         "no thread to serve requests could be made (", "threads to serve requests can be made again"},
        {"bindings", BoundedServer::Limits{}.bindingStack, "no thread is free to serve this request",
         "no thread to run bindings could be made (", "threads to run bindings can be made again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> failing{true};
        Gateway starved(
            0, {}, [&](pthread_t *thread, const pthread_attr_t *attributes, void *(*run)(void *), void *arg) {
                size_t stack = 0;
                pthread_attr_getstacksize(attributes, &stack);
                return failing && stack == c.stack ? EAGAIN : pthread_create(thread, attributes, run, arg);
            });
        ASSERT_TRUE(starved.start());
        Visitor visitor(starved);
        // The sign-in needs no binding: it goes through unless no request can be served at all.
        visitor.signIn();
        const std::string path = visitor.pathOf(plf);
        auto refused = visitor.open(plf);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
        EXPECT_NE(refused->body.find(c.says), std::string::npos) << refused->body;
        EXPECT_EQ(testsupport::logLinesFrom(log, c.logged).size(), 1u);

        failing = false;
        visitor.signIn();
        auto page = visitor.open(plf);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("data-tarvex-page="), std::string::npos) << page->body;
        EXPECT_EQ(testsupport::logLinesFrom(log, c.again).size(), 1u);
    }
}

// The threads' stacks are small, and what they run must fit: an address as long as a request line
// may carry, and the way to it, are answered, not a crash.
TEST_F(RunningGatewayTest, AnswersTheLongestAddressesOnItsThreadsStacks) {
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    ASSERT_TRUE(user.open(plf));
    const std::string host = Visitor::hostOf(plf);
    const std::string longPlf = mid.plfUrl("/app/" + std::string(8000, 'a'));
    const std::string path = gate.address(longPlf).substr(gate.originOf(plf).size());
    for (const auto &[on, target] :
         {std::pair{host, path}, std::pair{std::string(Gateway::START_HOST), Gateway::GO_PATH + path}}) {
        for (const char *method : {"GET", "POST"}) {
            auto answer = user.request(method, on, target, {{"Sec-Fetch-Site", "same-origin"}}, "a=1",
                                       "application/x-www-form-urlencoded");
            ASSERT_TRUE(answer) << method << " " << on;
            EXPECT_GE(answer->status, 200) << method << " " << on;
        }
    }
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

// The gateway program with resources bounded (RLIMIT_AS, as `prlimit --as` sets it, and the like),
// in a child process: the address it printed, its process id and the read end of its output.
struct BoundedGateway {
    int pid = -1;
    int output = -1;
    std::string login;
};

BoundedGateway startBoundedGateway(const std::string &plfgate, std::vector<std::pair<int, rlim_t>> bounds) {
    BoundedGateway gateway;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return gateway;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], 1);
        for (const auto &[resource, value] : bounds) {
            const rlimit bound{value, value};
            ::setrlimit(resource, &bound);
        }
        ::execl(plfgate.c_str(), plfgate.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    gateway.pid = pid;
    gateway.output = ends[0];
    // The first line it prints is the sign-in address.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{ends[0], POLLIN, 0};
        if (::poll(&wait, 1, 1000) <= 0)
            continue;
        if (::read(ends[0], &c, 1) != 1 || c == '\n')
            break;
        gateway.login += c;
    }
    return gateway;
}

// The port in the address the program printed; 0 without one.
int portOf(const BoundedGateway &gateway) {
    const size_t portAt = gateway.login.find(':', gateway.login.find("//")) + 1;
    return portAt == 0 ? 0 : std::atoi(gateway.login.c_str() + portAt);
}

// Asks the program to end and waits for it: its wait status, or -1 when it had ended before.
int stopBoundedGateway(BoundedGateway &child) {
    int status = 0;
    const bool running = ::waitpid(child.pid, &status, WNOHANG) == 0;
    if (running)
        ::kill(child.pid, SIGTERM);
    // Its output closes when it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (char scrap[256]; running && std::chrono::steady_clock::now() < deadline;) {
        pollfd wait{child.output, POLLIN, 0};
        if (::poll(&wait, 1, 1000) > 0 && ::read(child.output, scrap, sizeof scrap) <= 0)
            break;
    }
    ::close(child.output);
    if (running && ::waitpid(child.pid, &status, 0) != child.pid)
        return -1;
    return running ? status : -1;
}

// The gateway program under a 4 GB address space serves 64 clients at once asking for the start
// page, a form page and a document, each held by its binding until the mid-tier answers: each gets
// its page, and the program goes on and ends as asked. It once reserved 8 MB of stack and an allocation arena
// of 64 MB for each of its 135 threads, and ended when the system refused it one more. The
// sanitizer reserves terabytes of address space, so the program comes from a build without it.
TEST_F(RunningGatewayTest, TheProgramUnderABoundedAddressSpaceServes64ClientsAtOnce) {
    const std::string build = TVX_UNSANITIZED_BUILD;
    const std::string plfgate = build + "/tools/plfgate";
    const std::string regsvr = build + "/tools/regsvr";
    const std::string library = build + "/browser/velto/libvelto.so";
    for (const std::string &file : {plfgate, regsvr, library})
        if (::access(file.c_str(), X_OK) != 0 && ::access(file.c_str(), R_OK) != 0)
            GTEST_SKIP() << "no build without AddressSanitizer: " << file << " is missing";
    // The program loads the client library the registry names: the one of its own build.
    ASSERT_EQ(testsupport::runProgram(regsvr, {library}).exitCode, 0);
    // The form's instance and the documents come only when the test lets them: meanwhile each
    // request holds its connection's thread and its binding's.
    mid.page(
        "/app/form.xhtml",
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
        "<title>F</title><xf:model><xf:instance src='" +
            mid.plfUrl("/app/data.xml") +
            "'/></xf:model></head><body><xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>",
        "application/vnd.tarvex.xhtml+xforms");
    testsupport::MidTier::Answer data{200, "<d><n>v</n></d>", "application/xml"};
    data.hold = true;
    mid.answer("/app/data.xml", data);
    testsupport::MidTier::Answer document{200, "<html><body>" + std::string(20000, 'd') + "</body></html>"};
    document.hold = true;
    mid.answer("/app/doc.html", document);
    const std::string form = mid.plfUrl("/app/form.xhtml");
    const std::string doc = mid.plfUrl("/app/doc.html");

    BoundedGateway child = startBoundedGateway(plfgate, {{RLIMIT_AS, rlim_t(4) << 30}});
    ASSERT_GT(child.pid, 0);
    const int port = portOf(child);
    ASSERT_GT(port, 0) << child.login;
    Visitor visitor(port, child.login);
    ASSERT_TRUE(visitor.signIn());
    // Signed in on the mid-tier's origin; the way there asks for a page of its own.
    ASSERT_TRUE(visitor.open(mid.plfUrl("/app/none.html")));
    const std::string host = Visitor::hostOf(form);

    constexpr size_t CLIENTS = 64;
    std::vector<int> statuses(CLIENTS, 0);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < CLIENTS; ++i)
        clients.emplace_back([&, i] {
            // Each document its own address: each its own binding.
            httplib::Result answer = i % 3 == 0 ? visitor.get(Gateway::START_HOST, "/")
                                     : i % 3 == 1
                                         ? visitor.get(host, visitor.pathOf(form))
                                         : visitor.get(host, visitor.pathOf(doc + "?n=" + std::to_string(i)));
            statuses[i] = answer ? answer->status : -1;
        });
    mid.waitForHits("/app/doc.html", 8, std::chrono::seconds(60));
    mid.release();
    for (std::thread &client : clients)
        client.join();
    // Its threads fit in the bound: every client was served.
    for (size_t i = 0; i < CLIENTS; ++i)
        EXPECT_EQ(statuses[i], 200) << i;
    const int status = stopBoundedGateway(child);
    ASSERT_NE(status, -1) << "the gateway ended";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The program where no thread can be made without a stack size of its own (a default stack larger
// than any address space, as under a bound such threads do not fit): its own threads have sizes
// of their own, the engines' thread cannot be made. Eight clients at once get the form page, then
// a form not opened before comes, and the log says why once. Such a thread once failed every form
// page after the first ("error -1 Unexplained Error") until the program restarted, and the
// program's own first thread of that kind ended it at its start.
TEST_F(RunningGatewayTest, TheProgramServesFormPagesWhenTheEnginesOwnThreadCannotBeMade) {
    const std::string log = install.dir() + "velto.htm";
    testsupport::logProcessTo(log, int32_t(store::LogLevel::ERROR));
    const std::string form = formPage(mid, "/app/form.xhtml");
    const std::string other = formPage(mid, "/app/other.xhtml");
    BoundedGateway child =
        startBoundedGateway(testsupport::toolPath("plfgate"), {{RLIMIT_STACK, rlim_t(1) << 48}});
    ASSERT_GT(child.pid, 0);
    const int port = portOf(child);
    ASSERT_GT(port, 0) << "the program did not start: " << child.login;
    Visitor visitor(port, child.login);
    ASSERT_TRUE(visitor.signIn());
    auto first = visitor.open(form);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    const std::string host = Visitor::hostOf(form);
    constexpr size_t CLIENTS = 8;
    std::vector<std::string> pages(CLIENTS);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < CLIENTS; ++i)
        clients.emplace_back([&, i] {
            httplib::Result answer = visitor.get(host, visitor.pathOf(form));
            pages[i] = answer ? std::to_string(answer->status) + " " + answer->body : "";
        });
    for (std::thread &client : clients)
        client.join();
    auto never = visitor.get(host, visitor.pathOf(other));
    pages.push_back(never ? std::to_string(never->status) + " " + never->body : "");
    for (const std::string &page : pages) {
        EXPECT_EQ(page.substr(0, 4), "200 ") << page.substr(0, 200);
        EXPECT_NE(page.find("data-tarvex-page="), std::string::npos)
            << "not a form page: " << page.substr(0, 400);
    }
    EXPECT_EQ(testsupport::logLinesFrom(log, "own thread could not be made (").size(), 1u);
    const int status = stopBoundedGateway(child);
    EXPECT_NE(status, -1) << "the gateway ended";
}

// Connections a browser opens at once all get through while the server is busy: none waits for
// the second the system takes to try again a connection its queue had no room for. The server is
// bound and takes none of them here, so each stays in its queue.
TEST(BoundedServerTest, ConnectionsOpenedAtOnceAllWaitToBeTaken) {
    BoundedServer server{BoundedServer::Limits{}};
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    server.acceptMany();
    constexpr size_t CONNECTIONS = 64;
    std::vector<int> sockets;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (size_t i = 0; i < CONNECTIONS; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockets.push_back(fd);
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    }
    // Connected once writable without an error; a connection the queue dropped stays pending.
    size_t connected = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<bool> done(CONNECTIONS, false);
    while (connected < CONNECTIONS && std::chrono::steady_clock::now() < deadline) {
        for (size_t i = 0; i < CONNECTIONS; ++i) {
            pollfd entry{sockets[i], POLLOUT, 0};
            if (done[i] || ::poll(&entry, 1, 0) != 1)
                continue;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(sockets[i], SOL_SOCKET, SO_ERROR, &error, &length);
            EXPECT_EQ(error, 0) << std::strerror(error);
            done[i] = true;
            ++connected;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(connected, CONNECTIONS);
    for (int fd : sockets)
        ::close(fd);
}

// Runs curl as the user nobody; what it printed (the status), or "" when it could not run.
std::string curlAsNobody(const std::vector<std::string> &args) {
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return "";
    std::vector<std::string> all = {"/usr/bin/curl", "-s",         "-o", "/dev/null", "-w",
                                    "%{http_code}",  "--max-time", "120"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0)
        return "";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Only calls that are safe after fork in a process with threads, until curl runs.
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0)
            execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? printed : "";
}

TEST_F(RunningGatewayTest, AnotherLocalUserGetsNothing) {
    if (geteuid() != 0)
        GTEST_SKIP() << "becoming another user needs root";
    const std::string plf = formPage(mid, "/app/form.xhtml");
    ASSERT_TRUE(user.signIn());
    auto page = user.open(plf);
    ASSERT_TRUE(page);
    const size_t hits = mid.hits("/app/form.xhtml");
    const std::string port = std::to_string(gate.port());
    const std::string at = "http://127.0.0.1:" + port;
    const std::string path = gate.address(plf).substr(gate.originOf(plf).size());
    const std::string start = std::string("Host: ") + Gateway::START_HOST + ":" + port;
    const std::string form = "Host: " + Visitor::hostOf(plf) + ":" + port;
    const std::vector<std::string> tries[] = {
        {"-H", start, at + "/"},
        {"-H", "Host: " + Visitor::hostOf("plf://.applist/") + ":" + port, at + "/plf/.applist/"},
        {"-H", form, at + path},
        {"-H", form, "-H", "Content-Type: application/x-www-form-urlencoded", "--data", "customer=nobody",
         at + path},
        {"-H", form, "-H", "Content-Type: application/json", "--data", R"({"call":"process","page":"1"})",
         at + Gateway::BRIDGE_CALL_PATH},
        {"-H", start, at + Gateway::LOGIN_PATH + "?secret=" + std::string(32, '0')},
    };
    for (const auto &args : tries)
        EXPECT_EQ(curlAsNobody(args), "401") << args.back();
    EXPECT_EQ(mid.hits("/app/form.xhtml"), hits);
}

} // namespace
