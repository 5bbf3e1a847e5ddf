// The gateway: its mapping between gateway paths and plf addresses, the rewriting of what it sends,
// and the rules of who it serves (loopback only, its own Host, no other site's pages, the run's
// token on every bridge call), checked against a running gateway that serves through the client
// library registered as the browser finds it.
#include "gateway/Gateway.h"

#include "platform/Text.h"
#include "store/NetworkStatus.h"
#include "store/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/Process.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST(GatewayTest, RewritesPlfAddressesInWhatItSends) {
    const std::string origin = "http://127.0.0.1:9";
    struct Case {
        const char *text, *sent;
    } cases[] = {
        {"<a href='plf://h/p'>plf://h/q</a>",
         "<a href='http://127.0.0.1:9/plf/h/p'>http://127.0.0.1:9/plf/h/q</a>"},
        {"src=\"plfs://h:443/x\"", "src=\"http://127.0.0.1:9/plfs/h:443/x\""},
        {"location='plf:///'", "location='http://127.0.0.1:9/plf//'"},
        {"xplf://h/p and plf:relative and plfx://h", "xplf://h/p and plf:relative and plfx://h"},
        {"plf", "plf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Gateway::rewriteAddresses(c.text, origin), c.sent) << c.text;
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

    httplib::Result get(const std::string &path, httplib::Headers headers = {}) {
        httplib::Client client("127.0.0.1", gate.port());
        return client.Get(path.c_str(), headers);
    }
    httplib::Result bridgeCall(const std::string &body, httplib::Headers headers,
                               const char *type = "application/json") {
        httplib::Client client("127.0.0.1", gate.port());
        return client.Post(Gateway::BRIDGE_CALL_PATH, headers, body, type);
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    Gateway gate;
};

TEST_F(RunningGatewayTest, ServesPlfAddressesThroughTheClientWithTheBridge) {
    EXPECT_TRUE(listensOnLoopbackOnly(gate.port()));
    mid.page(
        "/app/form.xhtml",
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head><title>F"
        "</title><xf:model><xf:instance><d xmlns=''><n>v</n></d></xf:instance></xf:model></head><body>"
        "<a href='plf://elsewhere/x'>link</a><xf:input "
        "ref='n'><xf:label>N</xf:label></xf:input></body></html>",
        "application/vnd.tarvex.xhtml+xforms");
    const std::string plf = mid.plfUrl("/app/form.xhtml");
    auto page = get("/plf/" + plf.substr(6));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200) << page->body;
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(page->body.find("<head><script src=\"/.tarvex/bridge.js\" data-tarvex-token=\"" + gate.token() +
                              "\" data-tarvex-page=\""),
              std::string::npos)
        << page->body;
    EXPECT_NE(page->body.find("href=\"" + gate.origin() + "/plf/elsewhere/x\""), std::string::npos)
        << page->body;
    EXPECT_EQ(page->body.find("plf://"), std::string::npos) << "every plf address leads to the gateway";

    auto list = get("/plf/.applist/");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->get_header_value("Content-Type"), "text/xml; charset=utf-8");
    auto script = get(Gateway::BRIDGE_SCRIPT_PATH);
    ASSERT_TRUE(script);
    EXPECT_NE(script->body.find("VeltoEventProc"), std::string::npos);
    auto start = get("/");
    ASSERT_TRUE(start);
    EXPECT_NE(start->body.find("No application is deployed."), std::string::npos);
    auto missing = get("/nothing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(RunningGatewayTest, RefusesOtherHostsOtherSitesAndCallsWithoutTheToken) {
    const std::string port = std::to_string(gate.port());
    struct Case {
        const char *what;
        httplib::Headers headers;
        int status;
    } pages[] = {
        {"its own address", {}, 200},
        {"by name", {{"Host", "localhost:" + port}}, 200},
        {"another host (a name rebound to loopback)", {{"Host", "evil.example:" + port}}, 421},
        {"another port", {{"Host", "127.0.0.1:1"}}, 421},
        {"another site's page", {{"Sec-Fetch-Site", "cross-site"}}, 403},
        {"a sibling site's page", {{"Sec-Fetch-Site", "same-site"}}, 403},
        {"the gateway's own page", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"typed by the user", {{"Sec-Fetch-Site", "none"}}, 200},
        {"another origin", {{"Origin", "http://evil.example"}}, 403},
        {"a sandboxed page", {{"Origin", "null"}}, 403},
        {"its own origin", {{"Origin", "http://127.0.0.1:" + port}}, 200},
    };
    for (const auto &c : pages) {
        auto answer = get("/", c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }

    const httplib::Headers token{{Gateway::TOKEN_HEADER, gate.token()}};
    struct Call {
        const char *what;
        httplib::Headers headers;
        const char *type;
        int status;
    } calls[] = {
        {"no token", {}, "application/json", 403},
        {"a wrong token", {{Gateway::TOKEN_HEADER, "0" + gate.token().substr(1)}}, "application/json", 403},
        {"a form post", token, "application/x-www-form-urlencoded", 415},
        {"from another origin",
         {{Gateway::TOKEN_HEADER, gate.token()}, {"Origin", "http://evil.example"}},
         "application/json",
         403},
        {"a page the gateway never sent", token, "application/json", 404},
    };
    for (const auto &c : calls) {
        auto answer = bridgeCall(R"({"call":"process","page":"999"})", c.headers, c.type);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
    }
    auto broken = bridgeCall("{not json", token);
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 400);
}

} // namespace
