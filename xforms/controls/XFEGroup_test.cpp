// Controls inside groups, switches and cases, on the page and in repeat items: the context they bind
// in, and the records a group and its content send at start-up and after changes.
#include "xforms/controls/XFEControls.h"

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
#include <set>
#include <string>
#include <vector>

using namespace xforms;
using namespace xforms::testing;

namespace {

// hid is relevant while flag is 1, fixed is readonly.
std::string groupPage(const std::string &body) {
    // Paths in the binds and in the test bodies start at the data element, so "name" or
    // "list/item" needs no leading step. The relevance bind steps from hid up to data to reach
    // flag; with flag at 0, hid and its child x start out non-relevant. The child x inherits that
    // state, as y below fixed inherits readonly, since neither has a bind of its own.
    return pageHead() +
           "<head><xf:model id='m'><xf:instance id='d'><data xmlns=''><name>Ann</name>"
           "<addr><city>Oslo</city></addr><o><p><c>deep</c></p><n>3</n></o>"
           "<list><item><q>3</q></item><item><q>5</q></item></list>"
           "<hid><x>1</x></hid><fixed><y>2</y></fixed><flag>0</flag></data></xf:instance>"
           "<xf:bind nodeset='hid' relevant='../flag = 1'/><xf:bind nodeset='fixed' readonly='true()'/>"
           "</xf:model></head><body>" +
           body + "</body></html>";
}

// Holds one started page at a time. A test opens its page itself, because the body differs from
// test to test, then reads the effects in two places: the change list through records(), and the
// instance data through data().
class GroupTest : public ::testing::Test {
protected:
    // Can be called again within one test, as the table test does for its cases. It has to return
    // void, because ASSERT_TRUE leaves the function with a plain return.
    void open(const std::string &body) {
        // The old processor holds a raw pointer to the old host, so it must be gone before the
        // next line replaces that host. Element destructors may still log through the host, as the
        // one of XFEItemset does.
        processor.reset();
        host = std::make_unique<MemoryHost>(1);
        host->addDocument(PAGE_URL, groupPage(body));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, host.get());
        ASSERT_TRUE(processor->start());
        // Fetched anew for each page, since the pointer from an earlier page belongs to the
        // processor that was reset above.
        doc = processor->getXFormsDocument();
    }
    // Turns an id attribute into the numeric id that the processor's calls take. The id must be on
    // the page, because the result of the lookup is used without a check.
    int32_t id(const char16_t *idAttribute) { return doc->getElementByIdAttribute(idAttribute)->getId(); }
    // The reverse of id(), used to make records readable. An object without an id attribute, or a
    // number with no object, comes out as "#" and the number, such as "#12", so its record can
    // still be listed.
    std::string idOf(int32_t numeric) {
        XFE *e = processor->getElementById(numeric);
        // The qualified call picks the id attribute's text; a plain getId() on the element gives
        // the numeric id.
        std::u16string a = e ? e->AttrCollectionCommon::getId() : u"";
        // Copying char16_t to char one by one keeps the text intact only for ASCII ids, which is
        // what the pages here use.
        return a.empty() ? "#" + std::to_string(numeric) : std::string(a.begin(), a.end());
    }
    // The last call's records as "type-name id-attribute [value]"; with watched ids, only the records
    // whose target carries one of them (copies in repeat items carry their template's id).
    std::vector<std::string> records(const std::set<std::string> &watched = {}) {
        // Records stay in the order of the change list, and repeated ones are kept, so a caller
        // can compare order and number as well as content.
        std::vector<std::string> out;
        for (ChangeInstruction *c : processor->getChangeList()) {
            const std::string target = idOf(c->getTarget());
            // An empty set means no filter. Otherwise the text from idOf() decides, so one id such
            // as "ro" lets through the records of its copies in several repeat items.
            if (!watched.empty() && !watched.count(target))
                continue;
            std::u16string name = ChangeInstruction::typeName(c->getType());
            std::string text = std::string(name.begin(), name.end()) + " " + target;
            // Only value records carry a third word: a value of Ann sent to o gives "set-value o
            // Ann", while a validity record stays "value-is-valid o".
            if (c->getType() == ChangeInstruction::SET_VALUE)
                text += " " + std::string(c->getValue().begin(), c->getValue().end());
            out.push_back(text);
        }
        return out;
    }
    // The ids named by a list of records.
    static std::set<std::string> idsIn(const std::vector<std::string> &expected) {
        std::set<std::string> ids;
        for (const std::string &r : expected) {
            // The id is the second word. In "set-value o Ann" the first space is at 9, so the id
            // starts at 10 and ends before the space at 11. In "value-is-valid o" there is no
            // second space; find returns npos, and substr cuts the huge length down to the end of
            // the string.
            size_t from = r.find(' ') + 1;
            ids.insert(r.substr(from, r.find(' ', from) - from));
        }
        return ids;
    }
    // Reads the instance directly, independent of what the controls were told. The result is the
    // value of the first node the path finds, or "(none)" if it finds nothing, which keeps a
    // missing node apart from an empty one.
    std::u16string data(const std::u16string &path) {
        auto *model = static_cast<XFEModel *>(doc->getElementByIdAttribute(u"m"));
        std::vector<xercesc::DOMNode *> nodes;
        // The cast gives the null context node a type. With no context node passed, a path such as
        // "hid/x" is found from the data element.
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? u"(none)" : InstanceNode::fromNode(nodes[0])->getValue();
    }

    // Declared before the processor because members are destroyed in reverse order: the processor,
    // which uses the host through a raw pointer, goes first.
    std::unique_ptr<MemoryHost> host;
    std::unique_ptr<XFormsProcessor> processor;
    XFormsDocument *doc = nullptr;
};

// The four state records a control (or a bound group) gets for its node at start-up, around the
// value records.
std::vector<std::string> states(const std::string &id, const char *enabled = "set-enabled",
                                const char *readonly = "set-readwrite") {
    // Gives three of the four records; the fourth, "value-is-valid", comes after the values and is
    // written out in the cases. For example, states("i") is "set-enabled i", "set-readwrite i",
    // "set-optional i".
    return {std::string(enabled) + " " + id, std::string(readonly) + " " + id, "set-optional " + id};
}

// Chains the parts in the order given. That order matters, because the result is compared with the
// change list as a whole.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Where no repeat or itemset is involved, the expected lists share one pattern: the states of the
// content before those of its container, then a case's selection, then the values, then validity.
// A bound group sends states and validity but no value, and an unbound one sends nothing.
TEST_F(GroupTest, StartUpBindsContentInTheGroupsContext) {
    struct Case {
        const char *name;
        std::string body;
        // The exact sequence of records for the ids it names, repeats included. It also decides
        // which ids are watched at all.
        std::vector<std::string> expected;
        // Elements that must send nothing (unbound groups, switches and cases).
        std::set<std::string> silent = {};
    } cases[] = {
        {"group without ref: content in the page's context",
         "<xf:group id='g'><xf:output id='o' value='name'/><xf:input id='i' ref='name'/></xf:group>",
         join({states("i"), {"set-value o Ann", "set-value i Ann", "value-is-valid i"}}),
         {"g"}},
        {"group with ref, control inside an HTML div: bound below the group's node",
         "<xf:group id='g' ref='addr'><div><xf:output id='o' ref='city'/>"
         "<xf:output id='v' value='concat(city, \"!\")'/></div></xf:group>",
         join({states("o"),
               states("g"),
               {"set-value o Oslo", "set-value v Oslo!", "value-is-valid o", "value-is-valid g"}})},
        {"nested groups: the inner one bound below the outer one, one without ref passing it on",
         "<xf:group id='g' ref='o'><xf:group id='h' ref='p'><xf:output id='c' ref='c'/></xf:group>"
         "<xf:group id='k'><span><xf:output id='n' ref='n'/></span></xf:group></xf:group>",
         join({states("c"),
               states("h"),
               states("n"),
               states("g"),
               {"set-value c deep", "set-value n 3", "value-is-valid c", "value-is-valid h",
                "value-is-valid n", "value-is-valid g"}}),
         {"k"}},
        {"a group whose ref finds no node leaves its content in the enclosing context",
         "<xf:group id='g' ref='nothing'><xf:output id='o' ref='name'/></xf:group>",
         join({states("o"), {"set-value o Ann", "value-is-valid o"}}),
         {"g"}},
        {"switch and cases inside a group: cases bind in the group's node",
         "<xf:group id='g' ref='o'><xf:switch id='sw'><xf:case id='c1'><span><xf:output id='co' "
         "value='n * 2'/></span></xf:case><xf:case id='c2'><xf:input id='ci' ref='n'/></xf:case>"
         "</xf:switch></xf:group>",
         join({states("ci"),
               states("g"),
               {"set-selected c1", "set-value co 6", "set-value ci 3", "value-is-valid ci",
                "value-is-valid g"}}),
         {"sw", "c2"}},
        {"a case with ref gives its node to its content",
         "<xf:switch id='sw'><xf:case id='c1' ref='addr'><xf:output id='co' ref='city'/></xf:case>"
         "</xf:switch>",
         join({states("co"), {"set-selected c1", "set-value co Oslo", "value-is-valid co"}}),
         {"sw"}},
        {"a bound switch shows its node's state; a bound case gets none",
         "<xf:switch id='sw' ref='fixed'><xf:case id='c1' ref='y'/></xf:switch>",
         join({states("sw", "set-enabled", "set-readonly"), {"set-selected c1", "value-is-valid sw"}})},
        {"group on a non-relevant node: the group and, inherited, its content are disabled",
         "<xf:group id='g' ref='hid'><xf:input id='x' ref='x'/></xf:group>",
         join({states("x", "set-disabled"),
               states("g", "set-disabled"),
               {"set-value x 1", "value-is-valid x", "value-is-valid g"}})},
        {"group on a readonly node: the group and, inherited, its content are readonly",
         "<xf:group id='g' ref='fixed'><xf:input id='y' ref='y'/></xf:group>",
         join({states("y", "set-enabled", "set-readonly"),
               states("g", "set-enabled", "set-readonly"),
               {"set-value y 2", "value-is-valid y", "value-is-valid g"}})},
        {"group inside repeat items: each item's content in its own node",
         "<xf:repeat id='r' nodeset='list/item'><xf:group id='rg'><table><tr><td>"
         "<xf:output id='ro' value='q * 2'/></td></tr></table></xf:group></xf:repeat>",
         // Reported when the items are made, then by the first report of every control: the first
         // item's again, as the second item was added after it; the second's repeats nothing new.
         {"set-value ro 6", "set-value ro 10", "set-value ro 6"},
         {"rg"}},
        {"repeat inside a group with ref: its node-set from the group's node",
         "<xf:group id='g' ref='list'><xf:repeat id='r' nodeset='item'><xf:output id='ro' ref='q'/>"
         "</xf:repeat></xf:group>",
         join({{"set-value ro 3", "set-value ro 5"},
               states("ro"),
               states("ro"),
               states("g"),
               // The first item's value was reported before the second item was added, so its
               // first report is listed again; the second item's repeats nothing new.
               {"set-value ro 3", "value-is-valid ro", "value-is-valid ro", "value-is-valid g"}})},
        {"items inside choices get their values, and the matching one is selected",
         "<xf:select1 id='s' ref='name'><xf:choices id='ch'><xf:item id='i1'><xf:value>Bob</xf:value>"
         "</xf:item><xf:item id='i2'><xf:value>Ann</xf:value></xf:item></xf:choices></xf:select1>",
         {"set-selected i2", "set-value i1 Bob", "set-value i2 Ann"},
         {"ch"}},
        {"an itemset inside choices takes its node-set from the select's node",
         "<xf:select1 id='s' ref='o'><xf:choices><xf:itemset id='is' nodeset='p'><xf:label id='l' "
         "ref='c'/></xf:itemset></xf:choices></xf:select1>",
         join({{"addnode is", "set-value l deep"}, states("l"), {"value-is-valid l"}})},
    };
    for (const auto &c : cases) {
        // Adds the case's name to a failure message, which would otherwise point at the same line
        // for the whole table.
        SCOPED_TRACE(c.name);
        open(c.body);
        // Only ids named in the expected list or in silent are compared. An id in neither, such as
        // the repeat r in the case of a group inside repeat items, may send records without the
        // test noticing.
        std::set<std::string> watched = idsIn(c.expected);
        // Without this the records of a silent element would be filtered out before the
        // comparison. Watched but absent from the expected list, a single record for it makes the
        // case fail.
        watched.insert(c.silent.begin(), c.silent.end());
        EXPECT_EQ(records(watched), c.expected);
    }
}

// Follows one group through relevance switched on, off and on again, then through a value typed
// inside it. The checks look for single records rather than whole lists, so other records and
// their order are left open.
TEST_F(GroupTest, GroupNodeRelevanceFollowsChangesIntoItsContent) {
    // The input for flag stands outside the group, so it does not share the group's relevance and
    // can be used to switch the group on.
    open("<xf:input id='flag' ref='flag'/>"
         "<xf:group id='g' ref='hid'><xf:input id='x' ref='x'/><xf:output id='o' value='x + 1'/></xf:group>");
    auto *group = dynamic_cast<XFEGroup *>(doc->getElementByIdAttribute(u"g"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getType(), TYPE_GROUP);
    // At start-up flag is 0, so hid is non-relevant and the group bound to it is disabled.
    EXPECT_FALSE(group->isEnabled());
    // The change to flag makes hid relevant through its bind. The input x has no bind of its own
    // and must follow by inheritance, which is why both ids are watched.
    ASSERT_TRUE(processor->updateControlValue(id(u"flag"), u"1"));
    auto r = records({"g", "x"});
    EXPECT_NE(std::find(r.begin(), r.end(), "set-enabled g"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "set-enabled x"), r.end());
    // Finding the enabling record is not enough: a disabling record for x in the same list would
    // contradict it, wherever it stood.
    EXPECT_EQ(std::find(r.begin(), r.end(), "set-disabled x"), r.end());
    EXPECT_TRUE(group->isEnabled());
    ASSERT_TRUE(processor->updateControlValue(id(u"flag"), u"0"));
    // The list is read again after the second update; the vector from the first one is a copy and
    // does not follow the change list.
    r = records({"g", "x"});
    EXPECT_NE(std::find(r.begin(), r.end(), "set-disabled g"), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), "set-disabled x"), r.end());
    // A value typed into the control inside the group reaches the group's node, and the output
    // beside it follows.
    ASSERT_TRUE(processor->updateControlValue(id(u"flag"), u"1"));
    // Flag went back to 1 on the line before, so the group is enabled while the value is typed.
    ASSERT_TRUE(processor->updateControlValue(id(u"x"), u"41"));
    EXPECT_EQ(data(u"hid/x"), u"41");
    r = records({"o"});
    ASSERT_FALSE(r.empty());
    // The output computes x + 1, so 41 gives 42. Only the last record counts, since state records
    // for o may come before its value.
    EXPECT_EQ(r.back(), "set-value o 42");
}

// Covers writing through a bound group, and through a switch and case that have no ref and pass
// the group's node on.
TEST_F(GroupTest, ValuesInsideGroupsAndCasesReachTheirNodes) {
    open("<xf:group id='g' ref='addr'><xf:input id='city' ref='city'/></xf:group>"
         "<xf:group id='og' ref='o'><xf:switch id='sw'><xf:case id='c1'><xf:input id='n' ref='n'/>"
         "<xf:output id='twice' value='n * 2'/></xf:case></xf:switch></xf:group>");
    ASSERT_TRUE(processor->updateControlValue(id(u"city"), u"Bergen"));
    EXPECT_EQ(data(u"addr/city"), u"Bergen");
    // There is no city directly below data. Still finding none after the update shows that the
    // value went to the node below addr and that none was made beside it.
    EXPECT_EQ(data(u"city"), u"(none)");
    ASSERT_TRUE(processor->updateControlValue(id(u"n"), u"7"));
    EXPECT_EQ(data(u"o/n"), u"7");
    auto r = records({"twice"});
    ASSERT_FALSE(r.empty());
    // The output in the same case computes n * 2 on the group's node o: the typed 7 gives 14,
    // where the page started with 3.
    EXPECT_EQ(r.back(), "set-value twice 14");
}

// The list's q values go from 3, 5 to 8, 3, 5 after the insert, to 8, 5 after the delete and to 8,
// 21 after the typing. At each step the outputs must show twice the value of their own item.
TEST_F(GroupTest, GroupsInRepeatItemsKeepTheirItemsContextAfterInsertAndDelete) {
    // The group's own node (the item's q) is the context of its content.
    open("<xf:repeat id='r' nodeset='list/item'><xf:group id='rg' ref='q'><div><xf:input id='q' ref='.'/>"
         "<xf:output id='twice' value='. * 2'/></div></xf:group></xf:repeat>"
         "<xf:trigger id='add'><xf:label>add</xf:label><xf:action ev:event='DOMActivate'>"
         "<xf:insert nodeset='list/item' at='1' position='before'/>"
         "<xf:setvalue ref='list/item[1]/q' value='8'/></xf:action></xf:trigger>"
         "<xf:trigger id='del'><xf:label>del</xf:label>"
         "<xf:delete ev:event='DOMActivate' nodeset='list/item' at='2'/></xf:trigger>");
    auto *repeat = dynamic_cast<XFERepeat *>(doc->getElementByIdAttribute(u"r"));
    ASSERT_NE(repeat, nullptr);
    // The object with the id attribute in the item at position, and the last value sent to it.
    auto inItem = [&](size_t position, const std::u16string &idAttribute) {
        // Positions count from 1. Copies in the items share their id attribute, so the search has
        // to start at the item; the numeric id it yields belongs to that copy alone.
        return repeat->getItem(position)->findOwn(idAttribute)->getId();
    };
    // A later record overwrites an earlier one, so the result is what the page would show in the
    // end. "(none)" means that the list holds no value for the target.
    auto lastValue = [&](int32_t target) {
        std::u16string value = u"(none)";
        for (ChangeInstruction *c : processor->getChangeList())
            if (c->getType() == ChangeInstruction::SET_VALUE && c->getTarget() == target)
                value = c->getValue();
        return std::string(value.begin(), value.end());
    };
    // Looks the items up afresh on each call, so it fits any number of them. It needs a value
    // record in the current list for each item, including those that the call did not alter.
    auto shown = [&] {
        std::vector<std::string> out;
        for (size_t i = 1; i <= repeat->getItemCount(); ++i)
            out.push_back(lastValue(inItem(i, u"twice")));
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"6", "10"}));
    // The new first item (a copy of the last node, then set to 8) shows its own node.
    ASSERT_TRUE(processor->notifyEvent(id(u"add"), events::DOM_ACTIVATE));
    ASSERT_EQ(repeat->getItemCount(), 3u);
    // The insert copies the last q, 5, to the front, and setvalue then makes it 8. The outputs
    // give 16, 6 and 10; a new item still showing its copied value would give 10 first.
    EXPECT_EQ(shown(), (std::vector<std::string>{"16", "6", "10"}));
    ASSERT_TRUE(processor->notifyEvent(id(u"del"), events::DOM_ACTIVATE));
    // Comes after the delete and before the items are counted and their values read.
    processor->applyRemoveNodeChanges();
    ASSERT_EQ(repeat->getItemCount(), 2u);
    // The delete took the second node, with q at 3. The item with 5 moved up from third to second
    // and still shows 10.
    EXPECT_EQ(shown(), (std::vector<std::string>{"16", "10"}));
    // Typing into the second remaining item's input changes that item's node and its own output.
    ASSERT_TRUE(processor->updateControlValue(inItem(2, u"q"), u"21"));
    EXPECT_EQ(data(u"list/item[2]/q"), u"21");
    EXPECT_EQ(data(u"list/item[1]/q"), u"8");
    EXPECT_EQ(lastValue(inItem(2, u"twice")), "42");
    // The first item keeps 16, which shows that the typed value did not reach the neighbouring
    // item through the shared id attribute.
    EXPECT_EQ(lastValue(inItem(1, u"twice")), "16");
}

// The group's ref depends on index("r"), so its node can change while the instance data stays the
// same. The test checks this for display first and then for writing.
TEST_F(GroupTest, GroupOnTheCurrentItemFollowsTheRepeatIndex) {
    open("<xf:repeat id='r' nodeset='list/item'><xf:output id='ro' ref='q'/></xf:repeat>"
         "<xf:group id='detail' ref='list/item[index(\"r\")]'><xf:input id='dq' ref='q'/>"
         "<xf:output id='dd' value='q * 10'/></xf:group>"
         "<xf:trigger id='second'><xf:label>2</xf:label>"
         "<xf:setindex ev:event='DOMActivate' repeat='r' index='2'/></xf:trigger>");
    // The last value sent to the element.
    auto last = [&](const std::string &id) {
        // Returns the whole record, not just the value, or "(none)" if there is no value record.
        // The rfind call with position 0 tests whether the record starts with the given prefix.
        std::string value = "(none)";
        for (const std::string &r : records({id}))
            if (r.rfind("set-value ", 0) == 0)
                value = r;
        return value;
    };
    // The index starts at 1, so the group stands on the first item: q is 3, and q * 10 is 30.
    EXPECT_EQ(last("dq"), "set-value dq 3");
    EXPECT_EQ(last("dd"), "set-value dd 30");
    // setindex writes no data. The group has to be bound again because the index moved, and its
    // content then shows the second item's 5 and 50.
    ASSERT_TRUE(processor->notifyEvent(id(u"second"), events::DOM_ACTIVATE));
    EXPECT_EQ(last("dq"), "set-value dq 5");
    EXPECT_EQ(last("dd"), "set-value dd 50");
    ASSERT_TRUE(processor->updateControlValue(id(u"dq"), u"9"));
    // Typing writes to the item the group stands on now. The first item's q must keep its 3, which
    // it would lose if the input were still bound to its starting node.
    EXPECT_EQ(data(u"list/item[2]/q"), u"9");
    EXPECT_EQ(data(u"list/item[1]/q"), u"3");
    EXPECT_EQ(last("dd"), "set-value dd 90");
    // Both copies of ro pass the filter, so the list may hold several records; one with the new
    // value is enough.
    auto shown = records({"ro"});
    EXPECT_NE(std::find(shown.begin(), shown.end(), "set-value ro 9"), shown.end()) << "the second item's";
}

} // namespace

// A control naming another model binds in that model whatever it stands in: a group, a bound group,
// a repeat item, a case of a bound switch, all of the first model; an action there writes that
// model's data.
TEST(GroupModelTest, AControlNamingAnotherModelBindsInThatModelInAnyContainer) {
    // Both models have a v, holding "one" and "two". A control bound in the wrong model would
    // therefore show "one" rather than stay empty, and the test can tell.
    const std::string page =
        pageHead() +
        "<head><xf:model id='m1'><xf:instance><a xmlns=''><v>one</v><list><i/><i/></list><s>1</s></a>"
        "</xf:instance></xf:model><xf:model id='m2'><xf:instance><b xmlns=''><v>two</v></b></xf:instance>"
        "</xf:model></head><body>"
        "<xf:group><xf:output model='m2' ref='v'/></xf:group>"
        "<xf:group ref='list'><xf:output model='m2' ref='v'/></xf:group>"
        "<xf:repeat id='r' nodeset='list/i'><xf:output model='m2' ref='v'/></xf:repeat>"
        "<xf:switch ref='s'><xf:case id='c'><xf:output model='m2' ref='v'/></xf:case></xf:switch>"
        "<xf:group ref='list'><xf:trigger id='t'><xf:setvalue ev:event='DOMActivate' model='m2' ref='v'>"
        "three</xf:setvalue></xf:trigger></xf:group></body></html>";
    // Below log level 6 a change rebinds only what it reaches; from 6 on everything.
    for (int32_t level : {1, 8}) {
        SCOPED_TRACE(level);
        MemoryHost host(level);
        host.addDocument(PAGE_URL, page);
        XFormsProcessor processor(PAGE_URL, &host);
        ASSERT_TRUE(processor.start());
        // Counts distinct targets, so a control that reports the same value twice counts once. It
        // also fails for any disabled control in the list, as a control whose binding was lost
        // could be.
        auto shown = [&](const std::u16string &value) {
            std::set<int32_t> targets;
            for (ChangeInstruction *c : processor.getChangeList()) {
                EXPECT_NE(c->getType(), ChangeInstruction::SET_DISABLED) << c->getTarget();
                if (c->getType() == ChangeInstruction::SET_VALUE && c->getValue() == value)
                    targets.insert(c->getTarget());
            }
            return targets.size();
        };
        // Five outputs: two groups, two repeat items, one case.
        EXPECT_EQ(shown(u"two"), 5u);
        // No output may have shown the first model's v, not even before a later record with the
        // right value.
        EXPECT_EQ(shown(u"one"), 0u);
        XFE *trigger = processor.getXFormsDocument()->getElementByIdAttribute(u"t");
        // The trigger stands in a group bound to the first model's list, yet its action names m2.
        // All five outputs must follow the write, at both log levels.
        ASSERT_TRUE(processor.notifyEvent(trigger->getId(), events::DOM_ACTIVATE));
        EXPECT_EQ(shown(u"three"), 5u);
        auto *m2 = static_cast<XFEModel *>(processor.getXFormsDocument()->getElementByIdAttribute(u"m2"));
        // Reads the second model's data itself, so that the check does not rest on the records
        // alone.
        EXPECT_EQ(m2->evaluateString(m2, u"v", nullptr), u"three");
    }
}
