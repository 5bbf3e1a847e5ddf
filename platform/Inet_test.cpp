#include "platform/Inet.h"

#include "tests/support/LoopbackServer.h"
#include "tests/support/MidTier.h"
#include "tests/support/RawHttpServer.h"
#include "tests/support/RefusedTlsServers.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TricklingServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace {

using platform::InetError;
using platform::InetMethod;
using platform::InetRequest;
using platform::InetSession;
using testsupport::LoopbackServer;
using testsupport::ScopedEnv;

constexpr const char *kAgent = "velto-win32-ie";
constexpr const char *kAccept = "application/vnd.tarvex.xhtml+xforms";

using Seen = testsupport::RecordedRequest;
using testsupport::recordRequest;

std::string readAll(InetRequest &request, size_t piece = 1024) {
    std::string body;
    std::vector<char> buffer(piece);
    while (size_t n = request.read(buffer.data(), buffer.size())) {
        EXPECT_LE(n, piece);
        body.append(buffer.data(), n);
    }
    return body;
}

uint32_t errorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const InetError &e) {
        return e.code();
    }
    return 0;
}

// Clears every proxy variable, so the machine's settings never leak into a test.
struct NoProxyEnvironment {
    ScopedEnv a{"http_proxy", nullptr}, b{"https_proxy", nullptr}, c{"HTTPS_PROXY", nullptr},
        d{"no_proxy", nullptr}, e{"NO_PROXY", nullptr}, f{"HTTP_PROXY", nullptr};
};

class InetTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_->Get("/echo",
                     [this](const httplib::Request &req, httplib::Response &res) { remember(req, res); });
        server_->Post("/echo",
                      [this](const httplib::Request &req, httplib::Response &res) { remember(req, res); });
        server_->Get("/status/(\\d+)", [](const httplib::Request &req, httplib::Response &res) {
            res.status = std::stoi(req.matches[1]);
            if (req.has_param("body"))
                res.set_content(req.get_param_value("body"), "text/plain");
        });
        server_->Get("/old",
                     [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/new"); });
        server_->Get("/new", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("final", "text/html; charset=utf-8");
        });
        server_->Get("/loop",
                     [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/loop"); });
        server_->Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/passwd");
        });
        server_->Get("/big", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(big_, "application/octet-stream");
        });
        server_->Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
                if (offset < 3000) {
                    const std::string piece(1000, static_cast<char>('a' + offset / 1000));
                    sink.write(piece.data(), piece.size());
                } else {
                    sink.done();
                }
                return true;
            });
        });
        server_->Get("/short", [](const httplib::Request &, httplib::Response &res) {
            // Announces 100 bytes, sends 5 and drops the connection.
            res.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink &sink) {
                if (offset > 0)
                    return false;
                sink.write("short", 5);
                return true;
            });
        });
        server_->Get("/stall", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(100, "text/plain",
                                     [this](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0) {
                                             // One byte only: libcurl averages the speed over seconds, so
                                             // more would delay the stall.
                                             sink.write("s", 1);
                                             return true;
                                         }
                                         release_.wait_for(std::chrono::seconds(20));
                                         return false;
                                     });
        });
        server_->Get("/hang", [this](const httplib::Request &, httplib::Response &res) {
            release_.wait_for(std::chrono::seconds(20));
            res.set_content("late", "text/plain");
        });
        server_->Get("/held", [this](const httplib::Request &, httplib::Response &res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++heldRequests_;
            }
            held_.notify_all();
            release_.wait_for(std::chrono::seconds(20));
            res.set_content("late", "text/plain");
        });
        server_->Get("/expires", [](const httplib::Request &req, httplib::Response &res) {
            res.set_header("Expires", req.get_param_value("v"));
            res.set_content("x", "text/plain");
        });
        server_.start();
    }
    void TearDown() override { releaser_.set_value(); }

    void remember(const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(recordRequest(req));
        res.set_content("ok", "text/plain");
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

    NoProxyEnvironment environment_;
    InetSession session_{kAgent, platform::queryProxySettings()};
    std::string big_ = [] {
        std::string text(200000, '\0');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = static_cast<char>(i * 7 + i / 251);
        return text;
    }();
    std::promise<void> releaser_;
    std::shared_future<void> release_ = releaser_.get_future().share();
    std::mutex mutex_;
    std::vector<Seen> seen_;
    std::condition_variable held_;
    int heldRequests_ = 0;
    LoopbackServer server_; // last: stops before what its handlers use goes away
};

TEST_F(InetTest, SendsExactlyTheRequestShape) {
    struct Case {
        InetMethod method;
        std::string body;
        std::optional<std::string> contentType;
        std::string requestLine;
        std::set<std::string> headerNames;
    };
    const std::set<std::string> base = {"host", "user-agent", "accept"};
    const std::set<std::string> post = {"host", "user-agent", "accept", "content-length"};
    const std::set<std::string> typed = {"host", "user-agent", "accept", "content-length", "content-type"};
    const Case cases[] = {
        {InetMethod::GET, "", std::nullopt, "GET /echo?q=1&r=%41 HTTP/1.1", base},
        {InetMethod::POST, std::string("a=1&b=\0\xff", 8), "application/x-www-form-urlencoded",
         "POST /echo?q=1&r=%41 HTTP/1.1", typed},
        {InetMethod::POST, "<data/>", std::nullopt, "POST /echo?q=1&r=%41 HTTP/1.1", post},
        // Large enough that libcurl would otherwise ask for "100 Continue".
        {InetMethod::POST, std::string(2 * 1024 * 1024, 'x'), std::nullopt, "POST /echo?q=1&r=%41 HTTP/1.1",
         post},
        {InetMethod::POST, "", std::nullopt, "POST /echo?q=1&r=%41 HTTP/1.1", post},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.requestLine + " case " + std::to_string(i));
        InetRequest request(session_, c.method, server_.url("/echo?q=1&r=%41#fragment"), kAccept);
        if (c.contentType)
            request.addHeader("Content-Type", *c.contentType);
        request.send(c.body);
        EXPECT_TRUE(request.connected());
        EXPECT_EQ(request.status(), 200);
        EXPECT_EQ(readAll(request), "ok");

        const Seen got = seen().back();
        EXPECT_EQ(got.requestLine, c.requestLine);
        std::set<std::string> names;
        for (const auto &header : got.headers)
            names.insert(header.first);
        EXPECT_EQ(names, c.headerNames);
        EXPECT_EQ(got.headers.at("host"), "127.0.0.1:" + std::to_string(server_.port()));
        EXPECT_EQ(got.headers.at("user-agent"), kAgent);
        EXPECT_EQ(got.headers.at("accept"), kAccept);
        if (c.contentType) {
            EXPECT_EQ(got.headers.at("content-type"), *c.contentType);
        }
        if (c.method == InetMethod::POST) {
            EXPECT_EQ(got.headers.at("content-length"), std::to_string(c.body.size()));
        }
        EXPECT_TRUE(got.body == c.body);
    }
}

TEST_F(InetTest, ReportsErrorStatusBeforeTheBody) {
    struct Case {
        const char *path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/status/404?body=missing", 404, "missing"},
        {"/status/404", 404, ""},
        {"/status/500?body=broken", 500, "broken"},
        {"/status/500", 500, ""},
        {"/status/204", 204, ""},
        {"/nowhere", 404, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        InetRequest request(session_, InetMethod::GET, server_.url(c.path), kAccept);
        request.send();
        EXPECT_EQ(request.status(), c.status);
        EXPECT_EQ(readAll(request), c.body);
    }
}

TEST_F(InetTest, FollowsRedirectsAndRecordsTheFinalUrl) {
    InetRequest request(session_, InetMethod::GET, server_.url("/old"), kAccept);
    request.send();
    EXPECT_EQ(request.status(), 200);
    EXPECT_EQ(request.contentType(), "text/html; charset=utf-8");
    EXPECT_EQ(request.effectiveUrl(), server_.url("/new"));
    EXPECT_EQ(request.redirectCount(), 1);
    EXPECT_FALSE(request.header("Location")); // the redirect's own headers are gone
    EXPECT_EQ(readAll(request), "final");

    InetRequest direct(session_, InetMethod::GET, server_.url("/new"), kAccept);
    direct.send();
    EXPECT_EQ(direct.redirectCount(), 0);
}

TEST_F(InetTest, RefusesEndlessAndNonHttpRedirects) {
    InetRequest loop(session_, InetMethod::GET, server_.url("/loop"), kAccept);
    EXPECT_EQ(errorOf([&] { loop.send(); }), platform::INET_ERROR_REDIRECT_FAILED);

    InetRequest toFile(session_, InetMethod::GET, server_.url("/to-file"), kAccept);
    uint32_t code = errorOf([&] {
        toFile.send();
        readAll(toFile);
    });
    EXPECT_EQ(code, platform::INET_ERROR_UNRECOGNIZED_SCHEME);
}

TEST_F(InetTest, RefusesUrlsThatAreNotHttp) {
    struct Case {
        std::string url;
        uint32_t code;
    };
    const Case cases[] = {
        {"file:///etc/passwd", platform::INET_ERROR_UNRECOGNIZED_SCHEME},
        {"ftp://127.0.0.1/x", platform::INET_ERROR_UNRECOGNIZED_SCHEME},
        {"plf://127.0.0.1/x", platform::INET_ERROR_UNRECOGNIZED_SCHEME},
        {"gopher://127.0.0.1/x", platform::INET_ERROR_UNRECOGNIZED_SCHEME},
        {"http://", platform::INET_ERROR_INVALID_URL},
        {"no url at all", platform::INET_ERROR_INVALID_URL},
        {"http://127.0.0.1/a\r\nX-Injected: 1", platform::INET_ERROR_INVALID_URL},
        {"", platform::INET_ERROR_INVALID_URL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(errorOf([&] { InetRequest(session_, InetMethod::GET, c.url, kAccept); }), c.code);
    }
    // Scheme names are case-insensitive.
    InetRequest upper(session_, InetMethod::GET,
                      "HTTP://127.0.0.1:" + std::to_string(server_.port()) + "/echo", kAccept);
    upper.send();
    EXPECT_EQ(upper.status(), 200);
}

TEST_F(InetTest, RefusesHeaderLineInjection) {
    const std::pair<std::string, std::string> cases[] = {
        {"Content-Type", "text/plain\r\nX-Injected: 1"},
        {"Content-Type", "text/plain\nX-Injected: 1"},
        {"Content-Type", "text/plain\rX"},
        {"Content-Type", std::string("text/plain\0X", 12)},
        {"Bad Name", "x"},
        {"Bad:Name", "x"},
        {"", "x"},
    };
    for (const auto &[name, value] : cases) {
        InetRequest request(session_, InetMethod::POST, server_.url("/echo"), kAccept);
        EXPECT_EQ(errorOf([&] { request.addHeader(name, value); }), platform::INET_ERROR_INVALID_HEADER)
            << name;
    }
    EXPECT_TRUE(seen().empty());
}

TEST_F(InetTest, RefusedConnectionIsCannotConnect) {
    testsupport::RefusingPort refusing;
    InetRequest request(session_, InetMethod::GET,
                        "http://127.0.0.1:" + std::to_string(refusing.port()) + "/", kAccept);
    try {
        request.send();
        ADD_FAILURE() << "no error";
    } catch (const InetError &e) {
        EXPECT_EQ(e.code(), platform::INET_ERROR_CANNOT_CONNECT);
        EXPECT_STREQ(e.what(), "A connection with the server could not be established");
        EXPECT_FALSE(e.detail().empty());
    }
    EXPECT_FALSE(request.connected());
}

TEST_F(InetTest, DeliversTheBodyInPiecesWithItsLength) {
    InetRequest request(session_, InetMethod::GET, server_.url("/big"), kAccept);
    request.send();
    EXPECT_EQ(request.contentLength(), big_.size());
    EXPECT_TRUE(readAll(request) == big_);
    EXPECT_EQ(request.read(nullptr, 0), 0u); // stays at the end

    InetRequest chunked(session_, InetMethod::GET, server_.url("/chunked"), kAccept);
    chunked.send();
    EXPECT_EQ(chunked.contentLength(), std::nullopt);
    EXPECT_EQ(readAll(chunked, 700),
              std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
}

TEST_F(InetTest, ShortBodyFails) {
    InetRequest request(session_, InetMethod::GET, server_.url("/short"), kAccept);
    request.send();
    EXPECT_EQ(request.contentLength(), 100u);
    std::string got;
    char buffer[1024];
    const uint32_t code = errorOf([&] {
        while (size_t n = request.read(buffer, sizeof buffer))
            got.append(buffer, n);
    });
    EXPECT_EQ(code, platform::INET_ERROR_CONNECTION_ABORTED);
    EXPECT_EQ(got, "short"); // what arrived is delivered before the failure
}

// Responses no HTTP server should send: each fails with the number of its kind, and a body is
// never taken as complete when it is shorter than announced, however large the announcement.
TEST(InetHostileServerTest, MalformedResponsesFailWithTheirNumbers) {
    NoProxyEnvironment environment;
    InetSession session(kAgent, platform::queryProxySettings());
    testsupport::RawHttpServer server;
    const std::string manyHeaders = [] {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "X-Filler-" + std::to_string(i) + ": a\r\n";
        return text;
    }();
    struct Case {
        const char *name;
        std::string response;
        uint32_t code;
    };
    const uint32_t bad = platform::INET_ERROR_INVALID_SERVER_RESPONSE;
    const Case cases[] = {
        {"length past 2^63", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nshort", bad},
        {"length of 2^64 - 1", "HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\nshort", bad},
        {"length of 20 digits", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nshort", bad},
        {"largest length", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nshort",
         platform::INET_ERROR_CONNECTION_ABORTED},
        {"small lie", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
         platform::INET_ERROR_CONNECTION_ABORTED},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nshort", bad},
        {"length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nshort", bad},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 9\r\n\r\nshort", bad},
        {"status without number", "HTTP/1.1 OK\r\nContent-Length: 5\r\n\r\nshort", bad},
        {"status of four digits", "HTTP/1.1 2000 OK\r\nContent-Length: 5\r\n\r\nshort", bad},
        {"no status line", "hello there\r\n\r\n", bad},
        {"unknown version", "HTTP/7.3 200 OK\r\nContent-Length: 5\r\n\r\nshort", bad},
        {"oversized header", "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300000, 'a') + "\r\n\r\n", bad},
        {"too many headers", "HTTP/1.1 200 OK\r\n" + manyHeaders + "Content-Length: 5\r\n\r\nshort", bad},
        {"nothing at all", "", bad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/hostile", c.response);
        const uint32_t code = errorOf([&] {
            InetRequest request(session, InetMethod::GET, server.url("/hostile"), kAccept);
            request.send();
            readAll(request);
        });
        EXPECT_EQ(code, c.code);
    }
    // A well-formed answer from the same server still passes.
    server.answer("/hostile", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nshort");
    InetRequest request(session, InetMethod::GET, server.url("/hostile"), kAccept);
    request.send();
    EXPECT_EQ(readAll(request), "short");
}

TEST_F(InetTest, StalledBodyEnds) {
    InetSession impatient(kAgent, platform::queryProxySettings());
    impatient.setTimeouts(std::chrono::milliseconds(5000), std::chrono::seconds(1));
    InetRequest request(impatient, InetMethod::GET, server_.url("/stall"), kAccept);
    request.send();
    EXPECT_EQ(errorOf([&] { readAll(request); }), platform::INET_ERROR_TIMEOUT);

    // A server that accepts and never answers.
    InetRequest silent(impatient, InetMethod::GET, server_.url("/hang"), kAccept);
    EXPECT_EQ(errorOf([&] { silent.send(); }), platform::INET_ERROR_TIMEOUT);
    EXPECT_TRUE(silent.connected());
}

// An answer that never stalls, in its headers or in its body, still ends at the session's time limit;
// the stall bound alone would let it run for as long as the server keeps sending.
TEST_F(InetTest, TheTimeLimitEndsATransferThatKeepsMoving) {
    struct Case {
        const char *what;
        std::string head, filler;
        bool headersArrive;
    } cases[] = {
        {"a trickling body", testsupport::TricklingServer::headOf("text/plain", "start"), "x", true},
        {"trickling headers", "HTTP/1.1 200 OK\r\n", "X-Slow: y\r\n", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TricklingServer server(c.head, c.filler);
        InetSession bounded(kAgent, platform::queryProxySettings());
        bounded.setTimeLimit(std::chrono::milliseconds(1000));
        auto transfer = std::async(std::launch::async, [&] {
            InetRequest request(bounded, InetMethod::GET, server.url("/slow"), kAccept);
            return errorOf([&] {
                request.send();
                EXPECT_TRUE(c.headersArrive) << "the headers never end";
                EXPECT_EQ(request.status(), 200);
                readAll(request);
            });
        });
        const bool ended = server.waitForAbandoned(1, std::chrono::seconds(60));
        server.stop(); // ends the answer, so that a client without a bound returns too
        EXPECT_TRUE(ended) << "the client still read the answer after 60 s";
        EXPECT_EQ(transfer.get(), platform::INET_ERROR_TIMEOUT);
    }
}

TEST_F(InetTest, StopRequestCancelsTheThreadsRequests) {
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        platform::InetCancelScope scope(stop.get_token());
        InetRequest request(session_, InetMethod::GET, server_.url("/held"), kAccept);
        return errorOf([&] { request.send(); });
    });
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(held_.wait_for(lock, std::chrono::seconds(10), [&] { return heldRequests_ == 1; }));
    }
    stop.request_stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the server still holds its answer: only the stop can have ended the request";
    EXPECT_EQ(waiting.get(), platform::INET_ERROR_OPERATION_CANCELLED);

    // Once stopped, a new request on that scope fails at once and never reaches the server; another
    // thread's requests are not affected.
    {
        platform::InetCancelScope scope(stop.get_token());
        InetRequest late(session_, InetMethod::GET, server_.url("/echo"), kAccept);
        EXPECT_EQ(errorOf([&] { late.send(); }), platform::INET_ERROR_OPERATION_CANCELLED);
    }
    EXPECT_TRUE(seen().empty());
    InetRequest outside(session_, InetMethod::GET, server_.url("/echo"), kAccept);
    outside.send();
    EXPECT_EQ(readAll(outside), "ok");
}

TEST_F(InetTest, ExposesExpires) {
    InetRequest dated(session_, InetMethod::GET,
                      server_.url("/expires?v=Sun,%2006%20Nov%201994%2008:49:37%20GMT"), kAccept);
    dated.send();
    EXPECT_EQ(dated.header("expires"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(dated.expires(), 784111777);

    InetRequest bad(session_, InetMethod::GET, server_.url("/expires?v=-1"), kAccept);
    bad.send();
    EXPECT_EQ(bad.header("Expires"), "-1");
    EXPECT_EQ(bad.expires(), std::nullopt);

    InetRequest none(session_, InetMethod::GET, server_.url("/new"), kAccept);
    none.send();
    EXPECT_EQ(none.expires(), std::nullopt);
}

TEST(InetDateTest, ParsesOnlyValidHttpDates) {
    const std::pair<const char *, std::optional<int64_t>> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"  Thu, 01 Jan 1970 00:00:00 GMT ", 0},
        {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
        {"Wed, 29 Feb 2027 00:00:00 GMT", std::nullopt},
        {"Sun, 31 Apr 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 PST", std::nullopt},
        {"Sun, 06 Nov 1994 08:49", std::nullopt},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", std::nullopt},
        {"0", std::nullopt},
        {"-1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(platform::parseHttpDateUtc(text), expected) << text;
}

TEST(InetUrlTest, CracksUrls) {
    struct Case {
        const char *url;
        bool ok;
        const char *scheme;
        const char *host;
        uint16_t port;
        const char *path;
    };
    const Case cases[] = {
        {"http://host/a/b?c=1#frag", true, "http", "host", 80, "/a/b?c=1"},
        {"https://host/", true, "https", "host", 443, "/"},
        {"https://host:8443", true, "https", "host", 8443, "/"},
        {"HTTP://Host:81/x", true, "http", "Host", 81, "/x"},
        {"plf://host/x.xad", true, "plf", "host", 0, "/x.xad"},
        {"ftp://host/f", true, "ftp", "host", 0, "/f"},
        {"http://[::1]:8080/v6", true, "http", "[::1]", 8080, "/v6"},
        {"http://user:pw@host/p", true, "http", "host", 80, "/p"},
        {"not a url", false, "", "", 0, ""},
        {"http://host:99999/", false, "", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = platform::crackUrl(c.url);
        ASSERT_EQ(parts.has_value(), c.ok);
        if (!parts)
            continue;
        EXPECT_EQ(parts->scheme, c.scheme);
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, c.path);
    }
}

TEST(InetErrorTest, EveryMappedNumberHasItsText) {
    for (uint32_t code :
         {12002u, 12005u, 12006u, 12017u, 12007u, 12029u, 12030u, 12031u, 12152u, 12153u, 12156u, 12157u}) {
        EXPECT_FALSE(platform::inetErrorText(code).empty()) << code;
        EXPECT_EQ(InetError(code).what(), platform::inetErrorText(code));
    }
    EXPECT_EQ(platform::inetErrorText(12004), "");
    EXPECT_STREQ(InetError(12004).what(), "Internet error 12004");
}

// HTTPS against a loopback TLS server whose certificate comes from an authority made by the test.
class InetTlsTest : public ::testing::Test {
protected:
    std::unique_ptr<LoopbackServer>
    serve(const testsupport::TestCertificate &certificate,
          const std::vector<const testsupport::TestCertificate *> &chain = {}) {
        auto server = std::make_unique<LoopbackServer>(testsupport::tlsServer(certificate, chain));
        server->server().Get("/secret", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("over tls", "text/plain");
        });
        server->start();
        return server;
    }
    std::string caFile(const testsupport::TestCa &ca, const char *name) {
        const std::string path = (dir_ / name).string();
        ca.writePem(path);
        return path;
    }

    NoProxyEnvironment environment_;
    testsupport::TempDir dir_;
    testsupport::TestCa ca_{"test authority"};
};

TEST_F(InetTlsTest, VerifiedServerIsServed) {
    // A server certificate of the authority, and one of an intermediate the server sends beside it.
    const testsupport::TestCa intermediate = ca_.intermediate("test intermediate");
    auto direct = serve(ca_.issue({"DNS:localhost", "IP:127.0.0.1"}));
    auto chained = serve(intermediate.issue({"IP:127.0.0.1"}), {&intermediate.root()});
    InetSession session(kAgent, platform::queryProxySettings());
    session.setCaFile(caFile(ca_, "ca.pem"));
    for (LoopbackServer *server : {direct.get(), chained.get()}) {
        InetRequest request(session, InetMethod::GET, server->url("/secret"), kAccept);
        request.send();
        EXPECT_EQ(request.status(), 200);
        EXPECT_EQ(readAll(request), "over tls");
    }
}

// Every refusal is 12157 with its fixed text and says why after it, as the SSL natives name each
// cause; the server never gets the request.
TEST(InetTlsRefusalTest, EachRefusalSaysWhy) {
    NoProxyEnvironment environment;
    testsupport::RefusedTlsServers refused("/secret", "must not be read");
    InetSession session(kAgent, platform::queryProxySettings());
    session.setCaFile(refused.caFile());
    for (const testsupport::RefusedTlsServer &server : refused.servers()) {
        SCOPED_TRACE(server.what);
        InetRequest request(session, InetMethod::GET, server.url("/secret"), kAccept);
        try {
            request.send();
            ADD_FAILURE() << "served: " << server.url("/secret");
        } catch (const InetError &e) {
            EXPECT_EQ(e.code(), platform::INET_ERROR_SECURITY_CHANNEL);
            EXPECT_EQ(e.reason(), server.reason);
            EXPECT_EQ(e.what(), server.message());
        }
        EXPECT_EQ(server.server->hits("/secret"), 0u);
    }
}

TEST_F(InetTlsTest, UntrustedOrMisnamedServerIsRefused) {
    testsupport::TestCa other("other authority");
    auto trustedElsewhere = serve(other.issue({"IP:127.0.0.1"}));
    auto otherHost = serve(ca_.issue({"DNS:other.test"}));
    InetSession session(kAgent, platform::queryProxySettings());
    session.setCaFile(caFile(ca_, "ca.pem"));
    for (LoopbackServer *server : {trustedElsewhere.get(), otherHost.get()}) {
        InetRequest request(session, InetMethod::GET, server->url("/secret"), kAccept);
        EXPECT_EQ(errorOf([&] { request.send(); }), platform::INET_ERROR_SECURITY_CHANNEL) << server->url();
    }
    // Without a CA file only the system's authorities count, and they know nothing of the test's.
    InetSession system(kAgent, platform::queryProxySettings());
    auto good = serve(ca_.issue({"IP:127.0.0.1"}));
    InetRequest request(system, InetMethod::GET, good->url("/secret"), kAccept);
    EXPECT_EQ(errorOf([&] { request.send(); }), platform::INET_ERROR_SECURITY_CHANNEL);
}

// The proxy named by the environment: a loopback server that receives absolute-form requests.
class InetProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        proxy_->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(mutex_);
            proxied_.push_back(recordRequest(req));
            res.set_content("via proxy", "text/plain");
        });
        proxy_.start();
        origin_->Get("/x", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("direct", "text/plain");
        });
        origin_.start();
    }
    std::string get(const std::string &url) {
        InetSession session(kAgent, platform::queryProxySettings());
        InetRequest request(session, InetMethod::GET, url, kAccept);
        request.send();
        return readAll(request);
    }
    std::vector<Seen> proxied() {
        std::lock_guard<std::mutex> lock(mutex_);
        return proxied_;
    }

    NoProxyEnvironment environment_;
    std::mutex mutex_;
    std::vector<Seen> proxied_;
    LoopbackServer proxy_, origin_;
};

TEST_F(InetProxyTest, EnvironmentProxyGetsAbsoluteFormRequests) {
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy_.port()));
    EXPECT_EQ(get("http://origin.test/x?y=1#f"), "via proxy");
    ASSERT_EQ(proxied().size(), 1u);
    EXPECT_EQ(proxied()[0].requestLine, "GET http://origin.test/x?y=1 HTTP/1.1");
    EXPECT_EQ(proxied()[0].headers.at("user-agent"), kAgent);
    EXPECT_EQ(proxied()[0].headers.at("accept"), kAccept);
}

TEST_F(InetProxyTest, NoProxyBypassesIt) {
    ScopedEnv proxy("http_proxy", "127.0.0.1:" + std::to_string(proxy_.port()));
    ScopedEnv bypass("no_proxy", "localhost;127.0.0.1");
    EXPECT_EQ(get(origin_.url("/x")), "direct");
    EXPECT_TRUE(proxied().empty());
}

TEST_F(InetProxyTest, SessionSettingsOverrideTheEnvironment) {
    // The settings are read once and handed to the session; libcurl never reads the environment itself.
    ScopedEnv proxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy_.port()));
    InetSession direct(kAgent, platform::ProxySettings{});
    InetRequest request(direct, InetMethod::GET, origin_.url("/x"), kAccept);
    request.send();
    EXPECT_EQ(readAll(request), "direct");
    EXPECT_TRUE(proxied().empty());

    ScopedEnv none("http_proxy", nullptr);
    platform::ProxySettings explicitProxy;
    explicitProxy.accessType = platform::ProxySettings::PROXY;
    explicitProxy.proxyList = "127.0.0.1:" + std::to_string(proxy_.port());
    InetSession viaProxy(kAgent, explicitProxy);
    InetRequest proxied(viaProxy, InetMethod::GET, "http://origin.test/y", kAccept);
    proxied.send();
    EXPECT_EQ(readAll(proxied), "via proxy");
}

TEST_F(InetProxyTest, UppercaseHttpProxyIsIgnored) {
    // A CGI program sees a request's "Proxy:" header as HTTP_PROXY, so the upper-case name is not trusted.
    ScopedEnv proxy("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(proxy_.port()));
    EXPECT_EQ(get(origin_.url("/x")), "direct");
    EXPECT_TRUE(proxied().empty());
}

TEST(InetProxySettingsTest, ReadsTheEnvironment) {
    NoProxyEnvironment clean;
    EXPECT_EQ(platform::queryProxySettings().accessType, platform::ProxySettings::DIRECT);
    EXPECT_EQ(platform::queryProxySettings().proxyList, "");

    ScopedEnv http("http_proxy", "proxy.test:3128");
    ScopedEnv https("HTTPS_PROXY", "http://user:secret@proxy.test:3129");
    ScopedEnv bypass("no_proxy", "localhost; .internal.test");
    const platform::ProxySettings settings = platform::queryProxySettings();
    EXPECT_EQ(settings.accessType, platform::ProxySettings::PROXY);
    EXPECT_EQ(settings.proxyList, "http=http://proxy.test:3128 https=http://user:secret@proxy.test:3129");
    EXPECT_EQ(settings.loggableProxyList(), "http=http://proxy.test:3128 https=http://***@proxy.test:3129");
    EXPECT_EQ(settings.bypassList, "localhost, .internal.test");
}

} // namespace
