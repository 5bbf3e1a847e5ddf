// End to end against a mid-tier on 127.0.0.1: deploy an application from its descriptor, use it
// offline, submit offline, send the queue when back online, keep the returned page for offline use,
// and redeploy with the version rule.
#include "browser/frontdoor/XADDeployment.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/FormList.h"
#include "store/apps/InstanceList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/deploy/DocumentStream.h"
#include "store/io/FileStream.h"
#include "store/net/NetworkStatus.h"
#include "store/posts/PostInfoList.h"
#include "store/submit/InstanceSubmitManager.h"
#include "store/xmlio/SecureXml.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegListCount.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace store;
using testsupport::MidTier;

namespace {

// Form pages of the test mid-tier carry this type; /second.xhtml adds a charset parameter to it,
// so deployment meets the type both bare and with a parameter.
const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";
const std::string CLIENT_NS = "urn:tarvex:hlbw-internal:client.1.0";

// Builds a form whose c:appname matches the name in descriptor(). The body goes into the head
// unescaped, so callers must pass well-formed XML.
std::string page(const std::string &docName, const std::string &body) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' xmlns:c='" +
           CLIENT_NS + "' c:appname='crm' c:docname='" + docName + "'><head>" + body +
           "</head><body/></html>";
}

// Needs an open stream; rewinds it first, so the whole content comes back wherever the position
// was.
std::string readAll(Stream &stream) {
    std::string bytes;
    stream.rewind();
    char buffer[4096];
    for (;;) {
        // The count goes in as the buffer's capacity and comes back as the bytes read, so it is
        // set again on each turn; zero marks the end.
        uint32_t count = sizeof buffer;
        stream.read(buffer, count);
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

// The document the client serves for url, or the failure's text.
std::string serve(const std::string &url) {
    // A store Exception becomes text beginning with "failed: ", which step 2 looks for at position
    // 0. Other exception types pass through and fail the test.
    try {
        DocumentStream stream(platform::toUtf16(url));
        stream.open();
        std::string bytes = readAll(stream);
        stream.close();
        return bytes;
    } catch (const Exception &e) {
        return "failed: " + platform::toUtf8(e.getMessage());
    }
}

// Null when the list has no entry of that name; otherwise the caller owns the object found.
template <class T> std::unique_ptr<T> findIn(RegList &list, const std::u16string &name) {
    RegObj *found = nullptr;
    if (!list.find(name, found))
        return nullptr;
    return std::unique_ptr<T>(dynamic_cast<T *>(found));
}

class DeploymentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set DEPLOY_TEST_LOG to a path to get a log of the run; without it the registry's log
        // settings stay untouched.
        if (const char *logFile = std::getenv("DEPLOY_TEST_LOG")) {
            Registry settings(platform::HKEY_LOCAL_MACHINE, std::u16string(REGISTRY_ROOT) + u"\\Log", true);
            settings.setStringValue(u"filename", platform::toUtf16(logFile));
            settings.setLongValue(u"level", 8);
        }
        // Xerces has to be initialized before a parser is created, as instance() does.
        initializeXml();
        mid.page("/app.xad", descriptor("1.9"), "application/vnd.tarvex.xad");
        // One link of each kind the deployment must tell apart: relative resources to fetch and
        // rewrite, an instance, an in-page anchor and a data: link that must both stay as written.
        mid.page("/main.xhtml",
                 page("main", "<link rel='stylesheet' href='style.css'/><img src='img/logo.png'/>"
                              "<xf:model><xf:instance src='data.xml'/><xf:submission id='s' action='submit'/>"
                              "</xf:model><a href='#top'/><img src='data:image/png;base64,AAAA'/>"),
                 FORM_TYPE);
        // Shares logo.png with the main form, which shows that resources are registered per form
        // and not once per address.
        mid.page("/second.xhtml", page("second", "<img src='img/logo.png'/>"), FORM_TYPE + "; charset=UTF-8");
        mid.page("/data.xml", "<data><name>first</name></data>", "text/xml");
        mid.page("/style.css", "body { color: black }", "text/css");
        mid.page("/img/logo.png", "PNG-BYTES", "image/png");
        // The answer to the submission is itself a form, with a resource and two instances. No
        // page is set up for other.xml, since only the first instance is expected to be requested.
        mid.page("/submit",
                 page("main", "<img src='thanks.png'/><xf:model><xf:instance src='result.xml'/>"
                              "<xf:instance src='other.xml'/></xf:model>"),
                 FORM_TYPE);
        mid.page("/thanks.png", "THANKS", "image/png");
        mid.page("/result.xml", "<result>ok</result>", "text/xml");
    }

    // The hrefs are relative and resolve against the descriptor's own address. Only the version
    // varies, so the redeployments in step 6 differ in nothing else. The form listed first is the
    // one the outcome reports as firstForm.
    std::string descriptor(const std::string &version) {
        return "<?xml version='1.0'?><xad><application name='crm' version='" + version +
               "'/><form id='main' href='main.xhtml'/><form id='second' href='second.xhtml'/>"
               "<instance id='data' href='data.xml'/></xad>";
    }

    std::u16string plf(const std::string &path) { return platform::toUtf16(mid.plfUrl(path)); }

    // Looks the registration up anew on each call, so step 6 sees the state after each
    // redeployment and not an object read earlier. Null when the application is not registered.
    std::unique_ptr<AppInfo> crm() {
        AppList apps;
        return findIn<AppInfo>(apps, u"crm");
    }

    // The NetworkStatus is a temporary, so the setting lives outside it and holds until the next
    // call.
    void setOffline(bool offline) { NetworkStatus().setForceOffline(offline); }

    // Returns the parser and not the document because the parser owns the document it built; the
    // caller keeps it alive while the data is in use.
    std::unique_ptr<xercesc::XercesDOMParser> instance(const std::string &xml) {
        auto parser = std::make_unique<xercesc::XercesDOMParser>();
        parser->setDoNamespaces(true);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(),
                                          "instance");
        parser->parse(source);
        return parser;
    }

    // Members are built in this order and destroyed in reverse, so the temporary install exists
    // before the mid-tier and the page services and outlives both.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    MidTier mid;
    browser::ConnectorPageServices services;
};

TEST_F(DeploymentTest, DeployUseOfflineSubmitSendAndRedeploy) {
    // 1. Deploy.
    const auto outcome = browser::deployDescriptor(plf("/app.xad"), services);
    EXPECT_EQ(outcome.appName, u"crm");
    EXPECT_EQ(outcome.firstForm, plf("/main.xhtml"));
    EXPECT_TRUE(outcome.downloaded);
    auto app = crm();
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->isDownloadComplete());
    EXPECT_GT(app->getSize(), 0);
    EXPECT_EQ(testsupport::countEntries(app->getFormList()), 2u);
    EXPECT_EQ(testsupport::countEntries(app->getInstanceList()), 1u);
    EXPECT_EQ(testsupport::countEntries(app->getResourceList()), 3u)
        << "style.css and logo.png on main, logo.png on second";
    EXPECT_EQ(testsupport::countEntries(new DeployList), 0u) << "every entry deployed and purged";
    {
        NamedStream cached(plf("/main.xhtml"));
        // A deployed page is kept as permanent, with its time to live at the largest 32-bit value.
        EXPECT_EQ(cached.getDocType(), FileMapping::PERMANENT);
        EXPECT_EQ(cached.getTtl(), 0xffffffffu);
    }
    const std::string main = serve(mid.plfUrl("/main.xhtml"));
    // The page wrote img/logo.png; the stored copy holds the full address, the same one under
    // which the resource is served offline below.
    EXPECT_NE(main.find("src=\"" + mid.plfUrl("/img/logo.png") + "\""), std::string::npos) << main;
    EXPECT_NE(main.find("href=\"" + mid.plfUrl("/style.css") + "\""), std::string::npos) << main;
    EXPECT_NE(main.find("href=\"#top\""), std::string::npos) << "in-page anchors stay";
    EXPECT_NE(main.find("data:image/png;base64,AAAA"), std::string::npos) << "data links stay";

    // 2. Offline, every page and resource comes from the store.
    setOffline(true);
    // Taken before anything is read offline; step 3 compares against it again, so it also covers
    // the offline submission and the draft.
    const size_t requestsBefore = mid.seen().size();
    for (const char *path : {"/main.xhtml", "/second.xhtml", "/data.xml", "/style.css", "/img/logo.png"})
        EXPECT_EQ(serve(mid.plfUrl(path)).rfind("failed", 0), std::string::npos) << path;
    // The loop only rules out failures; this checks that the stored bytes are the real ones.
    EXPECT_EQ(serve(mid.plfUrl("/img/logo.png")), "PNG-BYTES");
    EXPECT_EQ(mid.seen().size(), requestsBefore) << "nothing was fetched offline";

    // 3. Submit offline: the post is kept with its data.
    InstanceSubmitManager manager(services);
    auto data = instance("<data><name>typed offline</name></data>");
    PostResult offline;
    manager.submitNewPost(u"crm", plf("/main.xhtml"), platform::toUtf16(mid.url("/submit")), true, data.get(),
                          offline);
    EXPECT_FALSE(offline.isSuccess());
    EXPECT_EQ(offline.getStatus(), PostResult::OFFLINE);
    std::unique_ptr<PostInfo> post(offline.getPostInfo());
    // Copied out because the batch in step 4 is followed by a fresh lookup of the same record
    // under this key.
    const std::u16string postName = post->keyName();
    EXPECT_EQ(post->getStatusCode(), PostInfo::KEPT_OFFLINE);
    EXPECT_EQ(post->getStatusMsg(), u"Current Post is not submitted due to offline mode.");
    EXPECT_GT(post->getPostTime(), 0u);
    // The exact bytes kept for the post, compared in step 4 with the body the mid-tier receives.
    std::string stored;
    {
        std::unique_ptr<Stream> document(post->getStream());
        ASSERT_TRUE(document);
        document->open();
        stored = readAll(*document);
    }
    EXPECT_NE(stored.find("typed offline"), std::string::npos);

    // A draft, and a post another program is still writing (no state yet): neither is ever sent.
    PostResult draft;
    auto draftData = instance("<data><name>draft</name></data>");
    manager.createNewPost(u"crm", plf("/main.xhtml"), platform::toUtf16(mid.url("/submit")), false,
                          draftData.get(), draft);
    std::unique_ptr<PostInfo> draftPost(draft.getPostInfo());
    EXPECT_EQ(draftPost->getStatusCode(), PostInfo::SAVED);
    std::unique_ptr<PostInfo> writing;
    {
        PostInfoList queue;
        // Only the address is set, never a status, which is what makes this entry look half
        // written to the batch.
        writing.reset(dynamic_cast<PostInfo *>(queue.add(u"p")));
        writing->setPostUrl(platform::toUtf16(mid.url("/submit")));
    }
    EXPECT_EQ(mid.seen().size(), requestsBefore);

    // 4. Online again: the batch sends exactly the stored bytes, without a content type.
    setOffline(false);
    std::vector<std::unique_ptr<PostResult>> results;
    manager.submitAllQueuedPosts(results);
    // The batch reports on all three queue entries, the offline post, the draft and the unfinished
    // one, but only the first counts as SENT.
    ASSERT_EQ(results.size(), 3u);
    size_t sent = 0;
    for (const auto &r : results)
        sent += r->getStatus() == PostResult::SENT;
    EXPECT_EQ(sent, 1u);
    // Asserted, not just expected: with no hit the loop below would check nothing and still pass.
    ASSERT_EQ(mid.hits("/submit"), 1u);
    for (const auto &seen : mid.seen()) {
        if (seen.path != "/submit")
            continue;
        EXPECT_EQ(seen.body, stored);
        EXPECT_EQ(seen.headers.count("content-type"), 0u);
    }
    // Before the batch this record said KEPT_OFFLINE; it is read again from the queue to see what
    // the batch wrote.
    post.reset(manager.getQueuedPostInfo(postName));
    EXPECT_EQ(post->getStatusCode(), PostInfo::SENT_LATER);
    EXPECT_EQ(post->getStatusMsg(), u"Last submit is finished during offline mode.");
    // The argument is evaluated before reset() frees the old object, so using its own key here is
    // valid.
    draftPost.reset(manager.getQueuedPostInfo(draftPost->keyName()));
    EXPECT_EQ(draftPost->getStatusCode(), PostInfo::SAVED);

    // 5. The returned page is the post's document, rewritten, with its resources and first instance.
    EXPECT_EQ(post->getInstanceId(), plf("/result.xml"));
    EXPECT_EQ(mid.hits("/other.xml"), 0u) << "only the first instance is fetched";
    // With the network off, the page's image and instance can only come from the store.
    setOffline(true);
    {
        // The same call gave the submitted data in step 3; after sending, it gives the page that
        // came back.
        std::unique_ptr<Stream> answer(post->getStream());
        ASSERT_TRUE(answer);
        answer->open();
        const std::string returned = readAll(*answer);
        EXPECT_NE(returned.find("src=\"" + mid.plfUrl("/thanks.png") + "\""), std::string::npos) << returned;
    }
    EXPECT_EQ(serve(mid.plfUrl("/thanks.png")), "THANKS");
    EXPECT_EQ(serve(mid.plfUrl("/result.xml")), "<result>ok</result>");
    // Redeploying has to fetch the descriptor from the mid-tier again.
    setOffline(false);

    // 6. Redeploying the same or an older version keeps the registration; a newer one replaces it.
    for (const char *version : {"1.9", "1.2"}) {
        mid.page("/app.xad", descriptor(version), "application/vnd.tarvex.xad");
        try {
            browser::deployDescriptor(plf("/app.xad"), services);
            // Reached only if the deployment did not throw; it records the failure and lets the
            // loop go on.
            ADD_FAILURE() << version << " accepted";
        } catch (const Exception &e) {
            EXPECT_EQ(e.getCode(), 1202);
            EXPECT_EQ(e.getMessage(), u"Old XAD Version");
        }
        // A refused descriptor must leave the old registration whole: same version, download still
        // complete.
        EXPECT_EQ(crm()->getVersion(), u"1.9");
        EXPECT_TRUE(crm()->isDownloadComplete());
    }
    // Versions compare part by part as numbers: 10 is above 9, so 1.10 is newer than 1.9. Compared
    // as text, "1.10" would sort before "1.9" and be refused.
    mid.page("/app.xad", descriptor("1.10"), "application/vnd.tarvex.xad");
    browser::deployDescriptor(plf("/app.xad"), services);
    EXPECT_EQ(crm()->getVersion(), u"1.10");
    EXPECT_TRUE(crm()->isDownloadComplete());
}

} // namespace
