// The document stream against a loopback mid-tier: fetched and cached, served offline, expiry and
// document types, failed fetches that keep the cached copy, redirects, refused URLs, posts, and the
// registry list pages as well-formed, escaped XML.
#include "store/deploy/DocumentStream.h"

#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/base/Clock.h"
#include "store/base/Exception.h"
#include "store/io/BufferedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfoList.h"
#include "store/registry/Registry.h"
#include "store/xmlio/RegListXmlExporter.h"
#include "tests/support/LogFile.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

using store::DocumentStream;
using store::FileMapping;
using testsupport::MidTier;

std::u16string wide(const std::string &text) {
    return platform::toUtf16(text);
}

// Reads from the stream's current position to its end, which a read of zero bytes marks. The
// stream must already be open.
std::string readAll(store::Stream &stream) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Set again on every pass, because read overwrites it with the number of bytes delivered;
        // otherwise one short read would shrink the passes after it.
        uint32_t count = sizeof buffer;
        stream.read(buffer, count);
        if (count == 0)
            return bytes;
        bytes.append(buffer, count);
    }
}

// The code and message of the store exception an action throws, and its class.
struct Failure {
    // The defaults describe an action that threw nothing: kind "none" and code -1.
    std::string kind = "none";
    int32_t code = -1;
    std::u16string message;
};
// Runs the action and turns a store exception into values a test can compare. The two specific
// classes are caught before Exception, which would otherwise take them as well and report them as
// "other". An exception from outside the store passes through and fails the test.
Failure failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const store::DocumentStreamException &e) {
        return {"document", e.getCode(), e.getMessage()};
    } catch (const store::TransportException &e) {
        return {"transport", e.getCode(), e.getMessage()};
    } catch (const store::Exception &e) {
        return {"other", e.getCode(), e.getMessage()};
    }
    return {};
}

// As seconds since 1970 this is 4070908800, the ttl that FetchesCachesAndServesOffline expects. A
// copy with this date does not expire during a test, so only a forced refresh fetches it again.
constexpr const char *kFuture = "Thu, 01 Jan 2099 00:00:00 GMT";

// Each test gets its own install folder and loopback server. The helpers open a new DocumentStream
// for each call, so what one call leaves for the next is in the cache record and the store file,
// not in a stream object.
class DocumentStreamTest : public ::testing::Test {
protected:
    // Xerces-C must be initialised before any parser or DOM call. ListPageTest inherits this
    // function and runs it again, which is harmless since Xerces-C counts its initialisations.
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }

    void SetUp() override { setOnline(true); }
    // Opens the key NetworkStatus reads, so a value written here changes what the next
    // DocumentStream::open decides.
    store::Registry network() {
        return store::Registry(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    }
    // Online through the recorded state, offline through the user's switch.
    void setOnline(bool online) {
        // Stays 1 in both cases; forceOffline alone makes the difference, 0 for online and 1 for
        // offline.
        network().setLongValue(u"online", 1);
        network().setLongValue(u"forceOffline", online ? 0 : 1);
    }
    // Opens the URL and reads it whole.
    std::string fetch(const std::string &url, bool forceRefresh = false) {
        // With forceRefresh false, the record decides between the cached copy and the network;
        // with true, the copy is passed over even when it has not expired.
        DocumentStream document(wide(url));
        document.setForceRefresh(forceRefresh);
        document.open();
        return readAll(document);
    }
    // Gives the name of the store file the record points to at present. Comparing it before and
    // after a failed fetch shows whether the record was switched to another file.
    std::string fileOf(const std::string &url) {
        DocumentStream document(wide(url));
        return platform::toUtf8(document.getName());
    }
    // Files of the store folder whose names start with prefix.
    size_t storeFiles(const std::string &prefix) {
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for the prefix; each match adds 1 to the count.
        size_t count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(install_.storeDir()))
            count += entry.path().filename().string().rfind(prefix, 0) == 0;
        return count;
    }

    // The declaration order matters: the proxy settings are out of the way before the server
    // starts and come back only after it and the install folder are gone.
    testsupport::NoProxyEnvironment noProxy_;
    testsupport::TempInstall install_;
    MidTier midTier_;
};

TEST_F(DocumentStreamTest, FetchesCachesAndServesOffline) {
    // The charset part is there to be dropped: storedContentType shortens any type containing
    // text/html, so the record holds plain "text/html".
    midTier_.page("/app/form.xhtml", "<html>form</html>", "text/html; charset=utf-8", {{"Expires", kFuture}});
    const std::string url = midTier_.plfUrl("/app/form.xhtml?v=1");
    EXPECT_EQ(fetch(url), "<html>form</html>");
    const auto seen = midTier_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestLine, "GET /app/form.xhtml?v=1 HTTP/1.1");
    // The whole map is compared, so one header more or less in the request fails the test as
    // surely as a wrong value.
    EXPECT_EQ(seen[0].headers,
              (std::map<std::string, std::string>{{"host", "127.0.0.1:" + std::to_string(midTier_.port())},
                                                  {"user-agent", "velto-win32-ie"},
                                                  {"accept", "application/vnd.tarvex.xhtml+xforms"}}));

    // Making a stream binds it to the record without opening or fetching anything, so these checks
    // look at what the fetch recorded.
    DocumentStream cached(wide(url));
    EXPECT_EQ(cached.getEntryName(), wide(url)); // plf URLs are their own cache names
    EXPECT_TRUE(cached.isRetrieved());
    EXPECT_TRUE(cached.isJustRetrieved());
    EXPECT_EQ(cached.getContentType(), u"text/html");
    EXPECT_EQ(cached.getTtl(), 4070908800u);
    EXPECT_EQ(cached.getDocType(), FileMapping::ORDINARY);

    // The server is gone before the copy is read again; any attempt to use the network would fail
    // instead of returning the page.
    midTier_.stop();
    setOnline(false);
    EXPECT_EQ(fetch(url), "<html>form</html>");
    // Also without asking the network at all: a cached, unexpired copy is served as it is.
    setOnline(true);
    EXPECT_EQ(fetch(url), "<html>form</html>");
    // No file starting with "t" is left in the store once the fetch has succeeded.
    EXPECT_EQ(storeFiles("t"), 0u);
}

TEST_F(DocumentStreamTest, ExpiredPageOfflineFailsWithItsText) {
    midTier_.page("/p", "no expiry header");
    const std::string url = midTier_.plfUrl("/p");
    EXPECT_EQ(fetch(url), "no expiry header");
    // Without an Expires header the ttl is 0, which lies in the past: the copy is stored, but it
    // is expired from the first moment.
    EXPECT_EQ(DocumentStream(wide(url)).getTtl(), 0u);
    setOnline(false);
    // The copy exists, yet it is neither unexpired, one-time nor a descriptor, so open has nothing
    // it may serve and throws OFFLINE, code 2.
    const Failure failure = failureOf([&] { fetch(url); });
    EXPECT_EQ(failure.kind, "document");
    EXPECT_EQ(failure.code, 2);
    EXPECT_EQ(failure.message, u"Network not available or Forced Offline is ON");
    // Never fetched at all: the same.
    EXPECT_EQ(failureOf([&] { fetch(midTier_.plfUrl("/never")); }).code, 2);
    // Online, an expired copy is fetched again.
    setOnline(true);
    fetch(url);
    // The first fetch and this last one; the two offline attempts never reached the server.
    EXPECT_EQ(midTier_.hits("/p"), 2u);
}

TEST_F(DocumentStreamTest, ACopyKeptForGoodIsPermanentTheMomentItIsRecorded) {
    // No Expires: an ordinary fetch would be expired at once. Kept for good, the record is
    // permanent as soon as open returns, with nothing left for the caller to write, also when a
    // new copy replaces an old one.
    midTier_.page("/res.png", "PNG", "image/png");
    const std::string url = midTier_.plfUrl("/res.png");
    // The first pass makes the record, the second replaces its copy. On the second, fetch first
    // sets the type back to ORDINARY, so PERMANENT must be written after that to survive.
    for (int fetches = 1; fetches <= 2; ++fetches) {
        DocumentStream document(wide(url));
        document.setForceRefresh(true);
        document.setKeepForGood(true);
        document.open();
        document.close();
        // A second stream reads the record, which shows that the facts are stored and not merely
        // held in the stream that fetched.
        DocumentStream record(wide(url));
        EXPECT_EQ(record.getDocType(), FileMapping::PERMANENT);
        EXPECT_EQ(record.getTtl(), FileMapping::NEVER_EXPIRES);
        EXPECT_EQ(midTier_.hits("/res.png"), size_t(fetches));
    }
    setOnline(false);
    EXPECT_EQ(fetch(url), "PNG");
}

// Each case stores a good copy, breaks the server's answer in one way and forces a refresh. The
// refresh must fail with the expected kind and code, while record, store file and content stay
// those of the good copy.
TEST_F(DocumentStreamTest, FailedFetchNeverDestroysTheCachedCopy) {
    const std::string url = midTier_.plfUrl("/doc");
    struct Case {
        const char *what;
        std::function<void()> breakIt;
        std::string kind;
        int32_t code;
    };
    const Case cases[] = {
        {"404",
         [&] {
             midTier_.answer("/doc", {404, "gone", "text/plain", {}, 0});
         },
         "transport", 404},
        {"empty 500",
         [&] {
             midTier_.answer("/doc", {500, "", "", {}, 0});
         },
         "transport", 500},
        {"short body",
         [&] {
             // The answer announces 100 bytes but carries the 4 of "half", as a connection dropped
             // in the middle would.
             midTier_.answer("/doc", {200, "half", "text/html", {}, 100});
         },
         "transport", 12030},
        {"redirect", [&] { midTier_.redirect("/doc", "/elsewhere"); }, "document", 3},
        {"content type the record cannot hold",
         [&] {
             // Here the download itself succeeds. The failure comes afterwards, when the 3005
             // character type is written to the record, so this case checks that the old copy also
             // survives an error in the recording step.
             midTier_.answer("/doc", {200, "a new copy", "text/" + std::string(3000, 't'), {}, 0});
         },
         "other", 103},
    };
    // The redirect target exists and could be served, so the failure comes from the redirect
    // itself and not from a missing page.
    midTier_.page("/elsewhere", "another document");
    for (const Case &c : cases) {
        midTier_.page("/doc", "the good copy", "text/html", {{"Expires", kFuture}});
        // Forced, since the good copy of the previous round has not expired and would otherwise be
        // served without asking the server.
        fetch(url, true);
        const std::string file = fileOf(url);
        c.breakIt();
        // Forced again: an ordinary open would serve the unexpired copy and never meet the broken
        // answer.
        const Failure failure = failureOf([&] { fetch(url, true); });
        EXPECT_EQ(failure.kind, c.kind) << c.what;
        EXPECT_EQ(failure.code, c.code) << c.what;
        DocumentStream kept(wide(url));
        EXPECT_TRUE(kept.isRetrieved()) << c.what;
        // The same name as before means that the record still points to the very file it had, not
        // to a new one with equal content.
        EXPECT_EQ(platform::toUtf8(kept.getName()), file) << c.what;
        setOnline(false);
        // Read with the network off, so the text has to come from the kept copy.
        EXPECT_EQ(fetch(url), "the good copy") << c.what;
        setOnline(true);
        EXPECT_EQ(storeFiles("t"), 0u) << c.what; // nothing half-fetched is left behind
        // One document has been stored, so one "m" file remains; a replaced copy left lying in the
        // store would make it two.
        EXPECT_EQ(storeFiles("m"), 1u) << c.what;
    }
    // The redirect names where the document went, in the client's own form.
    midTier_.redirect("/doc", "/elsewhere");
    // The exception's message is the address to go to, as a plf URL built by getCacheName, so a
    // caller can open it directly.
    EXPECT_EQ(failureOf([&] { fetch(url, true); }).message, wide(midTier_.plfUrl("/elsewhere")));

    // A server that is gone.
    midTier_.stop();
    // With nothing listening on the port the connection fails, which is reported with its own code
    // and not with that of a broken answer.
    EXPECT_EQ(failureOf([&] { fetch(url, true); }).code, 12029);
    setOnline(false);
    EXPECT_EQ(fetch(url), "the good copy");
}

TEST_F(DocumentStreamTest, BadInputIsRefusedAndNothingIsCached) {
    // Announces 50 bytes and sends 7. The future Expires date makes sure that a partial copy
    // stored by mistake would be served later, and so be noticed.
    MidTier::Answer shortBody{200, "partial", "text/html", {{"Expires", kFuture}}, 50};
    midTier_.answer("/short", shortBody);
    struct Case {
        std::string url;
        int32_t code;
    };
    const Case cases[] = {
        {midTier_.plfUrl("/short"), 12030},
        {"file:///etc/passwd", 12006},
        {"ftp://127.0.0.1/x", 12006},
    };
    for (const Case &c : cases) {
        const Failure failure = failureOf([&] { fetch(c.url); });
        EXPECT_EQ(failure.kind, "transport") << c.url;
        EXPECT_EQ(failure.code, c.code) << c.url;
        // Binding to the name is possible even after the refusal; the record just holds no
        // retrieved document and its file is empty.
        DocumentStream document(wide(c.url));
        EXPECT_FALSE(document.isRetrieved()) << c.url;
        EXPECT_EQ(document.size(), 0u) << c.url;
    }
    // A URL longer than a cache name may be is refused before anything is asked or stored.
    const std::string tooLong = midTier_.plfUrl("/" + std::string(1100, 'x'));
    // The exception comes from the constructor, which attaches the stream to its cache name, so
    // there is no stream left to open. That is why nothing reaches the server.
    const Failure failure = failureOf([&] { DocumentStream document(wide(tooLong)); });
    EXPECT_EQ(failure.kind, "other");
    EXPECT_EQ(failure.code, 103);
    EXPECT_EQ(failure.message, u"Error opening path");
    EXPECT_EQ(storeFiles("t"), 0u);
    EXPECT_EQ(midTier_.seen().size(), 1u); // only the short body was ever asked for
}

// Both documents come without an Expires header and are expired at once, so whatever is served
// offline is served because of its document type alone.
TEST_F(DocumentStreamTest, DocumentTypesDecideWhatIsServed) {
    midTier_.page("/once", "one time");
    const std::string descriptor = "<xad><application name='a' version='1'/></xad>";
    midTier_.page("/app.xad", descriptor, "application/vnd.tarvex.xad");
    const std::string once = midTier_.plfUrl("/once"), xad = midTier_.plfUrl("/app.xad");
    fetch(once);
    fetch(xad);
    EXPECT_EQ(DocumentStream(wide(xad)).getDocType(), FileMapping::DESCRIPTOR);
    // Changes the record through a temporary stream; the stream in the next statement reads the
    // type back from the record.
    DocumentStream(wide(once)).setOneTimeRead(true);
    EXPECT_TRUE(DocumentStream(wide(once)).isOneTimeRead());

    setOnline(false);
    EXPECT_EQ(fetch(once), "one time"); // expired, but served once more
    // This takes another way through open than the one-time copy: the expired descriptor is not
    // accepted as cached at first, and is opened only once the network turns out to be offline.
    EXPECT_EQ(fetch(xad), descriptor);  // expired descriptor, served offline
    // Makes the record ordinary again with ttl 0, so the exception for expired copies no longer
    // applies and the next open is refused.
    DocumentStream(wide(once)).setOneTimeRead(false);
    EXPECT_EQ(failureOf([&] { fetch(once); }).code, 2);

    setOnline(true);
    fetch(xad); // online, an expired descriptor is fetched again
    EXPECT_EQ(midTier_.hits("/app.xad"), 2u);
    // The later reads of this page were all offline, so the first fetch stays the only request.
    EXPECT_EQ(midTier_.hits("/once"), 1u);
}

// No answer here carries an Expires header, so each online fetch goes to the server without being
// forced, while the descriptor type still lets the kept copy be read offline.
TEST_F(DocumentStreamTest, AFetchedDescriptorReplacesTheCachedOneOnlyWhenItParses) {
    const std::string url = midTier_.plfUrl("/keep.xad");
    const std::string v2 = "<xad><application name='keep' version='2'/></xad>";
    const std::string xadType = "application/vnd.tarvex.xad";
    // A broken first answer typed as a descriptor is not cached at all.
    midTier_.page("/keep.xad", "<xad><application name='keep' version='1'/>", xadType);
    EXPECT_EQ(failureOf([&] { fetch(url); }).code, 1201);
    EXPECT_FALSE(DocumentStream(wide(url)).isRetrieved());

    midTier_.page("/keep.xad", v2, xadType);
    EXPECT_EQ(fetch(url), v2);
    // The codes tell two refusals apart: 1201 for a document that is not well-formed, 1204 for one
    // that is but contains no application. The last case is typed text/html and is checked all the
    // same, because the cached copy it would replace is a descriptor.
    const struct {
        const char *what;
        std::string body, type;
        int32_t code;
    } refused[] = {
        {"cut short", "<xad><application name=\"keep\" version=\"3\"/>", xadType, 1201},
        {"no application", "<xad><form id='f' href='f.xhtml'/></xad>", xadType, 1204},
        {"an error page in its place", "<html><body>maintenance</body></html>", "text/html", 1204},
    };
    for (const auto &c : refused) {
        midTier_.page("/keep.xad", c.body, c.type);
        EXPECT_EQ(failureOf([&] { fetch(url); }).code, c.code) << c.what;
        setOnline(false);
        EXPECT_EQ(fetch(url), v2) << c.what;
        // The type must survive as well: if a refused answer had turned the record into an
        // ordinary one, the expired copy could no longer be served offline.
        EXPECT_EQ(DocumentStream(wide(url)).getDocType(), FileMapping::DESCRIPTOR) << c.what;
        setOnline(true);
    }
    const std::string v3 = "<xad><application name='keep' version='3'/></xad>";
    midTier_.page("/keep.xad", v3, xadType);
    // The refusals leave nothing behind that blocks a later update: the next answer that parses
    // takes the place of version 2.
    EXPECT_EQ(fetch(url), v3);
    EXPECT_EQ(storeFiles("t"), 0u);
}

TEST_F(DocumentStreamTest, ForceRefreshFetchesOnceAndMakesAFreshRecord) {
    midTier_.page("/f", "first", "text/html", {{"Expires", kFuture}});
    const std::string url = midTier_.plfUrl("/f");
    fetch(url);
    // Set to false so that the last check proves something: only the new copy can have set it back
    // to true.
    DocumentStream(wide(url)).setJustRetrieved(false); // the page host scanned it
    midTier_.page("/f", "second", "text/html", {{"Expires", kFuture}});
    DocumentStream document(wide(url));
    document.setForceRefresh(true);
    document.open();
    EXPECT_EQ(readAll(document), "second");
    document.close();
    // The first open cleared the flag, and the copy it fetched expires in 2099, so this one is
    // served from the cache and the count stays at 2.
    document.open(); // force-refresh held for one open only
    EXPECT_EQ(readAll(document), "second");
    EXPECT_EQ(midTier_.hits("/f"), 2u);
    EXPECT_TRUE(DocumentStream(wide(url)).isJustRetrieved()); // the new copy waits for its scan
}

// At level 6 a fetch says when its new copy has taken the cached one's place: a first fetch has
// none to replace, and a failed one replaces nothing.
TEST_F(DocumentStreamTest, ARefetchSaysWhenItsCopyReplacesTheCachedOne) {
    const std::filesystem::path logPath = install_.dir() + "velto.log";
    // At 6 the DEBUG3 lines are written and the DEBUG4 lines are not; the two checks at the end
    // rely on that boundary.
    testsupport::logProcessTo(logPath, 6);
    // Reads the log file anew at each call, so the result is the total so far and not the lines
    // since the last call.
    const auto replacements = [&] {
        return testsupport::logLinesFrom(logPath, "docstr:  replacing file in cache").size();
    };
    midTier_.page("/r", "first", "text/html", {{"Expires", kFuture}});
    const std::string url = midTier_.plfUrl("/r");
    EXPECT_EQ(fetch(url), "first");
    EXPECT_EQ(replacements(), 0u) << "nothing was cached";
    midTier_.page("/r", "second", "text/html", {{"Expires", kFuture}});
    EXPECT_EQ(fetch(url, true), "second");
    EXPECT_EQ(replacements(), 1u);
    midTier_.answer("/r", {404, "gone", "text/plain", {}, 0});
    EXPECT_EQ(failureOf([&] { fetch(url, true); }).code, 404);
    EXPECT_EQ(replacements(), 1u) << "the cached copy stays";
    // Served from the cache: the failed refresh left the second copy in place, and it has not
    // expired.
    EXPECT_EQ(fetch(url), "second");
    // Level 7 lines are below the level set.
    EXPECT_TRUE(testsupport::logLinesFrom(logPath, "docstr:  document retrieved").empty());
    // Shows that the log does receive lines from these opens; without it, the empty result above
    // could just as well come from a log that was never written.
    EXPECT_FALSE(testsupport::logLinesFrom(logPath, "docstr:  Attempting to open document").empty());
}

TEST_F(DocumentStreamTest, PostMakesTheAnswerTheDocument) {
    midTier_.page("/submit", "<answer/>", "text/xml", {{"Expires", kFuture}});
    const std::string url = midTier_.plfUrl("/submit");
    store::BufferedStream body;
    body.writeString(u"x");
    DocumentStream document(wide(url));
    document.post(body, u"text/xml");
    // No open is needed: post itself leaves the stream open at the start of the answer.
    EXPECT_EQ(readAll(document), "<answer/>");
    EXPECT_TRUE(document.isRetrieved());
    EXPECT_EQ(document.getContentType(), u"text/xml");
    ASSERT_EQ(midTier_.seen().size(), 1u);
    EXPECT_EQ(midTier_.seen()[0].requestLine, "POST /submit HTTP/1.1");
    EXPECT_EQ(midTier_.seen()[0].headers.at("content-type"), "text/xml");

    setOnline(false);
    DocumentStream offline(wide(url));
    // The network check comes first in post, before the body is read or the cached copy touched,
    // so the request count below stays at 1.
    EXPECT_EQ(failureOf([&] { offline.post(body, u""); }).code, 2);
    EXPECT_EQ(midTier_.seen().size(), 1u);
}

// A list page parsed back: it must be well-formed, and the values come back as they were stored.
class ListPageTest : public DocumentStreamTest {
protected:
    // Parses the page and returns its root element. The elements belong to parser_, and the next
    // call replaces it, so pointers from an earlier page must not be used after that.
    xercesc::DOMElement *parse(const std::string &page) {
        parser_ = std::make_unique<xercesc::XercesDOMParser>();
        parser_->setDoNamespaces(true);
        xercesc::HandlerBase errors;
        // On a page that is not well-formed, HandlerBase throws from its fatalError and the test
        // fails there; lesser errors only raise the count checked below.
        parser_->setErrorHandler(&errors);
        // Reads directly from the string's memory, so page has to outlive the parse.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(page.data()), page.size(),
                                          "page");
        parser_->parse(source);
        EXPECT_EQ(parser_->getErrorCount(), 0u) << page;
        return parser_->getDocument() ? parser_->getDocument()->getDocumentElement() : nullptr;
    }
    // The DOM gives an empty string for an attribute that is not there, so a comparison with u""
    // cannot tell a missing attribute from an empty one.
    static std::u16string attribute(xercesc::DOMElement *element, const char16_t *name) {
        return element->getAttribute(name);
    }
    static std::u16string nameOf(xercesc::DOMNode *node) { return node->getNodeName(); }
    // Walks over elements only; white space and other text between them does not count towards the
    // sizes the tests check.
    static std::vector<xercesc::DOMElement *> children(xercesc::DOMElement *element) {
        std::vector<xercesc::DOMElement *> all;
        for (auto *c = element->getFirstElementChild(); c; c = c->getNextElementSibling())
            all.push_back(c);
        return all;
    }

    // Owns the document behind each element the helpers return, which is why it is a member and
    // not local to parse.
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
};

TEST_F(ListPageTest, PostQueuePageIsEscapedXmlAndRegenerated) {
    // An empty queue still gives a complete page: the root with its one postlist element, which
    // has no children.
    const std::string empty = fetch("plf://.postqueue/");
    xercesc::DOMElement *root = parse(empty);
    ASSERT_TRUE(root);
    EXPECT_EQ(nameOf(root), u"root");
    EXPECT_EQ(attribute(root, u"xmlns"), store::REGLIST_NAMESPACE);
    ASSERT_EQ(children(root).size(), 1u);
    EXPECT_EQ(nameOf(children(root)[0]), u"postlist");
    EXPECT_TRUE(children(children(root)[0]).empty());

    store::PostInfoList posts;
    std::unique_ptr<store::RegObj> added(posts.add(store::PostInfoList::ENTRY_PREFIX));
    auto *post = static_cast<store::PostInfo *>(added.get());
    // Holds the characters that XML treats specially: ampersand, apostrophe, angle brackets and
    // double quotes. Left unescaped in an attribute, they would break the page or change the
    // value.
    post->setDisplayName(u"Tom & Jerry's <\"report\">");
    post->setAppName(u"expenses");
    post->setStatusCode(store::PostInfo::KEPT_OFFLINE);
    post->setIsReturnDoc(true);
    // No forced refresh is needed for the new entry to appear: the page opened before was recorded
    // as not retrieved, so open generates it again.
    const std::string page = fetch("plf://.postqueue/");
    EXPECT_NE(page.find("&amp;"), std::string::npos);
    EXPECT_NE(page.find("&lt;"), std::string::npos);
    root = parse(page);
    ASSERT_TRUE(root);
    const auto entries = children(children(root)[0]);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(nameOf(entries[0]), u"postdata");
    EXPECT_EQ(attribute(entries[0], u"displayName"), u"Tom & Jerry's <\"report\">");
    // The status is listed as its number: KEPT_OFFLINE comes out as 3, not as a name.
    EXPECT_EQ(attribute(entries[0], u"statusCode"), u"3");
    EXPECT_EQ(attribute(entries[0], u"isReturnDoc"), u"true");
    EXPECT_EQ(attribute(entries[0], u"loadUrl"), u"plf://.postdata/" + post->getName());
    EXPECT_EQ(attribute(entries[0], u"statusMsg"), u""); // never written: listed empty
    EXPECT_EQ(DocumentStream(u"plf://.postqueue/").getContentType(), u"text/xml");
    EXPECT_FALSE(DocumentStream(u"plf://.postqueue/").isRetrieved());
    // List pages are made from the registry alone, so the server has not been asked even once.
    EXPECT_TRUE(midTier_.seen().empty());
}

TEST_F(ListPageTest, ApplicationAndFileListPages) {
    // Reports a store exception during the set-up with its code and text, which GoogleTest would
    // not print for an exception of a class it does not know.
    try {
        store::AppList apps;
        std::unique_ptr<store::RegObj> added(apps.add(u"expenses"));
        auto *app = static_cast<store::AppInfo *>(added.get());
        app->setTitle(u"Expenses <2026> & more");
        app->setDownloadComplete(true);
        std::unique_ptr<store::FormList> forms(app->getFormList());
        for (const char16_t *form : {u"claim", u"report"}) {
            std::unique_ptr<store::RegObj> entry(forms->add(form));
            static_cast<store::FormInfo *>(entry.get())->setSource(u"plf://mid/" + std::u16string(form));
        }
        // A form record left without its source by a program that stopped half-way.
        delete forms->add(u"half");
    } catch (const store::Exception &e) {
        FAIL() << e.getCode() << " " << platform::toUtf8(e.getMessage());
    }
    std::string page;
    const Failure failure = failureOf([&] { page = fetch("plf://.applist/"); });
    // A code of -1 means that nothing was thrown; otherwise the exception's text is printed and
    // the test stops before parsing an empty page.
    ASSERT_EQ(failure.code, -1) << platform::toUtf8(failure.message);
    xercesc::DOMElement *root = parse(page);
    ASSERT_TRUE(root);
    const auto lists = children(root);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(nameOf(lists[0]), u"applications");
    const auto apps = children(lists[0]);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(nameOf(apps[0]), u"application");
    EXPECT_EQ(attribute(apps[0], u"title"), u"Expenses <2026> & more");
    EXPECT_EQ(attribute(apps[0], u"downloadComplete"), u"true");
    const auto childLists = children(apps[0]);
    // Each application carries its three lists, forms, instances and resources, in this order,
    // also when a list is empty.
    ASSERT_EQ(childLists.size(), 3u);
    EXPECT_EQ(nameOf(childLists[0]), u"forms");
    ASSERT_EQ(children(childLists[0]).size(), 3u);
    EXPECT_EQ(nameOf(children(childLists[0])[0]), u"form");
    // The forms were added as claim, report, half but are listed by name, which puts half at index
    // 1 between the other two.
    EXPECT_EQ(attribute(children(childLists[0])[1], u"name"), u"half");
    EXPECT_EQ(attribute(children(childLists[0])[1], u"source"), u"") << "listed, with an empty source";
    EXPECT_EQ(nameOf(childLists[1]), u"instances");
    EXPECT_TRUE(children(childLists[1]).empty());
    EXPECT_EQ(nameOf(childLists[2]), u"resources");

    // The ampersand puts a special character into the cache name itself, so the file list must
    // escape it in the name attribute for the comparison below to match.
    midTier_.page("/a&b", "x", "text/html", {{"Expires", kFuture}});
    fetch(midTier_.plfUrl("/a&b"));
    // From here on root belongs to a new document; the application elements used above are gone
    // with the old parser.
    root = parse(fetch("plf://.filelist/"));
    ASSERT_TRUE(root);
    EXPECT_EQ(nameOf(children(root)[0]), u"fileMappingList");
    bool found = false;
    // Looks for the entry by name instead of by position, since the list may hold records of other
    // documents too.
    for (auto *file : children(children(root)[0])) {
        EXPECT_EQ(nameOf(file), u"file");
        if (attribute(file, u"name") == wide(midTier_.plfUrl("/a&b"))) {
            found = true;
            EXPECT_EQ(attribute(file, u"retrieved"), u"true");
            EXPECT_EQ(attribute(file, u"contentType"), u"text/html");
        }
    }
    // Without this check the test would pass when the loop finds no matching entry, as the checks
    // on its attributes would never run.
    EXPECT_TRUE(found);
}

} // namespace
