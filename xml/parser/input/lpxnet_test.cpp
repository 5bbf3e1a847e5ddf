// Documents read over HTTP and FTP from servers the tests start on 127.0.0.1: the request as sent,
// the charset of the response, redirects to their bound, the failures of a careless server, the
// proxy and no_proxy settings, time-outs, and FTP logins, passive transfers and refused URLs.
#include "xml/parser/input/lpxnet.h"
#include "xml/parser/input/lpxnetint.h"
#include "xml/testing/testctx.h"

#include "tests/support/FtpServer.h"
#include "tests/support/RawHttpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using lpxtest::Context;
using lpxtest::T;
using testsupport::FtpServer;
using testsupport::RawHttpServer;
using testsupport::ScopedEnv;

std::string ok(const std::string &body, const std::string &headers = "") {
    return "HTTP/1.0 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
}

std::string redirect(const std::string &to) {
    return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\n\r\n";
}

// No proxy unless a test sets one.
struct LpxnetTest : ::testing::Test {
    ScopedEnv proxy{"http_proxy", nullptr};
    ScopedEnv noProxy{"no_proxy", nullptr};
    ScopedEnv password{"TVX_XML_FTP_PASSWORD", nullptr};
    ScopedEnv timeout{"TVX_XML_NET_TIMEOUT", "10"};

    static uint32_t fetch(xmlctx *ctx, const std::string &url) {
        return LpxURIParse(ctx, T(url), nullptr, nullptr, nullptr, 0);
    }
    static std::string rootText(xmlctx *ctx) {
        xmlnode *t = LpxGetFirstChild(LpxGetDocumentElement(ctx));
        return lpxtest::text(t ? LpxGetNodeValue(t) : nullptr);
    }
};

TEST_F(LpxnetTest, HttpRequestAndCharset) {
    RawHttpServer server;
    // Latin-1 without a declaration: the Content-Type names its charset.
    server.answer("/doc.xml", ok("<r>caf\xE9</r>", "Content-Type: text/xml; charset=\"iso-8859-1\"\r\n"));
    Context ctx("UTF8");
    ASSERT_EQ(fetch(ctx, server.url("/doc.xml?x=1")), 0u) << ctx.messages.last();
    EXPECT_EQ(rootText(ctx), "caf\xC3\xA9");
    std::string request = server.lastRequest();
    EXPECT_EQ(request.rfind("GET /doc.xml?x=1 HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos);

    // A declaration in the document says more than the header.
    server.answer("/decl.xml", ok("<?xml version='1.0' encoding='UTF-8'?><r>caf\xC3\xA9</r>",
                                  "Content-Type: text/xml; charset=ISO-8859-1\r\n"));
    Context second("UTF8");
    ASSERT_EQ(fetch(second, server.url("/decl.xml")), 0u) << second.messages.last();
    EXPECT_EQ(rootText(second), "caf\xC3\xA9");
}

TEST_F(LpxnetTest, RedirectsAreFollowedToTheirBound) {
    RawHttpServer server, other;
    other.answer("/doc.xml", ok("<r>there</r>"));
    // Four redirects, relative and absolute, the last to another server.
    server.answer("/r1", redirect("/r2"));
    server.answer("/r2", redirect("r3"));
    server.answer("/r3", redirect(server.url("/r4")));
    server.answer("/r4", redirect(other.url("/doc.xml")));
    Context ctx("UTF8");
    ASSERT_EQ(fetch(ctx, server.url("/r1")), 0u) << ctx.messages.last();
    EXPECT_EQ(rootText(ctx), "there");
    EXPECT_EQ(other.hits("/doc.xml"), 1);

    // A fifth is refused.
    server.answer("/r0", redirect("/r1"));
    Context loop("UTF8");
    EXPECT_EQ(fetch(loop, server.url("/r0")), 280u);
    EXPECT_EQ(loop.messages.last(), "LPX-00280: HTTP failure: redirection loop");
    EXPECT_EQ(other.hits("/doc.xml"), 1);
}

TEST_F(LpxnetTest, CarelessServers) {
    RawHttpServer server;
    server.answer("/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    server.answer("/nostatus", "<r/>\r\n\r\n");
    server.answer("/noblank", "HTTP/1.0200 OK\r\n\r\n<r/>");
    server.answer("/nolocation", "HTTP/1.0 301 Moved\r\n\r\n");
    server.answer("/elsewhere", redirect("ftp://127.0.0.1/x"));
    server.answer("/short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n<r/>");
    server.answer("/badlength", "HTTP/1.0 200 OK\r\nContent-Length: -4\r\n\r\n<r/>");
    server.answer("/noend", "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n");
    server.answer("/empty", "");
    struct Case {
        const char *path;
        uint32_t err;
        std::string message;
    } cases[] = {
        {"/gone", 280, "LPX-00280: HTTP failure: HTTP/1.1 404 Not Found"},
        {"/nostatus", 280, "LPX-00280: HTTP failure: missing status code"},
        {"/noblank", 280, "LPX-00280: HTTP failure: missing status code"},
        {"/nolocation", 280, "LPX-00280: HTTP failure: HTTP/1.0 301 Moved"},
        {"/elsewhere", 280, "LPX-00280: HTTP failure: HTTP/1.1 302 Found"},
        // A body cut short is an error even when what came is a whole document.
        {"/short", 293,
         "LPX-00293: the body of " + server.url("/short") +
             " ended after 4 of its 100 bytes (Content-Length)"},
        {"/badlength", 276, "LPX-00276: bad HTTP header"},
        {"/noend", 276, "LPX-00276: bad HTTP header"},
        {"/empty", 265, "LPX-00265: nothing received from 127.0.0.1"},
    };
    for (const Case &c : cases) {
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, server.url(c.path)), c.err) << c.path;
        EXPECT_EQ(ctx.messages.last(), c.message) << c.path;
        EXPECT_EQ(ctx->input, nullptr);
    }
    // Nobody listening, and no host at all.
    int closedPort;
    {
        RawHttpServer gone;
        closedPort = gone.port();
    }
    Context ctx("UTF8");
    EXPECT_EQ(fetch(ctx, "http://127.0.0.1:" + std::to_string(closedPort) + "/x"), 263u);
    EXPECT_EQ(ctx.messages.last(),
              "LPX-00263: cannot connect to 127.0.0.1 port " + std::to_string(closedPort));
    EXPECT_EQ(fetch(ctx, "http:///x"), 4u);
    EXPECT_EQ(ctx.messages.last(), "LPX-00004: internal error: no hostname in URL");
}

TEST_F(LpxnetTest, AStalledServerTimesOut) {
    ScopedEnv quick("TVX_XML_NET_TIMEOUT", "1");
    // A listener nobody accepts on: the connection is queued, no answer ever comes.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len), 0);
    Context ctx("UTF8");
    EXPECT_EQ(fetch(ctx, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x"), 265u);
    close(fd);
}

TEST_F(LpxnetTest, ProxyAndNoProxy) {
    RawHttpServer server, proxy;
    server.answer("/doc.xml", ok("<r>direct</r>"));
    const std::string url = server.url("/doc.xml");
    proxy.answer(url, ok("<r>proxied</r>"));
    ScopedEnv via("http_proxy", "127.0.0.1:" + std::to_string(proxy.port()));
    const std::string port = std::to_string(server.port());
    struct Case {
        const char *noProxy;
        const char *reached;
    } cases[] = {
        {nullptr, "proxied"},       {"127.0.0.1", "direct"},
        {"other, 0.0.1", "direct"},                         // a tail after a full stop
        {".0.0.1", "direct"},       {"7.0.0.1", "proxied"}, // a tail, but not after a full stop
        {"27.0.0.1.x", "proxied"},  {"1", "direct"},
    };
    for (const Case &c : cases) {
        ScopedEnv list("no_proxy", c.noProxy);
        Context ctx("UTF8");
        ASSERT_EQ(fetch(ctx, url), 0u) << (c.noProxy ? c.noProxy : "none") << ": " << ctx.messages.last();
        EXPECT_EQ(rootText(ctx), c.reached) << (c.noProxy ? c.noProxy : "none");
    }
    // An entry with a port matches that port only.
    for (auto [entry, reached] :
         {std::pair{"127.0.0.1:" + port, "direct"}, std::pair{std::string("127.0.0.1:1"), "proxied"}}) {
        ScopedEnv list("no_proxy", entry);
        Context ctx("UTF8");
        ASSERT_EQ(fetch(ctx, url), 0u) << entry;
        EXPECT_EQ(rootText(ctx), reached) << entry;
    }
    // The proxy gets the absolute URL and the origin server's Host.
    EXPECT_EQ(proxy.lastRequest().rfind("GET " + url + " HTTP/1.0\r\nHost: 127.0.0.1:" + port + "\r\n", 0),
              0u);
}

TEST_F(LpxnetTest, BadProxySettings) {
    struct Case {
        const char *proxy;
        const char *noProxy;
        uint32_t err;
        std::string message;
    } cases[] = {
        {"ftp://p:21", nullptr, 278, "LPX-00278: HTTP proxy ftp://p:21 is not an HTTP URL"},
        {"http://", nullptr, 278, "LPX-00278: HTTP proxy http:// is not an HTTP URL"},
        {"p:8080", "a:0", 279, "LPX-00279: bad port in no_proxy entry a:0"},
        {nullptr, "a b:x", 279, "LPX-00279: bad port in no_proxy entry b:x"},
        {nullptr, "a:70000", 279, "LPX-00279: bad port in no_proxy entry a:70000"},
    };
    for (const Case &c : cases) {
        ScopedEnv p("http_proxy", c.proxy), n("no_proxy", c.noProxy);
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, "http://127.0.0.1:1/x"), c.err) << c.message;
        EXPECT_EQ(ctx.messages.last(), c.message);
    }
    // Matching, unit by unit.
    ScopedEnv n("no_proxy", "example.com:8080,, intra");
    Context ctx("UTF8");
    ASSERT_EQ(quillxml::readProxySettings(ctx), 0);
    EXPECT_TRUE(quillxml::noProxyMatch(ctx, "www.example.com", 8080));
    EXPECT_FALSE(quillxml::noProxyMatch(ctx, "www.example.com", 80));
    EXPECT_FALSE(quillxml::noProxyMatch(ctx, "example.com.evil", 8080));
    EXPECT_FALSE(quillxml::noProxyMatch(ctx, "myexample.com", 8080));
    EXPECT_TRUE(quillxml::noProxyMatch(ctx, "intra", 1));
    EXPECT_FALSE(quillxml::noProxyMatch(ctx, "Intra", 1)); // exact, as the entries are written
}

TEST_F(LpxnetTest, FtpLoginAndPassiveTransfer) {
    FtpServer server;
    server.file("/doc.xml", "<r>by ftp</r>");
    server.password("pindle");
    {
        Context ctx("UTF8");
        ASSERT_EQ(fetch(ctx, server.url("/doc.xml")), 0u) << ctx.messages.last();
        EXPECT_EQ(rootText(ctx), "by ftp");
    }
    auto commands = server.commands();
    EXPECT_EQ(commands, (std::vector<std::string>{"USER anonymous\r\n", "PASS pindle\r\n", "TYPE I\r\n",
                                                  "PASV\r\n", "RETR /doc.xml\r\n"}));
    // The anonymous password is a setting; a user and password in the URL are used as they are.
    server.password("secret");
    {
        ScopedEnv setting("TVX_XML_FTP_PASSWORD", "secret");
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, server.url("/doc.xml")), 0u) << ctx.messages.last();
    }
    {
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, "ftp://bob:wrong@127.0.0.1:" + std::to_string(server.port()) + "/doc.xml"),
                  271u);
        EXPECT_EQ(ctx.messages.last(), "LPX-00271: FTP server refused: 530 wrong password");
        EXPECT_EQ(server.commands().back(), "PASS wrong\r\n");
    }
    {
        ScopedEnv setting("TVX_XML_FTP_PASSWORD", "secret");
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, server.url("/missing.xml")), 270u);
        EXPECT_EQ(ctx.messages.last(), "LPX-00270: FTP server refused: 550 no such file");
    }
}

TEST_F(LpxnetTest, FtpRefusesLineBreaksBeforeSendingAnything) {
    FtpServer server;
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.port());
    for (const std::string &url :
         {base + "/a%0D%0ADELE%20b", "ftp://u%0Ax:p@127.0.0.1:" + std::to_string(server.port()) + "/a",
          "ftp://u:p%0D@127.0.0.1:" + std::to_string(server.port()) + "/a"}) {
        Context ctx("UTF8");
        EXPECT_EQ(fetch(ctx, url), 261u) << url;
    }
    EXPECT_TRUE(server.commands().empty());
    // A command line that does not fit is refused too.
    Context ctx("UTF8");
    EXPECT_EQ(fetch(ctx, base + "/" + std::string(600, 'a')), 5u);
    EXPECT_EQ(ctx.messages.last(), "LPX-00005: FTP command is longer than its limit of 512");
}

} // namespace
