// The scriptable event object: binding, the focus an instruction moves, the selection of groups and
// lists, its safety options, and what it never writes into the log.
#include "browser/frontdoor/VeltoEventProc.h"

#include "browser/headless/LivePage.h"
#include "browser/testing/RenderedPage.h"
#include "platform/Text.h"
#include "tests/support/TempInstall.h"
#include "xforms/host/MemoryHost.h"

#include <gtest/gtest.h>

namespace {

// The process log takes its settings before any test's own registry hides them.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using browser::CVeltoEventProc;
using browser::LivePage;
using browser::testing::formPage;
using browser::testing::nodeOf;
using platform::dom::Element;
namespace com = platform::com;

// Forwards to the page's engine, except that the trigger's first focus moves the focus on to a
// control, as an instruction of the second producer does.
class FocusingEngine : public browser::NodeEventHandler {
public:
    // The three references are borrowed, not owned. The page has to outlive this object, and both
    // nodes have to belong to that page, since the trigger is recognised by its address.
    FocusingEngine(LivePage &page, browser::ControllableNode *trigger, browser::ControllableNode *target)
        : page_(page), trigger_(trigger), target_(target) {}
    // Replaces the page's answer for one event only, the first DOM_FOCUS of the trigger.
    // Everything else, later focuses of the trigger included, goes through to the page unchanged.
    void handleEvent(int32_t browserId, int32_t mask, browser::InstructionList &list,
                     browser::ControllableNodeImpl &node) override {
        // The mask is compared for equality, so an event that carries other bits besides DOM_FOCUS
        // is forwarded instead.
        if (&node == trigger_ && mask == browser::DOM_FOCUS && !moved_) {
            moved_ = true;
            // The page's own handler is skipped for this event, so the event name is entered in
            // the sent list by hand. This entry is the single DOM_FOCUS the first test counts.
            page_.sent().push_back(browser::domEventName(mask));
            auto focus = std::make_unique<browser::BrowserInstruction>();
            focus->setAction(browser::ActionCode::FOCUS);
            focus->setActionNode(target_);
            // The list takes over the instruction. Returning here, without forwarding, leaves the
            // focus instruction as the only thing this handler adds for the event.
            list.push_back(std::move(focus));
            return;
        }
        page_.handleEvent(browserId, mask, list, node);
    }
    void handleSelectEvent(int32_t browserId, const browser::SelectValue &value,
                           browser::InstructionList &list, browser::ControllableNodeImpl &node) override {
        page_.handleSelectEvent(browserId, value, list, node);
    }

private:
    LivePage &page_;
    browser::ControllableNode *trigger_, *target_;
    // Stays true once set, so one engine moves the focus at most once. A test that needs a second
    // move needs a new engine.
    bool moved_ = false;
};

// The members are declared in the order they depend on each other: the page is built over the
// host, and the engine refers to the page. Destruction runs the other way, so the engine goes
// before the page it points into.
struct FocusPage {
    FocusPage() : host(1) {
        browser::testing::ProcessLog::instance();
        host.addDocument(u"file:///form.xhtml",
                         formPage("<xf:input id='in' ref='a'><xf:label>A</xf:label></xf:input>"
                                  "<xf:input id='other' ref='b'><xf:label>B</xf:label></xf:input>"
                                  "<xf:trigger id='go'><xf:label>Go</xf:label></xf:trigger>",
                                  "<d xmlns=''><a>1</a><b>2</b></d>"));
        page = std::make_unique<LivePage>(host, u"file:///form.xhtml");
        // Needs the loaded page, because both nodes are looked up in it by id. Focus on "go" is
        // what gets moved, and "in" is where it lands; "other" takes no part and serves as the
        // control the user turns to instead.
        engine = std::make_unique<FocusingEngine>(*page, nodeOf(*page, u"go"), nodeOf(*page, u"in"));
        page->nodes().setEventHandler(engine.get());
    }
    testsupport::TempInstall install;
    xforms::MemoryHost host;
    std::unique_ptr<LivePage> page;
    std::unique_ptr<FocusingEngine> engine;
};

// Counts exact matches and gives 0 when the name is absent. The cast turns the signed result into
// an unsigned one, so it compares with 1u without mixing signs.
size_t count(const std::vector<std::u16string> &list, const std::u16string &name) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), name));
}

TEST(VeltoEventProcTest, TheFocusAnInstructionMovesIsNotReportedAndTheClickAfterItIsNoActivation) {
    FocusPage f;
    auto &browser = f.page->browser();
    // Drops what loading the page may have sent, so the counts below cover the click alone.
    f.page->sent().clear();
    // The trigger's focus handler moves the focus to the input: the browser's focus event for the
    // input is dropped once, and the click that ends the same press is no activation.
    browser.click(f.page->byId(u"go"));
    EXPECT_EQ(f.page->page().focused(), f.page->byId(u"in"));
    // A count of 2 would mean that the focus event of "in", caused by the instruction, had been
    // reported as well.
    EXPECT_EQ(count(f.page->sent(), u"DOM_FOCUS"), 1u) << "only the trigger's own focus";
    EXPECT_EQ(count(f.page->sent(), u"DOM_ACTIVATE"), 0u);
    // Once: the next click activates.
    f.page->sent().clear();
    // The engine has already made its one move, so this press keeps its focus on the trigger and
    // its click counts as an activation.
    browser.click(f.page->byId(u"go"));
    EXPECT_EQ(count(f.page->sent(), u"DOM_ACTIVATE"), 1u);
}

TEST(VeltoEventProcTest, AFocusEventOfAnotherControlEndsTheWaitForTheBlockedOne) {
    FocusPage f;
    auto &browser = f.page->browser();
    Element *in = f.page->byId(u"in"), *other = f.page->byId(u"other");
    // The instruction's focus reaches the page, but the user's focus goes elsewhere first.
    // A press on the trigger whose focus the page moves on: the browser reports the user's focus
    // on another control first.
    browser.blur(in);
    // Focusing the trigger uses up the engine's one move and sends the focus on to "in".
    f.page->browser().focus(f.page->byId(u"go"));
    // Clears the focus on the page itself rather than through the browser, so neither control
    // holds it when the two focus calls below are made.
    f.page->page().setFocused(nullptr);
    f.page->sent().clear();
    browser.focus(other);
    browser.focus(in);
    // One event for "other" and one for "in". If "in" were still waiting to have a focus event
    // dropped, the count would be 1.
    EXPECT_EQ(count(f.page->sent(), u"DOM_FOCUS"), 2u) << "later focus events are reported again";
}

// An event object over a page of its own, not bound.
struct Loose {
    // The object is only constructed here: it gets no site and process is not called, so tests can
    // use the methods that work without a bound page. It refers to the controller of this struct,
    // which is declared first and therefore outlives it.
    explicit Loose(const std::u16string &body) : window(u"<html><body>" + body + u"</body></html>") {
        object = com::ComPtr<CVeltoEventProc>(new CVeltoEventProc(controller));
    }
    // Returns the first element in document order with that id, or null. The tests use the result
    // unchecked, so each id they ask for has to be in the body they pass in.
    Element *byId(const std::u16string &id) {
        for (Element *e : window.page().documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return e;
        return nullptr;
    }
    browser::BrowserController controller;
    platform::dom::ScriptedWindow window;
    com::ComPtr<CVeltoEventProc> object;
};

TEST(VeltoEventProcTest, TheSelectionOfGroupsAndLists) {
    Loose page(
        u"<div _xmu='y'><input type='checkbox' id='m0'><input type='checkbox' id='m1' checked>"
        u"<input type='checkbox' id='m2' checked></div>"
        u"<div><input type='checkbox' id='s0' _xsi='0' checked><input type='checkbox' id='s1' _xsi='1' "
        u"checked></div>"
        u"<div><input type='radio' name='r' id='r1' _xsi='1' checked></div>"
        u"<select id='multi' multiple><option>a</option><option selected>b</option><option selected>c"
        u"</option></select><select id='single'><option>a</option><option selected>b</option></select>");
    // One value is reused for all the calls, so a call that left old results behind would show up,
    // as when the count has to fall from 2 to 0.
    browser::SelectValue value;
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"m2"), value), 0);
    // The indices start at 0 and cover the whole group, not just the box passed in: m0 is clear,
    // m1 and m2 are checked, which gives 1 and 2.
    EXPECT_EQ(value.indices, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(value.count, 2);
    page.byId(u"m1")->setChecked(false);
    page.byId(u"m2")->setChecked(false);
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"m0"), value), 0);
    // An empty group marked _xmu='y' gives 0, while the group without that mark further down gives
    // -1 when nothing is checked.
    EXPECT_EQ(value.count, 0);
    // One value: the box clicked counts, the other box checked is unchecked.
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"s1"), value), 0);
    EXPECT_EQ(value.count, 1);
    // The call changes the page as well as reading it: s0 was checked in the markup and is cleared
    // because s1 was the box passed in.
    EXPECT_FALSE(page.byId(u"s0")->checked());
    page.byId(u"s1")->setChecked(false);
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"s1"), value), 0);
    EXPECT_EQ(value.count, -1);
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"r1"), value), 0);
    EXPECT_EQ(value.count, 1);
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"multi"), value), 0);
    // Options are numbered like the boxes, from 0: a is 0, and the selected b and c are 1 and 2.
    EXPECT_EQ(value.indices, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(value.count, 2);
    ASSERT_EQ(page.object->getUpdatedValue(page.byId(u"single"), value), 0);
    EXPECT_EQ(value.count, 1);
}

TEST(VeltoEventProcTest, SafetyOptionsSiteAndTheCalendar) {
    Loose page(u"");
    // Both start at a value no call here returns, so the checks prove that the outputs were
    // written.
    uint32_t supported = 9, enabled = 9;
    EXPECT_EQ(page.object->GetInterfaceSafetyOptions(browser::IVeltoEventProc::IID, &supported, &enabled), 0);
    EXPECT_EQ(supported, 3u);
    EXPECT_EQ(enabled, 0u);
    const com::Guid other = com::Guid::parse("{11111111-2222-3333-4444-555555555555}");
    // Failure codes are negative, hence the comparison with 0. The refused call still sets both
    // outputs to 0, overwriting the 3 left by the call before.
    EXPECT_LT(page.object->GetInterfaceSafetyOptions(other, &supported, &enabled), 0);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(enabled, 0u);
    // Bit 4 lies outside the supported 3, so the request is refused.
    EXPECT_EQ(page.object->SetInterfaceSafetyOptions(browser::IVeltoEventProc::IID, 4, 4), com::E_FAIL);
    // The mask names the bits to change and the last argument their new values: mask 3 with value
    // 1 sets the low bit and leaves the other clear, so 1 is read back.
    EXPECT_EQ(page.object->SetInterfaceSafetyOptions(browser::IVeltoEventProc::IID, 3, 1), 0);
    // Asks through a different interface than the one the option was set on, and gets the same
    // value: the object keeps one set of options for both.
    page.object->GetInterfaceSafetyOptions(com::IDispatch::IID, &supported, &enabled);
    EXPECT_EQ(enabled, 1u);
    void *site = nullptr;
    EXPECT_EQ(page.object->GetSite(com::IUnknown::IID, &site), com::E_FAIL);
    EXPECT_EQ(page.object->processCalendarInput(u"12/31/2026"), 0);
}

TEST(VeltoEventProcTest, ABodyWithoutAnIdStaysUnboundAndABodyWithIdZeroNavigates) {
    browser::BrowserController controller;
    controller.newRuntimeState(); // browser id 1, without a rendered page
    platform::dom::ScriptedWindow window(u"<html><body><p>plf://mid/next.xhtml</p></body></html>");
    auto site =
        com::ComPtr<platform::dom::BrowserSite>(new platform::dom::BrowserSite(window, u"plf://mid/a"));
    auto object = com::ComPtr<CVeltoEventProc>(new CVeltoEventProc(controller));
    object->SetSite(static_cast<com::IServiceProvider *>(site.get()));
    Element *body = window.page().body();
    auto element =
        com::ComPtr<com::IUnknown>(static_cast<com::IUnknown *>(new platform::dom::ElementReference(body)));
    // The body has no _xid yet, so the call fails and the browser id stays 0.
    EXPECT_LT(object->process(element.get()), 0);
    EXPECT_EQ(object->getBrowserId(), 0);
    // Has to match the id of the runtime state made above, which is where the bind leaves its
    // manipulator.
    body->setAttribute(u"_xid", u"1");
    EXPECT_EQ(object->process(element.get()), 0) << "the next call binds";
    EXPECT_EQ(object->getBrowserId(), 1);
    EXPECT_NE(controller.getRuntimeState(1)->manipulator, nullptr);

    // The navigation page: body id 0 and the address as its first child's text.
    platform::dom::ScriptedWindow navigation(
        u"<html><body _xid='0'><p>plf://mid/next.xhtml</p></body></html>");
    auto navigationSite =
        com::ComPtr<platform::dom::BrowserSite>(new platform::dom::BrowserSite(navigation, u"plf://mid/a"));
    auto sender = com::ComPtr<CVeltoEventProc>(new CVeltoEventProc(controller));
    sender->SetSite(static_cast<com::IServiceProvider *>(navigationSite.get()));
    auto navigationBody = com::ComPtr<com::IUnknown>(
        static_cast<com::IUnknown *>(new platform::dom::ElementReference(navigation.page().body())));
    // Id 0 names no runtime state. The call succeeds by sending the window to the address in the
    // paragraph, recorded as one navigation.
    EXPECT_EQ(sender->process(navigationBody.get()), 0);
    ASSERT_EQ(navigation.records().size(), 1u);
    EXPECT_EQ(navigation.records()[0].kind, platform::dom::ScriptedWindow::Record::Kind::NAVIGATION);
    EXPECT_EQ(navigation.records()[0].text, u"plf://mid/next.xhtml");
    // Releases the test's reference to the bound object. The state is looked up by its id
    // afterwards, and null shows that it was removed from the controller, which itself lives on.
    object.reset();
    EXPECT_EQ(controller.getRuntimeState(1), nullptr) << "the page's state goes with its event object";
}

TEST(VeltoEventProcTest, ASecretsValueNeverReachesTheLog) {
    testsupport::TempInstall install;
    browser::testing::ProcessLog &log = browser::testing::ProcessLog::instance();
    xforms::MemoryHost host(1);
    host.addDocument(u"file:///form.xhtml",
                     formPage("<xf:secret id='pw' ref='p'><xf:label>P</xf:label></xf:secret>"
                              "<xf:input id='in' ref='q'><xf:label>Q</xf:label></xf:input>",
                              "<d xmlns=''><p/><q/></d>"));
    LivePage page(host, u"file:///form.xhtml");
    // Taken after the page has loaded, so only lines logged during the typing below are searched.
    const size_t mark = log.mark();
    page.browser().type(page.byId(u"pw"), u"Pa55-Word-XYZ");
    page.browser().key(page.byId(u"pw"), 9);
    page.browser().type(page.byId(u"in"), u"plain-value-QRS");
    page.browser().key(page.byId(u"in"), 9);
    EXPECT_FALSE(log.loggedSince(mark, "Pa55-Word-XYZ"));
    // Guards the check above: both fields get the same typing and the same key, so finding this
    // value shows that the log was recording, and that the secret is missing for being a secret.
    EXPECT_TRUE(log.loggedSince(mark, "plain-value-QRS")) << "other values do reach the trace";
}

} // namespace
