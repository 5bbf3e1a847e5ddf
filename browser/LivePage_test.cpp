// Form pages live in the fake browser: user events go through the event object, the browser
// controller, the event bridge and the engine, and the engine's changes come back onto the page.
#include "browser/testing/LivePage.h"
#include "browser/testing/RenderedPage.h"

#include "browser/NormalIEDOMManipulator.h"
#include "browser/VeltoEventProc.h"
#include "platform/Text.h"
#include "xforms/testing/TestHost.h"

#include <gtest/gtest.h>

namespace {

using browser::testing::formPage;
using browser::testing::LivePage;
using platform::dom::Element;
using Kind = platform::dom::ScriptedWindow::Record::Kind;

// A form page run live; the process log records at the most detailed level.
struct Live {
    explicit Live(const std::string &xhtml, const std::u16string &address = u"plf://localhost/form.xhtml")
        : host(1) {
        // The log is set up before the page is loaded, so that it also covers the loading.
        browser::testing::ProcessLog::instance();
        host.addDocument(u"file:///form.xhtml", xhtml);
        // The page loads the document by the URL it was just registered under, so this has to
        // follow addDocument. The address is a separate value and may differ from that URL.
        page = std::make_unique<LivePage>(host, u"file:///form.xhtml", address);
    }
    Element *byId(const std::u16string &id) {
        Element *e = page->byId(id);
        // This check reports a missing element but does not end the test, so the caller can still
        // receive null and has to guard before dereferencing it.
        EXPECT_NE(e, nullptr) << platform::toUtf8(id);
        return e;
    }
    const std::vector<platform::dom::ScriptedWindow::Record> &records() { return page->window().records(); }
    // A missing element reads as empty text, so the comparison fails instead of the test crashing.
    std::u16string text(Element *e) { return e ? e->innerText() : u""; }

    // Declared before the page, so it is destroyed after it: the page works on this host for its
    // whole life.
    xforms::testing::TestHost host;
    std::unique_ptr<LivePage> page;
};

std::string input(const std::string &id, const std::string &ref, const std::string &label) {
    // The arguments are pasted in as they are, so an id or ref must not contain an apostrophe.
    return "<xf:input id='" + id + "' ref='" + ref + "'><xf:label>" + label + "</xf:label></xf:input>";
}

TEST(LivePageTest, OnloadBindsAndShowsTheInitialModalMessageAsAnAlert) {
    Live live(formPage("<xf:output id='o' ref='a'/>", "<d xmlns=''><a>1</a></d>",
                       "<xf:message ev:event='xforms-ready' level='modal'>Welcome &lt;b&gt;</xf:message>"));
    auto *object = live.page->state();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->manipulator, nullptr) << "the event object bound and made the manipulator";
    // The message was produced before the page could show it and waited in this list. Binding
    // applies the instructions and leaves the list empty.
    EXPECT_TRUE(object->pendingInstructions.empty());
    ASSERT_EQ(live.records().size(), 1u);
    EXPECT_EQ(live.records()[0].kind, Kind::ALERT);
    // Parsing the form turns the entities into angle brackets, and the alert shows them as plain
    // characters.
    EXPECT_EQ(live.records()[0].text, u"Welcome <b>");
    EXPECT_TRUE(live.page->browser().ignoredStatements().empty());
}

TEST(LivePageTest, TypingAndLeavingSendsTheValueBlurAndNextAndUpdatesADependentOutput) {
    // The output depends on a, the field being typed into. The action writes to b when the focus
    // leaves that field, so the second input shows whether the engine heard of it.
    Live live(formPage(input("in", "a", "A") + "<xf:output id='out' value='concat(\"[\", a, \"]\")'/>" +
                           "<xf:input id='other' ref='b'><xf:label>B</xf:label></xf:input>",
                       "<d xmlns=''><a>1</a><b/></d>",
                       "<xf:action ev:event='DOMFocusOut' ev:observer='in'><xf:setvalue ref='b'>left</xf:setvalue></xf:action>"));
    Element *in = live.byId(u"in");
    ASSERT_NE(in, nullptr);
    // Drops what loading the page applied, so that the check after typing sees only what typing
    // caused.
    live.page->applied().clear();
    live.page->browser().type(in, u"<i>x</i>");
    EXPECT_TRUE(live.page->applied().empty()) << "typing sends nothing";
    // Cleared after typing, so the focus event is not in the first list. The second round clears
    // before typing and therefore expects DOM_FOCUS as well.
    live.page->sent().clear();
    // Key code 9 is Tab.
    live.page->browser().key(in, 9);
    // The value goes out before the blur, so the engine already has it when the handlers for
    // leaving the field run.
    EXPECT_EQ(live.page->sent(), (std::vector<std::u16string>{u"DOM_VALUE_CHANGED", u"DOM_BLUR", u"DOM_NEXT"}));
    EXPECT_EQ(live.byId(u"other")->value(), u"left") << "the blur reached the engine as DOMFocusOut";
    Element *out = live.byId(u"out");
    EXPECT_EQ(live.text(out), u"[<i>x</i>]") << "the value lands as text, never as markup";
    // The text alone could also come from markup, so this checks that no i element was created.
    EXPECT_TRUE(out->getElementsByTagName(u"i").empty());
    // Shift+Tab goes back instead.
    live.page->sent().clear();
    live.page->browser().type(in, u"y");
    // The third argument holds Shift down, which turns DOM_NEXT into DOM_PREV; the value and the
    // blur still go first.
    live.page->browser().key(in, 9, true);
    EXPECT_EQ(live.page->sent(),
              (std::vector<std::u16string>{u"DOM_FOCUS", u"DOM_VALUE_CHANGED", u"DOM_BLUR", u"DOM_PREV"}));
}

} // namespace
