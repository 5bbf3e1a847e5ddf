// Controllable nodes over a running engine page: state and event masks, values, labels, cases and
// repeat items, selections, the node list's look-ups, and event forwarding.
#include "browser/render/ControllableNode.h"
#include "browser/testing/RenderedPage.h"
#include "store/net/NetworkStatus.h"
#include "tests/support/MidTier.h"
#include "xforms/common/XFEType.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/document/XFE.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOMNodeList.hpp>

namespace {

using browser::ControllableNode;
using browser::ControllableNodeImpl;
using browser::SelectControllableNodeImpl;
using browser::testing::formPage;
using browser::testing::RenderedPage;
namespace mask = browser::EventsMask;

// Each value sets up a different case: a is one plain value, b is empty, c names two list items,
// the two r elements give the repeat two rows, s names one item and n names none. The empty xmlns
// keeps the elements in no namespace, so the unprefixed refs in the controls reach them.
const std::string data = "<d xmlns=''><a>1</a><b/><c>x z</c><r>1</r><r>2</r><s>y</s><n>n</n></d>";

// The text controls, the output and the group share a, so one bind decides the state of them all.
// In sel the Y item sits inside choices between X and Z, which lets the selection tests check that
// positions count through choices: X is 0, Y is 1, Z is 2.
const std::string controls =
    "<xf:input id='in' ref='a'><xf:label id='inl'>A</xf:label></xf:input>"
    "<xf:secret id='se' ref='a'/><xf:textarea id='ta' ref='a'/><xf:output id='ou' ref='a'/>"
    "<xf:trigger id='tr'><xf:label id='trl'>T</xf:label></xf:trigger><xf:submit id='su' submission='x'/>"
    "<xf:select id='sel' ref='c'><xf:item><xf:label>X</xf:label><xf:value>x</xf:value></xf:item>"
    "<xf:choices><xf:item><xf:label>Y</xf:label><xf:value>y</xf:value></xf:item></xf:choices>"
    "<xf:item><xf:label>Z</xf:label><xf:value>z</xf:value></xf:item></xf:select>"
    "<xf:select1 id='one' ref='s'><xf:item><xf:label>X</xf:label><xf:value>x</xf:value></xf:item>"
    "<xf:item><xf:label>Y</xf:label><xf:value>y</xf:value></xf:item></xf:select1>"
    "<xf:select1 id='none' "
    "ref='n'><xf:item><xf:label>X</xf:label><xf:value>x</xf:value></xf:item></xf:select1>"
    "<xf:group id='g' ref='a'><xf:label>G</xf:label></xf:group>"
    "<xf:repeat id='rep' nodeset='r'><xf:output ref='.'/></xf:repeat>"
    "<xf:switch id='sw'><xf:case id='c1'/><xf:case id='c2'/></xf:switch>"
    "<xf:trigger id='tr2'><xf:label>U</xf:label><xf:action id='act' ev:event='DOMActivate'/></xf:trigger>";

class ControllableNodeTest : public ::testing::Test {
protected:
    // The bind makes a read-only, which the state test reads back from in and g. The submission is
    // there because su refers to x by name.
    ControllableNodeTest()
        : page(formPage(
              controls, data,
              "<xf:bind nodeset='a' readonly='true()'/><xf:submission id='x' action='plf://h/x'/>")) {}

    ControllableNode *node(const char16_t *id) { return page.nodeOf(id); }
    RenderedPage page;
};

TEST_F(ControllableNodeTest, EachKindOfNodeAsksForItsEvents) {
    const std::pair<const char16_t *, int32_t> cases[] = {
        {u"in", mask::TEXT_ENTRY},    {u"se", mask::TEXT_ENTRY},  {u"ta", mask::TEXT_ENTRY},
        {u"ou", mask::DEFAULT},       {u"tr", mask::ACTIVATABLE}, {u"su", mask::ACTIVATABLE},
        {u"sel", mask::LIST},         {u"one", mask::LIST},       {u"g", mask::DEFAULT},
        {u"rep", mask::REPEAT_GROUP}, {u"inl", mask::DEFAULT},    {u"sw", mask::DEFAULT}};
    for (const auto &[id, expected] : cases) {
        // ASSERT rather than EXPECT, because the next line dereferences the node.
        ASSERT_NE(node(id), nullptr) << platform::toUtf8(id);
        EXPECT_EQ(node(id)->getEventsBitMask(), expected) << platform::toUtf8(id);
    }
    // The loop compares against the named constants and would still pass if one changed, so their
    // numbers are pinned here. ACTIVATABLE adds 16 to DEFAULT (387 + 16 = 403), TEXT_ENTRY adds
    // 64, 512 and 1024 (1987), and REPEAT_GROUP is 2048 + 4096, sharing no bit with DEFAULT.
    EXPECT_EQ(mask::DEFAULT, 387);
    EXPECT_EQ(mask::ACTIVATABLE, 403);
    EXPECT_EQ(mask::TEXT_ENTRY, 1987);
    EXPECT_EQ(mask::REPEAT_GROUP, 6144);
    EXPECT_EQ(std::u16string(browser::domEventName(browser::DOM_VALUE_CHANGED)), u"DOM_VALUE_CHANGED");
    // 3 has two bits set and names no single event, so the answer is an empty text.
    EXPECT_EQ(std::u16string(browser::domEventName(3)), u"");
}

// The sums differ only in the first pair: in is bound to the read-only a and gives 149, while tr
// has no binding, takes 2 instead of 1 and gives 150.
TEST_F(ControllableNodeTest, StateMasksHoldOneBitOfEachPair) {
    // Read-only, relevant, valid, optional.
    EXPECT_EQ(node(u"in")->getStateBitMask(), 1 + 4 + 16 + 128);
    // A group answers its own node's states; a label its control's; a repeat none.
    EXPECT_EQ(node(u"g")->getStateBitMask(), 1 + 4 + 16 + 128);
    EXPECT_EQ(node(u"trl")->getStateBitMask(), node(u"tr")->getStateBitMask());
    EXPECT_EQ(node(u"tr")->getStateBitMask(), 2 + 4 + 16 + 128);
    EXPECT_EQ(node(u"rep")->getStateBitMask(), 0);
    EXPECT_EQ(node(u"c1")->getStateBitMask(), 0);
}

TEST_F(ControllableNodeTest, KindsAsTheRendererSeesThem) {
    ControllableNode *repeat = node(u"rep");
    EXPECT_TRUE(repeat->isReproducer());
    EXPECT_FALSE(repeat->isInteractive());
    xercesc::DOMNode *item = nullptr;
    // The look-up is null for children without a node, hence the test before isReproducedChild.
    // The loop ends at the first repeat row it finds.
    for (xercesc::DOMNode *c = repeat->getDOMNode()->getFirstChild(); c && !item; c = c->getNextSibling())
        if (page.nodes().getControllableNode(c) && page.nodes().getControllableNode(c)->isReproducedChild())
            item = c;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(page.nodes().getControllableNode(item)->getReproducer(), repeat);
    EXPECT_TRUE(node(u"sw")->isRepeatOrSwitch());
    EXPECT_TRUE(node(u"g")->isGroup());
    EXPECT_TRUE(node(u"g")->isInteractive());
    EXPECT_TRUE(node(u"c1")->isCase());
    // Called on the case itself, findCaseNode answers the switch that owns it; a control outside
    // any switch gets null.
    EXPECT_EQ(node(u"c1")->findCaseNode(), node(u"sw"));
    EXPECT_EQ(node(u"in")->findCaseNode(), nullptr);
    EXPECT_TRUE(node(u"act")->isHidden());
    EXPECT_FALSE(node(u"in")->isHidden());
    // An action is hidden by its type. An explicit setHidden must win over that, in this direction
    // too.
    node(u"act")->setHidden(false);
    EXPECT_FALSE(node(u"act")->isHidden()) << "setHidden decides over the type";
    EXPECT_EQ(node(u"in")->getLabel(), page.engineElement(u"inl"));
    EXPECT_EQ(node(u"se")->getLabel(), nullptr);
}

TEST_F(ControllableNodeTest, AnEmptyValueIsNoneUntilItIsKnownToBeOne) {
    auto *output = static_cast<ControllableNodeImpl *>(node(u"ou"));
    ASSERT_NE(output->getValue(), nullptr);
    EXPECT_EQ(*output->getValue(), u"1");
    EXPECT_EQ(node(u"g")->getValue(), nullptr) << "a group shows no value";
    EXPECT_EQ(node(u"inl")->getValue(), nullptr) << "a label without a binding shows its content";
    // A second page is needed because no control of the shared page is bound to the empty b.
    RenderedPage empty(formPage("<xf:input id='e' ref='b'/>", data));
    auto *input = static_cast<ControllableNodeImpl *>(empty.nodeOf(u"e"));
    EXPECT_EQ(input->getValue(), nullptr);
    // Until this call an empty value reads as null, which a caller takes as nothing to show;
    // afterwards the same value comes back as an empty string.
    input->setValueKnown();
    ASSERT_NE(input->getValue(), nullptr);
    EXPECT_EQ(*input->getValue(), u"");
    input->setValue(u"typed");
    EXPECT_EQ(input->getPageValue(), u"typed");
}

TEST_F(ControllableNodeTest, SelectionsAnswerTheirSelectedItems) {
    // Items inside choices count: x y z, of which x and z are selected.
    auto *multiple = static_cast<SelectControllableNodeImpl *>(node(u"sel"));
    const browser::SelectValue *value = multiple->getSelectValue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->count, 2);
    EXPECT_EQ(value->indices, (std::vector<int32_t>{0, 2}));
    // For a single selection count holds the position of the chosen item, not a number of items: s
    // is y, the second item, so 1. The value n matches no item and gives -1.
    EXPECT_EQ(static_cast<SelectControllableNodeImpl *>(node(u"one"))->getSelectValue()->count, 1);
    EXPECT_EQ(static_cast<SelectControllableNodeImpl *>(node(u"none"))->getSelectValue()->count, -1);
    EXPECT_EQ(node(u"in")->getSelectValue(), nullptr);
}

TEST_F(ControllableNodeTest, ASelectionChangeTogglesOnlyTheItemsThatDiffer) {
    auto *multiple = static_cast<SelectControllableNodeImpl *>(node(u"sel"));
    const auto &items = multiple->getItems();
    ASSERT_EQ(items.size(), 3u);
    struct Case {
        browser::SelectValue page;
        std::vector<std::pair<size_t, bool>> toggles;
    };
    // Every row starts from the selection {0, 2}, as executeSelectChange reports toggles without
    // applying them. A page value of {1} therefore turns 0 off, 1 on and 2 off, while {0, 1, 2}
    // only turns 1 on. A count of -1 behaves like an empty selection.
    const Case cases[] = {
        {{{1}, 1}, {{0, false}, {1, true}, {2, false}}},
        {{{0, 2}, 2}, {}},
        {{{}, 0}, {{0, false}, {2, false}}},
        {{{}, -1}, {{0, false}, {2, false}}},
        {{{0, 1, 2}, 3}, {{1, true}}},
    };
    for (const Case &c : cases) {
        std::vector<xforms::XFE *> toggled;
        std::vector<bool> select;
        multiple->executeSelectChange(c.page, toggled, select);
        // This must stop the test when the sizes differ, since the loop below indexes the expected
        // toggles by the size of the actual ones.
        ASSERT_EQ(toggled.size(), c.toggles.size());
        for (size_t k = 0; k < toggled.size(); ++k) {
            EXPECT_EQ(toggled[k], items[c.toggles[k].first]);
            EXPECT_EQ(select[k], c.toggles[k].second);
        }
    }
    auto *single = static_cast<SelectControllableNodeImpl *>(node(u"one"));
    std::vector<xforms::XFE *> toggled;
    std::vector<bool> select;
    single->executeSelectChange({{}, 1}, toggled, select);
    EXPECT_TRUE(toggled.empty()) << "the index selected already";
    // Going from item 1 to item 0 reports just the newly chosen item; no toggle is given for
    // turning item 1 off.
    single->executeSelectChange({{}, 0}, toggled, select);
    ASSERT_EQ(toggled.size(), 1u);
    EXPECT_EQ(toggled[0], single->getItems()[0]);
    EXPECT_TRUE(select[0]);
}

TEST_F(ControllableNodeTest, AnElementHasOneNodeATemplateHolderANewOneEachTime) {
    EXPECT_EQ(node(u"in"), node(u"in"));
    xercesc::DOMNode *holder = nullptr;
    // There is no break, so the last child with this local name is the one taken.
    for (xercesc::DOMNode *c = node(u"rep")->getDOMNode()->getFirstChild(); c; c = c->getNextSibling())
        if (c->getLocalName() && std::u16string(c->getLocalName()) == u"rolledUp")
            holder = c;
    ASSERT_NE(holder, nullptr);
    ControllableNode *first = page.nodes().getControllableNode(holder);
    ControllableNode *second = page.nodes().getControllableNode(holder);
    // A holder gets a fresh node on each getControllableNode call, and attachedNode answers the
    // latest. Code that needs the present node without making another has to use attachedNode.
    EXPECT_NE(first, second);
    EXPECT_EQ(page.nodes().attachedNode(holder), second);
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(page.nodes().getControllableNode(page.engine().getDocument()->getDocumentElement()), nullptr)
        << "plain page elements have no node";
    // After the list dropped its nodes, what the DOM still carries is not taken for one.
    xercesc::DOMNode *input = node(u"in")->getDOMNode();
    // The DOM element is fetched before this call because it outlives the nodes, whereas pointers
    // to nodes must not be used after it. A later getControllableNode builds a new node for the
    // same element.
    page.nodes().clear();
    EXPECT_EQ(page.nodes().attachedNode(input), nullptr);
    EXPECT_NE(page.nodes().getControllableNode(input), nullptr);
}

// Keeps the calls in order of arrival. The value field has two meanings: the event mask for
// handleEvent, and the selection's count for handleSelectEvent, which for a single selection is an
// item position.
class RecordingHandler : public browser::NodeEventHandler {
public:
    void handleEvent(int32_t browserId, int32_t eventsMask, browser::InstructionList &,
                     ControllableNodeImpl &node) override {
        events.push_back({browserId, eventsMask, &node});
    }
    void handleSelectEvent(int32_t browserId, const browser::SelectValue &value, browser::InstructionList &,
                           ControllableNodeImpl &node) override {
        events.push_back({browserId, value.count, &node});
    }
    struct Event {
        int32_t browserId, value;
        ControllableNodeImpl *node;
    };
    std::vector<Event> events;
};

TEST_F(ControllableNodeTest, PageEventsGoToTheEventHandlerWhenThereIsOne) {
    browser::InstructionList instructions;
    // The list starts without a handler, and the later size check of 2 proves this first call was
    // not kept for delivery once one is set.
    node(u"in")->handleEvent(3, browser::DOM_BLUR, instructions); // no handler: nothing happens
    RecordingHandler handler;
    page.nodes().setEventHandler(&handler);
    node(u"in")->handleEvent(3, browser::DOM_BLUR, instructions);
    node(u"one")->handleSelectEvent(3, {{}, 0}, instructions);
    ASSERT_EQ(handler.events.size(), 2u);
    EXPECT_EQ(handler.events[0].value, browser::DOM_BLUR);
    EXPECT_EQ(handler.events[0].node, node(u"in"));
    EXPECT_EQ(handler.events[1].node, node(u"one"));
    // Forwarding adds no instructions by itself; the list is left to the handler, and this one
    // writes nothing to it.
    EXPECT_TRUE(instructions.empty());
    // The handler is a local of this test while the page belongs to the fixture and is destroyed
    // later, so the pointer is taken back before it dangles.
    page.nodes().setEventHandler(nullptr);
}

} // namespace

namespace {

TEST(ListNodeFactoryTest, ALinkedDocumentIsResolvedAgainstThePageAndServedByTheStore) {
    testsupport::NoProxyEnvironment noProxy;
    testsupport::TempInstall install;
    store::Registry network(platform::HKEY_LOCAL_MACHINE, store::NetworkStatus::KEY);
    // These settings must be in place before the first read, so that the store may go to the test
    // server.
    network.setLongValue(u"online", 1);
    network.setLongValue(u"forceOffline", 0);
    testsupport::MidTier midTier;
    // The far-off expiry lets the store answer the second read by itself, which the unchanged hit
    // count of 1 shows.
    midTier.page("/app/css/form.css", "*:disabled {display:inline}", "text/css",
                 {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
    browser::ControllableNodeList nodes;
    // The factory gets the page's own address, so css/form.css is resolved next to form.xhtml and
    // becomes /app/css/form.css, the path registered above.
    browser::ListNodeFactory factory(nodes, platform::toUtf16(midTier.plfUrl("/app/form.xhtml")));
    EXPECT_EQ(factory.readLinkedDocument(u"css/form.css"), "*:disabled {display:inline}");
    EXPECT_EQ(midTier.hits("/app/css/form.css"), 1u);
    // Served from the store the second time.
    EXPECT_EQ(factory.readLinkedDocument(u"css/form.css"), "*:disabled {display:inline}");
    EXPECT_EQ(midTier.hits("/app/css/form.css"), 1u);
    EXPECT_THROW(factory.readLinkedDocument(u"missing.css"), store::Exception);
}

} // namespace
