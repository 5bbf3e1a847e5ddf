// The browser controller's runtime states: browser ids, their wrap, replaced stale states, the
// first rendering pass and a page's node texts.
#include "browser/live/BrowserController.h"
#include "browser/testing/RenderedPage.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMElement.hpp>

namespace {

using browser::BrowserController;
using platform::com::HRESULT;

// States 1 and 2 stay registered while the counter runs up to the limit, so the wrap meets a stale
// state under id 1 and has to replace it.
TEST(BrowserControllerTest, BrowserIdsRunFromOneAndWrapAfterTheLast) {
    BrowserController controller;
    EXPECT_EQ(controller.newRuntimeState()->browserId, 1);
    EXPECT_EQ(controller.newRuntimeState()->browserId, 2);
    // Each state is removed as soon as it is made, yet the ids go on rising: a freed id is not
    // taken again before the wrap. The loop covers 3 to 4998, so the next state gets 4999.
    for (int32_t id = 3; id < BrowserController::MAX_BROWSER_ID; ++id)
        controller.removeBrowser(controller.newRuntimeState()->browserId);
    browser::RuntimeState *last = controller.newRuntimeState();
    EXPECT_EQ(last->browserId, 4999);
    // The id handed out again belongs to the new page: the old page's state is gone.
    browser::RuntimeState *old = controller.getRuntimeState(1);
    // Marks the old state. A new state could be allocated at the old one's address, so comparing
    // pointers would prove little; an empty instruction list shows that the state is a fresh one.
    // The old pointer must not be read after the next newRuntimeState call, which replaces its
    // state.
    old->pendingInstructions.push_back(std::make_unique<browser::BrowserInstruction>());
    browser::RuntimeState *again = controller.newRuntimeState();
    EXPECT_EQ(again->browserId, 1);
    EXPECT_EQ(controller.getRuntimeState(1), again);
    EXPECT_TRUE(again->pendingInstructions.empty());
    EXPECT_EQ(controller.getRuntimeState(4999), last);
    controller.removeBrowser(4999);
    EXPECT_EQ(controller.getRuntimeState(4999), nullptr);
    // State 2 and the new state 1 are still registered here, so this clears a map that is not
    // empty.
    controller.removeAllBrowsers();
    EXPECT_EQ(controller.getRuntimeState(1), nullptr);
}

// The form's texts hold XML entities, which shows in what form getNodeTexts hands them out.
TEST(BrowserControllerTest, RenderingRegistersThePageAndKeepsItsTexts) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'><xf:label>A</xf:label><xf:hint>Type it &amp; go</xf:hint>"
        "<xf:help>Any text</xf:help><xf:alert>Wrong &lt;x&gt;</xf:alert></xf:input>",
        "<d xmlns=''><a>1</a></d>"));
    browser::RuntimeState *state = page.state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(page.controller().getRuntimeState(state->browserId), state);
    ASSERT_NE(state->renderingProcessor, nullptr);
    // Rendering gives the state its processor only. The manipulator comes later, when the page's
    // event object binds, so code that runs between the two must expect null here.
    EXPECT_EQ(state->manipulator, nullptr);
    std::optional<std::u16string> hint, help, alert;
    const int32_t id = page.nodeOf(u"in")->getAnnotation()->id;
    page.controller().getNodeTexts(state->browserId, id, hint, help, alert);
    // The XML parser has already turned the entity in the source into a plain ampersand, so
    // finding it here again means that the texts are handed out escaped for HTML. A caller that
    // escaped them once more would show the entity to the user.
    EXPECT_EQ(hint, u"Type it &amp; go");
    EXPECT_EQ(help, u"Any text");
    EXPECT_EQ(alert, u"Wrong &lt;x&gt;");
    // The three variables still hold the texts of the call before, so this also checks that an
    // unknown node id clears them and does not merely leave them alone.
    page.controller().getNodeTexts(state->browserId, 999, hint, help, alert);
    EXPECT_FALSE(hint || help || alert);
    // The page text ends with the two-byte terminator.
    EXPECT_EQ(page.html().substr(0, 6), u"<html>");
}

// The state is registered before the rendering runs, so a page that fails to render still uses up
// an id and can be looked up, but has no processor. Whoever looks up a state has to check for
// that.
TEST(BrowserControllerTest, AFailedRenderingLeavesTheStateWithoutAProcessor) {
    xforms::MemoryHost host(1);
    host.addDocument(u"file:///p.xhtml", browser::testing::formPage("<p/>"));
    xforms::XFormsProcessor engine(u"file:///p.xhtml", &host);
    engine.start();
    xercesc::DOMElement *html = engine.getDocument()->getDocumentElement();
    // The engine has to start on the complete page first; only then is the last child of the
    // document element taken away, so that the failure comes from the rendering and not from
    // loading. The detached node still belongs to its document, which frees it.
    html->removeChild(html->getLastChild());
    browser::ControllableNodeList nodes;
    BrowserController controller;
    store::BufferedStream out;
    // This controller is new, so the failed page gets id 1, which the lookups below rely on.
    EXPECT_THROW(controller.render(html, std::make_unique<browser::ListNodeFactory>(nodes), out),
                 browser::BrowserControlRenderingException);
    ASSERT_NE(controller.getRuntimeState(1), nullptr);
    EXPECT_EQ(controller.getRuntimeState(1)->renderingProcessor, nullptr);
    // Not even the two-byte terminator is written when the rendering fails.
    EXPECT_EQ(out.size(), 0u);
    // The message is the same fixed text that the failing instructions below give under other
    // codes, so only the code tells failures apart.
    EXPECT_EQ(browser::BrowserControllerException::of(3).getMessage(),
              u"Internal error occurs in BrowserControl. Please refer to log file for detailed message.");
}

// Records the manipulator calls of a list of instructions; one kind of call can be made to fail.
class RecordingManipulator : public browser::DOMManipulator {
public:
    std::vector<std::string> calls;
    // The start of the calls that are to fail: "setValue" matches "setValue 5 1". Empty makes no
    // call fail.
    std::string failing;

    // Logs the call before choosing the result, so a failing call is in the list too. The test for
    // empty is needed because every string starts with the empty string, which would make all
    // calls fail.
    HRESULT record(const std::string &call) {
        calls.push_back(call);
        return call.rfind(failing, 0) == 0 && !failing.empty() ? platform::com::E_FAIL : 0;
    }
    // A null annotation is logged as "none", as for a message that has no node.
    static std::string id(browser::AnnotationInfo *a) { return a ? std::to_string(a->id) : "none"; }

    // Has no result to give, so it goes past record and cannot be made to fail.
    void resetPage() override { calls.push_back("resetPage"); }
    HRESULT setVisible(browser::AnnotationInfo *a, bool) override { return record("setVisible " + id(a)); }
    HRESULT replaceCase(browser::AnnotationInfo *o, browser::AnnotationInfo *i, bool,
                        const std::u16string *) override {
        return record("replaceCase " + id(o) + " " + id(i));
    }
    HRESULT insertHTML(browser::AnnotationInfo *a, uint32_t p, const std::u16string *) override {
        return record("insertHTML " + id(a) + " " + std::to_string(p));
    }
    HRESULT deleteRepeatItem(browser::AnnotationInfo *a, uint32_t p) override {
        return record("deleteRepeatItem " + id(a) + " " + std::to_string(p));
    }
    HRESULT showChildRange(browser::AnnotationInfo *a, int32_t s, int32_t c) override {
        return record("showChildRange " + id(a) + " " + std::to_string(s) + " " + std::to_string(c));
    }
    // Reports a focus handler for whatever element is focused, which is what sets
    // focusEventPending in the outcome.
    HRESULT setFocus(browser::AnnotationInfo *a, bool &handler) override {
        handler = true;
        return record("setFocus " + id(a));
    }
    // A null value is logged as "null", so it stays distinct from an empty one, which leaves
    // nothing after the id.
    HRESULT setValue(browser::AnnotationInfo *a, const std::u16string *v) override {
        return record("setValue " + id(a) + " " + (v ? platform::toUtf8(*v) : "null"));
    }
    HRESULT setListValue(browser::AnnotationInfo *a, const browser::SelectValue *) override {
        return record("setListValue " + id(a));
    }
    HRESULT changeAttributes(browser::AnnotationInfo *a, const StringList *, const StringList *) override {
        return record("changeAttributes " + id(a));
    }
    HRESULT setReadOnly(browser::AnnotationInfo *a, bool r) override {
        return record("setReadOnly " + id(a) + (r ? " true" : " false"));
    }
    HRESULT showMessage(browser::AnnotationInfo *a, browser::ActionCode kind,
                        const std::u16string *m) override {
        // The cast appends the kind's code as a character, so MOD_MSG reads "showMessage 8". A
        // null message is logged like an empty one.
        return record(std::string("showMessage ") + static_cast<char>(kind) + " " + id(a) + " " +
                      (m ? platform::toUtf8(*m) : ""));
    }
    HRESULT navigate(const std::u16string &url) override {
        return record("navigate " + platform::toUtf8(url));
    }
    HRESULT writeDocument(const std::u16string &) override { return record("writeDocument"); }
    HRESULT confirm(const std::u16string &, bool &answer) override {
        answer = true;
        return record("confirm");
    }
    HRESULT prompt(const std::u16string &, std::u16string &, bool &cancelled) override {
        cancelled = true;
        return record("prompt");
    }
    HRESULT showCalendar(bool) override { return record("showCalendar"); }
    HRESULT setStyle(browser::AnnotationInfo *a, const std::u16string *style) override {
        return record("setStyle " + id(a) + " " + (style ? platform::toUtf8(*style) : "null"));
    }
    HRESULT updateElement(browser::AnnotationInfo *, const std::u16string *,
                          const std::u16string *) override {
        return record("updateElement");
    }
};

// The node stays null for kinds that need none, such as a message, and for provoking a failure in
// a kind that does need one.
std::unique_ptr<browser::BrowserInstruction> instruction(browser::ActionCode kind,
                                                         browser::ControllableNode *node = nullptr) {
    auto i = std::make_unique<browser::BrowserInstruction>();
    i->setAction(kind);
    i->setActionNode(node);
    return i;
}

// Both controls are bound to the same read-only node, so the input and the select differ only in
// how their kind of control treats the read-only bit. Of the seven instructions, HIDE and the
// value change of the empty output leave no call behind.
TEST(BrowserControllerTest, InstructionsAreAppliedInOrderAndKindsWithoutEffectDropped) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'><xf:label>A</xf:label></xf:input><xf:output id='empty' ref='b'/>"
        "<xf:select1 id='sel' "
        "ref='a'><xf:label>S</xf:label><xf:item><xf:label>1</xf:label><xf:value>1</xf:value>"
        "</xf:item></xf:select1>",
        "<d xmlns=''><a>1</a><b/></d>", "<xf:bind nodeset='a' readonly='true()'/>"));
    RecordingManipulator manipulator;
    browser::InstructionOutcome outcome;
    browser::InstructionList list;
    auto *in = page.nodeOf(u"in");
    const std::string inId = std::to_string(in->getAnnotation()->id);
    list.push_back(instruction(browser::ActionCode::HIDE, in));
    list.push_back(instruction(browser::ActionCode::VALUE_CHANGE, in));
    // No value, and not marked known: nothing, and no failure.
    list.push_back(instruction(browser::ActionCode::VALUE_CHANGE, page.nodeOf(u"empty")));
    list.push_back(instruction(browser::ActionCode::MOD_MSG));
    list.back()->setMessage(u"hi");
    // An input keeps its read-only bit and gets setReadOnly; a select's read-only bit goes.
    list.push_back(instruction(browser::ActionCode::XFORMSCSS_CHANGE, in));
    list.back()->addCssFlags(browser::CSS_READONLY);
    list.push_back(instruction(browser::ActionCode::XFORMSCSS_CHANGE, page.nodeOf(u"sel")));
    list.back()->addCssFlags(browser::CSS_READONLY);
    list.push_back(instruction(browser::ActionCode::FOCUS, in));
    EXPECT_EQ(page.controller().processInstructions(list, &page.renderer(), &manipulator, outcome), 0);
    EXPECT_TRUE(list.empty());
    // Guards the indexing below. The first calls are checked from the front and the last three
    // from the back, so the test does not fix how many style calls the input causes in between.
    ASSERT_GE(manipulator.calls.size(), 6u);
    // The instruction was given no value; the 1 is the content of the bound node. As this is the
    // first call, it also shows that HIDE reached the manipulator with nothing.
    EXPECT_EQ(manipulator.calls[0], "setValue " + inId + " 1");
    EXPECT_EQ(manipulator.calls[1], "showMessage 8 none hi");
    EXPECT_EQ(manipulator.calls[2], "setReadOnly " + inId + " true");
    EXPECT_NE(manipulator.calls[3].find("aquamarine"), std::string::npos) << manipulator.calls[3];
    // Counted from the end: the focus is last, the style of the select's label comes before it,
    // and the select's own style before that.
    const std::string selectStyle = manipulator.calls[manipulator.calls.size() - 3];
    EXPECT_EQ(selectStyle.find("aquamarine"), std::string::npos) << selectStyle;
    // Its label keeps the read-only colour the rendering gave it.
    auto *selectNode = page.nodeOf(u"sel");
    // The label is a node of its own with its own annotation and page id, so its style arrives as
    // a separate call.
    const auto labelId = page.nodes().getControllableNode(selectNode->getLabel())->getAnnotation()->id;
    const std::string labelStyle = manipulator.calls[manipulator.calls.size() - 2];
    EXPECT_EQ(labelStyle.rfind("setStyle " + std::to_string(labelId), 0), 0u) << labelStyle;
    EXPECT_NE(labelStyle.find("aquamarine"), std::string::npos) << labelStyle;
    // Exactly one element of the rendered page may carry the label's id. Its style already holds
    // the colour, so the later style call agrees with the first rendering.
    ASSERT_EQ(page.byXid(platform::widenLatin1(std::to_string(labelId))).size(), 1u);
    EXPECT_NE(page.byXid(platform::widenLatin1(std::to_string(labelId)))[0]->getAttribute(u"style")->find(
                  u"aquamarine"),
              std::u16string::npos);
    EXPECT_EQ(manipulator.calls.back(), "setFocus " + inId);
    EXPECT_TRUE(outcome.changed);
    EXPECT_TRUE(outcome.focusEventPending);
    EXPECT_EQ(outcome.focusedId, in->getAnnotation()->id);
}

// Each list holds the instruction that fails and then a message that must not be shown. NAVIGATE
// and INSERT without a node fail in the controller itself, so their cases leave the failing prefix
// empty; the other two fail through the manipulator's result.
TEST(BrowserControllerTest, AFailingInstructionThrowsItsCodeAndTheRestIsDeletedUnapplied) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'><xf:label>A</xf:label></xf:input>", "<d xmlns=''><a>1</a></d>"));
    RecordingManipulator manipulator;
    browser::InstructionOutcome outcome;
    struct Case {
        browser::ActionCode kind;
        std::string failing;
        int32_t code;
    };
    for (const Case &c :
         {Case{browser::ActionCode::NAVIGATE, "", 17}, Case{browser::ActionCode::VALUE_CHANGE, "setValue", 4},
          Case{browser::ActionCode::MOD_MSG, "showMessage", 12}, Case{browser::ActionCode::INSERT, "", 7}}) {
        SCOPED_TRACE(static_cast<char>(c.kind));
        manipulator.calls.clear();
        manipulator.failing = c.failing;
        browser::InstructionList list;
        list.push_back(
            instruction(c.kind, c.kind == browser::ActionCode::INSERT ? nullptr : page.nodeOf(u"in")));
        list.push_back(instruction(browser::ActionCode::MOD_MSG));
        try {
            page.controller().processInstructions(list, &page.renderer(), &manipulator, outcome);
            // Does not end the test, so the checks after the catch and the remaining cases still
            // run.
            ADD_FAILURE() << "no failure";
        } catch (const browser::BrowserControllerException &e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(
                e.getMessage(),
                u"Internal error occurs in BrowserControl. Please refer to log file for detailed message.");
        }
        // The list is emptied on the throwing path as well, so a caller cannot apply the remainder
        // by calling again.
        EXPECT_TRUE(list.empty());
        // A failing setValue or showMessage is itself logged, which accounts for the one call
        // allowed; the trailing message would come on top of it.
        EXPECT_LE(manipulator.calls.size(), 1u) << "the rest of the list is not applied";
    }
}

TEST(BrowserControllerTest, AnEventForANodeThePageDoesNotKnowChangesNothing) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'><xf:label>A</xf:label></xf:input>", "<d xmlns=''><a>1</a></d>"));
    // Without a manipulator handleEvent would answer 1 for that reason alone, and the unknown node
    // would not be what is tested.
    page.state()->manipulator = std::make_unique<RecordingManipulator>();
    browser::InstructionOutcome outcome;
    const std::u16string value = u"x";
    EXPECT_EQ(page.controller().handleEvent(page.state()->browserId, 999, browser::DOM_VALUE_CHANGED, &value,
                                            nullptr, outcome),
              0);
    EXPECT_FALSE(outcome.changed);
    // Without a manipulator the controller answers 1, and without a state too.
    EXPECT_EQ(page.controller().handleEvent(4000, 1, browser::DOM_FOCUS, nullptr, nullptr, outcome), 1);
}

} // namespace
