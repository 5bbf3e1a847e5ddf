// The calendar box of the Java-engine build's event object: the icon opens it at the click, any
// other event only closes it, and a picked date goes converted into the input, with the value
// change sent only when the input asks for it.
#include "browser/java/JavaVeltoEventProc.h"

#include "browser/testing/RenderedPage.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

namespace {

// The initializer registers the environment before main runs the tests, and the test framework
// owns it from then on. The variable exists only to make that call happen.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using browser::CJavaVeltoEventProc;
using platform::dom::Element;
namespace com = platform::com;

// A bound page with a date input (page id 5), its calendar icon and the calendar box.
struct CalendarPage {
    // Leaves out _xev, so each test adds its own or tests the default.
    static constexpr const char16_t *FIELD = u"_xcf='5' _xfm='dd-MON-yyyy' ";

    explicit CalendarPage(const std::u16string &icon)
        : window(u"<html><body _xid='1'><input type='text' _xid='5' id='date' value='old'><img _xid='_xci' " +
                 icon +
                 u" id='icon'><input type='text' _xid='6' id='other'>"
                 u"<div id='tarv_cal' style='visibility: hidden'></div></body></html>") {
        browser::testing::ProcessLog::instance();
        // A page of no engine nodes: an event sent ends at the controller's value check.
        controller.newRuntimeState()->renderingProcessor =
            std::make_unique<browser::NormalIERenderingProcessor>(1, nullptr);
        site =
            com::ComPtr<platform::dom::BrowserSite>(new platform::dom::BrowserSite(window, u"plf://mid/a"));
        object = com::ComPtr<CJavaVeltoEventProc>(new CJavaVeltoEventProc(controller));
        // The object is given its site before the first process call, and that call with the body
        // binds the page; the tests need both done before they send events.
        object->SetSite(static_cast<com::IServiceProvider *>(site.get()));
        EXPECT_EQ(object->process(reference(window.page().body()).get()), 0);
    }
    // Null when no element has the id; box() dereferences the result unchecked, so the page must
    // keep its tarv_cal element.
    Element *byId(const std::u16string &id) {
        for (Element *e : window.page().documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return e;
        return nullptr;
    }
    // The object's process call takes a COM reference and not an element, so the element is
    // wrapped as a script would pass it.
    static com::ComPtr<com::IUnknown> reference(Element *element) {
        return com::ComPtr<com::IUnknown>(
            static_cast<com::IUnknown *>(new platform::dom::ElementReference(element)));
    }
    // The event is set on the window before the call because the object reads the click position
    // from there, not from an argument. It is cleared afterwards so that no later call sees it.
    com::HRESULT event(const std::u16string &id, const std::u16string &type, int32_t x = 0, int32_t y = 0) {
        platform::dom::Event e;
        e.type = type;
        e.clientX = x;
        e.clientY = y;
        window.setEvent(e);
        const com::HRESULT hr = object->process(reference(byId(id)).get());
        window.setEvent(std::nullopt);
        return hr;
    }
    platform::dom::Style &box() { return byId(u"tarv_cal")->style(); }

    // Members are destroyed in reverse order, so the event object goes first, then its site, the
    // window and the controller it refers to. Keep this order when adding members.
    testsupport::TempInstall install;
    browser::BrowserController controller;
    platform::dom::ScriptedWindow window;
    com::ComPtr<platform::dom::BrowserSite> site;
    com::ComPtr<CJavaVeltoEventProc> object;
};

TEST(JavaVeltoEventProcTest, TheIconOpensTheBoxAtTheClickAndAnyOtherEventOnlyClosesIt) {
    CalendarPage page(CalendarPage::FIELD + std::u16string(u"_xev='1'"));
    EXPECT_EQ(page.event(u"icon", u"click", 30, 40), 0);
    EXPECT_EQ(page.box().get(u"visibility"), u"visible");
    EXPECT_EQ(page.box().get(u"left"), u"30px");
    // The page is not scrolled, so left is the click's 30, and top is the click's 40 less the 10
    // the box is raised by.
    EXPECT_EQ(page.box().get(u"top"), u"30px");
    EXPECT_EQ(page.object->getEventState().calendarField, 5);
    EXPECT_EQ(page.object->getEventState().calendarFormat, u"dd-MON-yyyy");

    auto &log = browser::testing::ProcessLog::instance();
    // Later searches look only at what is logged from here on, which keeps the icon's own click
    // out of them.
    const size_t mark = log.mark();
    EXPECT_EQ(page.event(u"other", u"focus"), 0);
    EXPECT_EQ(page.box().get(u"visibility"), u"hidden");
    EXPECT_FALSE(log.loggedSince(mark, "Trapped Event Type")) << "the event closed the box and nothing else";
    // The same event again: the first was used up by closing the box, this one reaches the base
    // class and is logged.
    EXPECT_EQ(page.event(u"other", u"focus"), 0);
    EXPECT_TRUE(log.loggedSince(mark, "Trapped Event Type: focus")) << "with the box closed events go on";
}

TEST(JavaVeltoEventProcTest, APickedDateGoesIntoTheInputAndIsSentOnlyWhenTheInputAsks) {
    auto &log = browser::testing::ProcessLog::instance();
    // The log line that shows the change reached the controller, with the field's page id 5 and
    // the converted text, not the picked "3/7/2026".
    const std::string sent = "(BWID = 1),(CNode Id = 5),(Event Mask = 64),(Updated Value = 7-MAR-2026)";
    for (const bool asks : {false, true}) {
        // Without _xev the icon asks.
        CalendarPage page(CalendarPage::FIELD + std::u16string(asks ? u"" : u"_xev='0'"));
        ASSERT_EQ(page.event(u"icon", u"click", 5, 50), 0);
        EXPECT_EQ(page.object->getEventState().calendarFlag, asks);
        // Marked after the icon's click, so a match can come only from the pick itself.
        const size_t mark = log.mark();
        page.object->processCalendarInput(u"3/7/2026");
        EXPECT_TRUE(log.loggedSince(mark, "Coming into calendar input method...."));
        EXPECT_EQ(page.box().get(u"visibility"), u"hidden");
        // Written in both passes; the flag decides only about the event that follows.
        EXPECT_EQ(page.byId(u"date")->value(), u"7-MAR-2026");
        EXPECT_EQ(log.loggedSince(mark, sent), asks);
    }
}

TEST(JavaVeltoEventProcTest, NothingIsWrittenWithoutAPickedDateOrAField) {
    CalendarPage page(CalendarPage::FIELD + std::u16string(u"_xev='0'"));
    // The field is still 0 on a fresh page, which ends the call with success before anything is
    // converted.
    EXPECT_EQ(page.object->processCalendarInput(u"3/7/2026"), 0) << "no icon was clicked";
    EXPECT_EQ(page.byId(u"date")->value(), u"old");
    // This click sets field 5, so in the next call it is the empty date alone that stops the
    // write.
    ASSERT_EQ(page.event(u"icon", u"click"), 0);
    EXPECT_EQ(page.object->processCalendarInput(u""), 0);
    EXPECT_EQ(page.box().get(u"visibility"), u"hidden");
    EXPECT_EQ(page.byId(u"date")->value(), u"old");
}

TEST(JavaVeltoEventProcTest, AnIconWithoutItsFieldOrFormatIsRefusedAndLeavesNoField) {
    // In turn: no field, a field that is not a number, and a valid field without a format. The
    // last shows that the field is not stored until the format has been found.
    for (const char16_t *icon : {u"_xfm='dd-MON-yyyy'", u"_xcf='x' _xfm='dd-MON-yyyy'", u"_xcf='5'"}) {
        CalendarPage page(icon);
        // A negative HRESULT is a failure.
        EXPECT_LT(page.event(u"icon", u"click"), 0);
        EXPECT_EQ(page.box().get(u"visibility"), u"hidden");
        // Had the refused click left field 5 behind, this pick would overwrite "old".
        page.object->processCalendarInput(u"3/7/2026");
        EXPECT_EQ(page.byId(u"date")->value(), u"old");
    }
}

TEST(JavaVeltoEventProcTest, AnswersItsSiteButMakesNoClaimToBeSafeForScripting) {
    browser::BrowserController controller;
    com::ComPtr<CJavaVeltoEventProc> object(new CJavaVeltoEventProc(controller));
    EXPECT_TRUE(object.as<com::IObjectWithSite>());
    EXPECT_TRUE(object.as<browser::IVeltoEventProc>());
    EXPECT_FALSE(object.as<com::IObjectSafety>());
    // Starts as a non-null value so that the null check below proves the call itself cleared it.
    void *safety = reinterpret_cast<void *>(1);
    EXPECT_EQ(object->QueryInterface(com::IObjectSafety::IID, &safety), com::E_NOINTERFACE);
    EXPECT_EQ(safety, nullptr);
}

} // namespace
