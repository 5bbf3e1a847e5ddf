// The engine's host in the client library: its log writes and collected errors, the addresses it
// opens and refuses, instances loaded online and for a reset, offline instances pruned to their
// selection, and the global variables placed into addresses and selections.
#include "browser/engine/Win32HostPlatformInterface.h"

#include "browser/engine/Connector.h"
#include "browser/pages/ConnectorPageServices.h"
#include "platform/Text.h"
#include "store/io/BufferedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "store/submit/InstanceSubmitManager.h"
#include "tests/support/MidTier.h"
#include "tests/support/RegisteredApp.h"
#include "tests/support/TempInstall.h"
#include "xforms/common/XFEType.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>

using namespace browser;
using platform::toUtf16;
using platform::toUtf8;
using xforms::HostPlatformException;

namespace {

// The content type render() serves its pages with.
const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";
// The namespace the host looks in for offline-instance and offline-xpath. The offline tests bind
// it to the prefix t, and the same attributes without a prefix count as absent.
const std::string CLIENT_NS = "urn:tarvex:hlbw-internal:client.1.0";

// Reads the whole file byte for byte. A file that is missing or can't be opened gives an empty
// string and no failure, so a check that a text is absent also passes when there is no file.
std::string fileText(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Only forceOffline changes between the two states, while online stays 1, so offline in these
// tests is the forced kind and not a lost network. Both values are written on each call, so the
// result doesn't depend on what an earlier test left behind.
void setOnline(bool online) {
    store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    network.setLongValue(u"online", 1);
    network.setLongValue(u"forceOffline", online ? 0 : 1);
}

// The message of the host failure that action throws, or "(none)".
template <class Action> std::u16string hostFailure(Action action) {
    // Only the host's own exception becomes text. Another exception type passes through and fails
    // the test, so "(none)" means that action returned normally.
    try {
        action();
    } catch (const HostPlatformException &e) {
        return e.getMessage();
    }
    return u"(none)";
}

// Each test gets a temporary install, a mid-tier and a connector of its own. The tests work on the
// connector's own host, so what a page render or a base address sets up in the connector is there
// when the host is called directly.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { setOnline(true); }

    std::u16string plf(const std::string &path) { return toUtf16(mid.plfUrl(path)); }

    // Renders url (served by the mid-tier as page) and returns the processor's document.
    xercesc::DOMDocument *render(const std::string &path, const std::string &page) {
        // The page must be on the mid-tier before the connector asks for it. The content type
        // marks it as a form.
        mid.page(path, page, FORM_TYPE);
        store::BufferedStream out;
        // The second argument is the application name. Passing the page's address there makes the
        // page its own application, which the store address test relies on.
        connector.render(plf(path), plf(path), out);
        return connector.getProcessor()->getDocument();
    }

    // The first instance element of the current page.
    xercesc::DOMElement *firstInstance() {
        // Asks the processor of the page rendered last, so render() has to come first. A page
        // without instances gives null.
        auto instances =
            connector.getProcessor()->getXFormsDocument()->getElementsByType(xforms::TYPE_INSTANCE);
        return instances.empty() ? nullptr : instances.front()->getElement();
    }

    // Members are built in this order and destroyed in reverse, so the connector goes away while
    // the mid-tier and the install it uses still exist. The host reference comes after the
    // connector because it is bound to it.
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    Connector connector;
    Win32HostPlatformInterface &host = connector.getHost();
};

TEST_F(HostTest, LogsUpToTheEngineLevelAndCollectsErrorsAndWarnings) {
    const std::string logFile = install.dir() + "velto.log";
    {
        // File name and level are written before the Log below is made, so that it starts with
        // them.
        store::Registry key(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\Log");
        key.setStringValue(u"filename", toUtf16(logFile));
        key.setLongValue(u"level", 2);
    }
    store::Log log;
    HostedPage page;
    // Engine level 3 lets the error, warning and progress messages below through and stops the one
    // at OPERATIONS.
    Win32HostPlatformInterface engineHost(page, 3, log);
    engineHost.log(u"XFEBind", u"t", xforms::LogLevel::WARNING);
    engineHost.log(u"XFEModel", u"four", xforms::LogLevel::OPERATIONS);
    engineHost.logString(u"XFormsProcessor", u"two", xforms::LogLevel::PROGRESS);
    engineHost.logMessage(u"XFEModel", u"zero", xforms::LogLevel::ERROR);
    // beginLog returns a stream to be filled after the call, so the host can't write the message
    // yet. It holds the stream until the next log call, which is why neither the file nor the
    // error list has "pending 7" at the two checks that follow.
    engineHost.beginLog(u"XFEInstance", 0, xforms::LogLevel::ERROR) << u"pending " << 7;
    const std::string xml = logFile + ".xml";
    EXPECT_EQ(fileText(xml).find("pending"), std::string::npos) << "a begun message waits for the next call";
    // Each collected entry is " -- ", the module, a colon and the text. The progress message "two"
    // is written to the file but isn't collected, as only errors and warnings are.
    EXPECT_EQ(engineHost.getErrors(), u" -- XFEBind:t -- XFEModel:zero");

    // An empty stream serves as the next log call. It pushes the pending message out and adds no
    // entry of its own, so the error list below ends with "pending 7".
    xforms::WideStringStream empty;
    engineHost.logStream(u"XFEModel", empty, xforms::LogLevel::ERROR);
    const std::string text = fileText(xml);
    const size_t t = text.find("module=\"XFEBind\"><![CDATA[t]]>"), two = text.find("CDATA[two]]"),
                 zero = text.find("CDATA[zero]]"), pending = text.find("CDATA[pending 7]]");
    ASSERT_NE(t, std::string::npos) << text;
    // The positions show that messages reach the file in the order they were logged. The separate
    // test of pending is needed because npos is the largest size_t: with that entry missing, zero
    // < pending would still hold. A missing "two" or "zero" already breaks the comparison after
    // it.
    EXPECT_TRUE(t < two && two < zero && zero < pending && pending != std::string::npos) << text;
    EXPECT_EQ(text.find("four"), std::string::npos)
        << "above the engine level: neither written nor collected";
    EXPECT_NE(text.find("category=\"xfp\""), std::string::npos);
    EXPECT_EQ(engineHost.getErrors(), u" -- XFEBind:t -- XFEModel:zero -- XFEInstance:pending 7");
    engineHost.clearErrors();
    EXPECT_EQ(engineHost.getErrors(), u"");
    EXPECT_EQ(engineHost.saveToFile(u"<trace/>"), u"") << "no trace file is kept";
}

TEST_F(HostTest, OpensOnlyWhatLiesInThePlfAndHttpSpace) {
    // The distant expiry date keeps the answer fresh in the cache, and the hit count below depends
    // on that.
    mid.page("/app/data.xml", "<data/>", "text/xml", {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    mid.answer("/app/missing.xml", {404, "gone", "text/plain"});
    // Relative ids are resolved against this page address, so data.xml becomes /app/data.xml on
    // the mid-tier. The failure texts name the resolved address and not the id as given.
    connector.getLinkRewriter().setBaseURL(plf("/app/page.xhtml"));
    // An empty failure means that the document has to open. The refused ids include two plf
    // addresses with a dotted name in place of a host: the plf scheme alone isn't enough to be
    // opened here.
    struct Case {
        std::u16string systemId, failure;
    } cases[] = {
        {u"data.xml", u""},
        {toUtf16(mid.url("/app/data.xml")), u""},
        {u"file:///etc/passwd",
         u"Failed to open uri: file:///etc/passwd. Only plf and http(s) documents are opened."},
        {u"ftp://127.0.0.1/x",
         u"Failed to open uri: ftp://127.0.0.1/x. Only plf and http(s) documents are opened."},
        {u"plf://.postdata/p1",
         u"Failed to open uri: plf://.postdata/p1. Only plf and http(s) documents are opened."},
        {u"plf://.applist/",
         u"Failed to open uri: plf://.applist/. Only plf and http(s) documents are opened."},
        {u"missing.xml", u"Failed to open uri: " + plf("/app/missing.xml") +
                             u". Caught TransportException: HTTP Error 404: Internet server returned error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toUtf8(c.systemId));
        // The caller owns the returned input source, so it is deleted at once. When the host
        // throws there is nothing to delete.
        const std::u16string failure =
            hostFailure([&] { delete host.resolveEntity(nullptr, c.systemId.c_str()); });
        EXPECT_EQ(failure, c.failure.empty() ? u"(none)" : c.failure);
    }
    EXPECT_EQ(mid.hits("/app/data.xml"), 1u) << "the relative and the absolute id name one cached document";

    // The address asked for next hasn't been fetched before, so no cached copy can stand in for
    // the network. It lies in the plf space, so the failure comes from the transport and not from
    // the refusal tested above.
    setOnline(false);
    EXPECT_EQ(hostFailure([&] { delete host.resolveEntity(nullptr, u"other.xml"); }),
              u"Failed to open uri: " + plf("/app/other.xml") +
                  u". Caught DocumentStreamException: Network not available or Forced Offline is ON");
}

TEST_F(HostTest, KeepsTheLastLoadedCopyForAReset) {
    connector.getLinkRewriter().setBaseURL(plf("/app/page.xhtml"));
    // The three instance elements are picked by index in load(), and each is passed together with
    // the address its src names.
    xforms::testing::ParsedXml page("<model><instance src='data.xml'/><instance src='file:///etc/passwd'/>"
                                    "<instance src='broken.xml'/></model>");
    const auto load = [&](const char16_t *url, XMLSize_t index) {
        return host.loadInstance(url, page.element(u"instance", index));
    };
    // The text is copied into a string before release(), because the characters getTextContent()
    // returns belong to the document. Documents from loadInstance and loadResetInstance are the
    // caller's to release.
    const auto rootText = [](xercesc::DOMDocument *document) {
        std::u16string text = document->getDocumentElement()->getTextContent();
        document->release();
        return text;
    };
    mid.page("/app/data.xml", "<data>first</data>", "text/xml");
    EXPECT_EQ(rootText(load(u"data.xml", 0)), u"first");
    // The server's copy changes (and the cached copy is expired, so it is fetched again).
    mid.page("/app/data.xml", "<data>second</data>", "text/xml");
    EXPECT_EQ(rootText(load(u"data.xml", 0)), u"second");
    // The server now offers "third", yet the resets below give "second". A reset doesn't fetch: it
    // takes the copy kept by the last load, which had replaced "first". The copy is found by the
    // address as the page wrote it, so no element is needed.
    mid.page("/app/data.xml", "<data>third</data>", "text/xml");
    EXPECT_EQ(rootText(host.loadResetInstance(u"data.xml", nullptr)), u"second");
    EXPECT_EQ(rootText(host.loadResetInstance(u"data.xml", nullptr)), u"second")
        << "the copy stays for more resets";

    // Loading an instance refuses an address with the same message as resolveEntity.
    EXPECT_EQ(hostFailure([&] { load(u"file:///etc/passwd", 1); }),
              u"Failed to open uri: file:///etc/passwd. Only plf and http(s) documents are opened.");
    // The end tag that doesn't match sets the column: <data> takes columns 1 to 6, <unclosed> 7 to
    // 16 and "</" 17 and 18, so the wrong name starts at 19.
    mid.page("/app/broken.xml", "<data><unclosed></data>", "text/xml");
    const std::u16string broken = hostFailure([&] { load(u"broken.xml", 2); });
    EXPECT_EQ(broken, u"Received parse warning \"expected end of tag 'unclosed'\" at line, column (1, 19) on "
                      u"resource " +
                          plf("/app/broken.xml"));

    // Resetting the connector drops the kept copies, so the same address that served two resets is
    // now unknown. The host itself stays the same object, and the reference to it remains usable.
    connector.reset();
    EXPECT_EQ(hostFailure([&] { host.loadResetInstance(u"data.xml", nullptr); }),
              u"Couldn't find reset instance in hashmap: data.xml");
}

TEST_F(HostTest, InstancesAreParsedWithBoundedEntityExpansion) {
    // Entity a is ten characters long, and each entity from b to i refers ten times to the one
    // before it. b would expand to 100 characters, c to 1000 and i to 1,000,000,000, all from a
    // document of a few hundred bytes.
    std::string bomb = "<!DOCTYPE data [<!ENTITY a 'aaaaaaaaaa'>";
    for (char c = 'b'; c <= 'i'; ++c)
        bomb += std::string("<!ENTITY ") + c + " '" + [&] {
            std::string refs;
            // char(c - 1) names the previous entity, so for 'b' this builds "&a;" ten times.
            for (int i = 0; i < 10; ++i)
                refs += std::string("&") + char(c - 1) + ";";
            return refs;
        }() + "'>";
    mid.page("/app/bomb.xml", bomb + "]><data>&i;</data>", "text/xml");
    connector.getLinkRewriter().setBaseURL(plf("/app/page.xhtml"));
    xforms::testing::ParsedXml page("<instance src='bomb.xml'/>");
    const std::u16string failure =
        hostFailure([&] { host.loadInstance(u"bomb.xml", page.element(u"instance")); });
    // Only part of the message is compared. What matters is that the parser stopped at its
    // expansion limit and that this reached the caller as a host failure.
    EXPECT_NE(failure.find(u"entity expansions"), std::u16string::npos) << toUtf8(failure);
}

TEST_F(HostTest, GlobalVariablesGoIntoAddressesEncodedAndIntoSelectionsAsLiterals) {
    // The values are chosen to be awkward: id holds a space, slashes and the characters that
    // divide an address, and q holds both kinds of quote. The parser turns &amp; into a plain &
    // before the host sees it.
    render("/app/a.xhtml",
           "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
           "<xf:model><xf:instance><data xmlns=''><id>a b/../x?y=1&amp;z#f</id><q>it's \"x\"</q>"
           "<app>crm</app></data></xf:instance></xf:model></head><body/></html>");
    // Entries are split at semicolons, and each is a name and an XPath evaluated on the instance.
    // The empty entry, the one without an equals sign and the one with a broken XPath define
    // nothing and raise no error here. The last two show up later as unknown keys, when an
    // expression uses them.
    host.processGlobalVars(firstInstance(), u"id=/data/id;;q=/data/q;app=/data/app;skipped;bad=/data/[");
    using Q = Win32HostPlatformInterface::Quoting;
    // For URL a value is percent-encoded as data, so its slashes, ? and & can't change the shape
    // of the address. For XPATH it becomes a quoted literal, and quotes already around the
    // reference are replaced, not doubled: '${app}' and ${app} both give 'crm'. XPath literals
    // have no escape for a quote, so it's "x" is put together as concat('it', "'", 's "x"').
    struct Case {
        std::u16string expression;
        Q quoting;
        std::u16string result, failure;
    } cases[] = {
        {u"a", Q::URL, u"a", u""},
        {u"${app}/b", Q::URL, u"crm/b", u""},
        {u"a/${app}/b", Q::URL, u"a/crm/b", u""},
        {u"d.xml?id=${id}&v=${app}", Q::URL, u"d.xml?id=a%20b%2F..%2Fx%3Fy%3D1%26z%23f&v=crm", u""},
        {u"/c[@id=${app}]", Q::XPATH, u"/c[@id='crm']", u""},
        {u"/c[@id='${app}']", Q::XPATH, u"/c[@id='crm']", u""},
        {u"/c[@id=\"${id}\" and @n=${q}]", Q::XPATH,
         u"/c[@id='a b/../x?y=1&z#f' and @n=concat('it', \"'\", 's \"x\"')]", u""},
        {u"a$x}", Q::URL, u"", u"xpath expression: a$x}, wasn't properly formed"},
        {u"a${app", Q::URL, u"", u"xpath expression: a${app, wasn't properly formed"},
        {u"a${}", Q::XPATH, u"", u"xpath expression: a${}, wasn't properly formed"},
        {u"a${y}", Q::URL, u"", u"Couldn't find key: y"},
        {u"${bad}", Q::URL, u"", u"Couldn't find key: bad"},
        {u"${skipped}", Q::URL, u"", u"Couldn't find key: skipped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(toUtf8(c.expression));
        // The marker shows that a failing expression leaves the caller's string as it was, even
        // when text before the bad reference could already have been copied.
        std::u16string out = u"untouched";
        EXPECT_EQ(hostFailure([&] { host.replaceGlobalVars(c.expression, out, c.quoting); }),
                  c.failure.empty() ? u"(none)" : c.failure);
        EXPECT_EQ(out, c.failure.empty() ? c.result : u"untouched");
    }
}

// Offline instances: the deployed application's shared instance, pruned to the page's selection.
class OfflineInstanceTest : public HostTest {
protected:
    // The order matters: the base class goes online, the shared instance is registered and fetched
    // into the cache, and only then is the network switched off. A fetch after setOnline(false)
    // would fail.
    void SetUp() override {
        HostTest::SetUp();
        // Customer 2 occurs twice, once directly under the root and once inside region, so that a
        // selection can match at different depths. The expiry date keeps the cached copy usable
        // offline.
        mid.page("/app/customers.xml",
                 "<customers xmlns='urn:c' xmlns:k='urn:k'><note>n</note><customer id='1'><name>A</name>"
                 "</customer><customer id='2'><name>B</name><k:tag>t</k:tag></customer><region>"
                 "<customer id='2'><name>C</name></customer></region></customers>",
                 "text/xml", {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
        // The second argument lists forms and the third instances. This makes the identifier
        // crm/customers lead to the address served above.
        testsupport::registerApplication(u"crm", {}, {{u"customers", plf("/app/customers.xml")}});
        // Cached while online (as a deployment leaves it); offline the cached copy serves.
        delete host.resolveEntity(nullptr, plf("/app/customers.xml").c_str());
        setOnline(false);
        // A log of this test's own, below tracing, whatever the process log is set to.
        store::Registry key(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\Log");
        key.setStringValue(u"filename", toUtf16(install.dir() + "velto.log"));
        key.setLongValue(u"level", 6);
        log = std::make_unique<store::Log>();
        // This host shares the connector's page but writes to the log made just above, so the
        // connector's own host and its log level play no part in the offline tests.
        offline = std::make_unique<Win32HostPlatformInterface>(connector.getHostedPage(), 0, *log);
    }

    // An instance element of a page declaring the prefix c for the data's namespace.
    std::u16string load(const std::string &attributes, std::string *pruned = nullptr) {
        // The parsed page is held in a member because the element handed to the host belongs to
        // it. The next call replaces it. The prefix c is declared on an ancestor of the instance
        // element, where the selection's names can be resolved.
        page = std::make_unique<xforms::testing::ParsedXml>("<html xmlns:c='urn:c' xmlns:t='" + CLIENT_NS +
                                                            "'><instance " + attributes + "/></html>");
        return hostFailure([&] {
            xercesc::DOMDocument *document = offline->loadOfflineInstance(page->element(u"instance"));
            if (pruned) {
                // The caller owns the serialized text and has to give it back through Xerces. It
                // is made before the document is released, since it is read from the document's
                // nodes.
                XMLCh *text = offline->serializeNode(document->getDocumentElement());
                *pruned = toUtf8(text);
                xercesc::XMLString::release(&text);
            }
            document->release();
        });
    }

    // Declared before the host that refers to it, so the host is destroyed first.
    std::unique_ptr<store::Log> log;
    std::unique_ptr<Win32HostPlatformInterface> offline;
    std::unique_ptr<xforms::testing::ParsedXml> page;
};

TEST_F(OfflineInstanceTest, KeepsTheSelectionWithItsAncestorsAndDescendants) {
    std::string pruned;
    // Stops the test on failure, as pruned would otherwise be empty and the comparison below would
    // say nothing useful.
    ASSERT_EQ(load("t:offline-instance='crm/customers' t:offline-xpath=\"//c:customer[@id='2']\"", &pruned),
              u"(none)");
    // The note and customer 1 are gone. The root and region stay because a selected customer lies
    // beneath them, and each selected customer keeps its whole content. The root also carries the
    // prefixes c and t declared in the page.
    EXPECT_EQ(pruned, "<customers xmlns=\"urn:c\" xmlns:c=\"urn:c\" xmlns:k=\"urn:k\" xmlns:t=\"" +
                          CLIENT_NS +
                          "\"><customer id=\"2\"><name>B</name><k:tag>t</k:tag></customer><region><customer "
                          "id=\"2\"><name>C</name></customer></region></customers>");
    // The one request is the fetch made in SetUp. The offline load was served from the cache.
    EXPECT_EQ(mid.hits("/app/customers.xml"), 1u);
    EXPECT_FALSE(std::filesystem::exists(install.storeDir() + "offlineInstance.xml"))
        << "no copy of instance data outside tracing";
}

TEST_F(OfflineInstanceTest, RefusesWhatItCannotLoad) {
    // A valid selection, so that the cases using it fail on the instance identifier alone.
    const std::string selection = " t:offline-xpath='/c:customers'";
    // An empty offline-xpath counts as a missing one. The unprefixed case lacks both attributes
    // and reports offline-instance, which shows that it is checked first. An unknown application
    // gives the same kind of message as an unknown instance. The last case loads, which shows that
    // the failures before it come from the attributes and not from the setup.
    struct Case {
        std::string attributes;
        std::u16string failure;
    } cases[] = {
        {"t:offline-xpath='/c:customers'",
         u"No offline instance defined to load: the attribute offline-instance was not found on the instance "
         u"element.."},
        {"t:offline-instance='crm/customers'",
         u"No offline instance defined to load: the attribute offline-xpath was not found on the instance "
         u"element.."},
        {"t:offline-instance='crm/customers' t:offline-xpath=''",
         u"No offline instance defined to load: the attribute offline-xpath was not found on the instance "
         u"element.."},
        {"offline-instance='crm/customers' offline-xpath='/c:customers'",
         u"No offline instance defined to load: the attribute offline-instance was not found on the instance "
         u"element.."},
        {"t:offline-instance='crm'" + selection,
         u"Offline instance url not properly formed: crm did not contain an '/' in the "
         u"ApplicationName/InstanceName identifier."},
        {"t:offline-instance='crm/orders'" + selection,
         u"There is no instance named crm/orders under app crm"},
        {"t:offline-instance='hr/customers'" + selection,
         u"There is no instance named hr/customers under app hr"},
        {"t:offline-instance='crm/customers' t:offline-xpath='/c:customers/['",
         u"There was an error running xpath: /c:customers/["},
        {"t:offline-instance='crm/customers' t:offline-xpath=\"//c:customer[@id='9']\"",
         u"The offline selection //c:customer[@id='9'] selected nothing in the instance crm/customers"},
        {"t:offline-instance='crm/customers' t:offline-xpath='/c:customers'", u"(none)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(load(c.attributes), c.failure);
    }
}

TEST_F(OfflineInstanceTest, TheDiagnosticCopyIsKeptOnlyWhenTracingAndOnlyForTheUser) {
    {
        // SetUp made its log at level 6, so this test raises the level in the registry and makes a
        // new Log and a new host. At 8 the host keeps the diagnostic copy that it doesn't write at
        // 6.
        store::Registry key(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Xforms\\Log");
        key.setStringValue(u"filename", toUtf16(install.dir() + "velto.log"));
        key.setLongValue(u"level", 8);
    }
    store::Log log;
    Win32HostPlatformInterface tracing(connector.getHostedPage(), 0, log);
    // Selecting customer 1 lets the checks below tell the pruned instance from the full one: the
    // copy has name A and lacks name B.
    xforms::testing::ParsedXml tracedPage("<html xmlns:c='urn:c' xmlns:t='" + CLIENT_NS +
                                          "'><instance t:offline-instance='crm/customers' "
                                          "t:offline-xpath=\"//c:customer[@id='1']\"/></html>");
    tracing.loadOfflineInstance(tracedPage.element(u"instance"))->release();
    const std::string dump = install.storeDir() + "offlineInstance.xml";
    struct stat info {};
    // The test stops here if the file is missing, because info would then hold no mode to check.
    ASSERT_EQ(stat(dump.c_str(), &info), 0);
    // The mask removes the file type bits. 0600 is read and write for the owner and nothing for
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(fileText(dump).find("<name>A</name>"), std::string::npos);
    EXPECT_EQ(fileText(dump).find("<name>B</name>"), std::string::npos);
}

TEST_F(OfflineInstanceTest, ThePostQueueServesWithoutSelection) {
    std::string pruned;
    // The address of the post queue stands where an application and instance name would. /none is
    // given because the attribute is required, but it isn't applied: on an ordinary instance a
    // selection that matches nothing is a failure.
    EXPECT_EQ(load("t:offline-instance='plf://.postqueue/' t:offline-xpath='/none'", &pruned), u"(none)");
    EXPECT_NE(pruned.find("<"), std::string::npos);
}

TEST_F(HostTest, TheStoreUrlOfAnEmptyApplicationNameIsTheCurrentApplications) {
    // One form and one instance under the same application, so the lookups below can tell the two
    // lists apart.
    testsupport::registerApplication(u"crm", {{u"main", u"plf://h:80/main.xhtml"}},
                                     {{u"data", u"plf://h:80/data.xml"}});
    render("/app/form.xhtml",
           "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
           "<head><xf:model/></head><body/></html>");
    std::u16string out;
    // The render helper passed the page's address as the application name. An empty name therefore
    // stands for that address, and no instance is registered under it.
    EXPECT_FALSE(host.getStoreURL(u"data", u"", false, out)) << "the page's application is its address";
    store::BufferedStream out2;
    // The same page rendered again, now as part of crm, so the empty name resolves to the
    // registered application.
    connector.render(plf("/app/form.xhtml"), u"crm", out2);
    EXPECT_TRUE(host.getStoreURL(u"data", u"", false, out));
    EXPECT_EQ(out, u"plf://h:80/data.xml");
    // The third argument chooses the list to search: true for forms, false for instances.
    EXPECT_TRUE(host.getStoreURL(u"main", u"crm", true, out));
    EXPECT_EQ(out, u"plf://h:80/main.xhtml");
    EXPECT_FALSE(host.getStoreURL(u"main", u"crm", false, out)) << "main is a form, not an instance";
}

TEST_F(HostTest, FindsTheLastRecordWithAValue) {
    ConnectorPageServices services;
    store::InstanceSubmitManager queue(services);
    std::vector<std::u16string> names;
    // The first and third posts share a document address, so a search from the front and one from
    // the back would give different names.
    for (const char16_t *doc : {u"plf://h/a", u"plf://h/b", u"plf://h/a"}) {
        xercesc::XercesDOMParser parser;
        // The source reads the literal in place. The length 4 covers "<d/>" without the
        // terminating zero, which would not be valid XML.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte *>("<d/>"), 4, "post");
        parser.parse(source);
        store::PostResult result;
        queue.createNewPost(u"crm", doc, u"http://h/s", false, &parser, result);
        // The returned PostInfo belongs to the caller. The temporary unique_ptr keeps it alive
        // until the name has been copied into the list, then deletes it.
        names.push_back(std::unique_ptr<store::PostInfo>(result.getPostInfo())->getName());
    }
    std::u16string name = u"untouched";
    EXPECT_TRUE(Win32HostPlatformInterface::findNameByValue(queue, u"docUrl", u"plf://h/a", name));
    EXPECT_EQ(name, names[2]);
    // Put back to the marker, since the successful search above has overwritten it. A search
    // without a match must leave it alone.
    name = u"untouched";
    EXPECT_FALSE(Win32HostPlatformInterface::findNameByValue(queue, u"docUrl", u"plf://h/c", name));
    EXPECT_EQ(name, u"untouched");
}

} // namespace
