// Itemsets on a whole page: the items a select1 and a select offer at start and their selection, a
// choice written to the bound node, and options added to and removed from the node-set at refresh,
// outside repeats and inside their rows.
#include "xforms/controls/XFEItemset.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

using namespace xforms;
using namespace xforms::testing;

namespace {

// Shipping methods come from the instance; extras from a second list, two of them chosen.
const std::string ITEMSET_PAGE =
    pageHead() +
    "<head><xf:model id='m'><xf:instance><order xmlns=''><ship>sea</ship><extras>gift card</extras>"
    "<methods><m><name>Air</name><code>air</code></m><m><name>Sea</name><code>sea</code></m>"
    "<m><name>Rail</name><code>rail</code></m></methods>"
    "<options><o>gift</o><o>wrap</o><o>card</o></options></order></xf:instance></xf:model></head><body>"
    "<xf:select1 ref='ship' id='ship'><xf:label>Shipping</xf:label>"
    "<xf:itemset id='methods' nodeset='/order/methods/m'><xf:label ref='name'/><xf:value ref='code'/>"
    "</xf:itemset></xf:select1>"
    "<xf:select ref='extras' id='extras'>"
    "<xf:itemset id='options' nodeset='/order/options/o'><xf:label ref='.'/><xf:value ref='.'/>"
    "</xf:itemset></xf:select>"
    "<xf:trigger id='add'><xf:action ev:event='DOMActivate'>"
    "<xf:insert nodeset='/order/methods/m' at='1' position='before'/>"
    "<xf:setvalue ref='/order/methods/m[1]/code'>post</xf:setvalue>"
    "<xf:setvalue ref='/order/methods/m[1]/name'>Post</xf:setvalue></xf:action></xf:trigger>"
    "<xf:trigger id='drop'><xf:delete ev:event='DOMActivate' nodeset='/order/methods/m' at='2'/>"
    "</xf:trigger></body></html>";

// The tests share one page but not its state: googletest builds a new fixture for each of them, so
// choices and inserted nodes do not carry over.
class ItemsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.addDocument(PAGE_URL, ITEMSET_PAGE);
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        ASSERT_TRUE(processor->start());
        doc = processor->getXFormsDocument();
    }
    // Serves both lists on the page; the tests reach the xf:select extras through this same cast.
    // The id must name a select control, since the callers use the result without a check.
    XFESelect1 *select(const char16_t *id) {
        return dynamic_cast<XFESelect1 *>(doc->getElementByIdAttribute(id));
    }
    // Each item as "label=value", '*' marking the selected ones.
    std::vector<std::u16string> items(const char16_t *id) {
        std::vector<std::u16string> out;
        // Reads the control's own list, which the itemset has it collect anew after binding and
        // after changes to the node-set. An item missing here was not handed over, even if its
        // element is on the page.
        for (XFEItem *item : select(id)->getItems()) {
            std::u16string label;
            for (XFE *l : item->getDescendantsOfType(TYPE_LABEL))
                label = static_cast<XFEUIControl *>(l)->getValue();
            // The brackets around the choice of mark are needed, because + binds tighter than ?:.
            // A selected item with label Sea and value sea gives "*Sea=sea".
            out.push_back((item->isSelected() ? u"*" : u"") + label + u"=" + item->getValue());
        }
        return out;
    }
    std::u16string value(const std::u16string &path) {
        auto *model = static_cast<XFEModel *>(doc->getElementByIdAttribute(u"m"));
        std::vector<xercesc::DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? u"(none)" : InstanceNode::fromNode(nodes[0])->getValue();
    }
    size_t count(int32_t type, int32_t target) {
        size_t n = 0;
        // Adds the truth value of the test, 1 for a matching record and 0 for another, so that a
        // test can demand exactly one record.
        for (ChangeInstruction *c : processor->getChangeList())
            n += c->getType() == type && c->getTarget() == target;
        return n;
    }
    // Returns the result of the event alone. Removals are applied after it in either case, so that
    // tests read the items only once that step is done.
    bool activate(const char16_t *id) {
        bool ok = processor->notifyEvent(doc->getElementByIdAttribute(id)->getId(), events::DOM_ACTIVATE);
        processor->applyRemoveNodeChanges();
        return ok;
    }

    // Declared before the processor, which keeps its address, and so destroyed after it.
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;
    XFormsDocument *doc = nullptr;
};

using Items = std::vector<std::u16string>;

TEST_F(ItemsetTest, StartOffersOneItemPerNodeAndSelectsTheBoundValue) {
    EXPECT_EQ(items(u"ship"), (Items{u"Air=air", u"*Sea=sea", u"Rail=rail"}));
    // The bound value "gift card" is a list separated by a space. It selects gift and card, and
    // wrap between them stays unselected.
    EXPECT_EQ(items(u"extras"), (Items{u"*gift=gift", u"wrap=wrap", u"*card=card"}));
    XFESelect1 *ship = select(u"ship");
    XFEItem *sea = ship->getItems()[1];
    // The same object must be the current item and the list's second entry, not merely one with an
    // equal value.
    EXPECT_EQ(ship->getCurrentItem(), sea);
    EXPECT_EQ(sea->getOwningSelect(), ship);
    // Exactly one selection record is expected, although the items are collected and matched by
    // the itemset as well as bound by the control.
    EXPECT_EQ(count(ChangeInstruction::SET_SELECTED, sea->getId()), 1u);
    EXPECT_EQ(count(ChangeInstruction::SET_SELECTED, ship->getItems()[0]->getId()), 0u);
    auto *methods = doc->getElementByIdAttribute(u"methods");
    EXPECT_EQ(methods->getType(), TYPE_ITEMSET);
    // One added node for each of the three m elements in the instance.
    EXPECT_EQ(count(ChangeInstruction::ADDNODE, methods->getId()), 3u);
    // An itemset has no current item to report.
    EXPECT_EQ(count(ChangeInstruction::SET_REPEAT_CURRENT, methods->getId()), 0u);
}

// A select1 swaps its choice, while a select adds to it. The event goes to the item, and the
// item's control has to write the value.
TEST_F(ItemsetTest, ChoosingAnItemWritesItsValueToTheBoundNode) {
    XFESelect1 *ship = select(u"ship");
    XFEItem *air = ship->getItems()[0];
    ASSERT_TRUE(processor->notifyEvent(air->getId(), events::SELECT));
    EXPECT_EQ(value(u"/order/ship"), u"air");
    EXPECT_EQ(items(u"ship"), (Items{u"*Air=air", u"Sea=sea", u"Rail=rail"}));
    EXPECT_EQ(ship->getCurrentItem(), air);
    // The item chosen before, Sea, must be told exactly once that it lost the selection.
    EXPECT_EQ(count(ChangeInstruction::SET_UNSELECTED, ship->getItems()[1]->getId()), 1u);

    XFEItem *wrap = select(u"extras")->getItems()[1];
    ASSERT_TRUE(processor->notifyEvent(wrap->getId(), events::SELECT));
    // The new value goes to the end of the list, in the order of choosing, although wrap stands
    // before card on the page.
    EXPECT_EQ(value(u"/order/extras"), u"gift card wrap");
    EXPECT_EQ(items(u"extras"), (Items{u"*gift=gift", u"*wrap=wrap", u"*card=card"}));
}

TEST_F(ItemsetTest, ItemsFollowNodesAddedToAndRemovedFromTheNodeset) {
    ASSERT_TRUE(activate(u"add"));
    // The insert copies the last node, Rail, to the front, and the two setvalue actions rename it.
    // Sea moves from second to third place and must keep its selection, as the value decides and
    // not the position.
    EXPECT_EQ(items(u"ship"), (Items{u"Post=post", u"Air=air", u"*Sea=sea", u"Rail=rail"}));
    XFEItem *post = select(u"ship")->getItems()[0];
    // The item was made after start-up, so it has its control only if the itemset had the items
    // collected again. Choosing it below depends on that link.
    EXPECT_EQ(post->getOwningSelect(), select(u"ship"));
    ASSERT_TRUE(processor->notifyEvent(post->getId(), events::SELECT));
    EXPECT_EQ(value(u"/order/ship"), u"post");
    EXPECT_EQ(items(u"ship"), (Items{u"*Post=post", u"Air=air", u"Sea=sea", u"Rail=rail"}));

    // Removing the node of the chosen item takes the item away; the value stays in the node, and the
    // next choice deselects nothing that is gone.
    ASSERT_TRUE(processor->notifyEvent(select(u"ship")->getItems()[1]->getId(), events::SELECT));
    EXPECT_EQ(value(u"/order/ship"), u"air");
    ASSERT_TRUE(activate(u"drop"));
    EXPECT_EQ(items(u"ship"), (Items{u"Post=post", u"Sea=sea", u"Rail=rail"}));
    // No remaining item has the value air, so there is no current item; a pointer kept here would
    // lead to the removed one.
    EXPECT_EQ(select(u"ship")->getCurrentItem(), nullptr);
    EXPECT_EQ(value(u"/order/ship"), u"air");
    // With Air gone, index 1 is Sea. The choice has no earlier item to deselect and must still
    // write its value.
    ASSERT_TRUE(processor->notifyEvent(select(u"ship")->getItems()[1]->getId(), events::SELECT));
    EXPECT_EQ(value(u"/order/ship"), u"sea");
    EXPECT_EQ(items(u"ship"), (Items{u"Post=post", u"*Sea=sea", u"Rail=rail"}));
}

// Each item of a select as "label=value", '*' marking the selected ones.
std::vector<std::u16string> itemsOf(const XFESelect1 *select) {
    // Gives the same format as the fixture's items(), but takes the control itself, because the
    // copies in repeat rows cannot be told apart by an id attribute.
    std::vector<std::u16string> out;
    for (XFEItem *item : select->getItems()) {
        std::u16string label;
        for (XFE *l : item->getDescendantsOfType(TYPE_LABEL))
            label = static_cast<XFEUIControl *>(l)->getValue();
        out.push_back((item->isSelected() ? u"*" : u"") + label + u"=" + item->getValue());
    }
    return out;
}

// The element objects on the page in document order, repeat rows' copies included; a repeat's
// template (rolled up out of the page) holds none of them.
std::vector<XFE *> objectsOnPage(xercesc::DOMNode *node) {
    // Walks depth first and puts an object before those inside it, which gives document order. The
    // starting node itself is not included.
    std::vector<XFE *> found;
    for (xercesc::DOMNode *c = node->getFirstChild(); c; c = c->getNextSibling()) {
        // Skipping the rolledUp element skips its whole subtree, and so the template's content.
        // The node name stands in where a node has no local name, which is the case for elements
        // created without namespace support.
        if (c->getNodeType() != xercesc::DOMNode::ELEMENT_NODE ||
            std::u16string(c->getLocalName() ? c->getLocalName() : c->getNodeName()) == u"rolledUp")
            continue;
        // An element without an object, such as a plain td, adds nothing itself, but the search
        // goes on below it.
        if (auto *object = static_cast<XFE *>(nodeUserData(c, XFORMS_USER_DATA_KEY)))
            found.push_back(object);
        const auto inner = objectsOnPage(c);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    return found;
}

// Each case starts a page, activates one trigger and compares the lists on the page afterwards.
// The cases differ in where the list stands and whose nodes it offers: shared ones, the repeat's
// own, or a row's own.
TEST(ItemsetNodesetTest, ListsFollowNodesInsertedIntoAndDeletedFromTheirNodeset) {
    // The options lie outside the line, so rows added later offer the same two. A copied line
    // brings its pick of b along, and its list must select b from the start.
    const std::string shared = "<line><pick>b</pick></line><opts><o>a</o><o>b</o></opts>";
    const std::string sharedList =
        "<xf:select1 ref='pick'><xf:label>Pick</xf:label><xf:itemset "
        "nodeset='/data/opts/o'><xf:label ref='.'/><xf:value ref='.'/></xf:itemset>"
        "</xf:select1>";
    const std::string addLine = "<xf:trigger id='add'><xf:insert ev:event='DOMActivate' nodeset='line' "
                                "at='last()' position='after'/></xf:trigger>";
    const std::string lines = "<line><t>first</t></line><choice>first</choice>";
    const std::string lineList = "<xf:select1 ref='choice'><xf:label>Line</xf:label><xf:itemset "
                                 "nodeset='/data/line'><xf:label ref='t'/><xf:value ref='t'/></xf:itemset>"
                                 "</xf:select1>";
    // The inserted line is a copy with t still "first". Without the setvalue both items would have
    // the value of choice, and the expected single selection could not be told.
    const std::string addNamedLine = "<xf:trigger id='add'><xf:action ev:event='DOMActivate'><xf:insert "
                                     "nodeset='line' at='last()' position='after'/><xf:setvalue "
                                     "ref='line[last()]/t'>second</xf:setvalue></xf:action></xf:trigger>";
    // The itemset's context is the select's node pick, so "../o" finds the o elements of the same
    // line. The triggers stand directly in the row, with the line as context, and so use "o"
    // without a step up.
    const std::string ownList = "<xf:repeat id='r' nodeset='line'><xf:select1 ref='pick'><xf:label>Pick"
                                "</xf:label><xf:itemset nodeset='../o'><xf:label ref='.'/><xf:value ref='.'/>"
                                "</xf:itemset></xf:select1>"
                                "<xf:trigger id='more'><xf:action ev:event='DOMActivate'><xf:insert "
                                "nodeset='o' at='last()' position='after'/><xf:setvalue ref='o[last()]'>c"
                                "</xf:setvalue></xf:action></xf:trigger>"
                                "<xf:trigger id='less'><xf:delete ev:event='DOMActivate' nodeset='o' at='1'/>"
                                "</xf:trigger></xf:repeat>";
    struct Case {
        const char *name;
        std::string data, body;
        const char16_t *trigger;
        // The number of inner lists counts too: an added row without a list of its own, or with an
        // empty one, fails the case.
        std::vector<std::vector<std::u16string>> expected; // each select's items, in page order
    };
    const Case cases[] = {
        {"a list outside a repeat",
         lines,
         lineList + addNamedLine,
         u"add",
         {{u"*first=first", u"second=second"}}},
        {"a list outside the repeat over the same nodes",
         lines,
         "<xf:repeat id='r' nodeset='line'><xf:input ref='t'><xf:label>t</xf:label></xf:input></xf:repeat>" +
             lineList + addNamedLine,
         u"add",
         {{u"*first=first", u"second=second"}}},
        {"a list inside an added row",
         shared,
         "<xf:repeat id='r' nodeset='line'>" + sharedList + "</xf:repeat>" + addLine,
         u"add",
         {{u"a=a", u"*b=b"}, {u"a=a", u"*b=b"}}},
        {"a row's own list, a node added",
         "<line><pick>b</pick><o>a</o><o>b</o></line>",
         ownList,
         u"more",
         {{u"a=a", u"*b=b", u"c=c"}}},
        {"a row's own list, a node deleted",
         "<line><pick>b</pick><o>a</o><o>b</o></line>",
         ownList,
         u"less",
         {{u"*b=b"}}},
        {"a list in an added table row",
         shared,
         "<table><tbody xf:repeat-nodeset='line' xf:repeat-id='r'><tr><td>" + sharedList +
             "</td></tr></tbody></table>" + addLine,
         u"add",
         {{u"a=a", u"*b=b"}, {u"a=a", u"*b=b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host and processor for each case, declared in this order so that the processor is
        // destroyed before the host it points to.
        MemoryHost host;
        host.addDocument(PAGE_URL, pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" +
                                       c.data + "</data></xf:instance></xf:model></head><body>" + c.body +
                                       "</body></html>");
        XFormsProcessor processor(PAGE_URL, &host);
        ASSERT_TRUE(processor.start());
        // The first object with the trigger's id: outside a repeat the trigger, inside one the first
        // row's copy.
        const auto objects = objectsOnPage(processor.getDocument()->getDocumentElement());
        // Both the type and the id attribute must match. Wrapping the wanted id in a string makes
        // == compare the text rather than two pointers.
        auto trigger = std::find_if(objects.begin(), objects.end(), [&](XFE *e) {
            return e->getType() == TYPE_TRIGGER &&
                   e->getElement()->getAttribute(u"id") == std::u16string(c.trigger);
        });
        // Ends the test before the iterator is used if the page has no such trigger.
        ASSERT_NE(trigger, objects.end());
        ASSERT_TRUE(processor.notifyEvent((*trigger)->getId(), events::DOM_ACTIVATE));
        processor.applyRemoveNodeChanges();
        std::vector<std::vector<std::u16string>> seen;
        // The page is walked again, because the event may have added or removed rows and items,
        // and the earlier vector knows only the objects from before it.
        for (XFE *e : objectsOnPage(processor.getDocument()->getDocumentElement()))
            if (auto *select = dynamic_cast<XFESelect1 *>(e))
                seen.push_back(itemsOf(select));
        EXPECT_EQ(seen, c.expected);
    }
}

} // namespace
