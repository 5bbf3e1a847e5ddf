// The HTTP transport against a loopback mid-tier: request shape, only 200 succeeds (empty error
// bodies too), response facts, progress events, refused schemes, headers and URLs, short bodies,
// TLS with a test authority and the environment's proxy.
#include "store/net/Transport.h"

#include "platform/Text.h"
#include "store/base/Exception.h"
#include "store/io/BufferedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TricklingServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <vector>

namespace {

using store::BufferedStream;
using store::Transport;
using store::TransportException;
using testsupport::MidTier;

// MidTier builds its URLs as narrow strings while Transport takes UTF-16, so each address passes
// through here on its way to a constructor.
std::u16string wide(const std::string &text) {
    return platform::toUtf16(text);
}

// Reads the stream from its first byte, whatever was done with it before. readFully takes the
// wanted length in count and leaves there what it read, so the result is cut to that and never
// padded with the zeros the string was built with.
std::string contents(BufferedStream &stream) {
    std::string bytes(stream.size(), '\0');
    stream.rewind();
    uint32_t count = static_cast<uint32_t>(bytes.size());
    stream.readFully(bytes.data(), count);
    return bytes.substr(0, count);
}

// The code and message of the TransportException an action throws; code -1 when none.
struct Failure {
    // Zero could not stand for "nothing thrown": a body over the limit of setMaxBodySize fails
    // with code 0.
    int32_t code = -1;
    std::u16string message;
};
// Turns the outcome of a request into a value, so that tables of cases can compare code and
// message. Only a TransportException is caught; an exception of an unrelated type passes through
// and GoogleTest reports the test as failed.
Failure failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const TransportException &e) {
        return {e.getCode(), e.getMessage()};
    }
    return {};
}

struct Event {
    int32_t code;
    uint32_t number;
    std::u16string message;
    // Compares code, number and message alike, so a whole vector of events can be checked in one
    // expectation, order included.
    bool operator==(const Event &) const = default;
};
// Has the signature of TransportCallback. The events pointer is the userData given to
// setProgressCallback, so it must point to a std::vector<Event> that lives until the request has
// returned.
void recordEvent(void *events, int32_t code, uint32_t number, const std::u16string &message) {
    static_cast<std::vector<Event> *>(events)->push_back({code, number, message});
}

// Every test has a registry of its own: the transport reads its settings there, and the log it
// opens reads and creates its keys there, never in the registry of whoever runs the tests.
class TransportTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the registry is in place before
    // the server starts and outlasts it.
    testsupport::TempRegistry registry_;
    testsupport::NoProxyEnvironment noProxy_;
    MidTier midTier_;
};

// Sends one GET and two POSTs, then compares what the server recorded, in the order sent. The
// GET's URL has a query, an escape and a fragment: the first two must arrive unchanged, and the
// fragment must be gone.
TEST_F(TransportTest, SendsExactlyTheRequestShape) {
    midTier_.page("/form.xhtml", "page");
    BufferedStream out;
    Transport get(wide(midTier_.url("/form.xhtml?a=1&b=%20#part")));
    get.get(out);
    EXPECT_EQ(contents(out), "page");

    BufferedStream untyped, typed, answer;
    untyped.writeString(u"<i/>");
    Transport queued(wide(midTier_.url("/form.xhtml")));
    queued.post(untyped, u"", answer);
    uint32_t three = 3;
    // These are three raw bytes, unlike the UTF-16 text in untyped. The transport sends the bytes
    // of a body stream as they are, so the two posts show both kinds arriving unconverted.
    typed.write("a=1", three);
    Transport browser(wide(midTier_.url("/form.xhtml")));
    browser.post(typed, u"application/x-www-form-urlencoded", answer);

    const auto seen = midTier_.seen();
    // An assertion, not an expectation: with fewer requests recorded, the indexing below would run
    // past the end.
    ASSERT_EQ(seen.size(), 3u);
    const std::string host = "127.0.0.1:" + std::to_string(midTier_.port());
    EXPECT_EQ(seen[0].requestLine, "GET /form.xhtml?a=1&b=%20 HTTP/1.1");
    // The whole map is compared, so a header added by the HTTP library fails the test just as a
    // missing one does.
    EXPECT_EQ(seen[0].headers,
              (std::map<std::string, std::string>{{"host", host},
                                                  {"user-agent", "velto-win32-ie"},
                                                  {"accept", "application/vnd.tarvex.xhtml+xforms"}}));
    // A queued post carries no content type at all; the browser's post carries its own.
    EXPECT_EQ(seen[1].requestLine, "POST /form.xhtml HTTP/1.1");
    EXPECT_EQ(seen[1].headers,
              (std::map<std::string, std::string>{{"host", host},
                                                  {"user-agent", "velto-win32-ie"},
                                                  {"accept", "application/vnd.tarvex.xhtml+xforms"},
                                                  {"content-length", "8"}}));
    // The four characters of <i/> are two bytes each, low byte first, which gives the content
    // length of 8 above. The length is passed to std::string because the text holds zero bytes,
    // where a plain literal would end.
    EXPECT_EQ(seen[1].body, std::string("<\0i\0/\0>\0", 8));
    EXPECT_EQ(seen[2].headers.at("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[2].body, "a=1");
}

TEST_F(TransportTest, OnlyStatus200Succeeds) {
    struct Case {
        int status;
        std::string body;
    };
    // Several codes come without a body, since a transport that looked at the status only when
    // bytes arrived would take them for empty documents. 201 and 204 count as success in HTTP but
    // not here, and a 302 without a Location leaves nothing to follow, so its own status is
    // reported.
    const Case cases[] = {{404, "not here"}, {500, "broken"}, {500, ""}, {403, ""},
                          {204, ""},         {201, "made"},   {304, ""}, {302, "moved, no Location"}};
    for (const Case &c : cases) {
        MidTier::Answer a;
        a.status = c.status;
        a.body = c.body;
        a.contentType = c.body.empty() ? "" : "text/plain";
        midTier_.answer("/x", a);
        BufferedStream out;
        std::vector<Event> events;
        Transport transport(wide(midTier_.url("/x")));
        transport.setProgressCallback(recordEvent, &events);
        const Failure failure = failureOf([&] { transport.get(out); });
        const std::string label = std::to_string(c.status) + " '" + c.body + "'";
        EXPECT_EQ(failure.code, c.status) << label;
        EXPECT_EQ(failure.message, u"Internet server returned error") << label;
        EXPECT_EQ(transport.getLastStatus(), c.status) << label;
        EXPECT_EQ(out.size(), 0u) << label; // nothing of an error page reaches the stream
        const std::u16string text = u"transport:  query header returned " + wide(std::to_string(c.status));
        // Exactly one event is expected: the status check throws before TRANSPORT_START is sent.
        // The event's text names the status, while the exception's message is the same for all of
        // them.
        EXPECT_EQ(events, (std::vector<Event>{{store::TRANSPORT_ERROR, uint32_t(c.status), text}})) << label;
    }
}

TEST_F(TransportTest, KeepsTheResponseFacts) {
    struct Case {
        std::string expires;
        time_t expiry;
    };
    // The first two are valid dates and give seconds since 1970. The rest must give 0: no header,
    // two values that are not dates, a date cut short, and 31 February, which must not roll over
    // into March.
    const Case cases[] = {{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
                          {"Thu, 01 Jan 2037 00:00:00 GMT", 2114380800},
                          {"", 0},
                          {"0", 0},
                          {"-1", 0},
                          {"Sun, 06 Nov", 0},
                          {"Sun, 31 Feb 1994 08:49:37 GMT", 0}};
    for (const Case &c : cases) {
        std::map<std::string, std::string> headers;
        if (!c.expires.empty())
            headers["Expires"] = c.expires;
        midTier_.page("/p", "body", "text/html; charset=utf-8", headers);
        BufferedStream out;
        Transport transport(wide(midTier_.url("/p")));
        transport.get(out);
        EXPECT_EQ(transport.getResponse().expiry, c.expiry) << c.expires;
        EXPECT_EQ(transport.getResponse().contentType, u"text/html; charset=utf-8");
        EXPECT_EQ(transport.getResponse().redirectUrl, u"");
        // Success leaves the last status at 0, not 200; a nonzero value is what makes execute
        // throw.
        EXPECT_EQ(transport.getLastStatus(), 0);
    }
    // An empty 200 body is a document like any other, and its headers count.
    midTier_.page("/empty", "", "text/xml", {{"Expires", "Sun, 06 Nov 1994 08:49:37 GMT"}});
    BufferedStream out;
    Transport empty(wide(midTier_.url("/empty")));
    // The first read returns 0 and ends the loop with nothing written. Type and expiry are still
    // there because execute stores them before it reads the body.
    empty.get(out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(empty.getResponse().contentType, u"text/xml");
    EXPECT_EQ(empty.getResponse().expiry, 784111777);
}

TEST_F(TransportTest, RedirectGivesTheFinalBodyAndUrl) {
    midTier_.redirect("/old", "/two");
    midTier_.redirect("/two", "/new?x=1");
    midTier_.page("/new", "final");
    BufferedStream out;
    Transport transport(wide(midTier_.url("/old")));
    transport.get(out);
    EXPECT_EQ(contents(out), "final");
    // Two redirects were followed, and the URL kept is that of the last one with its query, not
    // the intermediate /two.
    EXPECT_EQ(transport.getResponse().redirectUrl, wide(midTier_.url("/new?x=1")));

    // A redirect out of http and https is refused like a request would be.
    midTier_.redirect("/to-file", "file:///etc/passwd");
    BufferedStream none;
    Transport toFile(wide(midTier_.url("/to-file")));
    // Any number above 12000 will do, as the exact one is left to the internet layer. The bound
    // still rules out -1 for success, 2 for a failed connection and 302 for a redirect passed on
    // as a status.
    EXPECT_GT(failureOf([&] { toFile.get(none); }).code, 12000);
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(TransportTest, ProgressEventsFollowTheBody) {
    const std::string big(5000, 'b');
    midTier_.page("/big", big);
    std::vector<Event> events;
    BufferedStream out;
    Transport transport(wide(midTier_.url("/big")));
    transport.setProgressCallback(recordEvent, &events);
    transport.get(out);
    EXPECT_EQ(contents(out), big);
    // Start, at least one progress event and complete. With pieces of at most 1024 bytes, 5000
    // bytes take five reads or more, but a read may return less, so the exact number of events is
    // not fixed.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (Event{store::TRANSPORT_START, 5000, u""}));
    EXPECT_EQ(events.back(), (Event{store::TRANSPORT_COMPLETE, 5000, u""}));
    uint32_t last = 0;
    // Skips the first and last events, checked above. Progress numbers are running totals, not
    // piece sizes, so they must rise strictly and end at 5000.
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].code, store::TRANSPORT_PROGRESS);
        EXPECT_GT(events[i].number, last);
        last = events[i].number;
    }
    EXPECT_EQ(last, 5000u); // complete once, after the last progress event
}

TEST_F(TransportTest, RefusedConnectionGivesTheInternetErrorNumber) {
    testsupport::RefusingPort refusing;
    BufferedStream out;
    Transport transport(wide("http://127.0.0.1:" + std::to_string(refusing.port()) + "/"));
    const Failure failure = failureOf([&] { transport.get(out); });
    // Not 2, although nothing answered: the connection is attempted while sending, where the
    // layer's own number is passed on. Code 2 is for failures found before that, such as a
    // malformed URL.
    EXPECT_EQ(failure.code, 12029);
    EXPECT_EQ(failure.message, u"A connection with the server could not be established");
}

TEST_F(TransportTest, RefusesBadRequestsBeforeSendingAnything) {
    midTier_.page("/p", "page");
    const std::string base = midTier_.url("/");
    struct Case {
        std::string url;
        std::u16string contentType;
        int32_t code;
        std::u16string message;
    };
    // The scheme is checked before host and length, hence 12006 for the first three. The long path
    // is 1023 letters plus the leading slash, 1024 in all and one over the limit; the host name is
    // also one over. Both share code and message with the malformed URL, and only the log tells
    // them apart. The last two rows try a CRLF and a lone LF inside the header value.
    const Case cases[] = {
        {"file:///etc/passwd", u"", 12006, u"The URL does not use a recognized protocol"},
        {"ftp://127.0.0.1/p", u"", 12006, u"The URL does not use a recognized protocol"},
        {"plf://127.0.0.1/p", u"", 12006, u"The URL does not use a recognized protocol"},
        {"not a url", u"", 2, u"Failed to connect"},
        {base + std::string(1023, 'p'), u"", 2, u"Failed to connect"},
        {"http://" + std::string(1024, 'h') + "/", u"", 2, u"Failed to connect"},
        {base + "p", u"text/xml\r\nX-Injected: 1", 12153, u"The supplied header is invalid"},
        {base + "p", u"text/xml\nX-Injected: 1", 12153, u"The supplied header is invalid"},
    };
    for (const Case &c : cases) {
        BufferedStream body, out;
        Transport transport(wide(c.url));
        // A POST, because only a POST carries the content type that the last two cases need.
        const Failure failure = failureOf([&] { transport.post(body, c.contentType, out); });
        EXPECT_EQ(failure.code, c.code) << c.url.substr(0, 60);
        EXPECT_EQ(failure.message, c.message) << c.url.substr(0, 60);
    }
    EXPECT_TRUE(midTier_.seen().empty());

    // The longest path the transport takes still goes out.
    BufferedStream out;
    // The slash and 1022 letters make 1023, exactly the limit.
    Transport longest(wide(base + std::string(1022, 'p')));
    // No page is registered under this path, so 404 is the proof that the request reached the
    // server.
    EXPECT_EQ(failureOf([&] { longest.get(out); }).code, 404);
    EXPECT_EQ(midTier_.seen().size(), 1u);
}

TEST_F(TransportTest, ShortBodyFailsAfterWritingWhatCame) {
    MidTier::Answer a;
    a.body = "only part";
    a.shortBy = 100;
    midTier_.answer("/short", a);
    BufferedStream out;
    Transport transport(wide(midTier_.url("/short")));
    // A return from get tells the caller that the document is whole, so an answer that breaks off
    // has to end in an exception.
    const Failure failure = failureOf([&] { transport.get(out); });
    EXPECT_EQ(failure.code, 12030);
    EXPECT_EQ(failure.message, u"The connection with the server was terminated abnormally");
}

// A server that keeps sending, however slowly, is cut off by the time limit of the Network settings:
// a GET or a POST fails with 12002 once the limit has passed, after the bytes that came.
TEST_F(TransportTest, TheTimeLimitEndsAnAnswerThatTrickles) {
    EXPECT_EQ(Transport::timeLimit(), std::chrono::seconds(300)) << "the default";
    // The limit is read anew for each request, so a value written here applies to the next one
    // without any restart.
    store::Registry(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY)
        .setLongValue(Transport::TIME_LIMIT_VALUE, 1);
    EXPECT_EQ(Transport::timeLimit(), std::chrono::seconds(1));

    testsupport::TricklingServer slow(testsupport::TricklingServer::headOf("text/xml", "<answer>"), "x");
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "POST" : "GET");
        BufferedStream out;
        // The request runs on its own thread so that this one can watch the server and stop it if
        // the limit does not work; otherwise a failure would hang the test.
        auto request = std::async(std::launch::async, [&] {
            Transport transport(wide(slow.url("/slow")));
            return failureOf([&] {
                if (post) {
                    BufferedStream body;
                    body.writeString(u"<data/>");
                    transport.post(body, u"", out);
                } else {
                    transport.get(out);
                }
            });
        });
        // The one server serves both rounds and its count carries over: 1 after the GET, 2 after
        // the POST. With a limit of 1 s, the 60 s are used up only when the test fails.
        const bool ended = slow.waitForAbandoned(post ? 2 : 1, std::chrono::seconds(60));
        if (!ended)
            slow.stop(); // ends the answer, so that a transport without a bound returns too
        EXPECT_TRUE(ended) << "the transport still read the answer after 60 s";
        // Waits for the other thread to finish, which must come before out is read below.
        const Failure failure = request.get();
        EXPECT_EQ(failure.code, 12002);
        EXPECT_EQ(failure.message, u"The operation timed out");
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test; how many bytes follow depends on timing.
        EXPECT_EQ(contents(out).rfind("<answer>x", 0), 0u) << "what came was written";
    }
}

// HTTPS with an authority made by the test, trusted through SSL_CERT_FILE.
class TransportTlsTest : public ::testing::Test {
protected:
    // The certificate may be a temporary, as in the calls below: OpenSSL's context takes its own
    // references to certificate and key.
    std::unique_ptr<MidTier> serve(const testsupport::TestCertificate &certificate) {
        auto midTier = std::make_unique<MidTier>(
            std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get()));
        midTier->page("/secret", "over tls");
        return midTier;
    }
    // Returns what reached the stream even when the request failed, so a test can check that a
    // refused server delivered nothing. On success, code is set to -1.
    std::string fetch(const std::string &url, int32_t *code = nullptr, std::u16string *message = nullptr) {
        BufferedStream out;
        Transport transport(wide(url));
        const Failure failure = failureOf([&] { transport.get(out); });
        if (code)
            *code = failure.code;
        if (message)
            *message = failure.message;
        return contents(out);
    }

    testsupport::TempRegistry registry_; // as in TransportTest
    testsupport::NoProxyEnvironment noProxy_;
    testsupport::TempDir dir_;
    testsupport::TestCa ca_{"test authority"};
    // The initializer writes the authority's certificate to a file and uses dir_ and ca_, so both
    // must stay declared above it; trust_ in turn needs the finished path and must stay below.
    std::string caFile_ = [this] {
        const std::string path = (dir_ / "ca.pem").string();
        ca_.writePem(path);
        return path;
    }();
    testsupport::ScopedEnv trust_{"SSL_CERT_FILE", caFile_};
};

TEST_F(TransportTlsTest, VerifiedServerIsServedOthersRefused) {
    // The URL addresses the server by number, so the certificate has to name the IP address and
    // not a host.
    auto good = serve(ca_.issue({"IP:127.0.0.1"}));
    int32_t code = 0;
    EXPECT_EQ(fetch(good->url("/secret"), &code), "over tls");
    EXPECT_EQ(code, -1);

    // The internet layer's text, then why (Inet_test has every refusal).
    testsupport::TestCa other("other authority");
    auto foreign = serve(other.issue({"IP:127.0.0.1"}));
    // Each refused server has a single defect: foreign has the right name from an unknown issuer,
    // misnamed the right issuer with another name. Either check missing from the client would let
    // one of them through.
    auto misnamed = serve(ca_.issue({"DNS:other.test"}));
    const std::pair<MidTier *, std::u16string> refused[] = {
        {foreign.get(),
         u"untrusted issuer: the server's certificate \"CN=test server\" is issued by \"CN=other "
         u"authority\", which is not a trusted authority and whose certificate the server did not "
         u"send"},
        {misnamed.get(), u"name mismatch: the server's certificate \"CN=test server\" is not for 127.0.0.1"},
    };
    for (const auto &[server, reason] : refused) {
        std::u16string message;
        EXPECT_EQ(fetch(server->url("/secret"), &code, &message), "");
        EXPECT_EQ(code, 12157) << server->url();
        // The layer's fixed text for the number and its reason, joined with a colon by
        // throwInetError.
        EXPECT_EQ(message, u"An error occurred in the secure channel support: " + reason);
        // The refusal falls in the TLS handshake, before any request is sent.
        EXPECT_EQ(server->hits("/secret"), 0u);
    }
}

// The proxy named by the environment receives the request; no_proxy bypasses it.
TEST_F(TransportTest, EnvironmentProxyAndItsBypass) {
    // A second server plays the proxy. The two pages differ in their text, so the body shows which
    // server answered.
    MidTier proxy;
    // A proxy sees the absolute URL as the request's target.
    proxy.page("http://origin.test/x", "via proxy");
    midTier_.page("/x", "direct");
    // Proxy settings are queried at the start of each request, so a variable set between two
    // requests counts for the second.
    testsupport::ScopedEnv viaProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    BufferedStream out;
    Transport proxied(u"http://origin.test/x?y=1");
    proxied.get(out);
    EXPECT_EQ(contents(out), "via proxy");
    ASSERT_EQ(proxy.seen().size(), 1u);
    EXPECT_EQ(proxy.seen()[0].requestLine, "GET http://origin.test/x?y=1 HTTP/1.1");
    EXPECT_EQ(proxy.seen()[0].headers.at("user-agent"), "velto-win32-ie");

    // http_proxy is still set at this point, so only the match on the host sends the next request
    // straight to midTier_.
    testsupport::ScopedEnv bypass("no_proxy", "127.0.0.1");
    BufferedStream direct;
    Transport bypassed(wide(midTier_.url("/x")));
    bypassed.get(direct);
    EXPECT_EQ(contents(direct), "direct");
    // Still the one request from before: the second did not pass through the proxy.
    EXPECT_EQ(proxy.seen().size(), 1u);
}

} // namespace
