// The engine's host carrying out submissions, loads and saves of a live form page against a mid-tier
// on loopback: posts queued and sent, answers cached in the client's own space, the offline
// policies, transport failures, saved documents with their name requests, and reopened posts.
#include "browser/engine/Connector.h"
#include "browser/pages/ConnectorPageServices.h"
#include "browser/testing/ScriptedPageActions.h"
#include "platform/Text.h"
#include "store/cache/FileMapping.h"
#include "store/cache/NamedStream.h"
#include "store/io/BufferedStream.h"
#include "store/net/KovaController.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "tests/support/FakeAdmin.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempInstall.h"
#include "tests/support/TestCertificates.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEInstance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace browser;
using platform::toUtf16;
using platform::toUtf8;

namespace {

// The mid-tier serves the form pages under this content type; the plain answers and instance data
// in these tests use ordinary text types instead.
const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

// A form page: an order (order.xml) with two amounts and their calculated total, a submit control "send" for
// the submission, a save trigger "keep" and a load trigger "go". submission: the attributes of the submission
// element.
std::string formPage(const std::string &submission, const std::string &extra = "") {
    // The order instance comes first in the model, so a bare ref such as 'a' resolves against it.
    // Its src is relative and so needs order.xml beside the form, under /app. Served as SetUp sets
    // it up, a is 2 and b is 3, which makes the total 5; typing 40 into a makes it 43. Both
    // parameters are pasted in as raw attributes, so their values must stay clear of the single
    // quotes that delimit them.
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
           "xmlns:ev='http://www.w3.org/2001/xml-events' xmlns:c='urn:tarvex:hlbw-internal:client.1.0' "
           "c:appname='shop' c:docname='order'><head><xf:model>"
           "<xf:instance id='order' src='order.xml'/>"
           "<xf:instance id='other'><other xmlns=''>second</other></xf:instance>"
           "<xf:bind nodeset='total' calculate='../a + ../b'/>"
           "<xf:submission id='s' " +
           submission +
           "/></xf:model></head><body>"
           "<xf:input id='a' ref='a'><xf:label>A</xf:label></xf:input>"
           "<xf:submit id='send' submission='s'><xf:label>Send</xf:label></xf:submit>"
           "<xf:trigger id='keep'><xf:label>Save</xf:label><xf:extension>"
           "<c:save ev:event='DOMActivate' " +
           extra +
           "/></xf:extension></xf:trigger>"
           "<xf:trigger id='go'><xf:label>Go</xf:label><xf:load ev:event='DOMActivate' "
           "resource='next.xhtml'/>"
           "</xf:trigger></body></html>";
}

// A plain copy of a queued record's values, so that a test can still compare them after the record
// and its stream are gone.
struct Post {
    std::u16string name, displayName, docUrl, postUrl;
    int32_t status = 0;
    std::string data;
    std::u16string appName;
};

// Takes ownership of the stream and deletes it on return; a null stream, from a record without
// data, reads as empty text.
std::string streamText(store::Stream *stream) {
    std::unique_ptr<store::Stream> owned(stream);
    if (!owned)
        return "";
    owned->open();
    // Reading starts at the beginning whatever position the stream was left at.
    owned->rewind();
    std::string bytes(owned->size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    owned->readFully(bytes.data(), count);
    // The buffer is cut to the count left after the read, so a shorter read leaves no trailing
    // zero bytes to upset a comparison.
    bytes.resize(count);
    owned->close();
    return bytes;
}

// Lists the queue through a new manager on each call, so a test sees what the host has stored and
// not a list it read earlier. Cancelled and sent posts are included as well as waiting ones, since
// their status is what the tests check.
std::vector<Post> posts() {
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::vector<Post> found;
    for (queue.reset(); queue.hasNext();) {
        // The caller owns what next() hands out; the record lives for one pass of the loop, which
        // is why its values are copied into a Post.
        std::unique_ptr<store::RegObj> record(queue.next());
        auto *post = dynamic_cast<store::PostInfo *>(record.get());
        if (!post)
            continue;
        // Values a post does not have read as empty.
        const auto value = [&](const char16_t *name) {
            try {
                return post->getStringValue(name);
            } catch (const store::Exception &) {
                return std::u16string();
            }
        };
        // getStream() gives up its stream here, and streamText deletes it.
        Post p{post->getName(),       value(u"displayName"),         value(u"docUrl"), value(u"postUrl"),
               post->getStatusCode(), streamText(post->getStream()), value(u"appName")};
        found.push_back(p);
    }
    return found;
}

// Reads a document straight from the client's cache, without going to the mid-tier. "(none)"
// stands for an entry that cannot be opened, so a missing document is not mistaken for an empty
// one. The type is taken before the open, so it is filled in even when the open fails.
std::string cached(const std::u16string &name, std::u16string *type = nullptr) {
    store::NamedStream entry(name);
    if (type)
        *type = entry.getContentType();
    if (!entry.openCopy())
        return "(none)";
    std::string bytes(entry.size(), '\0');
    uint32_t count = static_cast<uint32_t>(bytes.size());
    entry.readFully(bytes.data(), count);
    bytes.resize(count);
    return bytes;
}

// The message of the host failure that action throws, or "(none)".
template <class Action> std::u16string hostFailure(Action action) {
    // Only the host's own exception is turned into text; another kind passes through and fails the
    // test. The "(none)" result makes a call that wrongly succeeds show up as a mismatch in the
    // message.
    try {
        action();
    } catch (const xforms::HostPlatformException &e) {
        return e.getMessage();
    }
    return u"(none)";
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The text without the white space between tags, which a stored post's layout adds.
std::string compact(const std::string &text) {
    // White space goes only where it stands between a '>' and a '<': "<a>7</a>\n  <b>3</b>"
    // becomes "<a>7</a><b>3</b>", while "<a> 7</a>" is unchanged. An element holding nothing but
    // white space is emptied too, and white space after the last tag stays.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '>') {
            const size_t next = text.find_first_not_of(" \t\r\n", i + 1);
            if (next != std::string::npos && text[next] == '<') {
                out += '>';
                // The loop's own increment then lands on the '<', so a run of tags is handled one
                // after another.
                i = next - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Joins a real connector and host to scripted surroundings. A test sets up answers on the
// mid-tier, renders a form with open() or reopen(), and fires controls with activate() and type().
// What the host did is then read from four places: the requests the mid-tier saw, the questions
// and navigations the page actions logged, the messages the admin window got, and the stored queue
// and cache.
class HostSubmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setOnline(true);
        // The refresh messages go to the window whose handle is stored, so the fake must be
        // registered before a test submits or saves for adminCalls() to count them.
        store::KovaController::storeWindowHandle(admin.handle());
        connector.getHost().setPageActions(&page);
        mid.page("/app/order.xml", "<order><a>2</a><b>3</b><total/></order>", "text/xml");
    }
    // The host holds a bare pointer to the scripted actions, so it is detached before the
    // fixture's members are destroyed.
    void TearDown() override { connector.getHost().setPageActions(nullptr); }

    void setOnline(bool online) {
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        // Going offline is done by the forced flag alone; the online value stays 1 in both states.
        network.setLongValue(u"forceOffline", online ? 0 : 1);
        // Remembered so that open() can go online for its fetch and then put the test's own state
        // back.
        online_ = online;
    }
    std::u16string plf(const std::string &path) { return toUtf16(mid.plfUrl(path)); }

    // Opens the form page body (fetched online, whatever the test's state), with nothing yet asked.
    void open(const std::string &body, const std::string &path = "/app/form.xhtml") {
        mid.page(path, body, FORM_TYPE);
        const bool online = online_;
        // The form and its order.xml have to come from the mid-tier, so even a test of offline
        // behaviour is online while the page renders.
        setOnline(true);
        store::BufferedStream out;
        connector.render(plf(path), u"shop", out);
        setOnline(online);
        // Whatever rendering logged is dropped, so later checks see only what the test's own
        // actions caused. Scripted names and confirm answers are not reset here.
        page.seen.clear();
        page.navigation.clear();
    }
    // The form as the queued post postName shows it.
    void reopen(const std::u16string &postName, const std::string &path = "/app/form.xhtml") {
        // Unlike open(), this neither goes online nor clears the page's log. A test that reopens
        // offline therefore relies on the form being cached, and one that checks the log
        // afterwards clears it itself.
        store::BufferedStream out;
        connector.renderPosted(plf(path), postName, u"shop", out);
    }
    // Activates the control of that id, as a click does; the engine's events follow.
    void activate(const char16_t *id) {
        // The engine is addressed by its own element id, not by the page's id attribute, so the
        // attribute is looked up first. The processor is fetched on each call because rendering
        // another page may replace it.
        xforms::XFE *control = connector.getProcessor()->getXFormsDocument()->getElementByIdAttribute(id);
        ASSERT_NE(control, nullptr);
        connector.getProcessor()->notifyEvent(control->getId(), u"DOMActivate");
    }
    void type(const char16_t *id, const std::u16string &value) {
        xforms::XFE *control = connector.getProcessor()->getXFormsDocument()->getElementByIdAttribute(id);
        ASSERT_NE(control, nullptr);
        // Bound calculations follow the new value: with b at 3, typing 40 into a is sent with a
        // total of 43.
        connector.getProcessor()->updateControlValue(control->getId(), value);
    }
    size_t adminCalls(int64_t kind) {
        // Counts from the start of the test, since the log is not cleared between steps. Tests
        // therefore compare running totals, or take the difference from an earlier count.
        size_t n = 0;
        for (const auto &seen : admin.seen())
            n += seen.second == kind;
        return n;
    }

    // Members are built in this order and destroyed in reverse: the environment and the temporary
    // install are in place before the mid-tier and the connector exist, and the connector goes
    // before the things it uses.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    testsupport::FakeAdmin admin;
    ScriptedPageActions page;
    Connector connector;
    bool online_ = true;
};

TEST_F(HostSubmissionTest, OnlineSubmissionSendsTheDataAndShowsTheCachedAnswer) {
    mid.answer("POST", "/app/receive", {200, "<html><body>thanks</body></html>", "text/html; charset=utf-8"});
    open(formPage("action='receive' method='post'"));
    type(u"a", u"40");
    activate(u"send");

    // One hit also shows that displaying the answer does not request the address a second time:
    // the page navigates to the copy the submission cached.
    ASSERT_EQ(mid.hits("/app/receive"), 1u);
    const std::string sent = mid.seen().back().body;
    EXPECT_TRUE(contains(sent, "<a>40</a>") && contains(sent, "<total>43</total>")) << sent;
    EXPECT_FALSE(contains(sent, "xmlns:xf")) << "the page's declarations stay out of the data: " << sent;
    const std::u16string answer = plf("/app/receive");
    EXPECT_EQ(page.navigation, answer);
    std::u16string contentType;
    EXPECT_EQ(cached(answer, &contentType), "<html><body>thanks</body></html>");
    EXPECT_EQ(contentType, u"text/html; charset=utf-8") << "the answer keeps its own type";
    store::NamedStream entry(answer);
    // The answer is kept as a one-time document, unlike a form that a saved document depends on,
    // which becomes permanent.
    EXPECT_EQ(entry.getDocType(), store::FileMapping::ONE_TIME);
    auto queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].status, store::PostInfo::SENT_ONLINE);
    EXPECT_EQ(queue[0].docUrl, plf("/app/form.xhtml"));
    EXPECT_EQ(queue[0].postUrl, answer);
    EXPECT_EQ(adminCalls(store::REFRESH_SUBMITTED), 1u);
}

TEST_F(HostSubmissionTest, AnHttpsActionIsAnsweredUnderPlfs) {
    testsupport::TempDir dir;
    testsupport::TestCa ca("test authority");
    const std::string caFile = (dir / "ca.pem").string();
    ca.writePem(caFile);
    // OpenSSL reads its trusted authorities from this variable, so it has to be set before the
    // host makes its first connection to the secure server.
    testsupport::ScopedEnv trust("SSL_CERT_FILE", caFile);
    const testsupport::TestCertificate certificate = ca.issue({"IP:127.0.0.1"});
    // The server is given bare pointers to the certificate and key, so the certificate is declared
    // first and outlives it.
    testsupport::MidTier secure(
        std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get()));
    secure.answer("POST", "/in", {200, "<p>secure</p>", "text/html"});
    open(formPage("action='" + secure.url("/in") + "' method='post'"));
    activate(u"send");
    const std::u16string answer = toUtf16(secure.plfUrl("/in"));
    ASSERT_EQ(answer.rfind(u"plfs://", 0), 0u);
    EXPECT_EQ(page.navigation, answer);
    EXPECT_EQ(cached(answer), "<p>secure</p>");
}

TEST_F(HostSubmissionTest, OfflineSubmissionsFollowTheFormsPolicy) {
    // Only "thanks" is registered, so shop/thanks resolves to a page while shop/none has nowhere
    // to go; that post is still kept, without navigation or alert.
    testsupport::registerApplication(u"shop", {{u"thanks", plf("/app/thanks.xhtml")}});
    // Both refusing policies leave a cancelled record in the queue, but only DISABLE tells the
    // user. Each case sends one notification, whether its post is kept or cancelled.
    struct Case {
        std::string attributes;
        int32_t status;
        std::u16string navigation;
        std::vector<std::u16string> seen;
        size_t notified;
    } cases[] = {
        {"", store::PostInfo::KEPT_OFFLINE, u"", {}, 1},
        {"c:offlinePost='DISABLE'",
         store::PostInfo::CANCELLED,
         u"",
         {u"alert The application will not allow this post to be submitted offline."},
         1},
        {"c:offlinePost='ignore'", store::PostInfo::CANCELLED, u"", {}, 1},
        {"c:nextdocument='shop/thanks'", store::PostInfo::KEPT_OFFLINE, plf("/app/thanks.xhtml"), {}, 1},
        {"c:nextdocument='shop/none'", store::PostInfo::KEPT_OFFLINE, u"", {}, 1},
    };
    setOnline(false);
    // The queue is not emptied between cases, so each one is checked by its growth of one post and
    // by the last record.
    size_t before = 0;
    for (const auto &c : cases) {
        const size_t notifiedBefore = adminCalls(store::REFRESH_SUBMITTED);
        SCOPED_TRACE(c.attributes);
        open(formPage("action='receive' method='post' " + c.attributes));
        activate(u"send");
        auto queue = posts();
        ASSERT_EQ(queue.size(), before + 1);
        EXPECT_EQ(queue.back().status, c.status);
        EXPECT_EQ(page.navigation, c.navigation);
        std::vector<std::u16string> seen = c.seen;
        // The scripted page logs a navigation in the same list as alerts, so the expected list
        // needs that entry too.
        if (!c.navigation.empty())
            seen.push_back(u"navigate " + c.navigation);
        EXPECT_EQ(page.seen, seen);
        EXPECT_EQ(adminCalls(store::REFRESH_SUBMITTED) - notifiedBefore, c.notified);
        before = queue.size();
    }
    EXPECT_EQ(mid.hits("/app/receive"), 0u);
    EXPECT_EQ(adminCalls(store::REFRESH_SUBMITTED), 5u) << "every queued post, the shown next document's too";

    // Back online, sending the queue delivers the waiting posts once each.
    setOnline(true);
    mid.answer("POST", "/app/receive", {200, "<p>ok</p>", "text/html"});
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::vector<std::unique_ptr<store::PostResult>> results;
    queue.submitAllQueuedPosts(results);
    // The second run must find nothing left to send: the cases without a refusing policy leave
    // three kept posts, and the hit count stays at 3 after both runs.
    queue.submitAllQueuedPosts(results);
    EXPECT_EQ(mid.hits("/app/receive"), 3u) << "the three kept posts; the two cancelled ones stay unsent";
}

TEST_F(HostSubmissionTest, AFailedTransportAsksWhetherToKeepThePost) {
    mid.answer("POST", "/app/receive", {500, "broken", "text/plain"});
    std::string unreachable;
    {
        // The inner scope ends the server and frees its port while its address is kept, which
        // gives a refused connection instead of an error answer.
        testsupport::MidTier down; // stopped at once: nothing listens on its port any more
        unreachable = down.url("/receive");
    }
    // The error page receives its title and message in the fragment, percent-encoded and split by
    // a semicolon. For a 500 answer the page is the same whether the post is kept or dropped; with
    // no server reached, keeping the post adds a sentence about it.
    const std::u16string page500 = u"plf://.xpage/html/generalError.html#HTTP%20Error;"
                                   u"The%20server%20returned%20a%20500%20error%20code";
    const std::u16string downPage =
        u"plf://.xpage/html/generalError.html#Connection%20Error;The%20server%20could%20not%20be%20reached.";
    struct Case {
        std::string action;
        std::u16string keptPage, droppedPage;
    } cases[] = {
        {"receive", page500, page500},
        // No server answered: the message says so, and what becomes of the post.
        {unreachable,
         u"plf://.xpage/html/generalError.html#Connection%20Error;The%20server%20could%20not%20be%20reached."
         u"%20The%20post%20is%20kept%20and%20will%20be%20sent%20again%20later.",
         downPage},
    };
    for (const Case &c : cases) {
        for (bool keep : {true, false}) {
            SCOPED_TRACE(c.action + (keep ? " kept" : " dropped"));
            // Rendered as a page that arrived over the network, which is known by its address only.
            mid.page("/app/form.xhtml", formPage("action='" + c.action + "' method='post'"), FORM_TYPE);
            store::BufferedStream out;
            // The second argument is the page's address where open() passes "shop", so the
            // application name checked below can only come from the page's own c:appname.
            connector.render(plf("/app/form.xhtml"), plf("/app/form.xhtml"), out);
            page.confirmAnswers = {keep};
            page.seen.clear();
            activate(u"send");
            ASSERT_FALSE(page.seen.empty());
            // Only the first entry is compared, because navigation to the error page is logged
            // after the question.
            EXPECT_EQ(page.seen[0],
                      u"confirm Posting the document failed.  Do you want to save this post to retry later?");
            EXPECT_EQ(page.navigation, keep ? c.keptPage : c.droppedPage);
            // Saying no does not remove the record: it stays in the queue as cancelled, while yes
            // leaves it as failed, to be tried again.
            EXPECT_EQ(posts().back().status,
                      keep ? store::PostInfo::SEND_FAILED : store::PostInfo::CANCELLED);
            // The post is filed under the application the page names, not under the page's address.
            EXPECT_EQ(posts().back().appName, u"shop");
        }
    }
}

TEST_F(HostSubmissionTest, SingleEntryFormsKeepOnePostPerPage) {
    open(formPage("action='receive' method='post' c:postqueue-entries='Single'"));
    setOnline(false);
    type(u"a", u"10");
    activate(u"send");
    type(u"a", u"20");
    activate(u"send");
    auto queue = posts();
    // The second send from the same page takes the place of the waiting post instead of adding
    // one, so the data hold 20 and no longer 10.
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(contains(queue[0].data, "<a>20</a>")) << queue[0].data;

    // Served at the same address, the form now allows several entries, so its post joins the one
    // already waiting and makes two.
    open(formPage("action='receive' method='post' c:postqueue-entries='multiple'"));
    activate(u"send");
    EXPECT_EQ(posts().size(), 2u);
}

TEST_F(HostSubmissionTest, GetLoadsAndInstanceReplacementPostsNothing) {
    mid.page("/app/receive", "<p>list</p>", "text/html");
    open(formPage("action='receive' method='GET'"));
    activate(u"send");
    EXPECT_EQ(page.navigation, plf("/app/receive"));
    EXPECT_EQ(mid.seen().back().requestLine.rfind("GET /app/receive", 0), 0u);
    EXPECT_EQ(cached(plf("/app/receive")), "<p>list</p>");
    // A GET answer is cached and shown like the answer to a post, and under the same one-time
    // type.
    EXPECT_EQ(store::NamedStream(plf("/app/receive")).getDocType(), store::FileMapping::ONE_TIME);

    page.seen.clear();
    open(formPage("action='receive' method='post' replace='instance'"));
    activate(u"send");
    EXPECT_TRUE(page.seen.empty());
    // Covers both halves of the test: neither the GET nor the instance replacement has left a
    // record in the queue.
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(adminCalls(store::REFRESH_SUBMITTED), 0u);
}

TEST_F(HostSubmissionTest, ARefSelectsTheDataAndOneSelectingNothingFails) {
    setOnline(false);
    open(formPage("action='receive' method='post' ref='instance(\"other\")'"));
    activate(u"send");
    ASSERT_EQ(posts().size(), 1u);
    // The word "second" occurs only in the other instance, so finding it proves that ref replaced
    // the default choice of the order.
    EXPECT_TRUE(contains(posts()[0].data, "second")) << posts()[0].data;

    open(formPage("action='receive' method='post' ref='nothing'"));
    xercesc::DOMElement *submission =
        connector.getProcessor()->getXFormsDocument()->getElementByIdAttribute(u"s")->getElement();
    store::PostResult result;
    std::u16string out;
    // The host is called directly instead of through the send control, so that its exception and
    // message reach this test.
    EXPECT_EQ(hostFailure([&] { connector.getHost().submit(submission, submission, true, result, out); }),
              u"The nodeset returned from the xpath evaluation of the ref attribute is of 0 size");
    // Still the one post from the first half: the empty selection fails before anything is queued.
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(HostSubmissionTest, LoadsGoToTheCachedDocument) {
    mid.page("/app/next.xhtml", "<p>next</p>", "text/html");
    open(formPage("action='receive'"));
    activate(u"go");
    // The trigger's relative next.xhtml is resolved against the form's address, which puts it
    // under /app.
    EXPECT_EQ(page.navigation, plf("/app/next.xhtml"));
    EXPECT_EQ(store::NamedStream(plf("/app/next.xhtml")).getDocType(), store::FileMapping::ONE_TIME);

    std::u16string out;
    connector.getHost().executeLoadDocument(u"", u"plf://.postdata/p7", out);
    EXPECT_EQ(out, u"plf://.postdata/p7") << "post data is shown without being opened";
    {
        // The scope lets go of this entry before the host opens the same address.
        store::NamedStream entry(plf("/app/next.xhtml"));
        entry.setDocType(store::FileMapping::PERMANENT);
        entry.setTtl(0xffffffffu);
    }
    connector.getHost().executeLoadDocument(u"", plf("/app/next.xhtml"), out);
    // Loading must not downgrade a document that was made permanent: the one-time type is for
    // documents not already kept for longer, and the lifetime set above survives as well.
    EXPECT_EQ(store::NamedStream(plf("/app/next.xhtml")).getDocType(), store::FileMapping::PERMANENT);
    EXPECT_EQ(store::NamedStream(plf("/app/next.xhtml")).getTtl(), 0xffffffffu);

    setOnline(false);
    // Offline, a named next document that is not found is an error even though an address is given
    // too. A submission naming the same missing form is milder and merely stays where it is.
    EXPECT_EQ(hostFailure([&] {
                  connector.getHost().executeLoadDocument(u"shop/none", plf("/app/next.xhtml"), out);
              }),
              u"Couldn't find cached file associated with App/Form: \"shop/none\" for offline document "
              u"navigation.");
    // A name without a slash cannot be split into application and form, and is answered with false
    // instead of an exception.
    EXPECT_FALSE(connector.getHost().getNextDocURL(u"no-slash", out));
}

TEST_F(HostSubmissionTest, SavesAskForAFreeNameAndReopenWithTheirData) {
    open(formPage("action='receive' method='post'"));
    type(u"a", u"7");
    // The names are handed out in order: the empty one brings the alert and the same question
    // again, and "first" is then accepted.
    page.names = {u"", u"first"};
    activate(u"keep");
    EXPECT_EQ(page.seen, (std::vector<std::u16string>{u"name Please enter a filename:",
                                                      u"alert Please enter a valid document name to save as",
                                                      u"name Please enter a filename:"}));
    auto queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].status, store::PostInfo::SAVED);
    EXPECT_EQ(queue[0].displayName, u"first");
    EXPECT_TRUE(contains(queue[0].data, "<a>7</a>")) << queue[0].data;
    EXPECT_EQ(store::NamedStream(plf("/app/form.xhtml")).getDocType(), store::FileMapping::PERMANENT)
        << "the form stays for the saved document";
    EXPECT_EQ(adminCalls(store::REFRESH_SAVED), 1u);
    // The record's own name identifies the post through the later renames; the display name is
    // only what the user chose.
    const std::u16string saved = queue[0].name;

    // A second document under a taken name is asked again; a cancel saves nothing.
    page.seen.clear();
    // The live page was not opened from the saved post, so even the name it has just used counts
    // as taken. After reopen() the same name is accepted, because it then belongs to the document
    // being saved.
    page.names = {u"first", ScriptedPageActions::CANCEL};
    activate(u"keep");
    EXPECT_EQ(page.seen,
              (std::vector<std::u16string>{
                  u"name Please enter a filename:",
                  u"name There already exists a file saved under this name, choose another one:"}));
    EXPECT_EQ(posts().size(), 1u);

    // Reopened offline: the saved data fill the form; kept under its name the same post is updated.
    setOnline(false);
    // The form was made permanent by the first save, so it can be rendered with the network off.
    reopen(saved);
    ASSERT_NE(connector.getProcessor(), nullptr);
    EXPECT_TRUE(connector.isSavedDocument());
    type(u"a", u"8");
    page.names = {u"first"};
    activate(u"keep");
    queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(contains(queue[0].data, "<a>8</a>")) << queue[0].data;
    // An update in place notifies again, taking the count from 1 to 2; the rename below leaves it
    // at 2.
    EXPECT_EQ(adminCalls(store::REFRESH_SAVED), 2u);

    // Under a new free name the same post is renamed, without a notification.
    reopen(saved);
    page.names = {u"renamed"};
    activate(u"keep");
    queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].displayName, u"renamed");
    EXPECT_EQ(adminCalls(store::REFRESH_SAVED), 2u);

    // Submitting the reopened document sends that post, not a new one.
    setOnline(true);
    mid.answer("POST", "/app/receive", {200, "<p>ok</p>", "text/html"});
    reopen(saved);
    // Nothing is typed after this reopening, so the 8 in the request body comes from the stored
    // post. The record moves from saved to sent under its own name and the queue still holds one.
    activate(u"send");
    queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].status, store::PostInfo::SENT_ONLINE);
    ASSERT_EQ(mid.hits("/app/receive"), 1u);
    EXPECT_TRUE(contains(mid.seen().back().body, "<a>8</a>")) << mid.seen().back().body;
}

// A form whose data are inline in the page, beside a lookup instance of its own: the data a draft
// or a queued post keeps come back in their instance alone, and saving the reopened draft keeps them.
TEST_F(HostSubmissionTest, InlineDataOfADraftAndOfAQueuedPostComeBackWhenReopened) {
    // The lookup is deliberately the first instance, so kept data put into the default instance
    // instead of the order would show. For the same reason the refs name their instance, and the
    // save control says which one to keep.
    const std::string inlineForm =
        "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
        "xmlns:ev='http://www.w3.org/2001/xml-events' xmlns:c='urn:tarvex:hlbw-internal:client.1.0'>"
        "<head><xf:model><xf:instance id='codes'><codes xmlns=''><code>x</code></codes></xf:instance>"
        "<xf:instance id='order'><order xmlns=''><a>1</a><b>3</b><total/></order></xf:instance>"
        "<xf:bind nodeset='instance(\"order\")/total' calculate='../a + ../b'/>"
        "<xf:submission id='s' ref='instance(\"order\")' action='receive' method='post'/>"
        "</xf:model></head><body>"
        "<xf:input id='a' ref='instance(\"order\")/a'><xf:label>A</xf:label></xf:input>"
        "<xf:submit id='send' submission='s'><xf:label>Send</xf:label></xf:submit>"
        "<xf:trigger id='keep'><xf:label>Save</xf:label><xf:extension>"
        "<c:save ev:event='DOMActivate' c:instanceName='order'/></xf:extension></xf:trigger>"
        "</body></html>";
    // Looks the instance up in the current page on each call, so it can be used again after a
    // reopen, and gives "(none)" when the page has no such element.
    const auto instanceData = [&](const char16_t *id) {
        auto *instance = static_cast<xforms::XFEInstance *>(
            connector.getProcessor()->getXFormsDocument()->getElementByIdAttribute(id));
        return instance ? toUtf8(instance->serialize()) : std::string("(none)");
    };
    open(inlineForm);
    type(u"a", u"7");
    page.names = {u"draft"};
    activate(u"keep");
    auto queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(contains(compact(queue[0].data), "<a>7</a><b>3</b><total>10</total>")) << queue[0].data;
    const std::u16string draft = queue[0].name;

    setOnline(false);
    reopen(draft);
    ASSERT_NE(connector.getProcessor(), nullptr);
    EXPECT_TRUE(contains(instanceData(u"order"), "<a>7</a>")) << instanceData(u"order");
    EXPECT_TRUE(contains(instanceData(u"codes"), "<code>x</code>")) << "the lookup keeps its own data";
    // Saved again under its name, unchanged and then changed: nothing is lost.
    page.names = {u"draft"};
    activate(u"keep");
    // The earlier copy in queue is compared with the freshly read post: saving without a change
    // must give back the same bytes, layout included.
    EXPECT_EQ(posts()[0].data, queue[0].data);
    type(u"a", u"8");
    page.names = {u"draft"};
    activate(u"keep");
    EXPECT_TRUE(contains(compact(posts()[0].data), "<a>8</a><b>3</b><total>11</total>")) << posts()[0].data;
    reopen(draft);
    // The total of 8 + 3 is seen after another reopening, which shows that the second save reached
    // the store and not just the live page.
    EXPECT_TRUE(contains(instanceData(u"order"), "<total>11</total>")) << instanceData(u"order");

    // Submitted offline, the post waits in the queue; reopened, it shows what was sent.
    open(inlineForm);
    type(u"a", u"5");
    activate(u"send");
    queue = posts();
    ASSERT_EQ(queue.size(), 2u);
    // Both the draft and the new post are in the queue, and the waiting one is picked by status so
    // the test does not depend on their order.
    const Post &queued = queue[0].status == store::PostInfo::KEPT_OFFLINE ? queue[0] : queue[1];
    ASSERT_EQ(queued.status, store::PostInfo::KEPT_OFFLINE);
    reopen(queued.name);
    // Now 5 + 3: the queued post brings back its own data and not the draft's 8, though both
    // belong to the same form.
    EXPECT_TRUE(contains(compact(instanceData(u"order")), "<a>5</a><b>3</b><total>8</total>"))
        << instanceData(u"order");
    EXPECT_TRUE(contains(instanceData(u"codes"), "<code>x</code>"));
}

TEST_F(HostSubmissionTest, ASaveNameOnASavedDocumentSavesWithoutAsking) {
    open(formPage("action='receive'", "c:instanceName='OTHER' c:savename='yes'"));
    // The page is not yet a saved document at its first save, so a name is held ready for it; the
    // savename attribute takes effect once the document is reopened.
    page.names = {u"kept"};
    activate(u"keep");
    auto queue = posts();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(contains(queue[0].data, "second")) << "the instance named, in any case: " << queue[0].data;
    reopen(queue[0].name);
    // Cleared by hand because reopen() keeps the log, where the first save's name request may
    // still stand.
    page.seen.clear();
    activate(u"keep");
    EXPECT_TRUE(page.seen.empty()) << "no name request";
    EXPECT_EQ(posts()[0].status, store::PostInfo::SAVED);
}

} // namespace
