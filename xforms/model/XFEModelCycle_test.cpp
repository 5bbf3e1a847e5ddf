// The model cycle after value changes, inserts, deletes and resets on whole pages: what reaches the
// controls (values, states, bindings that follow other nodes) and repeat items that leave their
// node-set while their nodes stay in the data.
#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

struct CyclePage {
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;

    CyclePage(const std::string &data, const std::string &binds, const std::string &body, int32_t level = 2)
        : host(level) {
        host.addDocument(PAGE_URL, pageHead() + "<head><xf:model id='m'><xf:instance><data xmlns=''>" + data +
                                       "</data></xf:instance>" + binds + "</xf:model></head><body>" + body +
                                       "</body></html>");
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
    }
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    XFERepeat *repeat(const char16_t *id) { return dynamic_cast<XFERepeat *>(element(id)); }
    // The value update or event, then the removal step, as the renderer does.
    void set(const char16_t *id, const std::u16string &value) { set(element(id), value); }
    void set(XFE *target, const std::u16string &value) {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(processor->updateControlValue(target->getId(), value));
        processor->applyRemoveNodeChanges();
    }
    void activate(const char16_t *id) {
        ASSERT_TRUE(processor->notifyEvent(element(id)->getId(), events::DOM_ACTIVATE));
        processor->applyRemoveNodeChanges();
    }
    // The records of the last call for one element, as "type-name[ value]".
    std::vector<std::string> recordsFor(XFE *target) {
        std::vector<std::string> out;
        for (ChangeInstruction *c : processor->getChangeList())
            if (target && c->getTarget() == target->getId()) {
                std::u16string text = ChangeInstruction::typeName(c->getType());
                if (c->getType() == ChangeInstruction::SET_VALUE)
                    text += u" " + c->getValue();
                out.emplace_back(text.begin(), text.end());
            }
        return out;
    }
    std::vector<std::string> recordsFor(const char16_t *id) { return recordsFor(element(id)); }
    bool hasRecord(XFE *target, const std::string &record) {
        auto r = recordsFor(target);
        return std::find(r.begin(), r.end(), record) != r.end();
    }
    bool hasRecord(const char16_t *id, const std::string &record) { return hasRecord(element(id), record); }
    // The repeat holds one item per node the expression evaluates to now from context, in order.
    void expectHolds(XFERepeat *r, const std::u16string &expression, InstanceNode *context,
                     const std::string &step) {
        auto *model = static_cast<XFEModel *>(element(u"m"));
        std::vector<xercesc::DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, expression, context);
        ASSERT_EQ(r->getItemCount(), nodes.size())
            << step << " " << std::string(expression.begin(), expression.end());
        for (size_t i = 0; i < nodes.size(); ++i)
            EXPECT_EQ(r->getItem(i + 1)->getItemNode()->getNode(), nodes[i]) << step << " item " << i + 1;
    }
};

} // namespace

TEST(ModelCycleTest, ItemThatLeftItsNodesetNoLongerHearsItsNode) {
    // The items of the repeat are the items above the selection; the nodes stay in the data.
    CyclePage page("<sel>0</sel><item k='1'>one</item><item k='2'>two</item>", "",
                   "<xf:input id='sel' ref='sel'/><xf:input id='second' ref='item[2]'/>"
                   "<xf:repeat id='r' nodeset='item[@k &gt; ../sel]'><xf:output ref='.'/></xf:repeat>");
    XFERepeat *r = page.repeat(u"r");
    ASSERT_EQ(r->getItemCount(), 2u);
    page.set(u"sel", u"2");
    EXPECT_EQ(r->getItemCount(), 0u);
    EXPECT_EQ(r->getRemovedCount(), 0u);
    // The node the destroyed output showed changes and announces its states: only the input hears it.
    page.set(u"second", u"deux");
    EXPECT_TRUE(page.hasRecord(u"second", "set-value deux"));
    page.set(u"sel", u"1");
    ASSERT_EQ(r->getItemCount(), 1u);
    auto shown = page.recordsFor(r->getItem(1)->getSpawned().front());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "set-value deux");
}

TEST(ModelCycleTest, ResetKeepsControlsBoundToTheReloadedData) {
    CyclePage page("<a>1</a><item>x</item><item>y</item>", "",
                   "<xf:input id='a' ref='a'/>"
                   "<xf:repeat id='r' nodeset='item'><xf:input ref='.'/></xf:repeat>"
                   "<xf:trigger id='reset'><xf:reset ev:event='DOMActivate' model='m'/></xf:trigger>");
    page.set(u"a", u"2");
    page.activate(u"reset");
    EXPECT_TRUE(page.hasRecord(u"a", "set-value 1"));
    page.set(u"a", u"3");
    EXPECT_TRUE(page.hasRecord(u"a", "set-value 3"));
    XFERepeat *r = page.repeat(u"r");
    ASSERT_EQ(r->getItemCount(), 2u);
    page.set(r->getItem(2)->getSpawned().front(), u"z");
    EXPECT_EQ(page.recordsFor(r->getItem(2)->getSpawned().front()).back(), "set-value z");
}

TEST(ModelCycleTest, BindingWithAPredicateFollowsTheNodeItReads) {
    CyclePage page("<sel>1</sel><item k='1'>one</item><item k='2'>two</item><item k='3'>three</item>", "",
                   "<xf:input id='sel' ref='sel'/><xf:input id='p' ref='item[@k = ../sel]'/>"
                   "<xf:output id='k' ref='item[@k = ../sel]/@k'/><xf:input id='last' ref='item[3]'/>");
    page.set(u"sel", u"3");
    EXPECT_TRUE(page.hasRecord(u"p", "set-value three"));
    EXPECT_TRUE(page.hasRecord(u"k", "set-value 3"));
    // The update goes to the node the binding found.
    page.set(u"p", u"THREE");
    page.set(u"sel", u"1");
    EXPECT_TRUE(page.hasRecord(u"p", "set-value one"));
    page.set(u"sel", u"3");
    EXPECT_TRUE(page.hasRecord(u"p", "set-value THREE"));
    // No node matches: the control is shown disabled, at every recalculation while it stays so.
    page.set(u"sel", u"9");
    EXPECT_TRUE(page.hasRecord(u"p", "set-disabled"));
    page.set(u"last", u"trois");
    EXPECT_TRUE(page.hasRecord(u"p", "set-disabled"));
    page.set(u"sel", u"2");
    EXPECT_TRUE(page.hasRecord(u"p", "set-value two"));
}

// Paths the engine walks itself: one whose predicate compares values follows the values; one
// decided by places alone (item[1], item[last()]) is left bound after a value change and follows
// inserts and deletes.
TEST(ModelCycleTest, WalkedPredicateBindingsFollowValuesAndStructure) {
    CyclePage page("<item><n>one</n><q>1</q></item><item><n>two</n><q>2</q></item>", "",
                   "<xf:input id='q2' ref='item[2]/q'/><xf:output id='big' ref='item[q &gt; 3]/n'/>"
                   "<xf:output id='named' ref=\"item[n = 'two']/q\"/>"
                   "<xf:input id='first' ref='item[1]/n'/><xf:input id='last' ref='item[last()]/n'/>"
                   "<xf:trigger id='insFirst'><xf:insert ev:event='DOMActivate' nodeset='item' at='1' "
                   "position='before'/></xf:trigger>"
                   "<xf:trigger id='delFirst'><xf:delete ev:event='DOMActivate' nodeset='item' at='1'/>"
                   "</xf:trigger><xf:trigger id='insEnd'><xf:insert ev:event='DOMActivate' nodeset='item' "
                   "at='last()' position='after'/></xf:trigger>");
    EXPECT_TRUE(page.hasRecord(u"big", "set-disabled"));
    page.set(u"q2", u"5");
    EXPECT_TRUE(page.hasRecord(u"big", "set-value two"));
    EXPECT_TRUE(page.hasRecord(u"named", "set-value 5"));
    page.set(u"first", u"two");
    EXPECT_TRUE(page.hasRecord(u"named", "set-value 1"));
    page.set(u"first", u"uno");
    EXPECT_TRUE(page.hasRecord(u"named", "set-value 5"));
    // Bound to the same node throughout: the value goes to it and the others see it.
    page.set(u"first", u"eins");
    page.set(u"q2", u"6");
    auto *model = static_cast<XFEModel *>(page.element(u"m"));
    EXPECT_EQ(model->evaluateString(model, u"item[1]/n", nullptr), u"eins");
    // The copy inserted before the first item becomes item[1]; deleting it makes the old one first.
    page.activate(u"insFirst");
    page.set(u"first", u"copy");
    EXPECT_EQ(model->evaluateString(model, u"item[1]/n", nullptr), u"copy");
    EXPECT_EQ(model->evaluateString(model, u"item[2]/n", nullptr), u"eins");
    page.activate(u"delFirst");
    EXPECT_TRUE(page.hasRecord(u"first", "set-value eins"));
    page.activate(u"insEnd");
    page.set(u"last", u"end");
    EXPECT_EQ(model->evaluateString(model, u"item[3]/n", nullptr), u"end");
    EXPECT_EQ(model->evaluateString(model, u"item[2]/n", nullptr), u"two");
}

// The further shapes the engine walks ("and", "or", number(), descendants, following siblings): a
// change of any node an expression reads refreshes what shows it, and so does an insert.
TEST(ModelCycleTest, WalkedShapesFollowEveryNodeTheyRead) {
    CyclePage page("<item><q>1</q><p>2</p><a>5</a></item><item><q>4</q><p>2</p><a>7</a></item>"
                   "<box><item><q>9</q><p>2</p><a>100</a></item></box>",
                   "",
                   "<xf:input id='q1' ref='item[1]/q'/><xf:input id='p2' ref='item[2]/p'/>"
                   "<xf:input id='a1' ref='item[1]/a'/><xf:input id='deep' ref='box/item/a'/>"
                   "<xf:output id='and' value='count(item[q &gt; 3 and p = 2])'/>"
                   "<xf:output id='or' value='sum(item[q = 1 or p = 3]/a)'/>"
                   "<xf:output id='num' value='sum(item[number(q) &gt; 3]/a)'/>"
                   "<xf:output id='all' value='sum(//a)'/>"
                   "<xf:output id='next' value='sum(item[1]/following-sibling::item[q = 4]/a)'/>"
                   "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='item' at='1' "
                   "position='after'/></xf:trigger>");
    EXPECT_TRUE(page.hasRecord(u"and", "set-value 1"));
    EXPECT_TRUE(page.hasRecord(u"or", "set-value 5"));
    EXPECT_TRUE(page.hasRecord(u"num", "set-value 7"));
    EXPECT_TRUE(page.hasRecord(u"all", "set-value 112"));
    EXPECT_TRUE(page.hasRecord(u"next", "set-value 7"));
    struct Step {
        const char16_t *control;
        const char16_t *value;
        std::vector<std::pair<const char16_t *, const char *>> shown;
    };
    const Step steps[] = {
        // the second item's p: it fails q > 3 and p = 2, passes q = 1 or p = 3
        {u"p2", u"3", {{u"and", "set-value 0"}, {u"or", "set-value 12"}}},
        // the first item's q: number(q) > 3 now, and no longer q = 1; the sibling keeps q = 4
        {u"q1", u"8", {{u"num", "set-value 12"}, {u"or", "set-value 7"}}},
        {u"a1", u"6", {{u"num", "set-value 13"}, {u"all", "set-value 113"}}},
        // a nested item's amount reaches the descendants' sum only
        {u"deep", u"50", {{u"all", "set-value 63"}}},
        {u"p2", u"2", {{u"and", "set-value 2"}, {u"or", "set-value 0"}}},
    };
    for (const Step &step : steps) {
        page.set(step.control, step.value);
        for (const auto &[control, record] : step.shown)
            EXPECT_TRUE(page.hasRecord(control, record))
                << record << " after " << std::string(step.value, step.value + 2);
    }
    // A copy of the last item after the first: one more of each, and a following sibling with q = 4.
    page.activate(u"ins");
    EXPECT_TRUE(page.hasRecord(u"all", "set-value 70"));
    EXPECT_TRUE(page.hasRecord(u"num", "set-value 20"));
    EXPECT_TRUE(page.hasRecord(u"and", "set-value 3"));
    EXPECT_TRUE(page.hasRecord(u"next", "set-value 14"));
}

// A refresh reports an output both as bound to the node that changed and as an output: the change
// list holds its value once. A value set again after a node was added is listed again.
TEST(ModelCycleTest, AnOutputsValueIsListedOncePerChange) {
    CyclePage page("<qty>2</qty>", "",
                   "<xf:input id='q' ref='qty'/><xf:output id='o' ref='qty'/>"
                   "<xf:output id='twice' value='qty * 2'/>");
    auto values = [&](const char16_t *id) {
        auto records = page.recordsFor(page.element(id));
        return std::count_if(records.begin(), records.end(),
                             [](const std::string &r) { return r.rfind("set-value", 0) == 0; });
    };
    page.set(u"q", u"5");
    EXPECT_TRUE(page.hasRecord(u"o", "set-value 5"));
    EXPECT_EQ(values(u"o"), 1);
    EXPECT_EQ(values(u"twice"), 1);
    EXPECT_EQ(values(u"q"), 1);
    XFormsDocument *document = page.processor->getXFormsDocument();
    const int32_t o = page.element(u"o")->getId();
    document->clearChangeList();
    document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, o, u"5"));
    document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, o, u"5"));
    document->addChange(new ChangeInstruction(ChangeInstruction::ADDNODE, o, false));
    document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, o, u"5"));
    document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, o, u"6"));
    document->addChange(new ChangeInstruction(ChangeInstruction::SET_VALUE, o, u"5"));
    EXPECT_EQ(document->getChangeList().size(), 5u);
}

TEST(ModelCycleTest, StateChangesReachTheControlsOfTheirNodes) {
    CyclePage page("<qty>2</qty><note/><code/><items><item>a</item><item>b</item></items>",
                   "<xf:bind nodeset='note' relevant='../qty &gt; 3' required='../qty &gt; 5'/>"
                   "<xf:bind nodeset='code' readonly='../qty = 4'/>"
                   "<xf:bind nodeset='items' relevant='../qty &lt; 8'/>",
                   "<xf:input id='qty' ref='qty'/><xf:input id='note' ref='note'/>"
                   "<xf:input id='code' ref='code'/>"
                   "<xf:repeat id='r' nodeset='items/item'><xf:input ref='.'/></xf:repeat>");
    XFERepeat *r = page.repeat(u"r");
    ASSERT_EQ(r->getItemCount(), 2u);
    XFE *second = r->getItem(2)->getSpawned().front();
    page.set(u"qty", u"4");
    EXPECT_TRUE(page.hasRecord(u"note", "set-enabled"));
    EXPECT_TRUE(page.hasRecord(u"note", "set-optional"));
    EXPECT_TRUE(page.hasRecord(u"code", "set-readonly"));
    // The items' relevance is announced again with every computation of their ancestor's.
    EXPECT_EQ(page.recordsFor(second), (std::vector<std::string>{"set-enabled", "set-value b"}));
    page.set(u"qty", u"6");
    EXPECT_TRUE(page.hasRecord(u"note", "set-required"));
    EXPECT_TRUE(page.hasRecord(u"code", "set-readwrite"));
    // Relevance of an ancestor reaches the controls of every item below it.
    page.set(u"qty", u"9");
    EXPECT_TRUE(page.hasRecord(u"qty", "set-value 9"));
    auto shown = page.recordsFor(second);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "set-disabled"), shown.end());
    page.set(u"qty", u"1");
    shown = page.recordsFor(second);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "set-enabled"), shown.end());
    EXPECT_TRUE(page.hasRecord(u"note", "set-disabled"));
}

TEST(ModelCycleTest, ValidityReturnsOnceTheValueIsMended) {
    CyclePage page(
        "<age>5</age><count>1</count>",
        "<xf:bind nodeset='age' constraint='. &lt; 100'/>"
        "<xf:bind nodeset='count' type='xsd:integer' xmlns:xsd='http://www.w3.org/2001/XMLSchema'/>",
        "<xf:input id='age' ref='age'/><xf:input id='count' ref='count'/>");
    struct Case {
        const char16_t *control;
        const char16_t *value;
        const char *record;
    };
    const Case cases[] = {{u"age", u"150", "value-is-invalid"},   {u"age", u"7", "value-is-valid"},
                          {u"count", u"abc", "value-is-invalid"}, {u"age", u"200", "value-is-invalid"},
                          {u"count", u"12", "value-is-valid"},    {u"age", u"8", "value-is-valid"}};
    for (const Case &c : cases) {
        page.set(c.control, c.value);
        EXPECT_TRUE(page.hasRecord(c.control, c.record))
            << std::string(c.record) << " after " << std::u16string(c.value).size() << "-unit value";
    }
}

TEST(ModelCycleTest, ValueChangeInOneItemReportsOnlyThatItem) {
    CyclePage page("<item>a</item><item>b</item><item>c</item>", "",
                   "<xf:repeat id='r' nodeset='item'><xf:input ref='.'/></xf:repeat>");
    XFERepeat *r = page.repeat(u"r");
    // The first refresh after start-up reports every bound node once.
    page.set(r->getItem(1)->getSpawned().front(), u"A");
    EXPECT_EQ(page.recordsFor(r->getItem(3)->getSpawned().front()),
              (std::vector<std::string>{"set-value c"}));
    page.set(r->getItem(2)->getSpawned().front(), u"B");
    for (ChangeInstruction *c : page.processor->getChangeList())
        EXPECT_EQ(c->getTarget(), r->getItem(2)->getSpawned().front()->getId());
    EXPECT_EQ(page.recordsFor(r->getItem(2)->getSpawned().front()),
              (std::vector<std::string>{"set-enabled", "set-readwrite", "set-optional", "value-is-valid",
                                        "set-value B"}));
}

TEST(ModelCycleTest, CalculateFeedsTheNodesetOfARepeat) {
    CyclePage page("<v>1</v><row on='0'>r1</row><row on='0'>r2</row><row on='0'>r3</row><limit/>",
                   "<xf:bind nodeset='row/@on' calculate='if(../../v &gt; 2, 1, 0)'/>"
                   "<xf:bind nodeset='limit' calculate='../v'/>",
                   "<xf:input id='v' ref='v'/>"
                   "<xf:repeat id='on' nodeset='row[@on = 1]'><xf:input ref='.'/></xf:repeat>"
                   "<xf:repeat id='first' nodeset='row[position() &lt;= ../limit]'><xf:output ref='.'/>"
                   "</xf:repeat>"
                   "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='row' at='1' "
                   "position='before'/></xf:trigger>");
    XFERepeat *on = page.repeat(u"on"), *first = page.repeat(u"first");
    EXPECT_EQ(on->getItemCount(), 0u);
    EXPECT_EQ(first->getItemCount(), 1u);
    struct Case {
        const char16_t *v;
        size_t on, first;
    };
    for (const Case &c : {Case{u"3", 3, 3}, Case{u"2", 0, 2}, Case{u"5", 3, 3}}) {
        page.set(u"v", c.v);
        EXPECT_EQ(on->getItemCount(), c.on);
        EXPECT_EQ(first->getItemCount(), c.first);
    }
    // The inserted row is computed at once and joins both repeats.
    page.activate(u"ins");
    EXPECT_EQ(on->getItemCount(), 4u);
    EXPECT_EQ(first->getItemCount(), 4u);
    page.set(u"v", u"1");
    EXPECT_EQ(on->getItemCount(), 0u);
    EXPECT_EQ(first->getItemCount(), 1u);
}

TEST(ModelCycleTest, NestedRepeatsFollowValuesAfterInsertAndDelete) {
    CyclePage page(
        "<group><item>a1</item><item>a2</item></group><group><item>b1</item></group>", "",
        "<xf:repeat id='outer' nodeset='group'>"
        "<xf:repeat id='inner' nodeset='item'><xf:input ref='.'/></xf:repeat></xf:repeat>"
        "<xf:trigger id='insOuter'><xf:insert ev:event='DOMActivate' nodeset='group' at='1'/>"
        "</xf:trigger>"
        "<xf:trigger id='insInner'><xf:insert ev:event='DOMActivate' nodeset='group[2]/item' at='1'/>"
        "</xf:trigger>"
        "<xf:trigger id='delOuter'><xf:delete ev:event='DOMActivate' nodeset='group' at='1'/>"
        "</xf:trigger>"
        "<xf:input id='last' ref='group[last()]/item[last()]'/>");
    XFERepeat *outer = page.repeat(u"outer");
    auto innerOf = [&](size_t position) {
        return dynamic_cast<XFERepeat *>(outer->getItem(position)->getSpawned().front());
    };
    auto input = [&](size_t group, size_t item) {
        return innerOf(group)->getItem(item)->getSpawned().front();
    };
    page.activate(u"insOuter");
    ASSERT_EQ(outer->getItemCount(), 3u);
    // The copy of the last group sits after the first; its item's input shows and takes values.
    page.set(input(2, 1), u"copy");
    EXPECT_EQ(page.recordsFor(input(2, 1)).back(), "set-value copy");
    page.activate(u"insInner");
    ASSERT_EQ(innerOf(2)->getItemCount(), 2u);
    page.set(input(2, 2), u"second");
    EXPECT_EQ(page.recordsFor(input(2, 2)).back(), "set-value second");
    page.activate(u"delOuter");
    ASSERT_EQ(outer->getItemCount(), 2u);
    EXPECT_EQ(innerOf(1)->getItemCount(), 2u);
    page.set(input(2, 1), u"changed");
    EXPECT_TRUE(page.hasRecord(u"last", "set-value changed"));
}

TEST(ModelCycleTest, NodeReplacedInOneActionBlockGetsANewItem) {
    // The copy inserted after a delete in the same block may take the deleted node's memory, at the
    // deleted node's place: the item of the deleted node must still go and a new one come.
    CyclePage page("<item>a</item><item>b</item><item>c</item>", "",
                   "<xf:repeat id='r' nodeset='item'><xf:input ref='.'/></xf:repeat>"
                   "<xf:trigger id='swap'><xf:action ev:event='DOMActivate'>"
                   "<xf:delete nodeset='item' at='2'/><xf:insert nodeset='item' at='1' position='after'/>"
                   "</xf:action></xf:trigger>");
    XFERepeat *r = page.repeat(u"r");
    for (int round = 0; round < 3; ++round) {
        XFE *before = r->getItem(2);
        page.activate(u"swap");
        ASSERT_EQ(r->getItemCount(), 3u);
        EXPECT_NE(r->getItem(2), before);
        int removed = 0, added = 0;
        for (ChangeInstruction *c : page.processor->getChangeList()) {
            removed += c->getType() == ChangeInstruction::REMOVENODE && c->getIndex() == 2;
            added += c->getType() == ChangeInstruction::ADDNODE && c->getIndex() == 2;
        }
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(r->getItem(2)->getItemNode()->getValue(), u"c");
        // The last value the list gives the new item's control is its node's.
        const auto records = page.recordsFor(r->getItem(2)->getSpawned().front());
        const auto value = std::find_if(records.rbegin(), records.rend(),
                                        [](const std::string &r) { return r.rfind("set-value", 0) == 0; });
        ASSERT_NE(value, records.rend());
        EXPECT_EQ(*value, "set-value c");
    }
}

// A closing page deletes the wrappers that hold memory of their own (a long value or attribute, a
// bound control, a text record, an insert's copies of them, whose list drops the deleted ones as it
// grows) and leaves the others to their instance's arena: under the test build's leak checker one
// left there with such memory shows as a leak. With the log at the detail level every wrapper is
// deleted and logs it.
TEST(ModelCycleTest, ClosingPageDeletesTheWrappersThatHoldMemoryOfTheirOwn) {
    for (int32_t level : {2, 6}) {
        CyclePage page(
            "<long at='an attribute longer than seven'>a value longer than a string keeps inside</long>"
            "<bound>1</bound><set>2</set><plain>3</plain><copy/>",
            "<xf:bind nodeset='copy' calculate='concat(../long, ../set, ../plain)'/>",
            "<xf:input id='bound' ref='bound'/><xf:input id='set' ref='set'/>"
            "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='long' at='1' "
            "position='after'/></xf:trigger>"
            "<xf:trigger id='del'><xf:delete ev:event='DOMActivate' nodeset='long' at='2'/></xf:trigger>",
            level);
        page.set(u"set", u"a value set longer than seven");
        // Enough copies made and deleted for the list of wrappers with memory to drop deleted ones.
        for (int i = 0; i < 80; ++i) {
            page.activate(u"ins");
            if (i % 2)
                page.activate(u"del");
        }
        page.processor.reset();
        size_t deleted = 0;
        for (const LogRecord &r : page.host.records())
            deleted += r.message.find(u"~InstanceNode called") != std::u16string::npos;
        // The data element, long and its attribute, bound, set, plain, copy, and 80 copies of long
        // with its attribute, those deleted included.
        EXPECT_EQ(deleted, level == 6 ? 167u : 0u) << level;
    }
}

TEST(ModelCycleTest, InsertRebuildsTheGraphWithTheNewNodes) {
    CyclePage page("<item><q>1</q><t/></item><item><q>2</q><t/></item><sum/>",
                   "<xf:bind nodeset='item/t' calculate='../q * 10'/>"
                   "<xf:bind nodeset='item/q' readonly='. &gt; 5'/>"
                   "<xf:bind nodeset='sum' calculate='sum(../item/t)'/>",
                   "<xf:repeat id='r' nodeset='item'><xf:input ref='q'/><xf:output ref='t'/></xf:repeat>"
                   "<xf:output id='sum' ref='sum'/>"
                   "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='item' at='1' "
                   "position='before'/></xf:trigger>");
    XFERepeat *r = page.repeat(u"r");
    EXPECT_TRUE(page.hasRecord(u"sum", "set-value 30"));
    page.activate(u"ins");
    ASSERT_EQ(r->getItemCount(), 3u);
    EXPECT_TRUE(page.hasRecord(u"sum", "set-value 50"));
    // After the rebuild every property is computed again, so every item's input hears its state.
    for (size_t i = 1; i <= 3; ++i) {
        auto shown = page.recordsFor(r->getItem(i)->getSpawned().front());
        EXPECT_NE(std::find(shown.begin(), shown.end(), "set-readwrite"), shown.end()) << i;
    }
    // The copy's nodes take part in the new graph.
    page.set(r->getItem(1)->getSpawned().front(), u"7");
    EXPECT_EQ(page.recordsFor(r->getItem(1)->getSpawned()[1]).back(), "set-value 70");
    EXPECT_TRUE(page.hasRecord(u"sum", "set-value 100"));
    EXPECT_TRUE(page.hasRecord(r->getItem(1)->getSpawned().front(), "set-readonly"));
}

TEST(ModelCycleTest, RepeatsStayEqualToTheirEvaluatedNodesetsAfterInsertsAndDeletes) {
    // Node-sets that an insert or delete cannot reach keep their nodes, and the one it was made
    // through takes or loses the node in place; after each step every repeat must hold exactly the
    // nodes its expression evaluates to now, in order.
    CyclePage page(
        "<item k='1'><sub>s1</sub></item><item k='2'><sub>s2</sub><sub>s3</sub></item>"
        "<other><x>x1</x><x>x2</x></other>",
        "<xf:bind id='bx' nodeset='other/x'/>",
        "<xf:repeat id='ri' nodeset='item'><xf:repeat id='rs' nodeset='sub'><xf:output ref='.'/>"
        "</xf:repeat></xf:repeat>"
        "<xf:repeat id='rx' nodeset='other/x'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rsub' nodeset='item/sub'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='run' nodeset='item | other/x'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rstar' nodeset='*'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rat' nodeset='item/@*'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rdesc' nodeset='.//x'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rdot' nodeset='./item'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rabs' nodeset='/data/item'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='rpred' nodeset='item[sub]'><xf:output ref='@k'/></xf:repeat>"
        "<xf:trigger id='insx'><xf:insert ev:event='DOMActivate' nodeset='other/x' at='1'/>"
        "</xf:trigger>"
        "<xf:trigger id='insb'><xf:insert ev:event='DOMActivate' bind='bx' at='2' position='before'/>"
        "</xf:trigger>"
        "<xf:trigger id='delb'><xf:delete ev:event='DOMActivate' bind='bx' at='1'/></xf:trigger>"
        "<xf:trigger id='insi'><xf:insert ev:event='DOMActivate' nodeset='item' at='1'/></xf:trigger>"
        "<xf:trigger id='deli'><xf:delete ev:event='DOMActivate' nodeset='item' at='last()'/>"
        "</xf:trigger>"
        "<xf:trigger id='inss'><xf:insert ev:event='DOMActivate' nodeset='item/sub' at='2'/>"
        "</xf:trigger>"
        "<xf:trigger id='dels'><xf:delete ev:event='DOMActivate' nodeset='item/sub' at='1'/>"
        "</xf:trigger>"
        "<xf:trigger id='two'><xf:action ev:event='DOMActivate'><xf:insert nodeset='item' at='1'/>"
        "<xf:delete nodeset='other/x' at='1'/></xf:action></xf:trigger>");
    const std::vector<std::pair<const char16_t *, std::u16string>> repeats = {
        {u"ri", u"item"},         {u"rx", u"other/x"},
        {u"rsub", u"item/sub"},   {u"run", u"item | other/x"},
        {u"rstar", u"*"},         {u"rat", u"item/@*"},
        {u"rdesc", u".//x"},      {u"rdot", u"./item"},
        {u"rabs", u"/data/item"}, {u"rpred", u"item[sub]"}};
    auto check = [&](const std::string &step) {
        for (const auto &[id, expression] : repeats)
            page.expectHolds(page.repeat(id), expression, nullptr, step);
        // The nested repeats follow their own item's subs.
        XFERepeat *items = page.repeat(u"ri");
        for (size_t i = 1; i <= items->getItemCount(); ++i)
            page.expectHolds(dynamic_cast<XFERepeat *>(items->getItem(i)->getSpawned().front()), u"sub",
                             items->getItem(i)->getItemNode(), step + " subs");
    };
    check("start");
    for (const char16_t *action : {u"insx", u"insx", u"insb", u"delb", u"insi", u"inss", u"deli", u"dels",
                                   u"two",  u"insi", u"delb", u"delb", u"delb", u"delb", u"insb", u"deli",
                                   u"deli", u"deli", u"deli", u"insi", u"dels", u"inss"}) {
        page.activate(action);
        check(std::string(action, action + std::char_traits<char16_t>::length(action)));
    }
}

TEST(ModelCycleTest, ValueChangeBindsAgainWhatCanMoveOrHasEffects) {
    CyclePage page(
        "<a>1</a><b>x</b><sel>a</sel><x>gone soon</x><e/>", "",
        "<xf:input id='a' ref='a'><xf:label>A</xf:label></xf:input>"
        "<xf:input id='pick' ref='*[name() = ../sel]'/>"
        "<xf:input id='sel' ref='sel'/>"
        "<xf:input id='missing' ref='nothing'/>"
        "<xf:input id='x' ref='x'/>"
        "<xf:output id='twice' value='a * 2'/>"
        "<xf:input id='e' ref='e'><xf:label id='elabel' ref='../e' src='lab.txt'/></xf:input>"
        "<xf:trigger id='t'><xf:message ev:event='DOMActivate' src='lab.txt'/></xf:trigger>"
        "<xf:trigger id='delx'><xf:delete ev:event='DOMActivate' nodeset='x' at='1'/></xf:trigger>");
    page.host.addDocument(u"http://forms.test/app/lab.txt", "Loaded");
    // Every binding that reads values follows them; an unbound control is shown disabled again.
    page.set(u"sel", u"b");
    EXPECT_TRUE(page.hasRecord(u"pick", "set-value x"));
    EXPECT_TRUE(page.hasRecord(u"missing", "set-disabled"));
    page.set(u"a", u"4");
    EXPECT_TRUE(page.hasRecord(u"twice", "set-value 8"));
    EXPECT_TRUE(page.hasRecord(u"missing", "set-disabled"));
    // Texts read from a URL while bound are read again at each recalculation: the message's always,
    // the label's while its node is empty.
    size_t resolved = page.host.resolved().size();
    page.set(u"a", u"5");
    EXPECT_EQ(page.host.resolved().size(), resolved + 2);
    page.set(u"e", u"full");
    resolved = page.host.resolved().size();
    page.set(u"a", u"6");
    EXPECT_EQ(page.host.resolved().size(), resolved + 1);
    // A control whose node goes away is bound again by the structure change and shown disabled.
    page.activate(u"delx");
    EXPECT_TRUE(page.hasRecord(u"x", "set-disabled"));
    page.set(u"a", u"7");
    EXPECT_TRUE(page.hasRecord(u"x", "set-disabled"));
}

TEST(ModelCycleTest, BindChecksFollowEachItemThroughChangesInsertsAndDeletes) {
    CyclePage page(
        "<item><q>1</q><r/></item><item><q>2</q><r>set</r></item><item><q>x</q><r/></item>"
        "<flag>0</flag>",
        "<xf:bind nodeset='item/q' type='xsd:integer' constraint='. != 13' "
        "xmlns:xsd='http://www.w3.org/2001/XMLSchema'/>"
        "<xf:bind nodeset='item/r' required='../../flag = 1'/>",
        "<xf:repeat id='r' nodeset='item'><xf:input ref='q'/><xf:input ref='r'/></xf:repeat>"
        "<xf:input id='flag' ref='flag'/>"
        "<xf:trigger id='ins'><xf:insert ev:event='DOMActivate' nodeset='item' at='1'/></xf:trigger>"
        "<xf:trigger id='del'><xf:delete ev:event='DOMActivate' nodeset='item' at='1'/></xf:trigger>");
    XFERepeat *r = page.repeat(u"r");
    auto field = [&](size_t item, size_t k) { return r->getItem(item)->getSpawned()[k]; };
    // The validity record a field got in the last call, or "" without one.
    auto validity = [&](XFE *control) {
        std::string found;
        for (const std::string &record : page.recordsFor(control))
            if (record.rfind("value-is-", 0) == 0)
                found = record;
        return found;
    };
    // A value typed into a field, and the validity record that field then gets.
    auto typed = [&](size_t item, size_t k, const char16_t *value, const char *record) {
        page.set(field(item, k), value);
        EXPECT_EQ(validity(field(item, k)), record) << "item " << item << " field " << k;
    };
    EXPECT_EQ(validity(field(3, 0)), "value-is-invalid");
    typed(3, 0, u"3", "value-is-valid");
    typed(1, 0, u"13", "value-is-invalid");
    // Required follows another node: the empty fields fail, the filled one does not.
    page.set(u"flag", u"1");
    EXPECT_EQ(validity(field(1, 1)), "value-is-invalid");
    EXPECT_EQ(validity(field(2, 1)), "");
    EXPECT_EQ(validity(field(3, 1)), "value-is-invalid");
    typed(3, 1, u"now", "value-is-valid");
    // The copy of the last item joins the checks with its values.
    page.set(field(3, 0), u"y");
    page.activate(u"ins");
    ASSERT_EQ(r->getItemCount(), 4u);
    typed(2, 0, u"5", "value-is-valid");
    typed(2, 0, u"z", "value-is-invalid");
    // After a delete the others keep their verdicts and still follow their values.
    page.activate(u"del");
    ASSERT_EQ(r->getItemCount(), 3u);
    typed(1, 0, u"7", "value-is-valid");
    typed(3, 0, u"8", "value-is-valid");
    page.set(u"flag", u"0");
    typed(1, 1, u"", "value-is-valid");
    page.set(u"flag", u"1");
    EXPECT_EQ(validity(field(1, 1)), "value-is-invalid");
}

TEST(ModelCycleTest, NestedRepeatsStayEqualToTheirEvaluatedNodesets) {
    // Lines inserted and deleted inside one group reach the repeats whose paths go down that far
    // from a context above them, and no others.
    CyclePage page(
        "<group k='1'><line>a</line><line>b</line></group><group k='2'><line>c</line></group>"
        "<tail><line>t</line></tail>",
        "",
        "<xf:repeat id='g' nodeset='group'><xf:repeat nodeset='line'><xf:output ref='.'/></xf:repeat>"
        "<xf:trigger><xf:insert ev:event='DOMActivate' nodeset='line' at='1'/></xf:trigger>"
        "<xf:trigger><xf:delete ev:event='DOMActivate' nodeset='line' at='1'/></xf:trigger>"
        "<xf:trigger><xf:insert ev:event='DOMActivate' nodeset='../group' at='1'/></xf:trigger>"
        "</xf:repeat>"
        "<xf:repeat id='gl' nodeset='group/line'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='deep' nodeset='.//line'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='gk' nodeset='group/@k'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='any' nodeset='*/*'><xf:output ref='.'/></xf:repeat>"
        "<xf:repeat id='tl' nodeset='tail/line'><xf:output ref='.'/></xf:repeat>"
        "<xf:trigger id='tins'><xf:insert ev:event='DOMActivate' nodeset='tail/line' at='1'/>"
        "</xf:trigger>");
    XFERepeat *groups = page.repeat(u"g");
    auto check = [&](const std::string &step) {
        const std::pair<const char16_t *, const char16_t *> repeats[] = {
            {u"g", u"group"},     {u"gl", u"group/line"}, {u"deep", u".//line"},
            {u"gk", u"group/@k"}, {u"any", u"*/*"},       {u"tl", u"tail/line"}};
        for (const auto &[id, expression] : repeats)
            page.expectHolds(page.repeat(id), expression, nullptr, step);
        for (size_t i = 1; i <= groups->getItemCount(); ++i)
            page.expectHolds(dynamic_cast<XFERepeat *>(groups->getItem(i)->getSpawned().front()), u"line",
                             groups->getItem(i)->getItemNode(), step + " lines");
    };
    // The group's own trigger (0 insert, 1 delete, 2 copy of the last group).
    auto press = [&](size_t group, size_t trigger) {
        std::vector<XFE *> triggers;
        for (XFE *object : groups->getItem(group)->getSpawned())
            if (object->getType() == TYPE_TRIGGER)
                triggers.push_back(object);
        ASSERT_TRUE(page.processor->notifyEvent(triggers.at(trigger)->getId(), events::DOM_ACTIVATE));
        page.processor->applyRemoveNodeChanges();
    };
    check("start");
    const std::pair<size_t, size_t> presses[] = {{1, 0}, {1, 0}, {2, 1}, {1, 2},
                                                 {3, 1}, {3, 1}, {1, 0}, {2, 1}};
    for (const auto &[group, trigger] : presses) {
        press(group, trigger);
        check("group " + std::to_string(group) + " trigger " + std::to_string(trigger));
        page.activate(u"tins");
        check("tail");
    }
}
