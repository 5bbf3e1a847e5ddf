// The calendar of the Java-engine build's pages, live in the fake browser: the box is the body's
// third child, a date input (one with a format) is followed by its icon, the icon opens the box, a
// day picked in the month view lands converted in the input and in the engine, and any other event
// while the box is open only closes it. The native build's pages carry none of it.
#include "browser/headless/LivePage.h"
#include "browser/java/CalendarPageExtension.h"
#include "browser/java/JavaVeltoEventProc.h"
#include "browser/testing/RenderedPage.h"
#include "platform/Text.h"
#include "platform/dom/MonthView.h"
#include "store/registry/InstallPath.h"
#include "tests/support/TempInstall.h"
#include "xforms/host/MemoryHost.h"

#include <gtest/gtest.h>

namespace {

// Registered while the program's globals are set up, so it is in place before the tests run. The
// framework takes ownership of the environment, which is why nothing here deletes it.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using browser::LivePage;
using platform::dom::Element;
namespace com = platform::com;

// The format holds a quote and a less-than sign as entities, so the parsed attribute contains the
// bare characters and the rendered icon has to escape them again. The second input has no format
// and must get no icon. The output is bound to the same d as the first input, so it shows whether
// a picked date reached the engine.
const std::string FORM = browser::testing::formPage(
    "<xf:input id='when' ref='d' format='dd-MON-yyyy &quot;&lt;'><xf:label>When</xf:label></xf:input>"
    "<xf:input id='name' ref='n'><xf:label>Name</xf:label></xf:input>"
    "<xf:output id='shown' ref='d'/>",
    "<data xmlns=''><d>1-JAN-2026</d><n/></data>");

// The page shown by the build given: the Java-engine build's objects and rendering, or the native one.
struct CalendarLive {
    // The members are already built when this body runs, so the temporary install exists before
    // the log is first asked for. The page comes last because it needs the form document in the
    // host and the finished build settings.
    explicit CalendarLive(bool javaBuild) : host(1) {
        browser::testing::ProcessLog::instance();
        host.addDocument(u"file:///form.xhtml", FORM);
        LivePage::Build build;
        if (javaBuild) {
            // Only a pointer is handed over, so the extension has to live as long as the page; it
            // is a member declared before page and is therefore destroyed after it.
            build.extension = &extension;
            // Makes the two objects the page asks for by class id: the event object and a month
            // view set to March 2026. Any other class id gives a null pointer.
            build.objects = [](const std::u16string &classId, browser::BrowserController &controller) {
                com::ComPtr<com::IDispatch> object;
                if (classId == browser::CLSID_VeltoEventProc.toString())
                    object = com::ComPtr<com::IDispatch>(static_cast<browser::IVeltoEventProc *>(
                        new browser::CJavaVeltoEventProc(controller)));
                else if (classId == platform::dom::MonthView::CLSID.toString())
                    object = com::ComPtr<com::IDispatch>(new platform::dom::MonthView(2026, 3));
                return object;
            };
        }
        page = std::make_unique<LivePage>(host, u"file:///form.xhtml", u"plf://localhost/form.xhtml",
                                          LivePage::LinkedReader{}, std::move(build));
    }
    Element *byId(const std::u16string &id) { return page->byId(id); }
    // Steps over siblings that are not elements, such as text. A null e gives null, so the result
    // of a failed lookup can be passed straight in.
    Element *after(Element *e) {
        for (platform::dom::Node *n = e ? e->nextSibling() : nullptr; n; n = n->nextSibling())
            if (Element *next = n->asElement())
                return next;
        return nullptr;
    }
    // The box is used without a null check, so call this only for a page that has one, which means
    // a Java-engine build.
    std::u16string boxVisibility() { return byId(u"tarv_cal")->style().get(u"visibility"); }

    // The order of these members matters: they are built from top to bottom and destroyed from
    // bottom to top. The page goes first, while the host and the extension it was given still
    // exist, and the install goes last.
    testsupport::TempInstall install;
    xforms::MemoryHost host;
    browser::CalendarPageExtension extension;
    std::unique_ptr<LivePage> page;
};

TEST(CalendarPageTest, TheBoxIsTheBodysThirdChildAndADateInputIsFollowedByItsIcon) {
    CalendarLive live(true);
    const std::string html = platform::toUtf8(live.page->html());
    EXPECT_NE(html.find("<style>#tarv_cal{position: absolute; top: 0px; width: 194px; heigth: 184px; "
                        "visibility: hidden; background-color: lightyellow;\t border: 2px ridge}</style>"),
              std::string::npos);
    // The body's own children (the head's event object and script land in the body of a parsed page).
    std::vector<Element *> children;
    // Only div elements are kept, in either case of the tag name, so that the other things the
    // parser puts in the body do not shift the positions checked below.
    for (Element *e : live.page->page().body()->children())
        if (e->tagName() == u"DIV" || e->tagName() == u"div")
            children.push_back(e);
    // Stops the test here when there are too few, since the lines below index up to children[2].
    ASSERT_GE(children.size(), 3u);
    EXPECT_EQ(children[0]->getAttribute(u"id"), u"tarv_cm");
    EXPECT_EQ(children[1]->getAttribute(u"id"), u"tarv_hm");
    ASSERT_EQ(children[2]->getAttribute(u"id"), u"tarv_cal");
    const auto objects = children[2]->getElementsByTagName(u"object");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->getAttribute(u"id"), u"mv");
    EXPECT_EQ(objects[0]->getAttribute(u"classid"), u"CLSID:232E456A-87C3-11D1-8BE3-0000F8754DA1");
    EXPECT_NE(html.find("<script language=\"javascript\" for=\"mv\" event=\"dateclick\">processCal(mv);"
                        "</script></div>"),
              std::string::npos);

    Element *when = live.byId(u"when");
    Element *icon = live.after(when);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getAttribute(u"_xid"), u"_xci");
    // This link is how the icon names its input: its _xcf equals the _xid of the input before it.
    EXPECT_EQ(icon->getAttribute(u"_xcf"), when->getAttribute(u"_xid"));
    EXPECT_EQ(icon->getAttribute(u"_xfm"), u"dd-MON-yyyy \"<") << "the format is escaped, not markup";
    // A missing _xev counts as a mask of 0. The input carries the full mask while its icon carries
    // only 1 or 0, so a mask of 65 would expect "1" and a mask of 3 would expect "0".
    const int32_t mask = std::stoi(platform::toUtf8(when->getAttribute(u"_xev").value_or(u"0")));
    EXPECT_EQ(icon->getAttribute(u"_xev"), (mask & 64) ? u"1" : u"0");
    EXPECT_EQ(icon->getAttribute(u"onclick"), u"process(this)");
    EXPECT_EQ(icon->getAttribute(u"src"), u"file://" + store::getInstallPath(true) + u"html/xcalIcon.gif");
    EXPECT_EQ(icon->getAttribute(u"alt"), u"Calendar Picker");
    EXPECT_EQ(icon->getAttribute(u"width"), u"18");
    // The second input may have no element after it at all, or one that is not an icon; both are
    // right.
    Element *next = live.after(live.byId(u"name"));
    EXPECT_TRUE(!next || next->getAttribute(u"_xid") != u"_xci") << "an input without a format has no icon";
    EXPECT_EQ(live.page->page().documentElement()->getElementsByTagName(u"img").size(), 1u);
}

TEST(CalendarPageTest, ThePickedDayLandsConvertedInTheInputAndTheEngine) {
    CalendarLive live(true);
    Element *when = live.byId(u"when");
    Element *icon = live.after(when);
    ASSERT_NE(icon, nullptr);
    auto &browser = live.page->browser();
    EXPECT_NE(live.boxVisibility(), u"visible") << "hidden by the head's style";

    // Open, then an event elsewhere: the box closes and the engine hears nothing of it.
    browser.click(icon);
    EXPECT_EQ(live.boxVisibility(), u"visible");
    // Events recorded so far are dropped, so that the check after the focus change sees only what
    // that change caused.
    live.page->sent().clear();
    browser.focus(live.byId(u"name"));
    EXPECT_EQ(live.boxVisibility(), u"hidden");
    EXPECT_TRUE(live.page->sent().empty());

    // Opened a second time, because the focus change closed the box. The pick below has to start
    // from a visible box for the check that it closes to mean anything.
    browser.click(icon);
    ASSERT_EQ(live.boxVisibility(), u"visible");
    live.page->sent().clear();
    // The month view stands at March 2026, so day 7 is 3/7/2026 in month/day/year order and must
    // reach the input as 7-MAR-2026.
    ASSERT_TRUE(browser.pickDate(u"mv", 7));
    EXPECT_EQ(live.boxVisibility(), u"hidden");
    EXPECT_EQ(when->value(), u"7-MAR-2026");
    // Compared as a whole list: the pick must send one value change and nothing else, neither a
    // second one nor a focus event.
    EXPECT_EQ(live.page->sent(), std::vector<std::u16string>{u"DOM_VALUE_CHANGED"});
    EXPECT_EQ(live.byId(u"shown")->innerText(), u"7-MAR-2026") << "the engine took the value";
    // A day no month has and an id that names no object are both refused.
    EXPECT_FALSE(browser.pickDate(u"mv", 32));
    EXPECT_FALSE(browser.pickDate(u"nothing", 1));
    EXPECT_TRUE(browser.ignoredStatements().empty());
}

TEST(CalendarPageTest, TheNativeBuildsPageHasNoCalendar) {
    CalendarLive live(false);
    const std::string html = platform::toUtf8(live.page->html());
    // The searches include the closing quote or the leading hash, so they look for the box's id
    // attribute and its style rule, not for any mention of the name.
    EXPECT_EQ(html.find("tarv_cal\""), std::string::npos);
    EXPECT_EQ(html.find("#tarv_cal"), std::string::npos);
    EXPECT_EQ(html.find("_xci"), std::string::npos);
    EXPECT_FALSE(live.page->browser().pickDate(u"mv", 7));
}

} // namespace
