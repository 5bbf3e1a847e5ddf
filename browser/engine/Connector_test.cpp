// The Connector over a loopback mid-tier: a freshly fetched page of a registered application is
// rewritten and its resources downloaded (a cached one never again), the engine starts on it, its
// expiry meta element applies, engine failures carry the collected errors, instances load online
// with the previous page's variables and offline through the page's selection, and posts show their
// data or the document returned for them.
#include "browser/engine/Connector.h"

#include "browser/common/ConnectorException.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/apps/AppInfo.h"
#include "store/apps/AppList.h"
#include "store/apps/ResourceList.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DeployList.h"
#include "store/io/BufferedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegListCount.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"
#include "xforms/common/XFEType.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace browser;
using platform::toUtf16;
using platform::toUtf8;

namespace {

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";
// formPage binds the prefix t to this namespace, so the tests can write attributes such as
// t:appname.
const std::string CLIENT_NS = "urn:tarvex:hlbw-internal:client.1.0";
// Sent with pages that must stay fresh in the cache. The tests that count hits or go offline rely
// on it, since a second render must find the stored copy still valid.
const std::map<std::string, std::string> LASTING = {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}};

// Binary mode keeps the bytes as stored, so a cached copy can be compared exactly with the page
// served. A file that cannot be opened gives an empty string.
std::string fileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// A form page: extra attributes of its html element, markup of its head (before the model), its one
// instance (the attributes of its element, or its inline data when the text starts with "<"; empty:
// a small inline instance) and markup of its body.
std::string formPage(const std::string &htmlAttributes, const std::string &head, const std::string &instance,
                     const std::string &body = "") {
    // The instance text picks one of three forms: "" gives the small inline instance, "<data/>" is
    // wrapped in an instance element, and "src='data.xml'" becomes that element's attributes. The
    // default data resets the namespace with xmlns='', so unprefixed paths such as /data/id match
    // it.
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' xmlns:t='" +
           CLIENT_NS + "' " + htmlAttributes + "><head><title>form</title>" + head + "<xf:model>" +
           (instance.empty()     ? "<xf:instance><data xmlns=''><id>1</id></data></xf:instance>"
            : instance[0] == '<' ? "<xf:instance>" + instance + "</xf:instance>"
                                 : "<xf:instance " + instance + "/>") +
           "</xf:model></head><body>" + body + "</body></html>";
}

// The online value stays 1 in both cases and forceOffline decides: setOnline(false) writes online
// 1 and forceOffline 1.
void setOnline(bool online) {
    store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    network.setLongValue(u"online", 1);
    network.setLongValue(u"forceOffline", online ? 0 : 1);
}

size_t resourceCount(const std::u16string &application) {
    store::AppList apps;
    store::RegObj *found = nullptr;
    // An application that is not registered counts 0, the same as a registered one without
    // resources.
    if (!apps.find(application, found))
        return 0;
    // The found object belongs to the caller, so it is held here until the count is done.
    std::unique_ptr<store::AppInfo> app(static_cast<store::AppInfo *>(found));
    return testsupport::countEntries(app->getResourceList());
}

class ConnectorTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the values go into the registry of the temporary
    // install. A test that wants to be offline switches later, once its pages are fetched.
    void SetUp() override { setOnline(true); }

    std::u16string plf(const std::string &path) { return toUtf16(mid.plfUrl(path)); }

    // The page as the front door leaves it before rendering: fetched into the cache.
    void fetch(const std::string &path) {
        store::DocumentStream page(plf(path));
        // Tests serve different pages at one path. Without the forced refresh, a lasting copy of
        // the earlier page could be opened instead of the new one.
        page.setForceRefresh(true);
        page.open();
    }

    // The rendered page as text.
    std::string render(const std::string &path, const std::u16string &appName = u"") {
        store::BufferedStream out;
        // Without an application name the page's own address is passed as the name.
        connector.render(plf(path), appName.empty() ? plf(path) : appName, out);
        return text(out);
    }
    static std::string text(store::BufferedStream &out) {
        out.rewind();
        // The rendering is UTF-16 and size() counts bytes, so 200 bytes make 100 characters. The
        // count given to readFully is in bytes again.
        std::u16string page(out.size() / 2, u'\0');
        uint32_t count = out.size();
        out.readFully(page.data(), count);
        return toUtf8(page);
    }
    // The failure of rendering path, or "(none)".
    std::string renderFailure(const std::string &path) {
        // A ConnectorException becomes its code, a space and its message, as in "0 XFormsDocument
        // requires ...". Any other exception passes through and fails the test.
        try {
            render(path);
        } catch (const ConnectorException &e) {
            return std::to_string(e.getCode()) + " " + toUtf8(e.getMessage());
        }
        // A failure text starts with a number, so this marker cannot be mistaken for one.
        return "(none)";
    }

    std::string cached(const std::string &path) {
        // The entry's name is the path of its file. Reading the file directly shows what is stored
        // without rendering the page.
        return fileText(toUtf8(store::NamedStream(plf(path)).getName()));
    }

    // The current page's first instance, serialised.
    std::string instanceData() {
        // After a failed render there is no processor. The marker lets an expectation fail with
        // readable text instead of a null dereference.
        if (!connector.getProcessor())
            return "(no page)";
        auto instances =
            connector.getProcessor()->getXFormsDocument()->getElementsByType(xforms::TYPE_INSTANCE);
        // The cast relies on the search by TYPE_INSTANCE, which returns instance elements.
        return instances.empty() ? "(none)"
                                 : toUtf8(static_cast<xforms::XFEInstance *>(instances[0])->serialize());
    }

    // Members are built in this order and destroyed in reverse, so the connector goes first, while
    // the mid-tier and the install still exist.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    Connector connector;
};

TEST_F(ConnectorTest, AFreshRegisteredPageIsRewrittenItsResourcesRecordedAndDownloaded) {
    // The page names the registered form crm/main but is served from /app/form.xhtml, while the
    // registered source is /app/main.xhtml. That difference makes the connector rewrite it; the
    // next test shows a page at its registered source left alone.
    testsupport::registerApplication(u"crm", {{u"main", plf("/app/main.xhtml")}});
    const std::string page = formPage("t:appname='crm' t:docname='main'", "<script src='app.js'/>", "",
                                      "<img src='logo.png'/><img src='missing.png'/><img src='data:,x'/>");
    mid.page("/app/form.xhtml", page, FORM_TYPE, LASTING);
    mid.page("/app/logo.png", "png", "image/png");
    mid.page("/app/app.js", "js", "text/javascript");
    // One of the three downloads must fail, so that the queue can be checked for what stays
    // behind.
    mid.answer("/app/missing.png", {404, "no", "text/plain"});
    fetch("/app/form.xhtml");

    const std::string shown = render("/app/form.xhtml");
    EXPECT_TRUE(contains(shown, "_xid=\"")) << "the engine started: " << shown;
    const std::string copy = cached("/app/form.xhtml");
    // Relative links are resolved against the page's address: logo.png on /app/form.xhtml becomes
    // the full address of /app/logo.png. The image that cannot be fetched is rewritten like the
    // others.
    for (const char *link : {"/app/logo.png", "/app/missing.png", "/app/app.js"})
        EXPECT_TRUE(contains(copy, "\"" + mid.plfUrl(link) + "\"")) << link << "\n" << copy;
    EXPECT_TRUE(contains(copy, "src=\"data:,x\""));
    // The script and two images make three; the data: link is not recorded.
    EXPECT_EQ(resourceCount(u"crm"), 3u);
    // The downloads ran: what arrived is cached for good, what failed stays queued.
    EXPECT_EQ(mid.hits("/app/logo.png"), 1u);
    EXPECT_EQ(store::NamedStream(plf("/app/logo.png")).getTtl(), UINT32_MAX);
    store::DeployList deploy;
    store::DeployInfo *queued = nullptr;
    // The assertion stops the test here if nothing was found, since queued is dereferenced below.
    ASSERT_TRUE(deploy.findBySource(plf("/app/missing.png"), queued));
    std::unique_ptr<store::DeployInfo> failed(queued);
    EXPECT_EQ(failed->getStatus(), store::DeployInfo::FETCH_FAILED);
    EXPECT_EQ(failed->getAppName(), u"crm");
    // The single entry left is the failed image, so the two finished downloads have gone from the
    // queue.
    EXPECT_EQ(testsupport::countEntries(new store::DeployList), 1u);

    // Served from the cache the next time: not fetched, scanned or rewritten again.
    EXPECT_TRUE(contains(render("/app/form.xhtml"), "_xid=\""));
    // The one hit is the fetch before the first render, so both renders used the stored copy.
    EXPECT_EQ(mid.hits("/app/form.xhtml"), 1u);
    EXPECT_EQ(resourceCount(u"crm"), 3u);
    EXPECT_EQ(cached("/app/form.xhtml"), copy);
    // Still the first attempt: rendering the page again does not retry a failed download.
    EXPECT_EQ(mid.hits("/app/missing.png"), 1u);
}

TEST_F(ConnectorTest, AFreshPageThatNamesNoRegisteredFormIsLeftAsItCame) {
    // The registered source is the very address the page is served from. The last case names this
    // form correctly and is left alone because the addresses agree; the other cases fail on the
    // names.
    testsupport::registerApplication(u"crm", {{u"main", plf("/app/form.xhtml")}});
    struct Case {
        std::string what, attributes;
    } cases[] = {
        {"no names", ""},
        {"only the application", "t:appname='crm'"},
        {"only the document", "t:docname='main'"},
        {"an application not registered", "t:appname='hr' t:docname='main'"},
        {"a form not registered", "t:appname='crm' t:docname='edit'"},
        {"the form at its registered source", "t:appname='crm' t:docname='main'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = formPage(c.attributes, "", "", "<img src='logo.png'/>");
        mid.page("/app/form.xhtml", page, FORM_TYPE, LASTING);
        // All cases share one path, so each one's page must replace the stored page of the case
        // before.
        fetch("/app/form.xhtml");
        EXPECT_TRUE(contains(render("/app/form.xhtml"), "_xid=\""));
        // The comparison is byte for byte, so even a harmless reserialisation, such as single
        // quotes turned into double ones, would fail it.
        EXPECT_EQ(cached("/app/form.xhtml"), page);
        EXPECT_EQ(resourceCount(u"crm"), 0u);
        // The page has an image, so a scan would have recorded it and downloaded it.
        EXPECT_EQ(mid.hits("/app/logo.png"), 0u);
    }
}

// Calls applyExpires directly on a parsed page and a cache entry, so neither a mid-tier nor the
// engine takes part.
TEST(ConnectorExpiresTest, TheExpiryMetaElementSetsTheEntrysTimeToLive) {
    testsupport::TempInstall install;
    Connector connector;
    const std::string xhtml = "http://www.w3.org/1999/xhtml", xhtml2 = "http://www.w3.org/2002/06/xhtml2";
    struct Case {
        std::string what, ns, metas;
        // The expected time in seconds since 1970. 1 January 2099 is 47117 days later, times 86400
        // gives 4070908800, which fits an unsigned 32-bit number but not a signed one.
        uint32_t ttl;
    } cases[] = {
        {"zero", xhtml, "<meta http-equiv='Expires' content='0'/>", 0},
        {"any case", xhtml, "<meta http-equiv='EXPIRES' content='0'/>", 0},
        {"a date", xhtml, "<meta http-equiv='expires' content='Thu, 01 Jan 2099 00:00:00 GMT'/>",
         4070908800u},
        {"malformed means expired", xhtml, "<meta http-equiv='Expires' content='next week'/>", 0},
        {"a date cut short", xhtml, "<meta http-equiv='Expires' content='Thu, 01 Jan 20'/>", 0},
        {"empty content changes nothing", xhtml, "<meta http-equiv='Expires' content=''/>", 12345},
        {"no content changes nothing", xhtml, "<meta http-equiv='Expires'/>", 12345},
        {"other meta elements are passed", xhtml,
         "<meta http-equiv='Refresh' content='0'/><meta http-equiv='Expires' content='0'/>", 0},
        {"the first expiry element counts", xhtml,
         "<meta http-equiv='Expires' content='0'/><meta http-equiv='Expires' content='Thu, 01 Jan 2099 "
         "00:00:00 GMT'/>",
         0},
        {"XHTML 2", xhtml2, "<meta http-equiv='Expires' content='0'/>", 0},
        {"no namespace", "", "<meta http-equiv='Expires' content='0'/>", 12345},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty ns writes xmlns='', which puts the html element in no namespace; the expiry
        // element is then not recognised.
        xforms::testing::ParsedXml page("<html xmlns='" + c.ns + "'><head>" + c.metas + "</head></html>");
        store::NamedStream entry(u"plf://h:80/page.xhtml");
        // A start value that differs from 0 and from the date, so an untouched entry can be told
        // from one set to expired.
        entry.setTtl(12345);
        Connector::applyExpires(page.document(), &entry);
        EXPECT_EQ(entry.getTtl(), c.ttl);
    }
}

TEST_F(ConnectorTest, ARenderedPageExpiresAsItsMetaElementSays) {
    // The header says 2099 and the page says 0, so the result shows which of the two wins.
    mid.page("/app/form.xhtml", formPage("", "<meta http-equiv='Expires' content='0'/>", ""), FORM_TYPE,
             LASTING);
    render("/app/form.xhtml");
    EXPECT_EQ(store::NamedStream(plf("/app/form.xhtml")).getTtl(), 0u) << "the page overrides its header";
    // The entry the connector holds must agree with one opened anew from the cache.
    EXPECT_EQ(connector.getPageEntry()->getTtl(), 0u);
}

TEST_F(ConnectorTest, EngineFailuresCarryTheCollectedErrors) {
    testsupport::TempDir dir;
    const std::string secret = dir.dir() + "secret.txt";
    // The entity case names this file. Its text must not turn up in a failure message, which the
    // loop checks for every case.
    std::ofstream(secret) << "top secret";
    std::string openExpression = formPage("", "", "");
    // formPage has no argument for markup inside the model, so the bind is inserted just before
    // the model's end tag. Its expression lacks the closing parenthesis.
    openExpression.insert(openExpression.find("</xf:model>"), "<xf:bind nodeset='id' calculate='sum(a'/>");
    struct Case {
        std::string what, page, failure;
    } cases[] = {
        {"no model", "<html xmlns='http://www.w3.org/1999/xhtml'><head/><body/></html>",
         "0 XFormsDocument requires at least one model in namespace http://www.w3.org/2002/xforms -- "
         "XFormsDocument:Processing a document with 0 models.  Cannot continue."},
        {"an instance that is not there", formPage("", "", "src='gone.xml'"),
         "Failed to open uri: " + mid.plfUrl("/app/gone.xml")},
        {"an entity naming a local file",
         "<!DOCTYPE html [<!ENTITY s SYSTEM 'file://" + secret + "'>]>" + formPage("", "", "", "<p>&s;</p>"),
         "Only plf and http(s) documents are opened."},
        {"not a page", "this is not a page", " -- HPI_ErrorHandler:Received parse fatal error \""},
        // A page that is not well-formed says where; the failure comes first, the reports after it.
        {"an end tag that does not match",
         "<html xmlns='http://www.w3.org/1999/xhtml'>\n<head/>\n<body><p></b>", "(at line 3, column "},
        // An expression the parser refuses: which, on which element, and the parser's words.
        {"an expression left open", openExpression,
         "xforms-compute-exception: the expression 'sum(a' of <xf:bind calculate=\"sum(a\" nodeset=\"id\"> "
         "cannot be read: "},
        // One that fails while it runs: which, on which element, and why.
        {"an index of no repeat", formPage("", "", "", "<xf:output value=\"index('nosuch')\"/>"),
         "xforms-compute-exception: the expression 'index('nosuch')' of <xf:output "
         "value=\"index('nosuch')\"> "
         "failed: no repeat has the id 'nosuch'"},
        // A refusal names the element, the attribute and the reason, and the page's line.
        {"a bind that is not there", formPage("", "", "", "<xf:input bind='nonexistent'/>"),
         "xforms-bind-exception: the bind attribute of <xf:input bind=\"nonexistent\">: Bind referenced by "
         "ID "
         "nonexistent could not be found (at line 1)"},
        // The page's own text and attributes: no string() of the engine's, no marks of the layout.
        {"an unknown function in a repeat",
         formPage("", "", "", "<xf:repeat id='r' nodeset='id'><xf:output value='power(2,3)'/></xf:repeat>"),
         "the expression 'power(2,3)' of <xf:output value=\"power(2,3)\"> cannot be read: The function "
         "'power' "
         "was not found. (at line 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Served without LASTING, because the cases share one path and a lasting copy of the
        // previous case's page could be rendered in place of this one.
        mid.page("/app/form.xhtml", c.page, FORM_TYPE);
        const std::string failure = renderFailure("/app/form.xhtml");
        // A failure also carries a code and collected reports, so the expected text is looked for
        // inside it rather than compared as a whole.
        EXPECT_TRUE(contains(failure, c.failure)) << failure << "\n" << c.failure;
        EXPECT_FALSE(contains(failure, "top secret"));
        // Only lines about the fault are listed below it.
        EXPECT_FALSE(contains(failure, "loadSchemas called")) << failure;
        EXPECT_FALSE(contains(failure, "style:")) << failure;
        EXPECT_EQ(connector.getProcessor(), nullptr) << "no half-started page stays current";
    }
}

TEST_F(ConnectorTest, AnInstanceAddressTakesThePreviousPagesVariablesEncoded) {
    // After parsing, the id is "1&x=2/../ z". Put into an address unencoded, it would add a second
    // parameter x and path steps.
    mid.page("/app/a.xhtml", formPage("", "", "<data xmlns=''><id>1&amp;x=2/../ z</id></data>"), FORM_TYPE);
    mid.page("/app/b.xhtml", formPage("", "", "src='data.xml?id=${id}'"), FORM_TYPE);
    mid.page("/app/data.xml", "<data><id>b</id></data>", "text/xml");
    render("/app/a.xhtml");
    // Set on page a, as its submission or load would before leading to page b.
    auto instances = connector.getProcessor()->getXFormsDocument()->getElementsByType(xforms::TYPE_INSTANCE);
    // Evaluates /data/id on the instance and stores the result as the variable id, which page b's
    // address asks for as ${id}.
    connector.getHost().processGlobalVars(instances[0]->getElement(), u"id=/data/id");
    ASSERT_EQ(renderFailure("/app/b.xhtml"), "(none)");
    EXPECT_TRUE(contains(instanceData(), "<id>b</id>"));
    const auto seen = mid.seen();
    // Calling back() on an empty list is undefined, so the test stops here if no request arrived.
    ASSERT_FALSE(seen.empty());
    // The ampersand became %26, the equals sign %3D, the slashes %2F and the space %20, so the
    // whole value stays inside the one parameter id.
    EXPECT_EQ(seen.back().requestLine, "GET /app/data.xml?id=1%26x%3D2%2F..%2F%20z HTTP/1.1");
    // Gone with the page after: one page's values never reach a later page's addresses.
    EXPECT_TRUE(contains(renderFailure("/app/b.xhtml"), "Couldn't find key: id"));
}

TEST_F(ConnectorTest, OfflineTheInstanceIsThePagesSelectionOfTheSharedInstance) {
    // The second customer's id contains an apostrophe, the same character the selection puts
    // around ${id}.
    mid.page("/app/customers.xml",
             "<customers><customer id='1'><name>A</name></customer><customer id=\"2'x\"><name>B</name>"
             "</customer></customers>",
             "text/xml", LASTING);
    // Registers the shared instance under the name crm/customers, which the pages give in
    // t:offline-instance.
    testsupport::registerApplication(u"crm", {}, {{u"customers", plf("/app/customers.xml")}});
    fetch("/app/customers.xml");
    const std::string offline = "src='customer.xml?id=${id}' t:offline-instance='crm/customers' "
                                "t:offline-xpath=\"/customers/customer[@id='${id}']\"";
    // Pasted in as plain text, the value of evil would turn the test into [@id='1' or '1'='1'],
    // which is true for every customer.
    mid.page("/app/a.xhtml",
             formPage("", "", "<data xmlns=''><good>2'x</good><evil>1' or '1'='1</evil></data>"), FORM_TYPE,
             LASTING);
    mid.page("/app/b.xhtml", formPage("", "", offline), FORM_TYPE, LASTING);
    // Page c names the shared instance but gives no offline-xpath, which the last expectation of
    // this test needs.
    mid.page("/app/c.xhtml", formPage("", "", "src='customer.xml' t:offline-instance='crm/customers'"),
             FORM_TYPE, LASTING);
    // All pages must be in the cache before the network is switched off, since they cannot be
    // fetched afterwards.
    for (const char *path : {"/app/a.xhtml", "/app/b.xhtml", "/app/c.xhtml"})
        fetch(path);
    setOnline(false);

    // Page a sets the variable (as its submission or load would), page b uses it.
    const auto showB = [&](const std::u16string &value) {
        // Page a is rendered again for each value, because a page's variables reach the next page
        // and no further.
        render("/app/a.xhtml");
        auto instances =
            connector.getProcessor()->getXFormsDocument()->getElementsByType(xforms::TYPE_INSTANCE);
        // With value "good" this is id=/data/good, so the variable takes the text of that element,
        // here 2'x.
        connector.getHost().processGlobalVars(instances[0]->getElement(), u"id=/data/" + value);
        return renderFailure("/app/b.xhtml");
    };
    // A value holding a quote is still one literal: it selects by what it is, never changes the test.
    EXPECT_EQ(showB(u"good"), "(none)");
    // The expected text runs from the end of the root's start tag to its end tag, so it leaves no
    // room for the first customer.
    EXPECT_TRUE(contains(instanceData(), "\"><customer id=\"2'x\"><name>B</name></customer></customers>"))
        << instanceData();
    // No customer has the whole text as its id, so the selection is empty and the page fails
    // instead of showing other customers.
    EXPECT_TRUE(contains(showB(u"evil"), "selected nothing"));
    // The page's src is not tried while offline.
    EXPECT_EQ(mid.hits("/app/customer.xml"), 0u);
    EXPECT_TRUE(
        contains(renderFailure("/app/c.xhtml"),
                 "No offline instance defined to load: the attribute offline-xpath was not found on the "
                 "instance element.."));
}

TEST_F(ConnectorTest, APostShowsItsDataOrTheDocumentReturnedForIt) {
    mid.page("/app/main.xhtml", formPage("", "", "src='data.xml'"), FORM_TYPE, LASTING);
    mid.page("/app/data.xml", "<data><name>from the server</name></data>", "text/xml");
    // The queue takes the services in its constructor, so they are declared first and destroyed
    // after it.
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    const auto makePost = [&](const std::string &data) {
        xercesc::XercesDOMParser parser;
        // The input source reads the bytes of data where they are, so data must live until parse
        // returns.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>(data.data()), data.size(),
                                          "post");
        parser.parse(source);
        store::PostResult result;
        queue.createNewPost(u"crm", plf("/app/main.xhtml"), toUtf16(mid.url("/submit")), false, &parser,
                            result);
        // The caller takes over the post's info object; the tests use its name to render the post.
        return std::unique_ptr<store::PostInfo>(result.getPostInfo());
    };
    const auto renderPost = [&](const std::u16string &name) {
        store::BufferedStream out;
        // The connector gets the form's address and the post's name, not the info object, so
        // whatever it knows of the post it must look up by that name.
        connector.renderPosted(plf("/app/main.xhtml"), name, u"crm", out);
        return text(out);
    };

    auto saved = makePost("<data><name>saved</name></data>");
    renderPost(saved->getName());
    EXPECT_TRUE(connector.isSavedDocument());
    EXPECT_TRUE(contains(instanceData(), "<name>saved</name>")) << instanceData();
    // The saved data takes the place of the form's own instance, so data.xml is not requested.
    EXPECT_EQ(mid.hits("/app/data.xml"), 0u);

    // Sent later with an answer: the answer is shown, the form is not loaded.
    mid.page("/app/answer.xhtml", formPage("", "<meta name='answer'/>", ""), FORM_TYPE, LASTING);
    fetch("/app/answer.xhtml");
    auto sent = makePost("<data/>");
    // The status, the returned-document mark and the answer's address together describe a post
    // that came back with a document.
    sent->setStatusCode(store::PostInfo::SENT_LATER);
    sent->setIsReturnDoc(true);
    sent->setSource(plf("/app/answer.xhtml"));
    // Counted before rendering, so that loads from earlier in this test do not disturb the
    // comparison.
    const size_t formHits = mid.hits("/app/main.xhtml");
    EXPECT_TRUE(contains(renderPost(sent->getName()), "answer"));
    EXPECT_EQ(mid.hits("/app/main.xhtml"), formHits);
    EXPECT_FALSE(connector.usesPostInstance());

    // A post that is not there: the form with its own instance.
    renderPost(u"pmissing");
    // An unknown name is no failure. The form opens as usual and loads data.xml, which had no hits
    // when the saved post was shown.
    EXPECT_FALSE(connector.usesPostInstance());
    EXPECT_TRUE(contains(instanceData(), "<name>from the server</name>")) << instanceData();
}

} // namespace
