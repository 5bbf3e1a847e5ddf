// Browser instructions: kind and flag names, and the pending-instruction link a deleted instruction
// undoes on its node, its switch or its repeat.
#include "browser/render/BrowserInstruction.h"
#include "browser/testing/RenderedPage.h"

#include <gtest/gtest.h>

namespace {

using browser::BrowserInstruction;
using browser::ControllableNodeImpl;

// Three groups of checks share this test: codes to log names, flag masks to joined names, and the
// state of a fresh instruction. The codes 'S', '\0' and 'a' expect an empty name rather than an
// error.
TEST(BrowserInstructionTest, KindsAndFlagsHaveTheirLogNames) {
    const std::pair<char, const char16_t *> kinds[] = {{'R', u"ACT_XFORMSCSS_CHANGE"},
                                                       {' ', u"ACT_UNSET"},
                                                       {'7', u"ACT_VALUE_CHANGE"},
                                                       {'F', u"ACT_VIEW_CHILDLIST"},
                                                       {'I', u"ACT_VALUE_SELECT_CHANGE"},
                                                       {'S', u""},
                                                       {'\0', u""},
                                                       {'a', u""}};
    for (const auto &[code, name] : kinds)
        EXPECT_EQ(BrowserInstruction::getActionName(static_cast<browser::ActionCode>(code)), name) << code;
    // In name order, not bit order.
    EXPECT_EQ(BrowserInstruction::getCssFlagNames(0x21), u"ACT_INVALID - ACT_READONLY - ");
    // The separator follows each name, the last one too, so a mask without flags gives an empty
    // string and not a lone " - ".
    EXPECT_EQ(BrowserInstruction::getCssFlagNames(0), u"");
    // 0x3FF sets the ten bits from CSS_READONLY (1) to CSS_INRANGE (512), so this string pins the
    // full name order.
    EXPECT_EQ(BrowserInstruction::getCssFlagNames(0x3FF),
              u"ACT_DISABLED - ACT_ENABLED - ACT_INRANGE - ACT_INVALID - ACT_OPTIONAL - ACT_OUTOFRANGE - "
              u"ACT_READONLY - ACT_READWRITE - ACT_REQUIRED - ACT_VALID - ");
    BrowserInstruction fresh;
    EXPECT_EQ(fresh.getAction(), browser::ActionCode::UNSET);
    EXPECT_EQ(fresh.getActionNode(), nullptr);
    EXPECT_FALSE(fresh.getNavigationUrl());
    fresh.addCssFlags(browser::CSS_READONLY);
    fresh.addCssFlags(browser::CSS_INVALID);
    // Flags accumulate: CSS_READONLY (1) and CSS_INVALID (32) give 0x21, so the second call must
    // not overwrite the first.
    EXPECT_EQ(fresh.getCssFlags(), 0x21u);
    fresh.setChangedAttributes(
        std::make_unique<BrowserInstruction::StringList>(BrowserInstruction::StringList{u"a"}));
    fresh.setChangedAttributes(
        std::make_unique<BrowserInstruction::StringList>(BrowserInstruction::StringList{u"b"}));
    // The second list replaces the first instead of being appended to it, so index 0 holds "b".
    EXPECT_EQ(fresh.getChangedAttributes()->at(0), u"b");
}

// Nodes hold plain pointers to instructions they don't own, so an instruction's destructor has to
// remove its link from whichever node holds it. The cases differ in that holder: the node itself,
// the switch of a case, or the repeat of an item.
TEST(BrowserInstructionTest, ADeletedInstructionUndoesTheLinkThatPointsAtIt) {
    browser::testing::RenderedPage page(browser::testing::formPage(
        "<xf:input id='in' ref='a'/><xf:switch id='sw'><xf:case id='c1'/><xf:case id='c2'/></xf:switch>"
        "<xf:repeat id='rep' nodeset='r'><xf:output ref='.'/></xf:repeat>",
        "<d xmlns=''><a>1</a><r>1</r></d>"));
    auto *input = static_cast<ControllableNodeImpl *>(page.nodeOf(u"in"));
    auto *owner = static_cast<ControllableNodeImpl *>(page.nodeOf(u"sw"));
    auto *caseNode = static_cast<ControllableNodeImpl *>(page.nodeOf(u"c1"));
    auto *repeat = static_cast<ControllableNodeImpl *>(page.nodeOf(u"rep"));
    // The item is generated from the single r element and has no id to look up, so it is found
    // among the repeat's DOM children by its node type.
    ControllableNodeImpl *item = nullptr;
    for (xercesc::DOMNode *c = repeat->getDOMNode()->getFirstChild(); c; c = c->getNextSibling())
        if (auto *n = page.nodes().getControllableNode(c); n && n->isReproducedChild())
            item = static_cast<ControllableNodeImpl *>(n);
    ASSERT_NE(item, nullptr);

    // The kind must be set before setInstruction, which files the link under getAction(). The
    // caller owns the result, so calling reset() on it runs the destructor at once while the
    // holder still has the link.
    auto linked = [](ControllableNodeImpl *holder, ControllableNodeImpl *target, browser::ActionCode kind) {
        auto instruction = std::make_unique<BrowserInstruction>();
        instruction->setAction(kind);
        instruction->setActionNode(target);
        holder->setInstruction(instruction.get());
        return instruction;
    };
    // A control's own link.
    linked(input, input, browser::ActionCode::VALUE_CHANGE).reset();
    // getInstruction reads the kind of each linked instruction, so a link left behind here would
    // be read after its target was freed.
    EXPECT_EQ(input->getInstruction(browser::ActionCode::VALUE_CHANGE), nullptr);
    // A case's replacement is linked from its switch.
    linked(owner, caseNode, browser::ActionCode::REPLACE).reset();
    EXPECT_EQ(owner->getInstruction(browser::ActionCode::REPLACE), nullptr);
    // An insertion of a repeat item is linked from its repeat; a deletion leaves that link alone.
    linked(repeat, item, browser::ActionCode::INSERT).reset();
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::INSERT), nullptr);
    auto pending = linked(repeat, item, browser::ActionCode::VIEW_CHILDLIST);
    {
        // The deletion names the same item but is never linked itself. Its destructor must leave
        // the repeat's VIEW_CHILDLIST link in place.
        BrowserInstruction deletion;
        deletion.setAction(browser::ActionCode::DELETE);
        deletion.setActionNode(item);
    }
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::VIEW_CHILDLIST), pending.get());
    // A link that already points at a newer instruction stays.
    {
        // This one matches the pending instruction in both kind and node, so only comparing the
        // pointers tells them apart.
        BrowserInstruction older;
        older.setAction(browser::ActionCode::VIEW_CHILDLIST);
        older.setActionNode(item);
    }
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::VIEW_CHILDLIST), pending.get());
    // Links of different kinds stand side by side.
    auto state = linked(repeat, repeat, browser::ActionCode::XFORMSCSS_CHANGE);
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::VIEW_CHILDLIST), pending.get());
    // Deleting one of two linked instructions removes its own entry; the XFORMSCSS_CHANGE link on
    // the same repeat has to survive.
    pending.reset();
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::VIEW_CHILDLIST), nullptr);
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::XFORMSCSS_CHANGE), state.get());
    state.reset();
    EXPECT_EQ(repeat->getInstruction(browser::ActionCode::XFORMSCSS_CHANGE), nullptr);
}

} // namespace
