// The process's renderer over a loopback mid-tier: a page whose instance is slow to come waits
// alone while other pages render, the page rendered last is the live one, an engine replaced
// while an event of its page runs stays until the event has ended, and a form opened again is
// rendered ahead of its next opening only while nothing it read has changed and its rendering
// changes nothing.
#include "browser/engine/PageEngines.h"

#include "browser/common/ConnectorException.h"
#include "platform/Text.h"
#include "store/cache/NamedStream.h"
#include "store/deploy/DocumentStream.h"
#include "store/io/BufferedStream.h"
#include "store/net/NetworkStatus.h"
#include "store/registry/Registry.h"
#include "tests/support/LogFile.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"
#include "tests/support/UnmakeableThreads.h"
#include "xforms/common/XFEType.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <regex>
#include <string>

using namespace browser;
using platform::toUtf16;
using platform::toUtf8;

namespace {

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

std::string formPage(const std::string &instance) {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms' "
           "xmlns:ev='http://www.w3.org/2001/xml-events'><head><title>form</title><xf:model>" +
           instance +
           "</xf:model></head><body><xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>";
}

// A copy the cache keeps until 2099, as a server's Expires header asks.
const std::map<std::string, std::string> KEPT{{"Expires", "Tue, 01 Dec 2099 16:00:00 GMT"}};

// A rendered page without its browser id (the body's page id), which each rendering has of its own.
std::string withoutBrowserId(const std::string &page) {
    return std::regex_replace(page, std::regex("<body _xid=\"[0-9]+\""), "<body _xid=\"#\"");
}

class PageEnginesTest : public ::testing::Test {
protected:
    void SetUp() override {
        store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
        network.setLongValue(u"online", 1);
        network.setLongValue(u"forceOffline", 0);
        mid.page("/app/form.xhtml", formPage("<xf:instance><d xmlns=''><n>here</n></d></xf:instance>"),
                 FORM_TYPE);
        fetch("/app/form.xhtml");
    }

    std::u16string plf(const std::string &path) { return toUtf16(mid.plfUrl(path)); }
    // The page as the front door leaves it before rendering: fetched into the cache.
    void fetch(const std::string &path) {
        store::DocumentStream page(plf(path));
        page.setForceRefresh(true);
        page.open();
    }
    std::string render(const std::string &path) { return renderOn(engines, path); }
    std::string renderOn(PageEngines &on, const std::string &path) {
        store::BufferedStream out;
        on.render(plf(path), plf(path), out);
        out.rewind();
        std::u16string page(out.size() / 2, u'\0');
        uint32_t count = out.size();
        out.readFully(page.data(), count);
        return toUtf8(page);
    }

    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    testsupport::MidTier mid;
    PageEngines engines;
};

TEST_F(PageEnginesTest, APageWaitingForItsInstanceLeavesTheLivePageAndOtherPagesAlone) {
    testsupport::MidTier::Answer late{200, "<d><n>late</n></d>", "text/xml"};
    late.hold = true;
    mid.answer("/app/slow.xml", late);
    mid.page("/app/slow.xhtml", formPage("<xf:instance src='slow.xml'/>"), FORM_TYPE);
    fetch("/app/slow.xhtml");
    ASSERT_NE(render("/app/form.xhtml").find("here"), std::string::npos);
    Connector *first = engines.current();

    auto waiting = std::async(std::launch::async, [this] { return render("/app/slow.xhtml"); });
    ASSERT_TRUE(mid.waitForHits("/app/slow.xml", 1, std::chrono::minutes(2)));
    // While the instance is on its way, another page renders and becomes the live one.
    auto meanwhile = std::async(std::launch::async, [this] { return render("/app/form.xhtml"); });
    const bool rendered = meanwhile.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
    const bool stillWaiting = waiting.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    mid.release();
    ASSERT_TRUE(rendered) << "the other page waited for the instance";
    EXPECT_TRUE(stillWaiting) << "the other page rendered only once the instance had given up";
    EXPECT_NE(meanwhile.get().find("here"), std::string::npos);
    Connector *second = engines.current();
    EXPECT_NE(second, first);

    // The waiting page ends as it would have alone, and is the live page now.
    ASSERT_EQ(waiting.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_NE(waiting.get().find("late"), std::string::npos);
    EXPECT_NE(engines.current(), second);
    EXPECT_EQ(engines.retiring(), 0u);
}

TEST_F(PageEnginesTest, AnEngineReplacedWhileAnEventOfItsPageRunsStaysUntilTheEventEnds) {
    render("/app/form.xhtml");
    Connector *old = engines.current();
    RuntimeState *page = old->getRuntimeState();
    ASSERT_TRUE(page);
    const int32_t id = page->browserId;
    EXPECT_EQ(page->engine, old);

    old->eventBegins();
    render("/app/form.xhtml");
    EXPECT_NE(engines.current(), old);
    EXPECT_EQ(engines.retiring(), 1u);
    EXPECT_EQ(BrowserController::instance().getRuntimeState(id)->engine, old) << "its page is still served";

    old->eventEnds();
    render("/app/form.xhtml");
    EXPECT_EQ(engines.retiring(), 0u);
    // Gone with its page's nodes: a late event of the page finds neither.
    RuntimeState *left = BrowserController::instance().getRuntimeState(id);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->engine, nullptr);
    EXPECT_TRUE(left->pendingInstructions.empty());
}

TEST_F(PageEnginesTest, EnginesReplacedWhileRenderingsNeverPauseAreKeptOnlyUpToTheirBound) {
    mid.page("/app/other.xhtml", formPage("<xf:instance><d xmlns=''><n>other</n></d></xf:instance>"),
             FORM_TYPE);
    fetch("/app/other.xhtml");
    {
        // No rendering is ever followed by the quiet the engines' own work waits for.
        PageEngines busy(std::chrono::hours(24));
        for (int i = 0; i < 3 * int(PageEngines::LEAVING_AT_MOST) + 2; ++i) {
            SCOPED_TRACE(i);
            // The same form in turn, then another: with and without a spare's opening.
            EXPECT_NE(renderOn(busy, i % 3 ? "/app/form.xhtml" : "/app/other.xhtml").find("<body"),
                      std::string::npos);
            EXPECT_EQ(busy.leaving(), std::min<size_t>(i, PageEngines::LEAVING_AT_MOST));
        }
        EXPECT_EQ(busy.spare(), nullptr) << "a spare waits for the quiet";
    }
    // Where renderings pause, the engines replaced all go.
    for (int i = 0; i < 3; ++i)
        render("/app/form.xhtml");
    engines.settle();
    EXPECT_EQ(engines.leaving(), 0u);
    EXPECT_EQ(engines.retiring(), 0u);
}

// Pages render while the engines' own thread cannot be made (the address space exhausted): the
// engines replaced wait, within their bound, no form is rendered ahead, and the log says why once;
// once the thread can be made, the engines replaced go. Such a thread once failed every page
// rendered after the first.
TEST_F(PageEnginesTest, PagesRenderWhileTheEnginesOwnThreadCannotBeMade) {
    const std::string log = install.dir() + "velto.htm";
    testsupport::logProcessTo(log, int32_t(store::LogLevel::ERROR));
    {
        testsupport::UnmakeableDefaultThreads unmakeable;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            std::string page;
            EXPECT_NO_THROW(page = render("/app/form.xhtml"));
            EXPECT_NE(page.find("here"), std::string::npos);
            EXPECT_LE(engines.leaving(), PageEngines::LEAVING_AT_MOST);
        }
        EXPECT_EQ(engines.spare(), nullptr);
    }
    EXPECT_EQ(testsupport::logLinesFrom(log, "own thread could not be made (").size(), 1u);
    EXPECT_NE(render("/app/form.xhtml").find("here"), std::string::npos);
    engines.settle();
    EXPECT_EQ(engines.leaving(), 0u);
}

TEST_F(PageEnginesTest, TheValuesAPageSetsServeThePageItLeadsToAndNoLaterOne) {
    mid.page("/app/a.xhtml", formPage("<xf:instance><data xmlns=''><id>7 &amp; 8</id></data></xf:instance>"),
             FORM_TYPE);
    mid.page("/app/b.xhtml", formPage("<xf:instance src='data.xml?id=${id}'/>"), FORM_TYPE);
    mid.page("/app/data.xml", "<d><n>from b</n></d>", "text/xml");
    render("/app/a.xhtml");
    // Set on page a, as its submission or load does before the browser goes to page b.
    auto instances =
        engines.current()->getProcessor()->getXFormsDocument()->getElementsByType(xforms::TYPE_INSTANCE);
    ASSERT_FALSE(instances.empty());
    engines.current()->getHost().processGlobalVars(instances[0]->getElement(), u"id=/data/id");
    EXPECT_NE(render("/app/b.xhtml").find("from b"), std::string::npos);
    EXPECT_EQ(mid.seen().back().requestLine, "GET /app/data.xml?id=7%20%26%208 HTTP/1.1");
    try {
        render("/app/b.xhtml");
        ADD_FAILURE() << "the page after page b took page a's value";
    } catch (const ConnectorException &e) {
        EXPECT_NE(toUtf8(e.getMessage()).find("Couldn't find key: id"), std::string::npos);
    }
}

// The form of the spare tests: kept in the cache, with its instance from a cached document too.
class SpareTest : public PageEnginesTest {
protected:
    void SetUp() override {
        PageEnginesTest::SetUp();
        mid.page("/app/data.xml", "<d><n>here</n></d>", "text/xml", KEPT);
        fetch("/app/data.xml");
        serve("/app/kept.xhtml", formPage("<xf:instance src='data.xml'/>"));
    }
    void TearDown() override { store::NetworkStatus::forceOfflineInProcess(false); }

    void serve(const std::string &path, const std::string &page) {
        mid.page(path, page, FORM_TYPE, KEPT);
        fetch(path);
    }
    // Opened twice, so that its spare is made; the spare, once made.
    Connector *openTwice(const std::string &path) {
        render(path);
        render(path);
        engines.settle();
        return engines.spare();
    }
};

TEST_F(SpareTest, AFormOpenedAgainIsRenderedAheadAndItsNextOpeningShowsThatPage) {
    const std::string first = render("/app/kept.xhtml");
    engines.settle();
    EXPECT_EQ(engines.spare(), nullptr) << "a form opened once has no spare";
    render("/app/kept.xhtml");
    engines.settle();
    Connector *spare = engines.spare();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->getUrl(), plf("/app/kept.xhtml"));
    const size_t fetched = mid.hits("/app/kept.xhtml");

    const std::string third = render("/app/kept.xhtml");
    EXPECT_EQ(engines.current(), spare);
    EXPECT_EQ(withoutBrowserId(third), withoutBrowserId(first));
    EXPECT_NE(third.find("here"), std::string::npos);
    EXPECT_EQ(mid.hits("/app/kept.xhtml"), fetched);
    // The page shown is the spare's, live like any other.
    RuntimeState *page = engines.current()->getRuntimeState();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->engine, engines.current());
    EXPECT_EQ(BrowserController::instance().getRuntimeState(page->browserId), page);
    EXPECT_NE(third.find("<body _xid=\"" + std::to_string(page->browserId) + "\""), std::string::npos);
    engines.settle();
    EXPECT_NE(engines.spare(), nullptr) << "the next opening's spare is made in turn";
    EXPECT_NE(engines.spare(), spare);
}

TEST_F(SpareTest, ASpareIsShownOnlyWhileWhatItsRenderingReadStands) {
    struct Case {
        const char *name;
        std::function<void()> change;
        bool shown;
        const char *page;
    };
    testsupport::ManualClock *clock = nullptr;
    const Case cases[] = {
        {"nothing changed", [] {}, true, "here"},
        {"the instance's copy replaced",
         [&] {
             mid.page("/app/data.xml", "<d><n>there</n></d>", "text/xml", KEPT);
             fetch("/app/data.xml");
         },
         false, "there"},
        {"another value of the registry written",
         [] {
             store::Registry(platform::HKEY_LOCAL_MACHINE, u"Software\\Tarvex\\Test").setLongValue(u"v", 1);
         },
         false, "here"},
        {"the copies expired", [&] { clock->set(4102444800u + 86400u); }, false, "here"},
        {"the process gone offline", [] { store::NetworkStatus::forceOfflineInProcess(true); }, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ManualClock manual(static_cast<uint32_t>(std::time(nullptr)));
        clock = &manual;
        mid.page("/app/data.xml", "<d><n>here</n></d>", "text/xml", KEPT);
        fetch("/app/data.xml");
        Connector *spare = openTwice("/app/kept.xhtml");
        ASSERT_NE(spare, nullptr);
        c.change();
        store::BufferedStream out;
        try {
            engines.render(plf("/app/kept.xhtml"), plf("/app/kept.xhtml"), out);
        } catch (...) {
            // Offline, the instance cannot be had: the rendering fails as it would without a spare.
        }
        EXPECT_EQ(engines.current() == spare, c.shown);
        out.rewind();
        std::u16string page(out.size() / 2, u'\0');
        uint32_t count = out.size();
        out.readFully(page.data(), count);
        if (*c.page) {
            EXPECT_NE(toUtf8(page).find(c.page), std::string::npos);
        }
        store::NetworkStatus::forceOfflineInProcess(false);
        engines.settle();
    }
}

TEST_F(SpareTest, AFormWhoseRenderingChangesSomethingOrReadsTheTimeHasNoSpare) {
    mid.page("/app/fresh.xml", "<d><n>fresh</n></d>", "text/xml");
    mid.page("/app/post", "<html><body>thanks</body></html>");
    struct Case {
        const char *name;
        std::string model;
        // The requests its renderings make, each time.
        const char *requested;
    };
    const Case cases[] = {
        {"an instance the cache does not keep", "<xf:instance src='fresh.xml'/>", "/app/fresh.xml"},
        {"a submission when ready",
         "<xf:instance><d xmlns=''><n>x</n></d></xf:instance>"
         "<xf:submission id='s' action='post' method='post' replace='all'/>"
         "<xf:send ev:event='xforms-ready' submission='s'/>",
         "/app/post"},
        {"a calculation with the time",
         "<xf:instance><d xmlns=''><n/></d></xf:instance><xf:bind nodeset='n' calculate='now()'/>", nullptr},
    };
    int form = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/app/f" + std::to_string(++form) + ".xhtml";
        serve(path, formPage(c.model));
        const size_t before = c.requested ? mid.hits(c.requested) : 0;
        EXPECT_EQ(openTwice(path), nullptr);
        render(path);
        engines.settle();
        EXPECT_EQ(engines.spare(), nullptr);
        if (c.requested) {
            EXPECT_EQ(mid.hits(c.requested), before + 3) << "one request for each opening, none ahead";
        }
    }
}

TEST_F(SpareTest, APageThatSetsItsExpiryHasASpareThatSetsItWhenShown) {
    serve("/app/dated.xhtml",
          "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
          "<meta http-equiv='Expires' content='Wed, 01 Jan 2098 00:00:00 GMT'/><title>t</title><xf:model>"
          "<xf:instance><d xmlns=''><n>dated</n></d></xf:instance></xf:model></head><body>"
          "<xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>");
    store::NamedStream entry(plf("/app/dated.xhtml"));
    Connector *spare = openTwice("/app/dated.xhtml");
    ASSERT_NE(spare, nullptr);
    // A later expiry written: the spare is out of date, and the page rendered anew sets its own.
    entry.setTtl(4102444800u);
    render("/app/dated.xhtml");
    EXPECT_NE(engines.current(), spare);
    EXPECT_EQ(entry.getTtl(), 4039372800u);
    engines.settle();
    spare = engines.spare();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(entry.getTtl(), 4039372800u);
    render("/app/dated.xhtml");
    EXPECT_EQ(engines.current(), spare);
    EXPECT_EQ(entry.getTtl(), 4039372800u);
}

TEST_F(SpareTest, AnotherFormShownLetsTheSpareGoWithItsPage) {
    serve("/app/other.xhtml", formPage("<xf:instance><d xmlns=''><n>other</n></d></xf:instance>"));
    Connector *spare = openTwice("/app/kept.xhtml");
    ASSERT_NE(spare, nullptr);
    ASSERT_NE(spare->getRuntimeState(), nullptr);
    const int32_t unshown = spare->getRuntimeState()->browserId;
    EXPECT_NE(render("/app/other.xhtml").find("other"), std::string::npos);
    EXPECT_EQ(engines.spare(), nullptr);
    EXPECT_EQ(BrowserController::instance().getRuntimeState(unshown), nullptr)
        << "the page no browser showed is not kept";
    engines.settle();
    EXPECT_EQ(engines.spare(), nullptr) << "a form opened once has none";
    EXPECT_NE(render("/app/kept.xhtml").find("here"), std::string::npos);
    EXPECT_NE(engines.current(), spare);
}

} // namespace
