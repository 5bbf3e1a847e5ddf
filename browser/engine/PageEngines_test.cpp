// The process's renderer over a loopback mid-tier: a page whose instance is slow to come waits
// alone while other pages render, the page rendered last is the live one, and an engine replaced
// while an event of its page runs stays until the event has ended.
#include "browser/engine/PageEngines.h"

#include "platform/Text.h"
#include "store/BufferedStream.h"
#include "store/DocumentStream.h"
#include "store/NetworkStatus.h"
#include "store/Registry.h"
#include "tests/support/MidTier.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

using namespace browser;
using platform::toUtf16;
using platform::toUtf8;

namespace {

const std::string FORM_TYPE = "application/vnd.tarvex.xhtml+xforms";

std::string formPage(const std::string &instance) {
    return "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'><head>"
           "<title>form</title><xf:model>" +
           instance +
           "</xf:model></head><body><xf:input ref='n'><xf:label>N</xf:label></xf:input></body></html>";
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
    std::string render(const std::string &path) {
        store::BufferedStream out;
        engines.render(plf(path), plf(path), out);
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

} // namespace
