// Form pages live in the fake browser: user events go through the event object, the browser
// controller, the event bridge and the engine, and the engine's changes come back onto the page.
#include "browser/headless/LivePage.h"
#include "browser/testing/RenderedPage.h"

#include "browser/common/ConnectorException.h"
#include "browser/frontdoor/VeltoEventProc.h"
#include "browser/live/NormalIEDOMManipulator.h"
#include "platform/Text.h"
#include "xforms/host/MemoryHost.h"

#include "tests/support/TempDir.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace {

// The process log takes its settings before any test's own registry hides them.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using browser::LivePage;
using browser::testing::formPage;
using browser::testing::nodeOf;
using platform::dom::Element;
using Kind = platform::dom::ScriptedWindow::Record::Kind;

// A form page run live; the process log records at the most detailed level.
struct Live {
    // The document goes into the host under the same URL the page is then opened from, so it has
    // to be added first. The address is a separate value, what the browser believes it is showing,
    // so a test can run the same form under another scheme.
    explicit Live(const std::string &xhtml, const std::u16string &address = u"plf://localhost/form.xhtml")
        : host(1) {
        browser::testing::ProcessLog::instance();
        host.addDocument(u"file:///form.xhtml", xhtml);
        page = std::make_unique<LivePage>(host, u"file:///form.xhtml", address);
    }
    // A missing id is recorded as a test failure but does not stop the test, and null is still
    // returned. Callers that go on to dereference the result need their own ASSERT_NE.
    Element *byId(const std::u16string &id) {
        Element *e = page->byId(id);
        EXPECT_NE(e, nullptr) << platform::toUtf8(id);
        return e;
    }
    // A reference to the window's own list, which grows as events run. A test that wants to know
    // what one event added has to copy the size beforehand.
    const std::vector<platform::dom::ScriptedWindow::Record> &records() { return page->window().records(); }
    // Null gives an empty string, so text(byId(...)) on a missing element ends as a failed
    // comparison and not as a crash.
    std::u16string text(Element *e) { return e ? e->innerText() : u""; }

    // The install folder: the error page's template and the store.
    testsupport::TempInstall install;
    xforms::MemoryHost host;
    // Declared after the host and the install folder: members are destroyed in reverse order, so
    // the page goes first, while the host it was built on still exists.
    std::unique_ptr<LivePage> page;
};

// The arguments are pasted into single-quoted attributes and element text without escaping. A ref
// holding a single quote, or a label holding a bare <, would break the document.
std::string input(const std::string &id, const std::string &ref, const std::string &label) {
    return "<xf:input id='" + id + "' ref='" + ref + "'><xf:label>" + label + "</xf:label></xf:input>";
}

// No user event is fired here: what is checked has happened by the time the Live constructor
// returns, since the message hangs on xforms-ready.
TEST(LivePageTest, OnloadBindsAndShowsTheInitialModalMessageAsAnAlert) {
    Live live(formPage("<xf:output id='o' ref='a'/>", "<d xmlns=''><a>1</a></d>",
                       "<xf:message ev:event='xforms-ready' level='modal'>Welcome &lt;b&gt;</xf:message>"));
    auto *object = live.page->state();
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->manipulator, nullptr) << "the event object bound and made the manipulator";
    EXPECT_TRUE(object->pendingInstructions.empty());
    // Exactly one record: the start-up message is neither lost nor shown twice. ASSERT guards the
    // index that follows.
    ASSERT_EQ(live.records().size(), 1u);
    EXPECT_EQ(live.records()[0].kind, Kind::ALERT);
    // The entities were resolved when the form was parsed, so the alert carries the characters <
    // and > as plain text.
    EXPECT_EQ(live.records()[0].text, u"Welcome <b>");
    EXPECT_TRUE(live.page->browser().ignoredStatements().empty());
}

// One field's changes are followed both ways: out to the engine as a list of sent events, and back
// as changes to other elements. The handler on DOMFocusOut writes to b, which gives the blur an
// effect that can be seen on the page.
TEST(LivePageTest, TypingAndLeavingSendsTheValueBlurAndNextAndUpdatesADependentOutput) {
    Live live(formPage(input("in", "a", "A") + "<xf:output id='out' value='concat(\"[\", a, \"]\")'/>" +
                           "<xf:input id='other' ref='b'><xf:label>B</xf:label></xf:input>",
                       "<d xmlns=''><a>1</a><b/></d>",
                       "<xf:action ev:event='DOMFocusOut' ev:observer='in'><xf:setvalue "
                       "ref='b'>left</xf:setvalue></xf:action>"));
    Element *in = live.byId(u"in");
    ASSERT_NE(in, nullptr);
    // Start-up has already applied instructions, so the list is emptied before the step that is to
    // be measured.
    live.page->applied().clear();
    live.page->browser().type(in, u"<i>x</i>");
    EXPECT_TRUE(live.page->applied().empty()) << "typing sends nothing";
    // Cleared after the typing, so the focus event that typing brings on is not in the list
    // compared next. In the Shift+Tab half the list is cleared before the typing, and there
    // DOM_FOCUS comes first.
    live.page->sent().clear();
    // 9 is the key code of Tab. Leaving the field is what sends the typed value; the value goes
    // ahead of the blur, and the blur ahead of the move.
    live.page->browser().key(in, 9);
    EXPECT_EQ(live.page->sent(),
              (std::vector<std::u16string>{u"DOM_VALUE_CHANGED", u"DOM_BLUR", u"DOM_NEXT"}));
    EXPECT_EQ(live.byId(u"other")->value(), u"left") << "the blur reached the engine as DOMFocusOut";
    Element *out = live.byId(u"out");
    // concat("[", a, "]") with a set to <i>x</i> gives [<i>x</i>]. Had the value been taken as
    // markup, the text would read [x] and the next check would find an i element.
    EXPECT_EQ(live.text(out), u"[<i>x</i>]") << "the value lands as text, never as markup";
    EXPECT_TRUE(out->getElementsByTagName(u"i").empty());
    // Shift+Tab goes back instead.
    live.page->sent().clear();
    live.page->browser().type(in, u"y");
    live.page->browser().key(in, 9, true);
    EXPECT_EQ(live.page->sent(),
              (std::vector<std::u16string>{u"DOM_FOCUS", u"DOM_VALUE_CHANGED", u"DOM_BLUR", u"DOM_PREV"}));
}

// The three values walk the constraint through its transitions from a valid 1: 0 turns it invalid,
// -1 leaves it invalid, 3 makes it valid again. The total is calculated from the same node, so
// each step also updates the output whose label is watched.
TEST(LivePageTest, AValueMadeInvalidShowsTheAlertTextAndReadOnlyLabelsKeepTheirColour) {
    Live live(
        formPage("<xf:input id='qty' ref='q'><xf:label>Quantity</xf:label>"
                 "<xf:alert>A whole number &amp; above 0</xf:alert></xf:input>"
                 "<xf:output id='total' ref='t'><xf:label id='tl'>Total</xf:label></xf:output>",
                 "<d xmlns=''><q>1</q><t/></d>",
                 "<xf:bind nodeset='q' constraint='. &gt; 0'/><xf:bind nodeset='t' calculate='../q * 2'/>"));
    Element *qty = live.byId(u"qty");
    ASSERT_NE(qty, nullptr);
    Element *label = live.byId(u"tl");
    ASSERT_NE(label, nullptr);
    // value_or turns a missing style attribute into an empty string, so that case fails the search
    // instead of reading an empty optional. This first check fixes the colour before any change is
    // made.
    EXPECT_NE(label->getAttribute(u"style").value_or(u"").find(u"aquamarine"), std::u16string::npos);
    for (const char16_t *value : {u"0", u"-1", u"3"}) {
        SCOPED_TRACE(platform::toUtf8(value));
        // Records pile up over the rounds, so each round is judged by the difference: 0 adds one
        // alert, -1 and 3 add none.
        const size_t before = live.records().size();
        live.page->browser().type(qty, value);
        // Typing alone changes nothing in the engine; the blur sends the value, and the constraint
        // is checked on what it brings.
        live.page->browser().blur(qty);
        // Building a u16string on one side makes this a comparison of characters. Two plain
        // char16_t pointers would be compared by address.
        const bool invalid = value != std::u16string(u"3");
        // Only the change that makes the value invalid brings the alert, with its text.
        const size_t alerts = value == std::u16string(u"0") ? 1 : 0;
        ASSERT_EQ(live.records().size(), before + alerts);
        if (alerts) {
            EXPECT_EQ(live.records().back().kind, Kind::ALERT);
            EXPECT_EQ(live.records().back().text, u"A whole number & above 0");
        }
        // The colour follows the state, not the transition: it is still there for -1, although no
        // second alert came, and gone for 3.
        EXPECT_EQ(qty->getAttribute(u"style").value_or(u"").find(u"lightsalmon") != std::u16string::npos,
                  invalid);
        EXPECT_NE(label->getAttribute(u"style").value_or(u"").find(u"aquamarine"), std::u16string::npos)
            << "the label of a read-only output keeps its colour after a change";
    }
    // The last value was 3, and ../q * 2 gives 6, so the calculation went on following the field
    // through the invalid values.
    EXPECT_EQ(live.text(live.byId(u"total")), u"6");
}

// The data starts with XL while the list offers S and L. The list then needs a choice that stands
// for "no item", and that choice must not be written back to the data merely because the user
// passed through the list.
TEST(LivePageTest, AListBoxWhoseValueNamesNoItemLeavesTheDataAloneUntilTheUserPicks) {
    const std::string items = "<xf:item><xf:label>Small</xf:label><xf:value>S</xf:value></xf:item>"
                              "<xf:item><xf:label>Large</xf:label><xf:value>L</xf:value></xf:item>";
    Live live(formPage("<xf:select1 id='size' ref='a'><xf:label>Size</xf:label>" + items +
                           "</xf:select1><xf:output id='out' ref='a'/>"
                           "<xf:trigger id='odd'><xf:label>Odd</xf:label>"
                           "<xf:setvalue ev:event='DOMActivate' ref='a'>XL</xf:setvalue></xf:trigger>",
                       "<d xmlns=''><a>XL</a></d>"));
    Element *list = live.byId(u"size");
    ASSERT_NE(list, nullptr);
    // Keeps three outcomes apart: "(none)" when nothing is selected, "?" for a selected option
    // without a value attribute, and otherwise the value itself. An empty result therefore means
    // an option with an empty value is selected.
    auto shown = [&] {
        const int32_t at = list->selectedIndex();
        Element *option = at >= 0 ? list->item(at) : nullptr;
        return option ? option->getAttribute(u"value").value_or(u"?") : u"(none)";
    };
    EXPECT_EQ(shown(), u"");
    // Leaving the list without picking changes nothing.
    live.page->browser().focus(list);
    live.page->browser().blur(list);
    // If leaving the list had sent the empty choice, the output bound to the same node would now
    // be blank.
    EXPECT_EQ(live.text(live.byId(u"out")), u"XL");
    // Picking the first item takes it.
    live.page->browser().choose(list, {0});
    EXPECT_EQ(live.text(live.byId(u"out")), u"S");
    EXPECT_EQ(shown(), u"S");
    // A value set by the form that names no item brings the empty choice back, once.
    for (const int32_t pick : {1, 0}) {
        // The trigger writes XL again, putting the data back to a value no item has before each
        // pick. The picks 1 and 0 still reach Large and Small, so the empty choice does not take
        // an index ahead of the items.
        live.page->browser().click(live.byId(u"odd"));
        EXPECT_EQ(live.text(live.byId(u"out")), u"XL");
        EXPECT_EQ(shown(), u"");
        live.page->browser().choose(list, {pick});
        EXPECT_EQ(live.text(live.byId(u"out")), pick ? u"L" : u"S");
    }
    // Counts the options carrying the _xsi value -1, the mark of the empty choice. The value named
    // no item three times in this test, at the start and after two clicks; adding an option each
    // time would give 3.
    int32_t empty = 0;
    for (int32_t i = 0; i < list->length(); ++i)
        empty += list->item(i)->getAttribute(u"_xsi") == u"-1";
    EXPECT_EQ(empty, 1);
}

// The instructions of a kind among those applied, and where the first stands (-1: none).
size_t countOf(const std::vector<std::u16string> &applied, const std::u16string &name) {
    // std::count returns a signed type; the cast lets the result be compared with unsigned
    // literals such as 1u.
    return static_cast<size_t>(std::count(applied.begin(), applied.end(), name));
}
// The place is an index into the applied list, which is in order of application, so two places can
// be compared to tell which instruction came first.
ptrdiff_t placeOf(const std::vector<std::u16string> &applied, const std::u16string &name) {
    auto it = std::find(applied.begin(), applied.end(), name);
    return it == applied.end() ? -1 : it - applied.begin();
}

// xmlns='' puts the elements in no namespace, which is what an unprefixed name such as phone in an
// XPath expression selects.
const std::string phones = "<p xmlns=''><phone>1</phone><phone>2</phone></p>";

// at is an XPath expression, "1" or "last()" here, and position is "before" or "after" it. The
// inserted node is a copy of the last one: with phones 1 and 2, inserting before the first gives
// 2, 1, 2.
std::string addPhone(const std::string &at, const std::string &position) {
    return "<xf:trigger id='add'><xf:label>Add</xf:label><xf:insert ev:event='DOMActivate' nodeset='phone' "
           "at='" +
           at + "' position='" + position + "'/></xf:trigger>";
}

// The values of the page's text inputs inside the element, in order, with whether each is shown.
std::vector<std::u16string> inputValues(Element *root) {
    std::vector<std::u16string> values;
    // Elements come in document order, so the result shows the order of the rows on the page.
    // Inputs of other types are passed over, and a text input without a value counts as "?", so it
    // still shows in a comparison.
    for (Element *e : root->getElementsByTagName(u"input"))
        if (e->inputType() == u"text")
            values.push_back(e->value().value_or(u"?"));
    return values;
}

// A row holding a list whose items come from the data: the added row shows its list with every
// item, as the first row does.
TEST(LivePageTest, AddRowShowsTheNewRowsListWithItsItems) {
    // The itemset uses an absolute path, so each row's list offers the same two items wherever the
    // row stands, while item is taken from the row's own line.
    Live live(formPage("<xf:repeat id='r' nodeset='line'><xf:select1 ref='item' appearance='minimal'>"
                       "<xf:label>Item</xf:label><xf:itemset nodeset='/o/items/i'><xf:label ref='n'/>"
                       "<xf:value ref='v'/></xf:itemset></xf:select1></xf:repeat>"
                       "<xf:trigger id='add'><xf:label>Add</xf:label><xf:insert ev:event='DOMActivate' "
                       "nodeset='line' at='last()' position='after'/></xf:trigger>",
                       "<o xmlns=''><line><item>b</item></line><items><i><n>A</n><v>a</v></i>"
                       "<i><n>B</n><v>b</v></i></items></o>"));
    live.page->applied().clear();
    live.page->browser().click(live.byId(u"add"));
    EXPECT_EQ(countOf(live.page->applied(), u"ACT_INSERT"), 1u);
    // Found by tag and not by id, because the list in the added row has no id in the form. The
    // page's text is printed if the number is wrong.
    const std::vector<Element *> lists = live.page->page().body()->getElementsByTagName(u"select");
    ASSERT_EQ(lists.size(), 2u) << platform::toUtf8(live.page->page().body()->innerText());
    for (Element *list : lists) {
        // Exactly two also means that no empty choice was added: the copied value b names an item.
        // ASSERT stops the test before items are read from a shorter list.
        ASSERT_EQ(list->length(), 2) << "every row's list has its items";
        EXPECT_EQ(list->item(0)->innerText(), u"A");
        EXPECT_EQ(list->item(1)->innerText(), u"B");
    }
    // The labels are A and B, so b is the item at index 1.
    EXPECT_EQ(lists[1]->selectedIndex(), 1) << "the new row is a copy of the last, item b";
    EXPECT_EQ(live.page->page().body()->innerText().find(u"Internal error"), std::u16string::npos);
}

// The same with the rows of a table repeated (the attribute form on a table row): the added row is a
// row of that table, with its list.
TEST(LivePageTest, AddRowOfATableShowsTheNewRowsListWithItsItems) {
    // Here the repeat is not an element of its own: the attribute makes each tr a row, so a new
    // row has to be created between the rows of an existing table.
    Live live(formPage("<table><tr xf:repeat-nodeset='line'><td><xf:select1 ref='item'>"
                       "<xf:label>Item</xf:label><xf:itemset nodeset='/o/items/i'><xf:label ref='n'/>"
                       "<xf:value ref='v'/></xf:itemset></xf:select1></td></tr></table>"
                       "<xf:trigger id='add'><xf:label>Add</xf:label><xf:insert ev:event='DOMActivate' "
                       "nodeset='line' at='last()' position='after'/></xf:trigger>",
                       "<o xmlns=''><line><item>b</item></line><items><i><n>A</n><v>a</v></i>"
                       "<i><n>B</n><v>b</v></i></items></o>"));
    // The second round inserts after a row that itself was added by a click, so an added row must
    // serve as an anchor just as one from start-up does.
    for (int added = 1; added <= 2; ++added) {
        live.page->browser().click(live.byId(u"add"));
        EXPECT_EQ(live.page->page().body()->innerText().find(u"Internal error"), std::u16string::npos)
            << platform::toUtf8(live.page->page().body()->innerText());
        const std::vector<Element *> lists = live.page->page().body()->getElementsByTagName(u"select");
        // One list from start-up plus one for each click: 2 in the first round, 3 in the second.
        // The lists are collected anew each time.
        ASSERT_EQ(lists.size(), 1u + added) << platform::toUtf8(live.page->page().body()->innerText());
        for (Element *list : lists) {
            ASSERT_EQ(list->length(), 2) << "every row's list has its items";
            EXPECT_EQ(list->item(1)->innerText(), u"B");
            // The parent of the list is its cell and the parent of that is the row. A list put
            // beside the table instead would have other ancestors.
            EXPECT_EQ(list->parentElement()->parentElement()->tagName(), u"TR") << "in a row of the table";
        }
        EXPECT_NE(live.byId(u"add"), nullptr) << "the rest of the page stays";
    }
}

// The items of each list on the page, in page order: a list box's option values, or the values of
// a group of radio buttons or check boxes, each list as "a,b,c", the lists joined by "|".
std::string listsOn(Element *body) {
    std::string out;
    // Elements are visited in document order. A SELECT counts even when it has no options, while a
    // DIV counts if a radio button or check box lies anywhere inside it. A DIV wrapped round such
    // a group would therefore list the same items again.
    for (Element *e : body->all()) {
        std::vector<Element *> items;
        if (e->tagName() == u"SELECT") {
            for (int32_t i = 0; i < e->length(); ++i)
                items.push_back(e->item(i));
        } else if (e->tagName() == u"DIV") {
            for (Element *in : e->getElementsByTagName(u"input"))
                if (in->inputType() == u"radio" || in->inputType() == u"checkbox")
                    items.push_back(in);
            if (items.empty())
                continue;
        } else {
            continue;
        }
        std::string list;
        for (Element *item : items)
            list += (list.empty() ? "" : ",") + platform::toUtf8(item->getAttribute(u"value").value_or(u"?"));
        out += (out.empty() ? "" : "|") + list;
    }
    return out;
}

// A list whose itemset's node-set gains or loses nodes shows the items the engine has: outside a
// repeat, beside a repeat over the same nodes, in an added row, a row's own list, in a table row.
TEST(LivePageTest, ListsFollowNodesInsertedIntoAndDeletedFromTheirItemsetsNodeset) {
    // One line and a choice that names it, so the list starts with a single item, selected.
    const std::string lines = "<d xmlns=''><line><t>first</t></line><choice>first</choice></d>";
    const auto lineList = [](const std::string &ui) {
        return "<xf:select1 id='sel' ref='choice'" + ui +
               "><xf:label>Line</xf:label><xf:itemset nodeset='/d/line'><xf:label ref='t'/>"
               "<xf:value ref='t'/></xf:itemset></xf:select1><xf:output id='picked' ref='choice'/>"
               "<xf:trigger id='add'><xf:label>Add</xf:label><xf:action ev:event='DOMActivate'><xf:insert "
               "nodeset='line' at='last()' position='after'/><xf:setvalue ref='line[last()]/t' "
               "value=\"concat('line ', count(/d/line))\"/></xf:action></xf:trigger>"
               "<xf:trigger id='drop'><xf:label>Drop</xf:label><xf:delete ev:event='DOMActivate' "
               "nodeset='line' at='1'/></xf:trigger>";
    };
    // The options stand outside the lines, so every row's list is built from the same nodes and
    // inserting a line leaves the itemset's nodes as they were.
    const std::string shared = "<d xmlns=''><line><pick>b</pick></line><opts><o>a</o><o>b</o></opts></d>";
    // Each o is a leaf that serves as label and value at once, hence ref='.' for both.
    const std::string sharedList = "<xf:select1 ref='pick'><xf:label>Pick</xf:label><xf:itemset "
                                   "nodeset='/d/opts/o'><xf:label ref='.'/><xf:value ref='.'/></xf:itemset>"
                                   "</xf:select1>";
    const std::string addLine =
        "<xf:trigger id='add'><xf:label>Add</xf:label><xf:insert ev:event='DOMActivate' "
        "nodeset='line' at='last()' position='after'/></xf:trigger>";
    // Here the options are children of the line, so each row has an item list of its own and
    // copying or deleting a line takes its options along.
    const std::string own = "<d xmlns=''><line><pick>b</pick><o>a</o><o>b</o></line></d>";
    // The itemset is evaluated from the node the list is bound to, pick, so ../o means the options
    // of the same line. The triggers are inside the repeat and work from the line itself. Their
    // ids would occur once for each row, so the cases that click them use data with one line.
    const std::string ownList =
        "<xf:repeat id='r' nodeset='line'><xf:select1 ref='pick'><xf:label>Pick"
        "</xf:label><xf:itemset nodeset='../o'><xf:label ref='.'/><xf:value ref='.'/>"
        "</xf:itemset></xf:select1>"
        "<xf:trigger id='more'><xf:label>More</xf:label><xf:action ev:event='DOMActivate'>"
        "<xf:insert nodeset='o' at='last()' position='after'/><xf:setvalue "
        "ref='o[last()]'>c</xf:setvalue></xf:action></xf:trigger>"
        "<xf:trigger id='less'><xf:label>Less</xf:label><xf:delete ev:event='DOMActivate' "
        "nodeset='o' at='1'/></xf:trigger></xf:repeat>";
    // The clicks are ids pressed in the given order. lists is the expected page in the notation of
    // listsOn: commas within a list, bars between lists.
    struct Case {
        const char *name;
        std::string data, body;
        std::vector<const char16_t *> clicks;
        std::string lists;
    };
    const Case cases[] = {
        {"a list outside a repeat", lines, lineList(""), {u"add", u"add"}, "first,line 2,line 3"},
        {"a node deleted: the value names no item", lines, lineList(""), {u"add", u"drop"}, "line 2,"},
        {"radio buttons", lines, lineList(" appearance='full' ui='radio'"), {u"add"}, "first,line 2"},
        {"beside a repeat over the same nodes",
         lines,
         "<xf:repeat id='r' nodeset='line'><xf:input ref='t'><xf:label>T</xf:label></xf:input></xf:repeat>" +
             lineList(""),
         {u"add"},
         "first,line 2"},
        {"a list in an added row",
         shared,
         "<xf:repeat id='r' nodeset='line'>" + sharedList + "</xf:repeat>" + addLine,
         {u"add"},
         "a,b|a,b"},
        {"a row's own list, a node added", own, ownList, {u"more"}, "a,b,c"},
        {"a row's own list, a node deleted", own, ownList, {u"less"}, "b"},
        {"a row with its own list deleted",
         "<d "
         "xmlns=''><line><pick>b</pick><o>a</o><o>b</o></line><line><pick>y</pick><o>x</o><o>y</o></line></"
         "d>",
         ownList + "<xf:trigger id='drop'><xf:label>Drop</xf:label><xf:delete ev:event='DOMActivate' "
                   "nodeset='line' at='1'/></xf:trigger>",
         {u"drop"},
         "x,y"},
        {"a list in an added table row",
         shared,
         "<table><tbody xf:repeat-nodeset='line'><tr><td>" + sharedList + "</td></tr></tbody></table>" +
             addLine,
         {u"add"},
         "a,b|a,b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A page of its own for each case, so the clicks of one case cannot change the data of the
        // next.
        Live live(formPage(c.body, c.data));
        // Each id is looked up just before its click, after the page has taken in the changes of
        // the click before.
        for (const char16_t *id : c.clicks)
            live.page->browser().click(live.byId(id));
        Element *body = live.page->page().body();
        EXPECT_EQ(body->innerText().find(u"Internal error"), std::u16string::npos)
            << platform::toUtf8(body->innerText());
        EXPECT_EQ(listsOn(body), c.lists);
    }
    // The list is written again once, and no row is inserted for its item; a new item can be picked:
    // its value reaches the data.
    Live live(formPage(lineList(""), lines));
    live.page->applied().clear();
    live.page->browser().click(live.byId(u"add"));
    // The click both inserts a line and sets its text, and each affects the items. The list is
    // still sent a single time, with the final state.
    EXPECT_EQ(countOf(live.page->applied(), u"ACT_VALUE_SELECT_CHANGE"), 1u);
    EXPECT_EQ(countOf(live.page->applied(), u"ACT_INSERT"), 0u);
    // Index 1 is the item the click added, after first at index 0. The output is bound to the same
    // node as the list and so shows what reached the data.
    live.page->browser().choose(live.byId(u"sel"), {1});
    EXPECT_EQ(live.text(live.byId(u"picked")), u"line 2");
}

// The four cases cross two row contents with two ends of the repeat. An insertion at the start has
// to push existing rows down, one at the end has to stay ahead of the paragraph that follows.
TEST(LivePageTest, AddRowInsertsTheNewRowAtItsPlaceInEachRepeatLayout) {
    // before doubles as a switch: when it is not empty, the rows hold a group and the repeat
    // itself stands inside one.
    struct Case {
        const char *name;
        std::string before, after; // around the repeat
        std::string at, position;
        std::vector<std::u16string> values;
    };
    const std::string repeat =
        "<xf:repeat id='r' nodeset='phone'><xf:input ref='.'><xf:label>P</xf:label></xf:input></xf:repeat>";
    // Same values as the plain repeat, but the input of each row sits one group deeper.
    const std::string held =
        "<xf:repeat id='r' nodeset='phone'><xf:group><xf:input ref='.'><xf:label>P</xf:label>"
        "</xf:input></xf:group></xf:repeat>";
    for (const Case &c : {
             Case{"rows at the end", "", "", "last()", "after", {u"1", u"2", u"2"}},
             Case{"rows at the start", "", "", "1", "before", {u"2", u"1", u"2"}},
             Case{"rows holding sections, at the end",
                  "<xf:group id='g'>",
                  "</xf:group>",
                  "last()",
                  "after",
                  {u"1", u"2", u"2"}},
             Case{"rows holding sections, at the start",
                  "<xf:group id='g'>",
                  "</xf:group>",
                  "1",
                  "before",
                  {u"2", u"1", u"2"}},
         }) {
        SCOPED_TRACE(c.name);
        const bool holds = !c.before.empty();
        // The paragraph behind the repeat marks where the rows must end, and shows at the end of
        // the test that the insertion left it alone.
        Live live(formPage(c.before + (holds ? held : repeat) + c.after + "<p id='after'>after</p>" +
                               addPhone(c.at, c.position),
                           phones));
        live.page->applied().clear();
        live.page->browser().click(live.byId(u"add"));
        // The new item is inserted once, after the window grew to take it.
        EXPECT_EQ(countOf(live.page->applied(), u"ACT_INSERT"), 1u);
        // The two instructions stand directly one after the other; nothing else may be applied
        // between the change of the child list and the insertion.
        EXPECT_EQ(placeOf(live.page->applied(), u"ACT_VIEW_CHILDLIST") + 1,
                  placeOf(live.page->applied(), u"ACT_INSERT"));
        // Every row is on the page in the data's order, before what follows the repeat.
        EXPECT_EQ(inputValues(live.page->page().body()), c.values);
        // The new row's ids reach the engine: typing into it changes the right node.
        std::vector<Element *> inputs;
        for (Element *e : live.page->page().body()->getElementsByTagName(u"input"))
            if (e->inputType() == u"text")
                inputs.push_back(e);
        // Two phones and one inserted. ASSERT comes before the indexing below, which reads up to
        // element 2.
        ASSERT_EQ(inputs.size(), 3u);
        // Inserting before item 1 puts the new row first, at index 0; inserting after last() puts
        // it at index 2.
        Element *fresh = c.at == "1" ? inputs[0] : inputs[2];
        live.page->browser().type(fresh, u"9");
        live.page->browser().blur(fresh);
        auto *repeatNode = nodeOf(*live.page, u"r");
        ASSERT_NE(repeatNode, nullptr);
        // The cast is not checked at run time: it relies on the repeat's annotation being of this
        // type. The row count kept there has to follow the insertion, from 2 to 3, as well as the
        // page.
        auto *annotation = static_cast<browser::NormalIEAnnotationInfo *>(repeatNode->getAnnotation());
        EXPECT_EQ(annotation->rowCount, 3);
        EXPECT_EQ(live.page->byId(u"after")->innerText(), u"after");
    }
}

// Position 2 is counted anew on each click: 1, 2, 3 loses 2 and leaves 1, 3; the second click then
// removes 3, which has moved up, and leaves 1.
TEST(LivePageTest, DeleteRowTakesTheRowOffThePageInEachRepeatLayout) {
    const std::string three = "<p xmlns=''><phone>1</phone><phone>2</phone><phone>3</phone></p>";
    const std::string remove =
        "<xf:trigger id='del'><xf:label>Delete</xf:label><xf:delete ev:event='DOMActivate' "
        "nodeset='phone' at='2'/></xf:trigger>";
    for (const bool holds : {false, true}) {
        SCOPED_TRACE(holds ? "rows holding sections" : "rows at the end");
        const std::string repeat =
            holds
                ? "<xf:group id='g'><xf:repeat id='r' nodeset='phone'><xf:group><xf:input ref='.'><xf:label>P"
                  "</xf:label></xf:input></xf:group></xf:repeat></xf:group>"
                : "<xf:repeat id='r' nodeset='phone'><xf:input "
                  "ref='.'><xf:label>P</xf:label></xf:input></xf:repeat>";
        Live live(formPage(repeat + remove, three));
        live.page->applied().clear();
        live.page->browser().click(live.byId(u"del"));
        EXPECT_EQ(countOf(live.page->applied(), u"ACT_DELETE"), 1u);
        EXPECT_EQ(inputValues(live.page->page().body()), (std::vector<std::u16string>{u"1", u"3"}));
        // The annotation's own count must go down together with the rows on the page.
        auto *annotation =
            static_cast<browser::NormalIEAnnotationInfo *>(nodeOf(*live.page, u"r")->getAnnotation());
        EXPECT_EQ(annotation->rowCount, 2);
        // Again: the engine removed the item, and the page follows it once more.
        live.page->browser().click(live.byId(u"del"));
        EXPECT_EQ(inputValues(live.page->page().body()), (std::vector<std::u16string>{u"1"}));
    }
}

// The repeat's part of the page as markup, without the page ids, which the rendering numbers anew
// each time: what the browser lays out.
std::string repeatMarkup(Element *body) {
    std::string html = platform::toUtf8(platform::dom::outerHTML(*body));
    // From the first opening table tag to just before the last closing one; the final </table> is
    // left out, equally for both pages compared. Markup without a table is compared whole.
    const size_t from = html.find("<table"), to = html.rfind("</table>");
    html = from == std::string::npos || to == std::string::npos ? html : html.substr(from, to - from);
    // The digits are the part that differs between renderings; any other difference in tags,
    // attributes or order remains and makes the comparison fail.
    return std::regex_replace(html, std::regex(" _xid=\"[0-9]+\""), "");
}

// After an item is inserted or deleted, the page is laid out as a page rendered at once from the
// data it has then: each item in the elements, and of the kind and style, that the start-up
// rendering gives an item, whatever the rows hold (groups, controls beside groups, nested groups,
// plain controls, the page's own elements).
TEST(LivePageTest, AnItemInsertedOrDeletedIsLaidOutAsTheItemsWrittenAtStartUp) {
    // Both outputs are bound to n, so an item shows one value twice, and the two labels tell which
    // control stands where.
    const std::string item = "<xf:output ref='n'><xf:label>Item</xf:label></xf:output>";
    const std::string after = "<xf:output ref='n'><xf:label>After</xf:label></xf:output>";
    const auto group = [](const std::string &inside) { return "<xf:group>" + inside + "</xf:group>"; };
    struct Shape {
        const char *name;
        std::string row;
    };
    const Shape shapes[] = {
        {"a group", group(item)},
        {"two groups", group(item) + group(after)},
        {"a control before a group", after + group(item)},
        {"a control after a group", group(item) + after},
        {"nested groups", group(item + group(after) + item)},
        {"plain controls", item + after},
        {"a division", "<div>" + item + "</div>"},
        {"a span", "<span>" + item + "</span>"},
    };
    // action is the form markup put in the trigger, and values is the data that action leaves
    // behind, written out by hand.
    struct Change {
        const char *name;
        std::string action;
        std::vector<const char *> values; // the items' values afterwards
    };
    // An insertion copies the last item, so each insertion adds another c to a, b, c: after item 1
    // it gives a, c, b, c, and before item 1 it gives c, a, b, c.
    const Change changes[] = {
        {"inserted after item 1",
         "<xf:insert ev:event='DOMActivate' nodeset='i' at='1' position='after'/>",
         {"a", "c", "b", "c"}},
        {"inserted before item 1",
         "<xf:insert ev:event='DOMActivate' nodeset='i' at='1' position='before'/>",
         {"c", "a", "b", "c"}},
        {"inserted after the last",
         "<xf:insert ev:event='DOMActivate' nodeset='i' at='3' position='after'/>",
         {"a", "b", "c", "c"}},
        {"item 2 deleted", "<xf:delete ev:event='DOMActivate' nodeset='i' at='2'/>", {"a", "c"}},
    };
    const auto data = [](const std::vector<const char *> &values) {
        std::string items;
        for (const char *v : values)
            items += std::string("<i><n>") + v + "</n></i>";
        return "<d xmlns=''>" + items + "</d>";
    };
    // Each of the 8 row shapes is run with each of the 4 changes, 32 pairs of pages, because where
    // a new row goes depends on what its neighbours consist of.
    for (const Shape &shape : shapes) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(shape.name) + ", " + change.name);
            // Both pages come from this one function with the same shape and the same trigger, so
            // they differ in their data alone.
            const auto page = [&](const std::vector<const char *> &values) {
                return formPage("<xf:repeat id='r' nodeset='i'>" + shape.row + "</xf:repeat>" +
                                    "<xf:trigger id='go'><xf:label>Go</xf:label>" + change.action +
                                    "</xf:trigger>",
                                data(values));
            };
            // The changed page starts from a, b, c and gets to its state by a click; the fresh one
            // is given that state as its data and is not clicked. Equal markup means the path
            // taken leaves no trace.
            Live changed(page({"a", "b", "c"}));
            changed.page->browser().click(changed.byId(u"go"));
            Live fresh(page(change.values));
            EXPECT_EQ(repeatMarkup(changed.page->page().body()), repeatMarkup(fresh.page->page().body()));
        }
    }
}

// An item's group made not relevant and relevant again is laid out as at start-up.
TEST(LivePageTest, AnItemsGroupHiddenAndShownAgainIsLaidOutAsAtStartUp) {
    Live live(formPage("<xf:repeat id='r' nodeset='i'><xf:group ref='n'><xf:output ref='.'><xf:label>Item"
                       "</xf:label></xf:output></xf:group></xf:repeat>"
                       "<xf:trigger id='hide'><xf:label>Hide</xf:label><xf:setvalue ev:event='DOMActivate' "
                       "ref='show'>n</xf:setvalue></xf:trigger>"
                       "<xf:trigger id='show'><xf:label>Show</xf:label><xf:setvalue ev:event='DOMActivate' "
                       "ref='show'>y</xf:setvalue></xf:trigger>",
                       "<d xmlns=''><show>y</show><i><n>a</n></i><i><n>b</n></i></d>",
                       "<xf:bind nodeset='i/n' relevant=\"/d/show = 'y'\"/>"));
    // Taken before the first click, so the last comparison is with the page as it was first
    // rendered. One node, show, drives the relevance of every n, so each click affects both rows.
    const std::string start = repeatMarkup(live.page->page().body());
    live.page->browser().click(live.byId(u"hide"));
    // Without this check, a hide that did nothing would let the final comparison pass as well.
    EXPECT_NE(repeatMarkup(live.page->page().body()), start) << "hidden";
    live.page->browser().click(live.byId(u"show"));
    EXPECT_EQ(repeatMarkup(live.page->page().body()), start);
}

// With neither case marked as selected, the first one, a, is shown at the start. phone[2] is bound
// in case b alone, so the text 2 has no reason to be on the page yet.
TEST(LivePageTest, ASwitchToggleIsOneReplacementInBlockAndTableLayout) {
    for (const bool inTable : {false, true}) {
        SCOPED_TRACE(inTable ? "table" : "block");
        const std::string cases =
            "<xf:switch id='s'><xf:case id='a'><xf:output id='oa' ref='phone[1]'/></xf:case>"
            "<xf:case id='b'><xf:input id='ib' ref='phone[2]'><xf:label>P</xf:label></xf:input>"
            "</xf:case></xf:switch>"
            "<xf:trigger id='toB'><xf:label>B</xf:label><xf:toggle ev:event='DOMActivate' "
            "case='b'/></xf:trigger><xf:trigger id='toA'><xf:label>A</xf:label><xf:toggle "
            "ev:event='DOMActivate' case='a'/></xf:trigger>";
        Live live(formPage(inTable ? "<xf:group id='g'>" + cases + "</xf:group>" : cases, phones));
        Element *body = live.page->page().body();
        EXPECT_EQ(body->innerText().find(u"2"), std::u16string::npos);
        // The second round goes back to cases that were shown and left before, which is a
        // different situation from showing b for the first time.
        for (int round = 0; round < 2; ++round) {
            live.page->applied().clear();
            live.page->browser().click(live.byId(u"toB"));
            // One replacement for the whole toggle: hiding one case and showing the other are not
            // sent as two changes.
            EXPECT_EQ(countOf(live.page->applied(), u"ACT_REPLACE"), 1u);
            Element *ib = live.page->byId(u"ib");
            ASSERT_NE(ib, nullptr);
            EXPECT_EQ(ib->value(), u"2");
            live.page->applied().clear();
            live.page->browser().click(live.byId(u"toA"));
            EXPECT_EQ(countOf(live.page->applied(), u"ACT_REPLACE"), 1u);
            EXPECT_EQ(live.page->byId(u"oa")->innerText(), u"1");
        }
        // The case shown is on the page once; the one left is hidden or held away.
        live.page->browser().click(live.byId(u"toB"));
        // By now b has been shown three times. Counting the inputs with its id under the body
        // would reveal copies left behind by the earlier showings.
        size_t shownInputs = 0;
        for (Element *e : body->getElementsByTagName(u"input"))
            if (e->getAttribute(u"id") == u"ib")
                ++shownInputs;
        EXPECT_EQ(shownInputs, 1u);
    }
}

// The hint and the help come by different routes: the hint is written into an element already on
// the page, while the help text is merged into a template file, published as a page and opened in
// a window of its own.
TEST(LivePageTest, MouseOverWithTheTimerShowsTheHintAndARightClickOpensTheHelpWindow) {
    Live live(formPage("<xf:input id='in' ref='a'><xf:label>A</xf:label><xf:hint>Type &lt;a&gt;</xf:hint>"
                       "<xf:help>Help text</xf:help></xf:input>",
                       "<d xmlns=''><a>1</a></d>"));
    Element *in = live.byId(u"in");
    Element *hint = live.byId(u"tarv_hm");
    live.page->browser().mouseOver(in, 30, 40);
    EXPECT_NE(hint->style().get(u"visibility"), u"visible") << "only the timer shows it";
    // The position is set by the mouse event itself, before the hint is visible. A pointer at y 40
    // gives a top of 50px.
    EXPECT_EQ(hint->style().get(u"top"), u"50px");
    // Time in the fake browser moves only when told to, so the test needs no real waiting; 1000 is
    // enough for the hint's timer to fire.
    live.page->browser().advance(1000);
    EXPECT_EQ(hint->style().get(u"visibility"), u"visible");
    EXPECT_EQ(hint->innerText(), u"Type <a>");
    live.page->browser().mouseOut(in);
    EXPECT_EQ(hint->style().get(u"visibility"), u"hidden");

    // Written by the publisher below during the right click, so it is empty until then.
    std::u16string filled;
    // The state holds the manipulator by a more general type. The cast gives null for any other
    // kind, which the ASSERT turns into a failure before the setters are called.
    auto *manipulator =
        dynamic_cast<browser::NormalIEDOMManipulator *>(live.page->state()->manipulator.get());
    ASSERT_NE(manipulator, nullptr);
    // The title t and the text m are fillers: in the published page they must have given way to
    // the help title and the help text.
    const std::string templ = "<html><head><title>t</title></head><body><div>m</div></body></html>";
    testsupport::TempDir dir;
    const std::string path = (dir / "messageTemplate.html").string();
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the manipulator reads the file.
    std::ofstream(path) << templ;
    manipulator->setTemplatePath(platform::toUtf16(path));
    // The publisher receives the finished HTML and returns the address it can be reached at. That
    // address is what the dialog record must show below, which ties the opened window to this
    // page.
    manipulator->setMessagePagePublisher([&](const std::u16string &html) {
        filled = html;
        return u"plf://.xpage/message/test.html";
    });
    live.page->browser().rightClick(in, 5, 6);
    Element *menu = live.byId(u"tarv_cm");
    EXPECT_EQ(menu->style().get(u"visibility"), u"hidden") << "the release on the menu chose Help";
    ASSERT_FALSE(live.records().empty());
    EXPECT_EQ(live.records().back().kind, Kind::MODELESS_DIALOG);
    EXPECT_EQ(live.records().back().text, u"plf://.xpage/message/test.html");
    EXPECT_NE(filled.find(u"<title>Velto Help</title>"), std::u16string::npos) << platform::toUtf8(filled);
    EXPECT_NE(filled.find(u"<div>Help text</div>"), std::u16string::npos);
    // The template file stays as it was.
    std::ifstream back(path);
    // The extra parentheses round the first argument keep the line from being parsed as a function
    // declaration.
    std::string kept((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, templ);
}

// Stands for the event bridge when the engine fails: what the bridge throws then.
class FailingEngine : public browser::NodeEventHandler {
public:
    // The flag picks the path that fails. With false, handleEvent throws; with true, plain events
    // pass without effect, so that a focus on the way to the selection does not fail first.
    explicit FailingEngine(bool onSelection) : onSelection_(onSelection) {}
    void handleEvent(int32_t, int32_t, browser::InstructionList &, browser::ControllableNodeImpl &) override {
        if (!onSelection_)
            throw browser::ConnectorException(5, u"Engine <failed>");
    }
    bool onSelection_;
    void handleSelectEvent(int32_t, const browser::SelectValue &, browser::InstructionList &,
                           browser::ControllableNodeImpl &) override {
        // Deliberately a standard exception and not one of the browser's own, so that the handler
        // for other types is reached.
        throw std::runtime_error("not an Exception");
    }
};

// The two failures must end the same way, with one error page in place of the form, but with
// different text: a ConnectorException passes its own message on, any other exception gets a
// general sentence.
TEST(LivePageTest, AnEngineExceptionWritesTheErrorPageAndThePageIsReplaced) {
    for (const bool select : {false, true}) {
        SCOPED_TRACE(select ? "a failure of another type" : "an engine failure");
        Live live(
            formPage(input("in", "a", "A") +
                         "<xf:select1 id='s' ref='a' appearance='full'><xf:label>S</xf:label>"
                         "<xf:item><xf:label>One</xf:label><xf:value>1</xf:value></xf:item>"
                         "<xf:item><xf:label>Two</xf:label><xf:value>2</xf:value></xf:item></xf:select1>",
                     "<d xmlns=''><a>1</a></d>"));
        // Lives until the end of this round and is destroyed before the page, since it is declared
        // after it. The page's own handler therefore has to be put back before the round ends.
        FailingEngine failing(select);
        live.page->nodes().setEventHandler(&failing);
        // Read now, because the event object found through the page may be another one once the
        // error page has replaced the form.
        const int32_t id = live.page->state()->browserId;
        if (select) {
            Element *list = nullptr;
            for (Element *e : live.page->page().body()->getElementsByTagName(u"select"))
                list = e;
            ASSERT_NE(list, nullptr);
            live.page->browser().choose(list, {1});
        } else {
            // A click on the input is enough to send an event to the engine; no value has to
            // change for the failure.
            live.page->browser().click(live.byId(u"in"));
        }
        EXPECT_EQ(live.page->browser().pagesWritten(), 1);
        // Read after the failure from the current document, so this is the text of the page that
        // was written and not of the form.
        const std::u16string text = live.page->page().body()->innerText();
        EXPECT_NE(text.find(select ? u"An unknown error has occured within event-handling of BrowserControl."
                                   : u"Engine <failed>"),
                  std::u16string::npos)
            << platform::toUtf8(platform::dom::outerHTML(*live.page->page().documentElement()));
        // The event object that wrote the page keeps the runtime state for the page it wrote.
        EXPECT_NE(live.page->controller().getRuntimeState(id), nullptr);
        // LivePage is itself the event handler in normal running. Without this line the nodes
        // would keep a pointer to the local object above after its destruction.
        live.page->nodes().setEventHandler(live.page.get());
    }
}

// A host that asks for a navigation when the page loads a document, as the client's host does.
class NavigatingHost : public xforms::MemoryHost {
public:
    NavigatingHost() : MemoryHost(1) {}
    // The element is ignored and the address is fixed. As long as no bridge is set, a load does
    // nothing.
    void loadDocument(xercesc::DOMElement *) override {
        if (bridge)
            bridge->setPendingNavigation(u"plf://mid/next.xhtml");
    }
    // Not owned. It can only be set once the page exists, because the bridge belongs to the page
    // and the page in turn needs the host for its construction.
    browser::EventBridge *bridge = nullptr;
};

// The action sets the value first and loads second, so a change for the output already exists when
// the navigation is asked for. Built without Live, whose host is a plain MemoryHost.
TEST(LivePageTest, APendingNavigationDropsTheStepsChanges) {
    testsupport::TempInstall install;
    NavigatingHost host;
    host.addDocument(u"file:///form.xhtml",
                     formPage("<xf:output id='o' ref='a'/><xf:trigger id='go'><xf:label>Go</xf:label>"
                              "<xf:action ev:event='DOMActivate'><xf:setvalue ref='a'>2</xf:setvalue>"
                              "<xf:load resource='plf://mid/next.xhtml'/></xf:action></xf:trigger>",
                              "<d xmlns=''><a>1</a></d>"));
    LivePage page(host, u"file:///form.xhtml");
    host.bridge = &page.bridge();
    page.applied().clear();
    page.browser().click(page.byId(u"go"));
    // The navigation is the single instruction applied; an update of the output before or after it
    // would show up in this list.
    EXPECT_EQ(page.applied(), (std::vector<std::u16string>{u"ACT_NAVIGATE"}));
    ASSERT_FALSE(page.window().records().empty());
    EXPECT_EQ(page.window().records().back().kind, Kind::NAVIGATION);
    EXPECT_EQ(page.window().records().back().text, u"plf://mid/next.xhtml");
    EXPECT_EQ(page.byId(u"o")->innerText(), u"1") << "the value change of the step is dropped";
}

// The same kind of form that raises an alert at start-up elsewhere, but under an http address. The
// event object is still made, yet it gets no manipulator, and the message, though bound to
// xforms-ready, does not appear.
TEST(LivePageTest, OnlyPlfPagesDriveTheEngine) {
    Live live(formPage("<xf:output ref='a'/>", "<d xmlns=''><a>1</a></d>",
                       "<xf:message ev:event='xforms-ready' level='modal'>Welcome</xf:message>"),
              u"http://elsewhere.example/form.html");
    ASSERT_NE(live.page->state(), nullptr);
    EXPECT_EQ(live.page->state()->manipulator, nullptr);
    EXPECT_TRUE(live.records().empty());
}

} // namespace
