// Repeats on whole pages: the start-up change list, insert and delete at index('r'), the index
// bounds, focus moving the index, and nested repeats with inner and outer items inserted and deleted.
#include "xforms/controls/XFERepeat.h"

#include "platform/Text.h"
#include "xforms/XFormsProcessor.h"
#include "xforms/actions/XFEStructureActions.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace xforms;
using namespace xforms::testing;

namespace {

std::string repeatPage(const std::string &data, const std::string &body) {
    return pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
           "</data></xf:instance></xf:model></head><body>" + body + "</body></html>";
}

const std::string ITEMS_BODY =
    "<xf:repeat id='r' nodeset='item'><xf:input ref='.'><xf:label>Item</xf:label></xf:input></xf:repeat>"
    "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='item' at=\"index('r')\" "
    "position='after'/>"
    "</xf:trigger>"
    "<xf:trigger id='del'><xf:delete ev:event='DOMActivate' nodeset='item' at=\"index('r')\"/></xf:trigger>";

struct RepeatPage {
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;
    RepeatPage(const std::string &data, const std::string &body) {
        host.addDocument(PAGE_URL, repeatPage(data, body));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
    }
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    XFERepeat *repeat(const char16_t *id) { return dynamic_cast<XFERepeat *>(element(id)); }
    // As the renderer does: the event, then the removal step.
    bool activate(const char16_t *id) {
        bool ok = processor->notifyEvent(element(id)->getId(), events::DOM_ACTIVATE);
        processor->applyRemoveNodeChanges();
        return ok;
    }
    // The changes of one type as (target, index).
    std::vector<std::pair<int32_t, int32_t>> changes(int32_t type) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (ChangeInstruction *c : processor->getChangeList())
            if (c->getType() == type)
                out.emplace_back(c->getTarget(), c->getIndex());
        return out;
    }
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// A trigger whose DOMActivate runs one action, e.g. trigger("ins", "insert nodeset='item' at='1'").
std::string trigger(const std::string &id, const std::string &action) {
    return "<xf:trigger id='" + id + "'><xf:" + action + " ev:event='DOMActivate'/></xf:trigger>";
}

} // namespace

TEST(XFERepeatTest, ClampPositionFollowsTheInsertRule) {
    struct Case {
        double at;
        size_t size;
        uint32_t expected;
    };
    const Case cases[] = {{2, 3, 2}, {0, 3, 1},        {-5, 3, 1},        {std::nan(""), 3, 3},
                          {9, 3, 3}, {INFINITY, 3, 3}, {-INFINITY, 3, 1}, {1, 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(clampPosition(c.at, c.size), c.expected) << c.at << " of " << c.size;
}

TEST(XFERepeatTest, StartInsertDeleteAndFocus) {
    RepeatPage page("<item>a</item><item>b</item><item>c</item>", ITEMS_BODY);
    XFERepeat *r = page.repeat(u"r");
    ASSERT_NE(r, nullptr);
    int32_t id = r->getId();
    ASSERT_EQ(r->getItemCount(), 3u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 1}, {id, 2}, {id, 3}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 1}}));
    EXPECT_EQ(r->getIndex(), 1u);
    // Each item's input reports its node's value.
    auto valueOf = [&](size_t position) {
        int32_t input = r->getItem(position)->getSpawned().front()->getId();
        for (ChangeInstruction *c : page.processor->getChangeList())
            if (c->getType() == ChangeInstruction::SET_VALUE && c->getTarget() == input)
                return c->getValue();
        return std::u16string(u"(none)");
    };
    EXPECT_EQ(valueOf(1), u"a");
    EXPECT_EQ(valueOf(2), u"b");
    EXPECT_EQ(valueOf(3), u"c");

    ASSERT_TRUE(page.activate(u"ins"));
    EXPECT_EQ(valueOf(2), u"c");
    EXPECT_EQ(r->getItemCount(), 4u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 2}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 2}}));
    EXPECT_EQ(r->getIndex(), 2u);
    // The new item is made for the copy of the node-set's last node.
    EXPECT_EQ(r->getItem(2)->getItemNode()->getValue(), u"c");

    ASSERT_TRUE(page.activate(u"del"));
    EXPECT_EQ(r->getItemCount(), 3u);
    ASSERT_EQ(page.changes(ChangeInstruction::REMOVENODE).size(), 1u);
    EXPECT_EQ(page.changes(ChangeInstruction::REMOVENODE)[0].second, 2);
    page.processor->applyRemoveNodeChanges();
    EXPECT_EQ(r->getRemovedCount(), 0u);
    EXPECT_GE(r->getIndex(), 1u);
    EXPECT_LE(r->getIndex(), 3u);

    // Focus on a control of item 3 makes it current.
    XFE *input3 = r->getItem(3)->getSpawned().front();
    ASSERT_TRUE(page.processor->notifyEvent(input3->getId(), events::DOM_FOCUS_IN));
    EXPECT_EQ(r->getIndex(), 3u);
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 3}}));

    // Deleting the last item while it is current keeps the index within the count.
    ASSERT_TRUE(page.activate(u"del"));
    EXPECT_EQ(r->getItemCount(), 2u);
    EXPECT_EQ(r->getIndex(), 2u);
    ASSERT_TRUE(page.activate(u"del"));
    ASSERT_TRUE(page.activate(u"del"));
    EXPECT_EQ(r->getItemCount(), 0u);
    EXPECT_EQ(r->getIndex(), 0u);
}

TEST(XFERepeatTest, NestedRepeatsSurviveInnerAndOuterChanges) {
    const std::string data = "<group><item>a1</item><item>a2</item></group>"
                             "<group><item>b1</item></group>";
    const std::string body =
        "<xf:repeat id='outer' nodeset='group'>"
        "<xf:repeat id='inner' nodeset='item'><xf:input ref='.'/>"
        "<xf:message ev:event='DOMActivate' ev:observer='delOuter'>seen</xf:message>"
        "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='../item' at='1'/></xf:trigger></xf:repeat>"
        "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='../group' at='1'/></xf:trigger>"
        "</xf:repeat>"
        "<xf:trigger id='insInner'><xf:insert ev:event='DOMActivate' nodeset='group[1]/item' "
        "at='1'/></xf:trigger>"
        "<xf:trigger id='delInner'><xf:delete ev:event='DOMActivate' nodeset='group[1]/item' "
        "at='2'/></xf:trigger>"
        "<xf:trigger id='insOuter'><xf:insert ev:event='DOMActivate' nodeset='group' at='1'/></xf:trigger>"
        "<xf:trigger id='delOuter'><xf:delete ev:event='DOMActivate' nodeset='group' at='1'/></xf:trigger>";
    RepeatPage page(data, body);
    XFERepeat *outer = page.repeat(u"outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->getItemCount(), 2u);
    auto innerOf = [&](size_t position) {
        return dynamic_cast<XFERepeat *>(outer->getItem(position)->getSpawned().front());
    };
    ASSERT_NE(innerOf(1), nullptr);
    EXPECT_EQ(innerOf(1)->getItemCount(), 2u);
    EXPECT_EQ(innerOf(2)->getItemCount(), 1u);

    ASSERT_TRUE(page.activate(u"insInner"));
    EXPECT_EQ(innerOf(1)->getItemCount(), 3u);
    ASSERT_TRUE(page.activate(u"delInner"));
    EXPECT_EQ(innerOf(1)->getItemCount(), 2u);

    ASSERT_TRUE(page.activate(u"insOuter"));
    ASSERT_EQ(outer->getItemCount(), 3u);
    // The copy of the last group, with its one item.
    EXPECT_EQ(innerOf(2)->getItemCount(), 1u);

    // Deleting outer items that hold inner ones destroys their inner repeats and controls.
    int32_t staleInner = innerOf(1)->getId();
    ASSERT_TRUE(page.activate(u"delOuter"));
    ASSERT_TRUE(page.activate(u"delOuter"));
    EXPECT_EQ(outer->getItemCount(), 1u);
    EXPECT_EQ(page.processor->getElementById(staleInner), nullptr);
    EXPECT_EQ(innerOf(1)->getItemCount(), 1u);
    ASSERT_TRUE(page.activate(u"delOuter"));
    EXPECT_EQ(outer->getItemCount(), 0u);
    ASSERT_TRUE(page.activate(u"insInner"));
    page.processor->applyRemoveNodeChanges();
    EXPECT_EQ(outer->getRemovedCount(), 0u);
}

TEST(XFERepeatTest, TriggersInsideItemsDeleteTheirOwnItems) {
    const std::string data = "<group><item>a1</item><item>a2</item></group><group><item>b1</item></group>";
    const std::string body =
        "<xf:repeat id='outer' nodeset='group'>"
        "<xf:repeat id='inner' nodeset='item'><xf:input ref='.'/>"
        "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='../item' at='1'/></xf:trigger></xf:repeat>"
        "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='../group' at='1'/></xf:trigger>"
        "<xf:message ev:event='DOMActivate' ev:observer='outside'>seen</xf:message>"
        "</xf:repeat><xf:trigger id='outside'/>";
    RepeatPage page(data, body);
    XFERepeat *outer = page.repeat(u"outer");
    ASSERT_EQ(outer->getItemCount(), 2u);
    auto innerOf = [&](size_t position) {
        return dynamic_cast<XFERepeat *>(outer->getItem(position)->getSpawned().front());
    };
    auto triggerIn = [&](XFERepeatItem *item) {
        for (XFE *e : item->getSpawned())
            if (e->getType() == TYPE_TRIGGER)
                return e;
        return static_cast<XFE *>(nullptr);
    };
    // The inner item's own trigger deletes the first inner item; the event then bubbles through
    // the removed item, which lives until the removal step.
    XFE *innerTrigger = triggerIn(innerOf(1)->getItem(2));
    ASSERT_TRUE(page.processor->notifyEvent(innerTrigger->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(innerOf(1)->getItemCount(), 1u);
    page.processor->applyRemoveNodeChanges();
    // The outer item's trigger deletes the outer item that holds it and its inner repeat.
    XFE *outerTrigger = triggerIn(outer->getItem(1));
    ASSERT_TRUE(page.processor->notifyEvent(outerTrigger->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(outer->getItemCount(), 1u);
    page.processor->applyRemoveNodeChanges();
    EXPECT_EQ(outer->getRemovedCount(), 0u);
    // Only the remaining item's message still listens on the outside trigger.
    ASSERT_TRUE(page.activate(u"outside"));
    size_t shown = 0;
    for (ChangeInstruction *c : page.processor->getChangeList())
        shown += c->getType() == ChangeInstruction::SHOW_MSG_MODELESS;
    EXPECT_EQ(shown, 1u);
}

TEST(XFERepeatTest, PageElementWithRepeatAttributesRepeatsItsContent) {
    const std::string body = "<table><tr id='row' xf:repeat-nodeset='item' class='line'><td><xf:output "
                             "ref='.'/></td></tr></table>" +
                             trigger("ins", "insert nodeset='item' at=\"index('row')\" position='after'") +
                             trigger("del", "delete nodeset='item' at=\"index('row')\"");
    RepeatPage page("<item>a</item><item>b</item>", body);
    XFERepeat *row = page.repeat(u"row");
    ASSERT_NE(row, nullptr);
    int32_t id = row->getId();
    EXPECT_EQ(row->getType(), TYPE_REPEAT);
    EXPECT_EQ(row->getItemCount(), 2u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 1}, {id, 2}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 1}}));
    // The row's content became the template; each item holds a copy with its own output.
    xercesc::DOMElement *tr = row->getElement();
    EXPECT_EQ(std::u16string(tr->getFirstChild()->getLocalName()), u"rolledUp");
    EXPECT_EQ(tr->getChildElementCount(), 3u);
    XFE *output = row->getItem(2)->getSpawned().front();
    EXPECT_EQ(output->getType(), TYPE_OUTPUT);
    bool shown = false;
    for (ChangeInstruction *c : page.processor->getChangeList())
        shown |= c->getType() == ChangeInstruction::SET_VALUE && c->getTarget() == output->getId() &&
                 c->getValue() == u"b";
    EXPECT_TRUE(shown);

    // index('row') reaches the attribute form: the insert lands after the current item.
    ASSERT_TRUE(page.activate(u"ins"));
    EXPECT_EQ(row->getItemCount(), 3u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 2}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 2}}));
    ASSERT_TRUE(page.activate(u"del"));
    EXPECT_EQ(row->getItemCount(), 2u);
    ASSERT_EQ(page.changes(ChangeInstruction::REMOVENODE).size(), 1u);
    EXPECT_EQ(page.changes(ChangeInstruction::REMOVENODE)[0].second, 2);
}

// Also a repeat over another model than the default one: its items' controls take that model.
TEST(XFERepeatTest, AttributeFormReadsBindAndModelUnderRepeatNames) {
    const std::string page = pageHead() +
                             "<head><xf:model id='m'><xf:instance><data xmlns=''><item>a</item></data>"
                             "</xf:instance></xf:model>"
                             "<xf:model id='m2'><xf:instance><data xmlns=''><row>x</row><row>y</row>"
                             "<row>z</row></data></xf:instance><xf:bind id='rows' nodeset='row'/></xf:model>"
                             "</head><body>"
                             "<div id='byModel' xf:repeat-nodeset='row' xf:repeat-model='m2'>"
                             "<xf:output ref='.'/></div>"
                             "<div id='byBind' xf:repeat-nodeset='row' xf:repeat-bind='rows'>"
                             "<xf:output ref='.'/></div>"
                             "</body></html>";
    MemoryHost host;
    host.addDocument(PAGE_URL, page);
    XFormsProcessor processor(PAGE_URL, &host);
    processor.start();
    XFormsDocument *doc = processor.getXFormsDocument();
    for (const char16_t *id : {u"byModel", u"byBind"}) {
        auto *r = dynamic_cast<XFERepeat *>(doc->getElementByIdAttribute(id));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(static_cast<XFE *>(r->getModel()), doc->getElementByIdAttribute(u"m2"));
        ASSERT_EQ(r->getItemCount(), 3u);
        EXPECT_EQ(r->getItem(3)->getItemNode()->getValue(), u"z");
    }
}

TEST(XFERepeatTest, StartIndexCountsOnlyWithNumberAndNumberLimitsTheFirstBuild) {
    struct Case {
        const char *attributes;
        size_t items;
        unsigned index;
        const char16_t *warning;
    };
    const Case cases[] = {
        {"startindex='2'", 3, 1, nullptr},
        {"startindex='2' number='3'", 3, 2, nullptr},
        {"startindex='2' number='1'", 1, 1, nullptr},
        {"startindex='3' number='5'", 3, 3, nullptr},
        {"startindex='1'", 3, 1, nullptr},
        {"startindex='0' number='2'", 2, 1, u"Zero or negative startindex value - ignoring"},
        {"startindex='-3'", 3, 1, u"Zero or negative startindex value - ignoring"},
        {"number='0'", 3, 1, u"Zero or negative number attribute value - ignoring"},
        // The attribute form's names, on an element of the XForms namespace too.
        {"xf:repeat-startindex='2' xf:repeat-number='2'", 2, 2, nullptr},
    };
    for (const Case &c : cases) {
        RepeatPage page("<item>a</item><item>b</item><item>c</item>",
                        std::string("<xf:repeat id='r' nodeset='item' ") + c.attributes +
                            "><xf:output ref='.'/></xf:repeat>");
        XFERepeat *r = page.repeat(u"r");
        ASSERT_NE(r, nullptr) << c.attributes;
        EXPECT_EQ(r->getItemCount(), c.items) << c.attributes;
        EXPECT_EQ(r->getIndex(), c.index) << c.attributes;
        if (c.warning)
            EXPECT_TRUE(page.host.hasLog(c.warning, 0)) << c.attributes;
        else
            EXPECT_FALSE(page.host.hasLog(u"Zero or negative")) << c.attributes;
    }
    // The attribute form reads them under its own names.
    RepeatPage row("<item>a</item><item>b</item><item>c</item>",
                   "<table><tr id='row' xf:repeat-nodeset='item' xf:repeat-startindex='2' "
                   "xf:repeat-number='2'><td><xf:output ref='.'/></td></tr></table>");
    EXPECT_EQ(row.repeat(u"row")->getItemCount(), 2u);
    EXPECT_EQ(row.repeat(u"row")->getIndex(), 2u);
}

TEST(XFERepeatTest, NodesLeftOutByNumberStayOutWhileNewNodesGetItems) {
    const std::string body = "<xf:repeat id='r' nodeset='item' number='2'><xf:output ref='.'/></xf:repeat>" +
                             trigger("ins", "insert nodeset='item' at='1' position='after'") +
                             trigger("delLast", "delete nodeset='item' at='last()'") +
                             trigger("delFirst", "delete nodeset='item' at='1'");
    RepeatPage page("<item>a</item><item>b</item><item>c</item><item>d</item><item>e</item>", body);
    XFERepeat *r = page.repeat(u"r");
    int32_t id = r->getId();
    ASSERT_EQ(r->getItemCount(), 2u);
    // The copy of node 5 lands at node position 2: a new node, so it gets an item, at item position 2.
    ASSERT_TRUE(page.activate(u"ins"));
    EXPECT_EQ(r->getItemCount(), 3u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 2}}));
    EXPECT_EQ(r->getItem(2)->getItemNode()->getValue(), u"e");
    // Deleting a node that has no item changes no item.
    ASSERT_TRUE(page.activate(u"delLast"));
    EXPECT_EQ(r->getItemCount(), 3u);
    EXPECT_TRUE(page.changes(ChangeInstruction::REMOVENODE).empty());
    ASSERT_TRUE(page.activate(u"delFirst"));
    EXPECT_EQ(r->getItemCount(), 2u);
    ASSERT_EQ(page.changes(ChangeInstruction::REMOVENODE).size(), 1u);
    EXPECT_EQ(page.changes(ChangeInstruction::REMOVENODE)[0].second, 1);
    EXPECT_EQ(r->getItem(1)->getItemNode()->getValue(), u"e");
}

namespace {

const std::string NESTED_IDS_DATA = "<group><item>a1</item><item>a2</item></group>"
                                    "<group><item>b1</item><item>b2</item><item>b3</item></group>";
const std::string NESTED_IDS_BODY =
    "<xf:repeat id='outer' nodeset='group'>"
    "<xf:repeat id='inner' nodeset='item'><xf:input ref='.'/></xf:repeat>" +
    trigger("addInner", "insert nodeset='item' at=\"index('inner')\" position='after'") +
    trigger("innerLast", "setindex repeat='inner' index='count(item)'") +
    "<xf:switch id='sw'><xf:case id='c1'/><xf:case id='c2'/></xf:switch>" +
    trigger("flip", "toggle case='c2'") +
    "<xf:trigger id='ping'/><xf:message ev:event='DOMActivate' ev:observer='ping'>pinged</xf:message>"
    "</xf:repeat>" +
    trigger("outer2", "setindex repeat='outer' index='2'") +
    trigger("inner3", "setindex repeat='inner' index='3'") + trigger("flipOut", "toggle case='c2'") +
    trigger("pingOut", "dispatch name='DOMActivate' target='ping'") +
    trigger("delOuter", "delete nodeset='group' at='1'");

// The object with this id attribute in an item (not in the items of repeats nested in it).
XFE *in(XFERepeatItem *item, const char16_t *id) {
    XFE *found = item->findOwn(id);
    EXPECT_NE(found, nullptr) << "no " << std::string(id, id + std::char_traits<char16_t>::length(id));
    return found;
}

} // namespace

TEST(XFERepeatTest, IdsInsideItemsMeanTheCopyInTheirOwnItemOrTheCurrentOne) {
    RepeatPage page(NESTED_IDS_DATA, NESTED_IDS_BODY);
    XFERepeat *outer = page.repeat(u"outer");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->getItemCount(), 2u);
    auto innerOf = [&](size_t position) {
        return static_cast<XFERepeat *>(in(outer->getItem(position), u"inner"));
    };
    XFEModel *model = page.processor->getXFormsDocument()->getDefaultModel();
    auto index = [&](const char16_t *expression) {
        return model->evaluateNumber(model, expression, nullptr);
    };
    // Outside the repeat, 'inner' is the copy in the current outer item.
    EXPECT_EQ(index(u"index('inner')"), 1);
    // setindex from outside sets that copy only; moving the outer index changes which copy is meant.
    ASSERT_TRUE(page.activate(u"outer2"));
    ASSERT_TRUE(page.activate(u"inner3"));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{innerOf(2)->getId(), 3}}));
    EXPECT_EQ(innerOf(1)->getIndex(), 1u);
    EXPECT_EQ(index(u"index('inner')"), 3);

    // Inside outer item 1, 'inner' is item 1's own copy, whichever item is current: the insert lands
    // after its current node (a1), not at index 3 of the current item's copy.
    ASSERT_TRUE(
        page.processor->notifyEvent(in(outer->getItem(1), u"addInner")->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(innerOf(1)->getItemCount(), 3u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{innerOf(1)->getId(), 2}}));
    EXPECT_EQ(innerOf(2)->getItemCount(), 3u);
    ASSERT_TRUE(
        page.processor->notifyEvent(in(outer->getItem(1), u"innerLast")->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(innerOf(1)->getIndex(), 3u);
    EXPECT_EQ(innerOf(2)->getIndex(), 3u);

    // toggle: inside an item its own switch, outside the current item's.
    auto selected = [&] { return page.changes(ChangeInstruction::SET_SELECTED); };
    ASSERT_TRUE(page.processor->notifyEvent(in(outer->getItem(1), u"flip")->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(selected(), (Pairs{{in(outer->getItem(1), u"c2")->getId(), 0}}));
    ASSERT_TRUE(page.activate(u"flipOut"));
    EXPECT_EQ(selected(), (Pairs{{in(outer->getItem(2), u"c2")->getId(), 0}}));

    // An observer in the same item; a dispatch from outside reaches the current item's copy.
    auto shown = [&] { return page.changes(ChangeInstruction::SHOW_MSG_MODELESS); };
    XFE *message1 = outer->getItem(1)->getSpawned().back();
    XFE *message2 = outer->getItem(2)->getSpawned().back();
    ASSERT_EQ(message1->getType(), TYPE_MESSAGE);
    ASSERT_TRUE(page.processor->notifyEvent(in(outer->getItem(1), u"ping")->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(shown(), (Pairs{{message1->getId(), 0}}));
    ASSERT_TRUE(page.activate(u"pingOut"));
    EXPECT_EQ(shown(), (Pairs{{message2->getId(), 0}}));

    // Deleting the outer items destroys the copies that references were kept to; the references
    // from outside then find the copy in the new current item, and none once the repeat is empty.
    ASSERT_TRUE(page.activate(u"delOuter"));
    ASSERT_EQ(outer->getItemCount(), 1u);
    EXPECT_EQ(index(u"index('inner')"), 3);
    ASSERT_TRUE(page.activate(u"delOuter"));
    ASSERT_EQ(outer->getItemCount(), 0u);
    EXPECT_EQ(index(u"index('inner')"), 1);
    for (const char16_t *id : {u"inner3", u"flipOut", u"pingOut"}) {
        ASSERT_TRUE(page.activate(id));
        EXPECT_TRUE(page.processor->getChangeList().empty());
    }
    EXPECT_FALSE(page.host.hasLog(u"cannot locate"));
}

// An outer item leaves its node-set while its node stays in the data: the inner repeat it held is
// destroyed, but its node-set (inner items of that node) lives on in the model and changes later.
TEST(XFERepeatTest, DestroyedRepeatsAreNoLongerToldOfTheirNodesetsChanges) {
    const std::string data =
        "<group show='yes'><item>a1</item></group><group show='yes'><item>b1</item></group>";
    const std::string body = "<xf:repeat id='outer' nodeset=\"group[@show='yes']\">"
                             "<xf:repeat id='inner' nodeset='item'><xf:output ref='.'/></xf:repeat>"
                             "<xf:itemset nodeset='item'><xf:label ref='.'/></xf:itemset>" +
                             trigger("addInner", "insert nodeset='item' at='1'") + "</xf:repeat>" +
                             trigger("hide", "setvalue ref='group[1]/@show' value=\"'no'\"") +
                             trigger("insFirst", "insert nodeset='group[1]/item' at='1'") +
                             trigger("delFirst", "delete nodeset='group[1]/item' at='1'");
    RepeatPage page(data, body);
    XFERepeat *outer = page.repeat(u"outer");
    ASSERT_EQ(outer->getItemCount(), 2u);
    XFEModel *model = page.processor->getXFormsDocument()->getDefaultModel();
    size_t nodesets = model->getNodesetCount();
    ASSERT_TRUE(page.activate(u"hide"));
    ASSERT_EQ(outer->getItemCount(), 1u);
    EXPECT_EQ(outer->getRemovedCount(), 0u);
    // The node-sets of group 1's items stay; changing them reaches no destroyed element.
    EXPECT_EQ(model->getNodesetCount(), nodesets);
    ASSERT_TRUE(page.activate(u"insFirst"));
    EXPECT_TRUE(page.changes(ChangeInstruction::ADDNODE).empty());
    ASSERT_TRUE(page.activate(u"delFirst"));
    ASSERT_TRUE(page.activate(u"delFirst"));
    EXPECT_TRUE(page.changes(ChangeInstruction::REMOVENODE).empty());
    // The remaining item still follows its own inner node-set.
    ASSERT_TRUE(
        page.processor->notifyEvent(in(outer->getItem(1), u"addInner")->getId(), events::DOM_ACTIVATE));
    EXPECT_EQ(static_cast<XFERepeat *>(in(outer->getItem(1), u"inner"))->getItemCount(), 2u);
}

namespace {

// The data's item elements, found by text.
xercesc::DOMNode *dataItem(XFEModel *model, const char16_t *text) {
    for (xercesc::DOMNode *n = model->getDefaultContextNode()->getNode()->getFirstChild(); n;
         n = n->getNextSibling())
        if (n->getTextContent() && std::u16string(n->getTextContent()) == text)
            return n;
    return nullptr;
}

// Moves one data node before another in the DOM, keeping it (and its wrapper) as it is.
void moveBefore(XFEModel *model, const char16_t *moved, const char16_t *before) {
    xercesc::DOMNode *node = dataItem(model, moved);
    node->getParentNode()->insertBefore(node, before ? dataItem(model, before) : nullptr);
}

} // namespace

TEST(XFERepeatTest, KeptNodesInANewOrderReorderTheItems) {
    RepeatPage page("<item>a</item><item>b</item><item>c</item><item>d</item>",
                    ITEMS_BODY + trigger("delAt", "delete nodeset='item' at=\"index('r')\""));
    XFERepeat *r = page.repeat(u"r");
    int32_t id = r->getId();
    XFormsDocument *doc = page.processor->getXFormsDocument();
    XFEModel *model = doc->getDefaultModel();
    auto order = [&] {
        std::u16string out;
        for (size_t i = 1; i <= r->getItemCount(); ++i)
            out += r->getItem(i)->getItemNode()->getValue();
        // The items' elements stand in the same order in the page.
        size_t position = 0;
        for (xercesc::DOMNode *n = r->getElement()->getFirstChild(); n; n = n->getNextSibling())
            if (n != r->getTemplate() &&
                !dynamic_cast<XFERepeatItem *>(XFE::fromNode(n, TYPE_REPEAT_CHILD_GROUP))->isRepeatCopy()) {
                EXPECT_EQ(n, r->getItem(++position)->getElement());
            }
        return out;
    };
    auto reevaluate = [&] {
        doc->clearChangeList();
        model->reevaluateNodesets();
        page.processor->applyRemoveNodeChanges();
    };
    auto removedAt = [&] {
        std::vector<int32_t> out;
        for (auto &[target, index] : page.changes(ChangeInstruction::REMOVENODE))
            out.push_back(index);
        return out;
    };
    ASSERT_EQ(order(), u"abcd");
    ASSERT_EQ(r->getIndex(), 1u);

    // d moves to the front: only its item is made anew, and the index follows a.
    moveBefore(model, u"d", u"a");
    reevaluate();
    EXPECT_EQ(order(), u"dabc");
    EXPECT_EQ(removedAt(), std::vector<int32_t>{4});
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 1}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 2}}));
    EXPECT_EQ(r->getIndex(), 2u);
    // The new item's control shows its node's value.
    bool shown = false;
    for (ChangeInstruction *c : page.processor->getChangeList())
        shown |= c->getType() == ChangeInstruction::SET_VALUE && c->getValue() == u"d" &&
                 c->getTarget() == r->getItem(1)->getSpawned().front()->getId();
    EXPECT_TRUE(shown);

    // Two nodes swap places: one item is made anew.
    moveBefore(model, u"a", u"d");
    reevaluate();
    EXPECT_EQ(order(), u"adbc");
    EXPECT_EQ(removedAt().size(), 1u);
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE).size(), 1u);
    EXPECT_EQ(r->getIndex(), 1u);

    // A move and an insert at once (a copy of the last node, c, after a): the moved item is made
    // anew, the inserted one becomes current.
    moveBefore(model, u"c", u"a");
    ASSERT_TRUE(page.activate(u"ins"));
    EXPECT_EQ(order(), u"cacdb");
    EXPECT_EQ(removedAt(), std::vector<int32_t>{4});
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 1}, {id, 3}}));
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{id, 3}}));

    // A move and a delete (of the copy of c, now current) at once.
    moveBefore(model, u"b", u"c");
    ASSERT_TRUE(page.activate(u"delAt"));
    EXPECT_EQ(order(), u"bcad");
    EXPECT_EQ(removedAt(), (std::vector<int32_t>{3, 5}));
    EXPECT_EQ(page.changes(ChangeInstruction::ADDNODE), (Pairs{{id, 1}}));
    EXPECT_EQ(r->getRemovedCount(), 0u);
}

TEST(XFERepeatTest, SetindexStartsNestedRepeatsAgainWhileFocusKeepsThem) {
    RepeatPage page(NESTED_IDS_DATA, NESTED_IDS_BODY);
    XFERepeat *outer = page.repeat(u"outer");
    auto innerOf = [&](size_t position) {
        return static_cast<XFERepeat *>(in(outer->getItem(position), u"inner"));
    };
    ASSERT_TRUE(page.activate(u"outer2"));
    ASSERT_TRUE(page.activate(u"inner3"));
    ASSERT_EQ(innerOf(2)->getIndex(), 3u);
    // Setting the outer index, even to its current value, puts the current item's inner repeat at 1.
    ASSERT_TRUE(page.activate(u"outer2"));
    EXPECT_EQ(innerOf(2)->getIndex(), 1u);
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT), (Pairs{{innerOf(2)->getId(), 1}}));
    // Focus on the input of inner item 2 of outer item 1 moves both indexes and resets nothing.
    XFE *input = innerOf(1)->getItem(2)->getSpawned().front();
    ASSERT_TRUE(page.processor->notifyEvent(input->getId(), events::DOM_FOCUS_IN));
    EXPECT_EQ(outer->getIndex(), 1u);
    EXPECT_EQ(innerOf(1)->getIndex(), 2u);
    EXPECT_EQ(page.changes(ChangeInstruction::SET_REPEAT_CURRENT),
              (Pairs{{innerOf(1)->getId(), 2}, {outer->getId(), 1}}));
}

TEST(XFERepeatTest, SetindexOutsideTheItemsClampsAndScrolls) {
    // Each trigger sets one index; messages on the repeat show which scroll event it heard.
    const std::string body =
        "<xf:repeat id='r' nodeset='item'><xf:output ref='.'/></xf:repeat>"
        "<xf:message id='first' ev:event='xforms-scroll-first' ev:observer='r'>first</xf:message>"
        "<xf:message id='last' ev:event='xforms-scroll-last' ev:observer='r'>last</xf:message>" +
        trigger("minus", "setindex repeat='r' index='-1'") +
        trigger("zero", "setindex repeat='r' index='0'") + trigger("two", "setindex repeat='r' index='2'") +
        trigger("nine", "setindex repeat='r' index='9'");
    RepeatPage page("<item>a</item><item>b</item><item>c</item>", body);
    const int32_t first = page.element(u"first")->getId(), last = page.element(u"last")->getId();
    struct Case {
        const char16_t *trigger;
        unsigned index;
        Pairs shown; // (message, 0) of the show-msg changes
    } cases[] = {
        {u"two", 2, {}}, {u"minus", 1, {{first, 0}}}, {u"nine", 3, {{last, 0}}}, {u"zero", 1, {{first, 0}}}};
    for (const Case &c : cases) {
        ASSERT_TRUE(page.activate(c.trigger));
        EXPECT_EQ(page.repeat(u"r")->getIndex(), c.index);
        EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS), c.shown);
    }
    EXPECT_TRUE(page.host.hasLog(u"Can't set index greater than set size - setting to 3", 1));
    EXPECT_TRUE(page.host.hasLog(u"Can't set index to a number less than 1 - setting to 1", 1));
}

TEST(XFERepeatTest, ActionsAfterAnInsertOrDeleteInOneBlockSeeTheRepeatAsTheDataNowIs) {
    // Each block changes the items and then writes the row that index('r') names: the new item
    // after an insert (a copy of the node-set's last node), the item that took the deleted one's
    // place after a delete.
    struct Case {
        const char *block;
        const char16_t *data;
        unsigned index;
    } cases[] = {
        {"<xf:insert nodeset='item' at=\"index('r')\" position='after'/>", u"anewbc", 2},
        {"<xf:setindex repeat='r' index='3'/><xf:insert nodeset='item' at=\"index('r')\" position='before'/>",
         u"abnewc", 3},
        {"<xf:delete nodeset='item' at=\"index('r')\"/>", u"newc", 1},
        {"<xf:insert nodeset='item' at='1' position='before'/><xf:insert nodeset='item' at='3'"
         " position='after'/>",
         u"cabnewc", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block);
        RepeatPage page("<item>a</item><item>b</item><item>c</item>",
                        "<xf:repeat id='r' nodeset='item'><xf:output ref='.'/></xf:repeat>"
                        "<xf:trigger id='go'><xf:action ev:event='DOMActivate'>" +
                            std::string(c.block) + "<xf:setvalue ref=\"item[index('r')]\">new</xf:setvalue>" +
                            "</xf:action></xf:trigger>");
        ASSERT_TRUE(page.activate(u"go"));
        auto *model = static_cast<XFEModel *>(page.element(u"m"));
        EXPECT_EQ(model->evaluateString(model, u".", nullptr), c.data);
        EXPECT_EQ(page.repeat(u"r")->getIndex(), c.index);
        EXPECT_EQ(page.repeat(u"r")->getItemCount(), std::u16string(c.data).size() - 2);
    }
}

TEST(XFERepeatTest, ActionsOnPageElementsInsideItemsComeAndGoWithTheirItems) {
    // Each item's div observes the message of its own copy; items deleted and inserted take their
    // observers with them.
    RepeatPage page("<item>a</item><item>b</item><item>c</item>",
                    "<xf:repeat id='r' nodeset='item'><div><xf:message id='hit' ev:event='DOMActivate'>hit"
                    "</xf:message><xf:trigger id='in'/></div></xf:repeat>" +
                        trigger("ins", "insert nodeset='item' at=\"index('r')\" position='after'") +
                        trigger("del", "delete nodeset='item' at=\"index('r')\""));
    XFERepeat *r = page.repeat(u"r");
    auto spawned = [&](size_t position, int32_t type) {
        for (XFE *e : r->getItem(position)->getSpawned())
            if (e->getType() == type)
                return e;
        return static_cast<XFE *>(nullptr);
    };
    for (const char16_t *step : {u"del", u"ins", u"del", u"del", u"ins"}) {
        SCOPED_TRACE(std::string(step, step + 3));
        ASSERT_TRUE(page.activate(step));
        // The trigger of each item reaches the message of its own item, and only that one.
        for (size_t position = 1; position <= r->getItemCount(); ++position) {
            ASSERT_TRUE(
                page.processor->notifyEvent(spawned(position, TYPE_TRIGGER)->getId(), events::DOM_ACTIVATE));
            EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS),
                      (Pairs{{spawned(position, TYPE_MESSAGE)->getId(), 0}}));
        }
    }
}

namespace {

// The grid hints of one element: its style-namespace display, and its cell count when it has one.
std::string gridHints(const xercesc::DOMElement *element) {
    std::string out;
    for (const char16_t *name : {u"display", u"_tarv-grid-cells"})
        if (const XMLCh *v = element->getAttributeNS(STYLE_NAMESPACE, name); v && *v)
            out += (out.empty() ? "" : " ") + std::string(v, v + std::char_traits<char16_t>::length(v));
    return out;
}

} // namespace

// A repeat element is marked for the grid layout: itself, each child of its content and each child's
// label take a cell (not a trigger's label); the repeat's count is the cells of a row. A repeat with
// its own display, and the attribute form, are left alone; a repeat without an id is logged.
TEST(XFERepeatTest, RepeatElementsCarryTheirGridHints) {
    RepeatPage page("<line><a>1</a><b>2</b></line><line><a>3</a><b>4</b></line>",
                    "<xf:repeat id='lines' nodeset='line'><xf:input id='a' ref='a'><xf:label>A</xf:label>"
                    "<xf:hint>h</xf:hint></xf:input><xf:output ref='b'/><xf:trigger id='t'>"
                    "<xf:label>Go</xf:label></xf:trigger><xf:group id='g'><xf:label>G</xf:label></xf:group>"
                    "</xf:repeat>"
                    "<xf:repeat id='own' nodeset='line' style:display='block' "
                    "xmlns:style='urn:tarvex:hlbw-internal:style.1.0'><xf:output ref='a'/></xf:repeat>"
                    "<xf:repeat nodeset='line' xmlns:s='urn:tarvex:hlbw-internal:style.1.0'>"
                    "<xf:output ref='a'><xf:label>N</xf:label></xf:output></xf:repeat>"
                    "<table><tbody xf:repeat-nodeset='line'><tr><td><xf:output ref='a'/></td></tr></tbody>"
                    "</table>");
    XFERepeat *lines = page.repeat(u"lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isGridLayout());
    // The input, its label, the output, the trigger, the group and the group's label: six cells; the
    // group itself is marked no cell.
    EXPECT_EQ(gridHints(lines->getElement()), "grid-cell 6");
    auto child = [&](XFERepeat *r, size_t n) {
        xercesc::DOMElement *e = r->getTemplate()->getFirstElementChild();
        while (n-- > 0)
            e = e->getNextElementSibling();
        return e;
    };
    EXPECT_EQ(gridHints(child(lines, 0)), "grid-cell");
    EXPECT_EQ(gridHints(child(lines, 0)->getFirstElementChild()), "grid-cell") << "the label";
    EXPECT_EQ(gridHints(child(lines, 0)->getLastElementChild()), "") << "the hint";
    EXPECT_EQ(gridHints(child(lines, 1)), "grid-cell");
    EXPECT_EQ(gridHints(child(lines, 2)), "grid-cell");
    EXPECT_EQ(gridHints(child(lines, 2)->getFirstElementChild()), "") << "the trigger's label";
    EXPECT_EQ(gridHints(child(lines, 3)), "");
    EXPECT_EQ(gridHints(child(lines, 3)->getFirstElementChild()), "grid-cell") << "the group's label";
    // The items are copies of the template, hints included; the page declared no prefix for them.
    const xercesc::DOMElement *itemInput =
        static_cast<const xercesc::DOMElement *>(lines->getItem(2)->getSpawned().front()->getElement());
    EXPECT_EQ(gridHints(itemInput), "grid-cell");
    EXPECT_EQ(std::u16string(lines->getElement()->getAttribute(u"xmlns:style")), STYLE_NAMESPACE);

    XFERepeat *own = page.repeat(u"own");
    EXPECT_FALSE(own->isGridLayout());
    EXPECT_EQ(gridHints(own->getElement()), "block");
    EXPECT_EQ(gridHints(child(own, 0)), "");
    // A prefix the page binds is used; a repeat without an id works and is logged.
    std::vector<XFE *> repeats = page.processor->getXFormsDocument()->getElementsByType(TYPE_REPEAT);
    ASSERT_EQ(repeats.size(), 4u);
    const xercesc::DOMElement *unnamed = repeats[2]->getElement();
    EXPECT_EQ(gridHints(unnamed), "grid-cell 2");
    EXPECT_TRUE(unnamed->hasAttribute(u"s:_tarv-grid-cells"));
    EXPECT_TRUE(page.host.hasLog(u"Repeating element with no ID, some functions may be unavailable", 1));
    EXPECT_FALSE(static_cast<XFERepeat *>(repeats.back())->isGridLayout()) << "the attribute form";
    EXPECT_EQ(gridHints(repeats.back()->getElement()), "");
}

TEST(XFERepeatTest, TheRepeatLogsItsBuildItsItemsAndItsIndexUnderItsPartsNames) {
    const std::string body =
        "<xf:repeat id='r' nodeset='item'><xf:input ref='name'><xf:label>Item</xf:label></xf:input>"
        "<xf:repeat id='parts' nodeset='part'><xf:output ref='.'/></xf:repeat></xf:repeat>" +
        trigger("ins", "insert nodeset='item' at=\"index('r')\" position='after'") +
        trigger("delFirst", "delete nodeset='item' at='1'") +
        trigger("delSecond", "delete nodeset='item' at='2'") +
        trigger("nine", "setindex repeat='r' index='9'") + trigger("reset", "reset model='m'");
    auto page = std::make_unique<RepeatPage>(
        "<item><name>a</name><part>p</part></item><item><name>b</name><part>q</part></item>", body);
    const std::u16string id = toWide(page->repeat(u"r")->getId());
    size_t seen = 0;
    // Whether a record from source holds text at level, among the records since the last look.
    auto logged = [&](const char16_t *source, const std::u16string &text, int32_t level) {
        const auto &records = page->host.records();
        for (size_t i = seen; i < records.size(); ++i)
            if (records[i].source == source && records[i].level == level &&
                records[i].message.find(text) != std::u16string::npos)
                return true;
        return false;
    };
    auto step = [&](const char16_t *trigger) {
        seen = page->host.records().size();
        ASSERT_TRUE(page->activate(trigger));
    };
    struct Line {
        const char16_t *source;
        std::u16string text;
        int32_t level;
    };
    auto expectLines = [&](const char *when, const std::vector<Line> &lines) {
        for (const Line &l : lines)
            EXPECT_TRUE(logged(l.source, l.text, l.level)) << when << ": " << platform::toUtf8(l.text);
    };
    expectLines("start", {{u"RolledUp", u"Beginning spawn", 6},
                          {u"RolledUp", u"spawnOne spawning subtree node xf:input", 6},
                          {u"RolledUp", u"spawnOne spawning subtree node xf:label", 6},
                          {u"RepeatChildGroup",
                           u"setLocalIndex called to set index to 1 on object id='" + id + u"'", 6}});
    step(u"ins");
    expectLines(
        "insert",
        {{u"RolledUp", u"Located repeatChildGroup for insertion of new node with id=" + id, 6},
         {u"RepeatChildGroup", u"setLocalIndex called to set index to 2 on object id='" + id + u"'", 6}});
    step(u"delFirst");
    expectLines("delete the first of three",
                {{u"RolledUp", u"Located repeatChildGroup for delete of node with id=" + id, 6},
                 {u"RolledUp", u"Ignoring set local index to boundary condition value 0", 6}});
    step(u"nine");
    expectLines("setindex",
                {{u"XFERepeat", u"Outermost repeat, setting index to 9", 6},
                 {u"RepeatChildGroup", u"Can't set index greater than set size - setting to 2", 1},
                 {u"XFERepeat", u"Nested repeat, setting index to 1", 6}});
    step(u"delSecond");
    expectLines("delete the current last of two",
                {{u"RepeatChildGroup", u"setLocalIndex called to set index to 1", 6}});
    seen = page->host.records().size();
    XFE *input = page->repeat(u"r")->getItem(1)->getSpawned().front();
    ASSERT_TRUE(page->processor->notifyEvent(input->getId(), events::DOM_FOCUS_IN));
    expectLines("focus", {{u"RepeatChild", u"Received event DOMFocusIn", 4}});
    step(u"reset");
    expectLines("reset", {{u"XFERepeat", u"Resetting repeating component", 4}});
    seen = page->host.records().size();
    page->processor.reset();
    expectLines("end", {{u"RepeatChild", u"~RepeatChild called", 6},
                        {u"RepeatChildGroup", u"~RepeatChildGroup called", 6},
                        {u"RolledUp", u"~RolledUp called", 6},
                        {u"XFERepeat", u"~XFERepeat called", 6}});
}
