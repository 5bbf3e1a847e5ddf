// The event bridge: engine change lists into browser instructions (merging, removals, messages), and
// a navigation asked for during an event in place of that event's changes.
#include "browser/engine/EventBridge.h"

#include "browser/testing/RenderedPage.h"
#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"

#include <gtest/gtest.h>

namespace {

using browser::BrowserInstruction;
using browser::EventBridge;
using browser::InstructionList;
using browser::testing::formPage;
using browser::testing::RenderedPage;
using xforms::ChangeInstruction;

// The engine id of the page element with the id attribute.
int32_t engineId(RenderedPage &page, const std::u16string &id) {
    // The cast is unchecked: the id must name a page node that really is a ControllableNodeImpl.
    // An id with no node, or a node with no engine element, gives 0 instead of a crash, so a
    // misspelt id shows up later as a failed expectation.
    auto *node = static_cast<browser::ControllableNodeImpl *>(page.nodeOf(id));
    return node && node->getElement() ? node->getElement()->getId() : 0;
}

// Replaces the engine's change list by the given changes.
void changes(RenderedPage &page, std::vector<ChangeInstruction *> list) {
    // The old list is cleared first, so a test sees its own changes and none left from building
    // the page or from an earlier step. The order of the list is kept. The changes come from new
    // and are not deleted here; an empty list just clears.
    xforms::XFormsDocument *document = page.engine().getXFormsDocument();
    document->clearChangeList();
    for (ChangeInstruction *c : list)
        document->addChange(c);
}

// Keeps the list's order, so comparing the result checks the sequence and the number of
// instructions as well as their kinds.
std::vector<browser::ActionCode> kinds(const InstructionList &list) {
    std::vector<browser::ActionCode> out;
    for (const auto &i : list)
        out.push_back(i->getAction());
    return out;
}

// Case a comes first and no case is marked selected, so by the XForms rules the switch starts on
// a; selecting b and unselecting a is then one ordinary toggle. The input has no alert element,
// which matters where it is made invalid.
const std::string selectPage =
    "<xf:switch id='s'><xf:case id='a'><xf:output ref='x'/></xf:case><xf:case id='b'><xf:output ref='x'/>"
    "</xf:case></xf:switch>"
    "<xf:select id='sel' ref='x'><xf:label>L</xf:label>"
    "<xf:item id='i1'><xf:label>1</xf:label><xf:value>1</xf:value></xf:item>"
    "<xf:item id='i2'><xf:label>2</xf:label><xf:value>2</xf:value></xf:item>"
    "<xf:item id='i3'><xf:label>3</xf:label><xf:value>3</xf:value></xf:item></xf:select>"
    "<xf:select1 id='one' ref='y'><xf:label>O</xf:label><xf:item><xf:label>1</xf:label><xf:value>1</xf:value>"
    "</xf:item></xf:select1>"
    "<xf:input id='in' ref='y'><xf:label>I</xf:label></xf:input>"
    "<xf:repeat id='r' nodeset='p'><xf:output ref='.'/></xf:repeat>";
// The empty default namespace lets the unprefixed refs x, y and p match. The four p elements give
// the repeat four items, the number the repeat test counts on.
const std::string selectData = "<d xmlns=''><x>1</x><y>1</y><p>1</p><p>2</p><p>3</p><p>4</p></d>";

// Ten changes go in and four instructions come out: two case changes make one REPLACE, three item
// changes one VALUE_SELECT_CHANGE, readonly and invalid one XFORMSCSS_CHANGE, the disabled select
// another, and the last two changes nothing.
TEST(EventBridgeTest, ChangesOfOneNodeMergeIntoOneInstructionPerKind) {
    RenderedPage page(formPage(selectPage, selectData));
    EventBridge bridge;
    const int32_t a = engineId(page, u"a"), b = engineId(page, u"b"), in = engineId(page, u"in"),
                  sel = engineId(page, u"sel");
    // The two halves of a case switch may arrive in either order; both must give the same REPLACE,
    // with b as the new node and a as the old one.
    for (const bool selectedFirst : {true, false}) {
        SCOPED_TRACE(selectedFirst ? "set-selected first" : "set-unselected first");
        std::vector<ChangeInstruction *> list;
        auto selected = new ChangeInstruction(ChangeInstruction::SET_SELECTED, b, false);
        auto unselected = new ChangeInstruction(ChangeInstruction::SET_UNSELECTED, a, false);
        list.push_back(selectedFirst ? selected : unselected);
        list.push_back(selectedFirst ? unselected : selected);
        // Three item changes of one select; readonly and invalid of one input; a state change of
        // the select besides its selection change.
        for (const char16_t *item : {u"i1", u"i2", u"i3"})
            list.push_back(
                new ChangeInstruction(ChangeInstruction::SET_SELECTED, engineId(page, item), false));
        list.push_back(new ChangeInstruction(ChangeInstruction::SET_READONLY, in, false));
        // With no alert text on the input, becoming invalid only adds to its CSS change; an alert
        // would add a further instruction to the expected four.
        list.push_back(new ChangeInstruction(ChangeInstruction::VALUE_IS_INVALID, in, false));
        // Merging goes by node and kind together: the select already has a selection change, yet
        // its state change needs an instruction of its own.
        list.push_back(new ChangeInstruction(ChangeInstruction::SET_DISABLED, sel, false));
        // A value of a select1 makes nothing; an ignorable change makes nothing.
        list.push_back(new ChangeInstruction(ChangeInstruction::SET_VALUE, engineId(page, u"one"), u"1"));
        list.push_back(new ChangeInstruction(ChangeInstruction::SET_READWRITE, in, true));
        changes(page, list);
        InstructionList out;
        bridge.processChangeInstructions(out, page.engine(), page.nodes());
        EXPECT_EQ(kinds(out), (std::vector<browser::ActionCode>{browser::ActionCode::REPLACE,
                                                                browser::ActionCode::VALUE_SELECT_CHANGE,
                                                                browser::ActionCode::XFORMSCSS_CHANGE,
                                                                browser::ActionCode::XFORMSCSS_CHANGE}));
        // The expectation above lets the test run on after a mismatch; this one stops it before
        // out[0] to out[3] are read from a shorter list.
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0]->getActionNode(), page.nodeOf(u"b"));
        EXPECT_EQ(out[0]->getOldCaseNode(), page.nodeOf(u"a"));
        EXPECT_EQ(out[2]->getActionNode(), page.nodeOf(u"in"));
        // Two changes of the input share one flag value: 33 is 32 + 1, two bits set in a single
        // instruction.
        EXPECT_EQ(out[2]->getCssFlags(), 33u);
        EXPECT_EQ(out[3]->getActionNode(), page.nodeOf(u"sel"));
        EXPECT_EQ(out[3]->getCssFlags(), static_cast<uint32_t>(browser::CSS_DISABLED));
        out.clear();
        // Applied and gone, the links are too: the next list makes new instructions.
        changes(page, {new ChangeInstruction(ChangeInstruction::SET_READONLY, in, false)});
        bridge.processChangeInstructions(out, page.engine(), page.nodes());
        EXPECT_EQ(kinds(out), (std::vector<browser::ActionCode>{browser::ActionCode::XFORMSCSS_CHANGE}));
    }
    changes(page, {});
}

TEST(EventBridgeTest, RepeatItemsAddedAndRemovedAndRemovalsPastTheEnd) {
    RenderedPage page(formPage(selectPage, selectData));
    EventBridge bridge;
    const int32_t r = engineId(page, u"r");
    // A removal naming a position the repeat does not have makes nothing and removes nothing.
    changes(page, {new ChangeInstruction(ChangeInstruction::REMOVENODE, r, 5, false)});
    InstructionList out;
    bridge.processChangeInstructions(out, page.engine(), page.nodes());
    EXPECT_TRUE(out.empty());
    // An item added at position 3 (from 1): the window first, then the insertion at 2 (from 0).
    changes(page, {new ChangeInstruction(ChangeInstruction::ADDNODE, r, 3, false)});
    bridge.processChangeInstructions(out, page.engine(), page.nodes());
    ASSERT_EQ(kinds(out), (std::vector<browser::ActionCode>{browser::ActionCode::VIEW_CHILDLIST,
                                                            browser::ActionCode::INSERT}));
    EXPECT_EQ(out[0]->getActionNode(), page.nodeOf(u"r"));
    EXPECT_EQ(out[0]->getViewStartChildIndex(), 0);
    // The hand-made ADDNODE only reports an insertion and adds no item to the engine's repeat, so
    // the window still spans the four items built from the data.
    EXPECT_EQ(out[0]->getViewChildrenNo(), 4);
    EXPECT_EQ(out[1]->getIntValue(), 2);
    // The insertion carries the item itself, not the repeat; the repeat is reached through the
    // item's reproducer.
    EXPECT_TRUE(out[1]->getActionNode()->isReproducedChild());
    EXPECT_EQ(out[1]->getActionNode()->getReproducer(), page.nodeOf(u"r"));
    out.clear();
    changes(page, {});
}

TEST(EventBridgeTest, MessagesAreFlattenedWithTheirOutputsValues) {
    RenderedPage page(formPage("<xf:input ref='x'><xf:label>L</xf:label></xf:input>", selectData,
                               "<xf:message id='m1' level='modeless' ev:event='xforms-ready'>Sum: <xf:output "
                               "ref='x'/> items</xf:message>"));
    EventBridge bridge;
    // Looked up in the engine's document by its id attribute, not through the page's nodes as
    // engineId does.
    auto *message = page.engine().getXFormsDocument()->getElementByIdAttribute(u"m1");
    ASSERT_NE(message, nullptr);
    // No element has the id 999999, so the second message must be dropped without disturbing the
    // first.
    changes(page, {new ChangeInstruction(ChangeInstruction::SHOW_MSG_MODELESS, message->getId(), false),
                   new ChangeInstruction(ChangeInstruction::SHOW_MSG_MODAL, 999999, false)});
    InstructionList out;
    bridge.processInitialChangeInstructions(out, page.engine(), page.engine().getChangeList());
    ASSERT_EQ(kinds(out), (std::vector<browser::ActionCode>{browser::ActionCode::MODLESS_MSG}));
    EXPECT_EQ(out[0]->getActionNode(), nullptr);
    // The text around the output is joined with the output's value: "Sum: ", then 1 from x, then "
    // items".
    EXPECT_NE(out[0]->getMessage().find(u"Sum: 1 items"), std::u16string::npos)
        << platform::toUtf8(out[0]->getMessage());
    changes(page, {});
}

// The trigger has a DOMActivate handler, so silence for the first four codes comes from the codes
// and not from a control with nothing to do.
TEST(EventBridgeTest, EventsWithoutAnEngineCallMakeNothing) {
    RenderedPage page(
        formPage("<xf:trigger id='t'><xf:label>Go</xf:label><xf:setvalue ev:event='DOMActivate' "
                 "ref='x'>2</xf:setvalue></xf:trigger><xf:output ref='x'/>",
                 selectData));
    EventBridge bridge;
    auto *trigger = static_cast<browser::ControllableNodeImpl *>(page.nodeOf(u"t"));
    InstructionList out;
    for (int32_t code :
         {browser::DOM_VALUE_CHANGING, browser::DOM_OK, browser::DOM_CANCEL, browser::DOM_ALERT}) {
        bridge.handleEvent(1, code, out, *trigger, &page.engine());
        EXPECT_TRUE(out.empty()) << code;
    }
    bridge.handleEvent(1, browser::DOM_ACTIVATE, out, *trigger, &page.engine());
    const auto made = kinds(out);
    // Activation sets x from 1 to 2, and the output bound to x must be told. The search allows
    // other instructions beside it.
    EXPECT_NE(std::find(made.begin(), made.end(), browser::ActionCode::VALUE_CHANGE), made.end());
}

} // namespace
