// Rendering of form pages into annotated HTML, checked on the page a browser builds from it: golden
// renderings of the control shapes, page ids, event masks and handlers, layout placements, escaping,
// fragments for the live page, and the failures that end a rendering.
#include "browser/render/HtmlOutput.h"
#include "browser/render/NormalIERenderingProcessor.h"
#include "browser/render/RenderingHelper.h"
#include "browser/testing/RenderedPage.h"
#include "store/io/BufferedStream.h"
#include "xforms/common/XFEType.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFE.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <xercesc/dom/DOMNodeList.hpp>

namespace {

using browser::testing::formPage;
using browser::testing::ProcessLog;
using browser::testing::RenderedPage;
using platform::dom::Element;

// The variable exists for its initializer: it registers the environment while globals are being
// set up, before main runs the tests. Googletest takes ownership of the object, so nothing here
// deletes it.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

// The name does three jobs: it is the suffix of the test's name, the key of its golden and the
// text printed for a failing case. It must therefore be unique in the suite and hold just letters,
// digits and underscores, as googletest demands of parameter names.
struct GoldenCase {
    const char *name;
    std::string body;
    std::string data;
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as GoldenCase. Without it a failing case would be reported as a dump of the struct's
// bytes.
void PrintTo(const GoldenCase &c, std::ostream *os) {
    *os << c.name;
}

// The fixture holds no state: each case builds its own page in the test body, so the cases can run
// alone or in another order.
class RenderingGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RenderingGoldenTest, PageMatchesItsGolden) {
    const GoldenCase &c = GetParam();
    RenderedPage page(formPage(c.body, c.data));
    page.expectGolden(c.name);
}

// One record serves the shapes below: size "m" matches the item M, topics "b c" is a list that
// ticks two of three check boxes, and the three phones give a repeat three rows. The empty xmlns
// takes the elements out of the page's default namespace, because an unprefixed name in a ref
// matches elements in no namespace.
const std::string person =
    "<p xmlns=''><name>Ada</name><city>London</city><email>ada@example.org</email><size>m</size>"
    "<topics>b c</topics><phone>1</phone><phone>2</phone><phone>3</phone></p>";

INSTANTIATE_TEST_SUITE_P(
    Shapes, RenderingGoldenTest,
    ::testing::Values(
        // Two columns: a left label and its control fill a row; two labels on top share a band
        // above their controls.
        GoldenCase{"group_grid",
                   "<xf:group><xf:label>Person</xf:label>"
                   "<xf:input ref='name'><xf:label>Name</xf:label></xf:input>"
                   "<xf:input ref='city'><xf:label style:_tarv-label-side='top'>City</xf:label></xf:input>"
                   "<xf:input ref='email'><xf:label style:_tarv-label-side='top'>Mail</xf:label></xf:input>"
                   "</xf:group>",
                   person},
        GoldenCase{
            "select1_radio_and_list",
            "<xf:select1 ref='size' ui='radio'><xf:label>Size</xf:label>"
            "<xf:item><xf:label>S</xf:label><xf:value>s</xf:value></xf:item>"
            "<xf:item><xf:label>M</xf:label><xf:value>m</xf:value></xf:item></xf:select1>"
            "<xf:select1 ref='size'><xf:label>Size</xf:label>"
            "<xf:item><xf:label>S</xf:label><xf:value>s</xf:value></xf:item>"
            "<xf:choices><xf:label>Big</xf:label>"
            "<xf:item><xf:label>M</xf:label><xf:value>m</xf:value></xf:item></xf:choices></xf:select1>",
            person},
        GoldenCase{"select_checkboxes",
                   "<xf:select ref='topics' ui='checkbox'><xf:label>Topics</xf:label>"
                   "<xf:item><xf:label>A</xf:label><xf:value>a</xf:value></xf:item>"
                   "<xf:item><xf:label>B</xf:label><xf:value>b</xf:value></xf:item>"
                   "<xf:item><xf:label>C</xf:label><xf:value>c</xf:value></xf:item></xf:select>",
                   person},
        GoldenCase{"repeat_labels_once",
                   "<xf:repeat id='r' nodeset='phone' style:_tarv-repeat-labels='once'>"
                   "<xf:input ref='.'><xf:label>Phone</xf:label></xf:input></xf:repeat>",
                   person},
        // The engine's grid hints: a row of the repeat holds each line's labels and fields, six
        // cells, and the next line starts a row of its own.
        GoldenCase{"repeat_grid",
                   "<xf:repeat id='lines' nodeset='line'><xf:input ref='item'><xf:label>Item</xf:label>"
                   "</xf:input><xf:input ref='qty'><xf:label>Qty</xf:label></xf:input>"
                   "<xf:output ref='price'><xf:label>Price</xf:label></xf:output></xf:repeat>",
                   "<o xmlns=''><line><item>Pen</item><qty>2</qty><price>1.5</price></line>"
                   "<line><item>Ink</item><qty>1</qty><price>4</price></line></o>"},
        GoldenCase{"switch_block",
                   "<xf:switch><xf:case id='a'><xf:label>First</xf:label><xf:output ref='name'/></xf:case>"
                   "<xf:case id='b'><xf:output ref='city'/></xf:case></xf:switch>",
                   person},
        GoldenCase{"switch_in_table",
                   "<xf:group><xf:switch><xf:case id='a'><xf:label>First</xf:label>"
                   "<xf:input ref='name'><xf:label>Name</xf:label></xf:input></xf:case>"
                   "<xf:case id='b'><xf:output ref='city'/></xf:case></xf:switch></xf:group>",
                   person},
        GoldenCase{"triggers",
                   "<xf:trigger ui='link'><xf:label>More</xf:label></xf:trigger>"
                   "<xf:trigger><xf:label>Go <xf:output ref='name'/></xf:label></xf:trigger>"
                   "<xf:trigger><xf:label><object data='go.png' extra:supported='true' "
                   "xmlns:extra='urn:x'>Go</object></xf:label></xf:trigger>"
                   "<xf:trigger/>",
                   person},
        GoldenCase{"output_in_label",
                   "<xf:output ref='name'><xf:label>Signed by <xf:output ref='../email'>"
                   "<xf:label align='right'>(mail)</xf:label></xf:output> today</xf:label></xf:output>",
                   person},
        GoldenCase{"hint_and_help",
                   "<xf:input ref='name'><xf:label>Name</xf:label><xf:hint>Full <b>name</b></xf:hint>"
                   "<xf:help mxml:media='aural' xmlns:mxml='urn:m'>Spoken</xf:help>"
                   "<xf:help>As on the card</xf:help></xf:input>"
                   "<xf:input ref='city'><xf:label>City</xf:label><xf:hint>Town</xf:hint></xf:input>",
                   person}),
    [](const ::testing::TestParamInfo<GoldenCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// The rows of a grid table: each row as its cells, a cell as "[" its text or its first control's
// tag "]", with "*N" for a span.
std::string gridOf(Element *table) {
    // Rows are collected from all depths of the table, so a table nested in a cell would add its
    // rows to the string as well. The result for two labelled fields in two columns reads
    // "|[A][INPUT]|[B][INPUT]": a bar starts a row and a pair of brackets holds a cell.
    std::string text;
    for (Element *row : table->getElementsByTagName(u"tr")) {
        text += "|";
        for (Element *cell : row->children()) {
            // Text wins over tags: a cell holding both a label and its field is shown by the text
            // alone. That is why the inline label case expects "|[A]" although the input stands in
            // the same cell.
            std::string content = platform::toUtf8(cell->innerText());
            const auto begin = content.find_first_not_of(" \t\n");
            // The trimming knows space, tab and line feed only. A no-break space is kept, so a
            // cell filled with one counts as having text and is not searched for a control.
            content = begin == std::string::npos
                          ? ""
                          : content.substr(begin, content.find_last_not_of(" \t\n") - begin + 1);
            // A cell without text is named after its first element that is neither a label nor a
            // span, since those two merely wrap text. If it has no such element, it stays "[]",
            // which still shows that the cell is there.
            if (content.empty())
                for (Element *e : cell->all())
                    if (e->tagName() != u"LABEL" && e->tagName() != u"SPAN") {
                        content = platform::toUtf8(e->tagName());
                        break;
                    }
            text += "[" + content + "]";
            // The span is copied as the attribute has it and left out when the attribute is
            // missing, so a cell written with colspan="1" would read differently from one written
            // without it.
            if (auto span = cell->getAttribute(u"colspan"))
                text += "*" + platform::toUtf8(*span);
        }
    }
    return text;
}

// Elements come in document order, so for nested tables this is the outer one. A page without a
// table gives null, which the caller has to check before it asks for the grid.
Element *firstTable(RenderedPage &page) {
    auto tables = page.body()->getElementsByTagName(u"table");
    return tables.empty() ? nullptr : tables.front();
}

// Each field has a different value, so a test can tell from a value which field a control was
// bound to. The refs a, b, c and e used below are children of the root d.
const std::string fourFields = "<d xmlns=''><a>1</a><b>2</b><c>3</c><e>4</e></d>";

// The parts are pasted into the markup as they stand: text with special characters must come
// escaped, and attributes must be written complete with their quotes. Mind the order of the last
// two parameters, as the label's attributes come before the control's. Both may be left out.
std::string input(const std::string &ref, const std::string &label, const std::string &labelAttributes = "",
                  const std::string &attributes = "") {
    return "<xf:input ref='" + ref + "' " + attributes + "><xf:label " + labelAttributes + ">" + label +
           "</xf:label></xf:input>";
}

// The content is put inside one group, so the grid string describes that group's table. The
// group's attributes carry the column count under test, and an empty string leaves the count at
// its default of two.
struct PlacementCase {
    const char *name;
    std::string group; // attributes of the group
    std::string content;
    std::string grid;
};

void PrintTo(const PlacementCase &c, std::ostream *os) {
    *os << c.name;
}

class LayoutPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// A missing table ends the case at the assertion, before gridOf would follow a null pointer. Both
// checks print the page's HTML, because a wrong grid string alone does not show which element was
// misplaced.
TEST_P(LayoutPlacementTest, ControlsAndLabelsTakeTheirCells) {
    const PlacementCase &c = GetParam();
    RenderedPage page(formPage("<xf:group " + c.group + ">" + c.content + "</xf:group>", fourFields));
    Element *table = firstTable(page);
    ASSERT_NE(table, nullptr) << page.utf8();
    EXPECT_EQ(gridOf(table), c.grid) << page.utf8();
}

// The span cases are sums over the columns. With three columns, a span of 2 and one cell for the
// label make 3, so both stay in a row: "|[A][INPUT]*2". A span of 9 is first cut to 3; with the
// label that makes 4, so the label moves to a row above: "|[A]|[INPUT]*3".
INSTANTIATE_TEST_SUITE_P(
    Placements, LayoutPlacementTest,
    ::testing::Values(
        PlacementCase{"LeftLabelsFillARowEach", "", input("a", "A") + input("b", "B"),
                      "|[A][INPUT]|[B][INPUT]"},
        // Three labels on top in four columns: one row of labels, one of their controls below them.
        PlacementCase{"TopLabelsShareABand", "style:_tarv-grid-cells='4'",
                      input("a", "A", "style:_tarv-label-side='top'") +
                          input("b", "B", "style:_tarv-label-side='top'") +
                          input("c", "C", "style:_tarv-label-side='top'"),
                      "|[A][B][C]|[INPUT][INPUT][INPUT]"},
        PlacementCase{"RightAndBottomLabelsFollowTheirControls", "",
                      input("a", "A", "style:_tarv-label-side='right'") +
                          input("b", "B", "style:_tarv-label-side='bottom'"),
                      "|[INPUT][A]|[INPUT]|[B]"},
        PlacementCase{"AnInlineLabelSharesItsControlsCell", "", input("a", "A", "style:display='inline'"),
                      "|[A]"},
        PlacementCase{"AnInlineControlJoinsTheCellBeforeIt", "",
                      input("a", "A") + input("b", "B", "", "style:display='inline'"), "|[A][B]"},
        // A label and a control that do not fit one row side by side: the label goes on top.
        PlacementCase{"SpanAllTakesTheRow", "style:_tarv-grid-cells='3'",
                      input("a", "A", "", "style:_tarv-grid-cellspan='all'"), "|[A]|[INPUT]*3"},
        PlacementCase{"ASpanWiderThanTheGridIsCut", "style:_tarv-grid-cells='3'",
                      input("a", "A", "", "style:_tarv-grid-cellspan='9'"), "|[A]|[INPUT]*3"},
        PlacementCase{"SpansThatFitStaySideBySide", "style:_tarv-grid-cells='3'",
                      input("a", "A", "", "style:_tarv-grid-cellspan='2'"), "|[A][INPUT]*2"},
        PlacementCase{"ASpanBelowOneIsOne", "", input("a", "A", "", "style:_tarv-grid-cellspan='0'"),
                      "|[A][INPUT]"},
        PlacementCase{"AGroupLabelSpansTheRowOnItsSide", "style:_tarv-grid-cells='3'",
                      "<xf:label style:_tarv-label-side='right'>G</xf:label>" + input("a", "A"),
                      "|[G]*3|[A][INPUT]"},
        // Bad column counts take two columns and never stop the page.
        PlacementCase{"UnreadableColumnsTakeTwo", "style:_tarv-grid-cells='many'",
                      input("a", "A") + input("b", "B"), "|[A][INPUT]|[B][INPUT]"},
        PlacementCase{"NegativeColumnsTakeTwo", "style:_tarv-grid-cells='-3'",
                      input("a", "A") + input("b", "B"), "|[A][INPUT]|[B][INPUT]"},
        PlacementCase{"AbsurdColumnsTakeTwo", "style:_tarv-grid-cells='100000'", input("a", "A"),
                      "|[A][INPUT]"}),
    [](const ::testing::TestParamInfo<PlacementCase> &info) { return std::string(info.param.name); });

TEST(LayoutLogTest, BadLayoutValuesAreLoggedWithTheValueUsed) {
    auto &log = ProcessLog::instance();
    // The log belongs to the process and keeps lines from earlier tests. The mark has to be taken
    // before the page is rendered, so that only this rendering's lines can satisfy the checks.
    const size_t mark = log.mark();
    // One page carries three bad values, and each must leave its own line: the column count 'x'
    // falls back to 2, the cell span '0' becomes 1 and the label side 'middle' becomes left.
    RenderedPage page(formPage("<xf:group style:_tarv-grid-cells='x'>" +
                                   input("a", "A", "", "style:_tarv-grid-cellspan='0'") +
                                   input("b", "B", "style:_tarv-label-side='middle'") + "</xf:group>",
                               fourFields));
    EXPECT_TRUE(
        log.loggedSince(mark, "Invalid value for grid cell no property is encountered; the default value: 2 "
                              "is chosen."));
    EXPECT_TRUE(log.loggedSince(
        mark, "Invalid value for cell span property is encountered; the value is set to: 1."));
    // The log is HTML: the quotes come as references.
    EXPECT_TRUE(log.loggedSince(mark,
                                "Invalid value for label align property is encountered; the default value: "
                                "&#39;left&#39; is chosen."));
}

TEST(RenderingFrameTest, HeadAndBodyCarryTheEventObjectTheHandlersAndTheBrowserId) {
    RenderedPage page(formPage("<p>x</p>", "<d xmlns=''/>", "", "<title>T</title>"));
    const std::string html = page.utf8();
    EXPECT_NE(
        html.find("<object id=\"VeltoEventProc\" classid=\"CLSID:94C307FC-B2B8-4DB4-B616-4690D78BDF41\" "
                  "style=\"display:none\"></object>"),
        std::string::npos);
    // The handlers find the object by the name VeltoEventProc, which is the id written in the
    // object tag checked above. Id and function bodies have to change together, or the page's
    // events no longer reach the object.
    for (const char *function :
         {"function process(EventSinkElement) {VeltoEventProc.process(EventSinkElement);}",
          "function processHint() {VeltoEventProc.processHint();}",
          "function processCal(monthview) {VeltoEventProc.processCalendarInput(monthview.value);}"})
        EXPECT_NE(html.find(function), std::string::npos) << function;
    EXPECT_NE(html.find("<title>T</title>"), std::string::npos);
    // The head is copied without the form's model: the title comes through, while the model's
    // markup must not appear anywhere in the HTML.
    EXPECT_EQ(html.find("xf:model"), std::string::npos);
    Element *body = page.body();
    EXPECT_EQ(body->getAttribute(u"_xid"), u"1");
    EXPECT_EQ(body->getAttribute(u"onload"), u"process(this)");
    // This element's _xid is a word and not a number. The id checks further down skip it for that
    // reason before they call stoi, which would throw on it.
    ASSERT_EQ(page.byXid(u"_xpm").size(), 1u);
    EXPECT_EQ(page.byXid(u"_xpm")[0]->innerText(), u"Help");
}

// Pages of the shared rendering cases, read in place: each rendering compared with its golden
// (the whole body, the event object included, where the page's frame is the point).
TEST(RenderingCasesTest, PagesThatOnceMisledTheUserRenderAsTheirGoldens) {
    // The flag wholeBody picks what is compared: the complete body or just the page's content. The
    // expected log lines are written as the HTML log holds them, with quotes as references.
    struct Case {
        const char *page, *golden;
        bool wholeBody;
        std::vector<std::string> logged;
    } cases[] = {
        // Empty and unmatched values show the empty choice; the data keeps "" and "XL".
        {"select1-no-match.xhtml", "case_select1_no_match", false, {}},
        // Neither control is run by the engine: labels and a note on the page, both named in the log.
        {"range-upload-invisible.xhtml",
         "case_range_upload",
         false,
         {"The range control &#39;km&#39; is not rendered: the page shows its label and a note.",
          "The upload control &#39;file&#39; is not rendered: the page shows its label and a note."}},
        // The event object, moved into the body by the browser, takes no room there.
        {"blank-band.xhtml", "case_blank_band", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        const std::string path = testsupport::sharedCase(std::string("render/") + c.page);
        // The skip returns from the whole test and not just from this turn of the loop, so the
        // first page that cannot be found also leaves out the cases after it.
        if (path.empty())
            GTEST_SKIP() << "the shared rendering cases are not on this machine";
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses round the first iterator keep the line from being parsed as a
        // function declaration. Stream buffer iterators copy the bytes unchanged, white space
        // included, and the binary mode keeps the line ends as they are in the file.
        const std::string xhtml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ProcessLog &log = ProcessLog::instance();
        const size_t mark = log.mark();
        RenderedPage page(xhtml);
        page.expectGolden(c.golden, c.wholeBody ? RenderedPage::canonical(*page.body()) : page.content());
        for (const std::string &line : c.logged)
            EXPECT_TRUE(log.loggedSince(mark, line)) << line;
    }
}

TEST(RenderingCasesTest, AListBoxShowsTheEmptyChoiceOnlyWhileItsValueNamesNoItem) {
    const std::string items = "<xf:item><xf:label>One</xf:label><xf:value>1</xf:value></xf:item>"
                              "<xf:item><xf:label>Two</xf:label><xf:value>2</xf:value></xf:item>";
    // The two items take the indexes 0 and 1. A value that names neither, "" or "3", adds an empty
    // choice after them: three options with index 2 chosen. The value "2" names the second item,
    // so index 1 is chosen and two options remain.
    struct Case {
        std::string value;
        int32_t chosen; // the option the browser shows as chosen
        size_t options;
    } cases[] = {{"", 2, 3}, {"3", 2, 3}, {"2", 1, 2}, {"1", 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE("value '" + c.value + "'");
        RenderedPage page(
            formPage("<xf:select1 id='s' ref='a'><xf:label>S</xf:label>" + items + "</xf:select1>",
                     "<d xmlns=''><a>" + c.value + "</a></d>"));
        auto lists = page.body()->getElementsByTagName(u"select");
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_EQ(lists[0]->selectedIndex(), c.chosen);
        EXPECT_EQ(static_cast<size_t>(lists[0]->length()), c.options);
        Element *shown = lists[0]->item(c.chosen);
        // The count of three stands for "the empty choice is there". In that case the chosen
        // option has an empty value and is disabled, so the user cannot pick it again after
        // leaving it. Otherwise the chosen option carries the data's value.
        EXPECT_EQ(shown->getAttribute(u"value"), c.options == 3 ? u"" : platform::toUtf16(c.value));
        EXPECT_EQ(shown->getAttribute(u"disabled").has_value(), c.options == 3);
    }
    // Several choices and radio buttons already show nothing chosen: no empty choice.
    RenderedPage many(formPage("<xf:select ref='a'><xf:label>S</xf:label>" + items +
                                   "</xf:select><xf:select1 ref='a' ui='radio'><xf:label>R</xf:label>" +
                                   items + "</xf:select1>",
                               "<d xmlns=''><a>9</a></d>"));
    // The attribute marks the empty choice of a list box. The value 9 names no item in either
    // control, so the marker's absence shows that the rule above holds for a single-choice list
    // box and not for these two shapes.
    EXPECT_EQ(many.utf8().find("_xsi=\"-1\""), std::string::npos);
}

// A list whose itemset gained or lost nodes is written anew from its items alone: what that writes
// is what a first rendering of the same data puts into the list, as a list box, radio buttons and
// check boxes.
TEST(RenderingCasesTest, AListsItemsWrittenAgainAreThoseAFirstRenderingOfTheSameDataWrites) {
    // The chosen value is "first" in every data set built here. Once the line holding that text is
    // deleted, the choice names no item, so the drop case also covers a list box that has to gain
    // the empty choice.
    const auto data = [](const std::string &lines) {
        return "<d xmlns=''>" + lines + "<choice>first</choice></d>";
    };
    const std::string one = "<line><t>first</t></line>";
    // This must equal what the add trigger makes of a single line: each insert copies a line
    // behind the last one, and the setvalue after it renames the new last line. The lines are then
    // first, second, third.
    const std::string three = one + "<line><t>second</t></line><line><t>third</t></line>";
    const std::string itemset =
        "<xf:itemset nodeset='/d/line'><xf:label ref='t'/><xf:value ref='t'/></xf:itemset>";
    // The actions run in the order written, and each setvalue relies on that: last() must already
    // mean the line inserted just before it. Both pages of a case carry these triggers, so their
    // markup is the same and they differ only in their data.
    const std::string change =
        "<xf:trigger id='add'><xf:action ev:event='DOMActivate'>"
        "<xf:insert nodeset='line' at='last()' position='after'/>"
        "<xf:setvalue ref='line[last()]/t'>second</xf:setvalue>"
        "<xf:insert nodeset='line' at='last()' position='after'/>"
        "<xf:setvalue ref='line[last()]/t'>third</xf:setvalue></xf:action></xf:trigger>"
        "<xf:trigger id='drop'><xf:delete ev:event='DOMActivate' nodeset='line' "
        "at='1'/></xf:trigger>";
    struct Case {
        const char *name;
        std::string list;
        const char16_t *trigger;
        // This is the data a fresh page starts from and must describe exactly what the trigger
        // leaves behind. It is empty for the drop case, because the one line there was is deleted.
        std::string after; // the data's lines after the trigger
    };
    const Case cases[] = {
        {"a list box, nodes added",
         "<xf:select1 id='sel' ref='choice'><xf:label>L</xf:label>" + itemset + "</xf:select1>", u"add",
         three},
        {"a list box, its chosen node deleted",
         "<xf:select1 id='sel' ref='choice'><xf:label>L</xf:label>" + itemset + "</xf:select1>", u"drop", ""},
        {"radio buttons",
         "<xf:select1 id='sel' ref='choice' ui='radio'><xf:label>L</xf:label>" + itemset + "</xf:select1>",
         u"add", three},
        {"check boxes",
         "<xf:select id='sel' ref='choice' ui='checkbox'><xf:label>L</xf:label>" + itemset + "</xf:select>",
         u"add", three},
    };
    // The page's list: its list box or the group of its inputs.
    const auto listOf = [](RenderedPage &page) -> Element * {
        // The rendered element keeps the id the form gave its control, so the same search finds a
        // list box and a group of inputs. Null means that the control was not written, and the
        // callers check for it.
        for (Element *e : page.body()->all())
            if (e->getAttribute(u"id") == u"sel")
                return e;
        return nullptr;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RenderedPage changed(formPage(c.list + change, data(one)));
        xercesc::DOMElement *trigger = changed.engineElement(c.trigger);
        ASSERT_NE(trigger, nullptr);
        // The engine is addressed with the id of its own trigger element. The number in _xid is a
        // different one: the renderer counts it out for the page.
        const int32_t triggerId = xforms::XFE::fromNode(trigger, xforms::TYPE_TRIGGER)->getId();
        ASSERT_TRUE(changed.engine().notifyEvent(triggerId, u"DOMActivate"));
        // Removals are applied in a step of their own after the event. The items are rendered
        // after it, so that the list is written from the engine's settled state; the drop case is
        // the one that depends on this order.
        changed.engine().applyRemoveNodeChanges();
        browser::ControllableNode *select = changed.nodeOf(u"sel");
        ASSERT_NE(select, nullptr);
        store::BufferedStream items;
        changed.renderer().generateSelectItemsHTML(select, items);
        Element *shown = listOf(changed);
        ASSERT_NE(shown, nullptr);
        // The items replace only the inside of the list, while the element itself stays as the
        // first rendering wrote it. Comparing the two complete elements afterwards therefore also
        // shows that the old outer tag still fits the new items.
        shown->setInnerHTML(RenderedPage::textOf(items));

        RenderedPage first(formPage(c.list + change, data(c.after)));
        Element *expected = listOf(first);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(RenderedPage::canonical(*shown), RenderedPage::canonical(*expected));
    }
}

TEST(RenderingFrameTest, ThePagesOwnOnloadRunsBeforeTheEventObjectIsCalled) {
    std::string xhtml = formPage("<p>x</p>");
    // The 6 is the length of "<body>", which the page builder must write without attributes. If
    // the tag were not found, replace would throw on the position npos and the test would fail at
    // once.
    xhtml.replace(xhtml.find("<body>"), 6, "<body onload='init()' class='main'>");
    RenderedPage page(xhtml);
    EXPECT_EQ(page.body()->getAttribute(u"onload"), u"init();process(this)");
    EXPECT_EQ(page.body()->getAttribute(u"class"), u"main");
    // The second search starts one character after the first hit. Finding nothing means that the
    // name onload occurs once in the page, so the page's own handler was merged into the attribute
    // and not written beside a second one.
    EXPECT_EQ(page.utf8().find("onload", page.utf8().find("onload") + 1), std::string::npos);
}

// The controller is driven directly because the test needs two renderings of one running engine.
// The body covers the shapes that take ids in different ways: a group with a label, a text field,
// radio buttons, a button and a repeat.
TEST(RenderingIdsTest, PageIdsAreUniqueStartAtOneAndTheBodyCarriesTheBrowserId) {
    const std::string body =
        "<xf:group><xf:label>G</xf:label>" + input("a", "A") +
        "<xf:select1 ref='b' "
        "ui='radio'><xf:label>B</xf:label><xf:item><xf:label>X</xf:label><xf:value>x</xf:value>"
        "</xf:item><xf:item><xf:label>Y</xf:label><xf:value>y</xf:value></xf:item></xf:select1>"
        "<xf:trigger><xf:label>Go</xf:label></xf:trigger></xf:group>"
        "<xf:repeat nodeset='c'>" +
        input(".", "C") + "</xf:repeat>";
    xforms::MemoryHost host(1);
    host.addDocument(u"file:///p.xhtml", formPage(body, fourFields));
    xforms::XFormsProcessor engine(u"file:///p.xhtml", &host);
    engine.start();
    browser::ControllableNodeList nodes;
    browser::BrowserController controller;
    // A new controller gives its pages the numbers 1 and 2, so the loop variable doubles as the
    // expected browser id. The node list is emptied at the start of each turn, so the second page
    // begins without nodes of the first.
    for (int32_t pageNumber = 1; pageNumber <= 2; ++pageNumber) {
        nodes.clear();
        store::BufferedStream out;
        auto *state = controller.render(engine.getDocument()->getDocumentElement(),
                                        std::make_unique<browser::ListNodeFactory>(nodes), out);
        EXPECT_EQ(state->browserId, pageNumber);
        platform::dom::ScriptedWindow window(RenderedPage::textOf(out));
        EXPECT_EQ(window.page().body()->getAttribute(u"_xid"), platform::toUtf16(std::to_string(pageNumber)));
        // Only a group of inputs shares its control's id (and a button its label's).
        std::map<std::u16string, int> seen;
        std::set<int32_t> ids;
        // The walk covers the elements inside the body and not the body itself. The body's _xid is
        // the browser id, which comes from a separate numbering and could equal a control's page
        // id.
        for (Element *e : window.page().body()->all()) {
            auto xid = e->getAttribute(u"_xid");
            if (!xid || *xid == u"_xpm")
                continue;
            // An input whose parent has the same _xid is not counted a second time. Take a radio
            // group with page id 5 and two buttons: the group counts once for 5, and both buttons
            // repeat the 5 without being a duplicate.
            const bool groupMember = e->tagName() == u"INPUT" && e->parentElement() &&
                                     e->parentElement()->getAttribute(u"_xid") == xid;
            if (!groupMember) {
                EXPECT_EQ(++seen[*xid], 1) << "duplicate _xid " << platform::toUtf8(*xid);
            }
            ids.insert(std::stoi(platform::toUtf8(*xid)));
        }
        // The set is ordered, so its first entry is the lowest id on the page. On the second page
        // it must be 1 again, although the same engine and controller already handed out ids for
        // the first.
        EXPECT_EQ(*ids.begin(), 1) << "ids start again at 1 on every page";
        EXPECT_NE(state->renderingProcessor->findNode(*ids.begin()), nullptr);
    }
    // The renderers index the nodes by plain pointer, so the browsers are removed while the nodes
    // still exist and the list is emptied after that.
    controller.removeAllBrowsers();
    nodes.clear();
}

TEST(RenderingIdsTest, EveryRepeatOfTheProcessCarriesOneRepeatTableId) {
    RenderedPage first(formPage("<xf:repeat nodeset='a'>" + input(".", "A") + "</xf:repeat>", fourFields));
    RenderedPage second(formPage("<xf:repeat nodeset='b'>" + input(".", "B") + "</xf:repeat>", fourFields));
    // The two pages are independent of each other, yet both repeats must show this constant. An id
    // drawn from a counter would depend on how many repeats were rendered before.
    const int32_t id = browser::NormalIERenderingProcessor::REPEAT_TABLE_ID;
    for (RenderedPage *page : {&first, &second}) {
        auto *annotation = static_cast<browser::NormalIEAnnotationInfo *>(
            page->nodes()
                .getControllableNode(page->engine()
                                         .getDocument()
                                         ->getElementsByTagNameNS(xforms::XFORMS_NAMESPACE, u"repeat")
                                         ->item(0))
                ->getAnnotation());
        ASSERT_NE(annotation, nullptr);
        EXPECT_EQ(annotation->groupId, id);
    }
}

// The media attribute is a list: "print screen" is shown because screen is one of its words, and a
// missing attribute counts as shown. An element left out takes its descendants with it, as the
// bold word inside the spoken paragraph shows. The same holds for a control, so no input may
// appear.
TEST(RenderingContentTest, OnlyContentMeantForTheScreenIsWritten) {
    RenderedPage page(formPage("<p mxml:media='aural' xmlns:mxml='urn:m'>spoken<b>words</b></p>"
                               "<p mxml:media='print screen' xmlns:mxml='urn:m'>shown</p><p>plain</p>" +
                                   input("a", "A", "", "mxml:media='aural' xmlns:mxml='urn:m'"),
                               fourFields));
    const std::u16string text = page.body()->innerText();
    EXPECT_EQ(text.find(u"spoken"), std::u16string::npos);
    EXPECT_EQ(text.find(u"words"), std::u16string::npos);
    EXPECT_NE(text.find(u"shown"), std::u16string::npos);
    EXPECT_NE(text.find(u"plain"), std::u16string::npos);
    EXPECT_TRUE(page.body()->getElementsByTagName(u"input").empty());
}

TEST(RenderingContentTest, ValuesArePlainTextOnThePageWhereverTheyLand) {
    // The references are for the XML parser. After parsing, the data holds real angle brackets, an
    // ampersand and quotes, and it is the renderer that must escape them again on the way into
    // HTML.
    const std::string evil = "&lt;img src=x onerror=alert(1)&gt; &amp; \"q\"";
    const std::string data =
        "<d xmlns=''><a>" + evil + "</a><b>" + evil + "</b><c>" + evil + "</c><e>x</e></d>";
    RenderedPage page(formPage(
        "<p title='say \"hi\" &amp; &lt;b&gt;'>page &lt;script&gt;alert(2)&lt;/script&gt; text</p>" +
            input("a", "A") +
            "<xf:output ref='b'><xf:label>B</xf:label></xf:output><xf:textarea ref='c'><xf:label>C</xf:label>"
            "</xf:textarea><xf:select1 ref='e'><xf:label>E</xf:label><xf:item><xf:label>&lt;i&gt;L</xf:label>"
            "<xf:value>" +
            evil + "</xf:value></xf:item></xf:select1><xf:trigger><xf:label>" + evil +
            "</xf:label></xf:trigger>",
        data));
    Element *body = page.body();
    EXPECT_TRUE(body->getElementsByTagName(u"img").empty()) << page.utf8();
    // The one script is the event object's.
    ASSERT_EQ(body->getElementsByTagName(u"script").size(), 1u) << page.utf8();
    EXPECT_EQ(body->getElementsByTagName(u"script")[0]->innerText().find(u"alert"), std::u16string::npos);
    EXPECT_TRUE(body->getElementsByTagName(u"i").empty()) << page.utf8();
    // This is the value after one round of decoding. Comparing for equality catches both mistakes:
    // unescaped text would turn into an img element, and text escaped twice would show "&lt;img"
    // to the user.
    const std::u16string shown = u"<img src=x onerror=alert(1)> & \"q\"";
    // Two inputs are expected in page order, the text field and then the trigger's button. The
    // output, the text area and the list box are written with other tags, so they do not shift
    // these indexes.
    auto inputs = body->getElementsByTagName(u"input");
    ASSERT_GE(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->getAttribute(u"value"), shown);
    EXPECT_EQ(inputs[1]->getAttribute(u"value"), shown); // the button shows its label's text
    EXPECT_EQ(body->getElementsByTagName(u"textarea")[0]->value(), shown);
    EXPECT_EQ(body->getElementsByTagName(u"option")[0]->getAttribute(u"value"), shown);
    EXPECT_NE(body->innerText().find(shown), std::u16string::npos);
    EXPECT_NE(body->innerText().find(u"page <script>alert(2)</script> text"), std::u16string::npos);
    EXPECT_EQ(body->getElementsByTagName(u"p")[0]->getAttribute(u"title"), u"say \"hi\" & <b>");
}

TEST(RenderingContentTest, ScriptTextIsKeptButCannotEndItsElement) {
    RenderedPage page(formPage("<p>x</p>", "<d xmlns=''/>", "",
                               "<script>var a = 1 &lt; 2 &amp;&amp; '&lt;/script&gt;&lt;b&gt;';</script>"));
    const std::string html = page.utf8();
    // The parsed script contains "</script>" inside a string, and a browser would end the element
    // there. The renderer writes "<\/" in its place, which means the same to JavaScript within a
    // string. The "<" and "&&" stay bare, because HTML does not decode references inside a script
    // element.
    EXPECT_NE(html.find("var a = 1 < 2 && '<\\/script><b>';"), std::string::npos) << html;
    // Had the script ended early, the "<b>" after it would have been parsed as an element. The
    // search starts at the document element, so it would be found in the head or the body.
    EXPECT_TRUE(page.page().documentElement()->getElementsByTagName(u"b").empty());
}

TEST(RenderingContentTest, ValuesAreTrimmedOfControlCharactersOnly) {
    struct Case {
        std::u16string value, trimmed;
    };
    // The cases fix the edge: characters up to \x14 are cut from both ends, \x15 is kept. For "
    // a\t" the tab goes and the leading space stays. A value made of such characters alone becomes
    // empty, and a no-break space is left in place.
    const Case cases[] = {
        {u" a\t", u" a"}, {u"\x01\x14x\x13", u"x"}, {u"\x15y\x15", u"\x15y\x15"}, {u"\n\r\t", u""},
        {u"", u""},       {u"\u00A0b", u"\u00A0b"}};
    for (const Case &c : cases)
        EXPECT_EQ(browser::RenderingHelper::trimValue(c.value), c.trimmed) << platform::toUtf8(c.value);
}

TEST(RenderingContentTest, AControlsFormatFollowsItsLabel) {
    RenderedPage page(formPage(input("a", "Date", "", "format='dd/mm/yyyy'") +
                                   "<xf:input ref='b' format='yyyy'><xf:label/></xf:input>",
                               fourFields));
    auto labels = page.body()->getElementsByTagName(u"label");
    ASSERT_EQ(labels.size(), 2u);
    // The format follows the label's text in parentheses and with no space between. The second
    // input has a format too, but its label is empty and then stays empty, so the format never
    // stands alone.
    EXPECT_EQ(labels[0]->innerText(), u"Date(dd/mm/yyyy)");
    EXPECT_EQ(labels[1]->innerText(), u"");
}

TEST(RenderingContentTest, AnInputWithAnEmptyValueStillWritesIt) {
    RenderedPage page(formPage(input("a", "A") + input("missing", "M"), "<d xmlns=''><a/></d>"));
    auto inputs = page.body()->getElementsByTagName(u"input");
    ASSERT_EQ(inputs.size(), 2u);
    // An absent attribute is nullopt and differs from one present with an empty value. Neither the
    // empty element nor the ref that matches nothing gets a value attribute in the first
    // rendering.
    EXPECT_EQ(inputs[0]->getAttribute(u"value"), std::nullopt);
    EXPECT_EQ(inputs[1]->getAttribute(u"value"), std::nullopt);
    // Once the engine's empty value is known to be a value, it is written.
    auto *node = static_cast<browser::ControllableNodeImpl *>(page.nodes().getControllableNode(
        page.engine().getDocument()->getElementsByTagNameNS(xforms::XFORMS_NAMESPACE, u"input")->item(0)));
    // Null from getValue means "not known yet", while an empty string is a real value. This call
    // switches the node from the first to the second without a new rendering, so the checks after
    // it look at the node and not at the page.
    node->setValueKnown();
    ASSERT_NE(node->getValue(), nullptr);
    EXPECT_EQ(*node->getValue(), u"");
}

TEST(RenderingContentTest, NestedChoicesAreLeftOutWithTheirItems) {
    RenderedPage page(
        formPage("<xf:select1 ref='a'><xf:label>A</xf:label><xf:choices><xf:label>Outer</xf:label>"
                 "<xf:item><xf:label>one</xf:label><xf:value>1</xf:value></xf:item>"
                 "<xf:choices><xf:label>Inner</xf:label><xf:item><xf:label>two</xf:label>"
                 "<xf:value>2</xf:value></xf:item></xf:choices></xf:choices>"
                 "<xf:item><xf:label>three</xf:label><xf:value>3</xf:value></xf:item></xf:select1>",
                 fourFields));
    // Four levels are at work: the outer choices keep their own item "one", the choices inside
    // them drop out together with "two", and "three" after them is kept. The list thus has one
    // optgroup and two options, with the values 1 and 3 at the indexes 0 and 1.
    Element *select = page.body()->getElementsByTagName(u"select").at(0);
    ASSERT_EQ(select->getElementsByTagName(u"optgroup").size(), 1u);
    EXPECT_EQ(select->getElementsByTagName(u"optgroup")[0]->getAttribute(u"label"), u"Outer");
    ASSERT_EQ(select->length(), 2);
    EXPECT_EQ(select->item(0)->getAttribute(u"value"), u"1");
    EXPECT_EQ(select->item(1)->getAttribute(u"value"), u"3");
}

TEST(RenderingContentTest, AnUnsupportedObjectShowsItsFallbackContent) {
    RenderedPage page(
        formPage("<object data='movie.swf'><param name='q' value='1'/>"
                 "<p>No player</p></object>"
                 "<object data='pic.png' extra:supported='true' xmlns:extra='urn:x' width='5'>A picture"
                 "</object>"));
    Element *body = page.body();
    // The first object lacks the supported mark, so its fallback paragraph is written in its
    // place. The second has the mark and becomes an img: data turns into src, the width is copied
    // and the text content becomes the alternative text. The object still counted here is the
    // event object.
    EXPECT_TRUE(body->getElementsByTagName(u"object").size() == 1u) << "only the event object";
    EXPECT_NE(body->innerText().find(u"No player"), std::u16string::npos);
    auto images = body->getElementsByTagName(u"img");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0]->getAttribute(u"src"), u"pic.png");
    EXPECT_EQ(images[0]->getAttribute(u"width"), u"5");
    EXPECT_EQ(images[0]->getAttribute(u"alt"), u"A picture");
}

TEST(RenderingStyleTest, TheFormStyleSheetAndTheOwnStyleMakeAControlsStyle) {
    const std::string head = "<link rel='stylesheet' type='xforms/css' href='form.css'/>";
    RenderedPage page(
        formPage(input("a", "A", "", "style='color: red; _tarv-grid-cellspan: 2; display: grid-cell'") +
                     "<xf:input ref='b' id='b'><xf:label>B</xf:label></xf:input>",
                 "<d xmlns=''><a>1</a><b>2</b></d>",
                 "<xf:bind nodeset='b' relevant='false()'/><xf:bind nodeset='a' readonly='true()'/>", head),
        {{u"form.css", "/* *:enabled {color:blue} */ *:DISABLED { display : inline } "
                       "*:valid, *:invalid {x:y} *:read-only{font-weight:bold}"}});
    // The sheet is read with its comments removed, so the blue of the commented rule must not
    // appear, and the state names match in either case. The read-only binding of the first field
    // brings the bold weight. The grid hints in its own style steer the layout and do not reach
    // the browser.
    auto inputs = page.body()->getElementsByTagName(u"input");
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->getAttribute(u"style"), u"color: red; display: inline; font-weight: bold;");
    EXPECT_TRUE(inputs[0]->getAttribute(u"readonly").has_value());
    EXPECT_EQ(inputs[1]->getAttribute(u"style"), u"display: inline;");
    auto *a = page.nodes().getControllableNode(
        page.engine().getDocument()->getElementsByTagNameNS(xforms::XFORMS_NAMESPACE, u"input")->item(0));
    // The annotation keeps the control's own style alone: the layout hints are taken out, and the
    // rules from the form's sheet are not mixed in.
    EXPECT_EQ(a->getAnnotation()->style, u"color:red");
    // The link tells later readers of the page tree that the sheet is an ordinary one now.
    auto *link = static_cast<xercesc::DOMElement *>(
        page.engine().getDocument()->getElementsByTagNameNS(u"*", u"link")->item(0));
    EXPECT_EQ(std::u16string(link->getAttribute(u"type")), u"text/css");
}

} // namespace

namespace {

using browser::AnnotationInfo;
using browser::NormalIEAnnotationInfo;

// The cast relies on the page having been rendered by the NormalIE processor, which creates
// annotations of this type. A node that was not written has no annotation, and null passes through
// the cast as null.
NormalIEAnnotationInfo *annotationOf(browser::ControllableNode *node) {
    return static_cast<NormalIEAnnotationInfo *>(node->getAnnotation());
}

// Sends DOMActivate to the trigger with the id and applies the removals, as the live page would.
void activate(RenderedPage &page, const std::u16string &trigger) {
    // An ASSERT needs a function returning void, and a failed one ends this helper but not the
    // calling test. The callers notice a trigger that did not run by their own checks, such as the
    // count of items that follows.
    auto *node = static_cast<browser::ControllableNodeImpl *>(page.nodeOf(trigger));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(page.engine().notifyEvent(node->getElement()->getId(), u"DOMActivate"));
}

// The repeat items (engine DOM) of the repeat element with the id, in order.
std::vector<xercesc::DOMNode *> itemsOf(RenderedPage &page, const std::u16string &repeat) {
    std::vector<xercesc::DOMNode *> items;
    // The children of a repeat are not all rows. Nodes the list does not know and children not
    // marked as reproduced are passed over, so the position in the result is the row's index from
    // 0.
    for (xercesc::DOMNode *c = page.engineElement(repeat)->getFirstChild(); c; c = c->getNextSibling())
        if (auto *n = page.nodes().getControllableNode(c); n && n->isReproducedChild())
            items.push_back(c);
    return items;
}

std::u16string renderFragment(RenderedPage &page, xercesc::DOMNode *root) {
    // The fragment is rendered by the page's own renderer, so it shares the id counter and the
    // node annotations with the HTML already shown. The stream is a new one and holds nothing but
    // the fragment.
    store::BufferedStream out;
    page.renderer().generateAnnotatedHTML(root, out);
    return RenderedPage::textOf(out);
}

// The HTML is parsed into a separate window, which leaves the page under test alone. The body's
// browser id takes part in the maximum as well, and 0 is returned if no element has a numeric id.
int32_t highestId(const std::u16string &html) {
    platform::dom::ScriptedWindow window(html);
    int32_t highest = 0;
    for (Element *e : window.page().documentElement()->all())
        if (auto xid = e->getAttribute(u"_xid"); xid && *xid != u"_xpm")
            highest = std::max(highest, std::stoi(platform::toUtf8(*xid)));
    return highest;
}

// The inserted phone is a copy of the last one, so after the trigger the values are 1, 2, 2. The
// tests that look at the third row expect the value 2 for this reason.
const std::string phones = "<p xmlns=''><phone>1</phone><phone>2</phone></p>";
const std::string addPhone = "<xf:trigger id='add'><xf:label>Add</xf:label><xf:insert ev:event='DOMActivate' "
                             "nodeset='phone' at='last()' position='after'/></xf:trigger>";

TEST(RenderingFragmentTest, ARowInsertedLaterIsWrittenAloneWithItsRepeatsLabelMode) {
    RenderedPage page(formPage("<xf:repeat id='r' nodeset='phone' style:_tarv-repeat-labels='once'>" +
                                   input(".", "Phone") + "</xf:repeat><p>after</p>" + addPhone,
                               phones));
    auto *repeat = annotationOf(page.nodeOf(u"r"));
    // A label and its field fill the two columns, so the grid row ends together with the repeat's
    // row. This flag is what allows a later row to be written alone.
    EXPECT_EQ(repeat->kind, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_END_GRID_ROWS);
    EXPECT_EQ(repeat->rowCount, 2);
    // The highest id is read before the row is inserted. The new input must lie above it, because
    // a fragment goes on counting and does not start at 1 as a page does: ids already on the page
    // must not be given out twice.
    const int32_t last = highestId(page.html());
    activate(page, u"add");
    auto items = itemsOf(page, u"r");
    ASSERT_EQ(items.size(), 3u);
    platform::dom::ScriptedWindow fragment(renderFragment(page, items[2]));
    Element *body = fragment.page().body();
    ASSERT_EQ(body->children().size(), 1u);
    Element *table = body->children()[0];
    EXPECT_EQ(gridOf(table), "|[Phone][INPUT]");
    // A row written alone shows a 'once' label hidden, like every row after the first.
    EXPECT_EQ(table->getElementsByTagName(u"span").at(0)->style().get(u"display"), u"none");
    auto inputs = table->getElementsByTagName(u"input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_GT(std::stoi(platform::toUtf8(*inputs[0]->getAttribute(u"_xid"))), last);
    EXPECT_EQ(body->innerText().find(u"after"), std::u16string::npos);
}

TEST(RenderingFragmentTest, ARepeatWhoseRowsShareGridRowsIsWrittenAgainWhole) {
    // One label and control take two of four columns: the grid row is still open after each row. The
    // page's own display keeps the engine from writing the repeat's grid hints over its four.
    RenderedPage page(formPage("<xf:repeat id='r' nodeset='phone' style:display='grid-cell' "
                               "style:_tarv-grid-cells='4'>" +
                                   input(".", "Phone") + "</xf:repeat><p>after</p>" + addPhone,
                               phones));
    auto *repeat = annotationOf(page.nodeOf(u"r"));
    EXPECT_EQ(repeat->kind, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_SHARE_GRID_ROWS);
    EXPECT_EQ(repeat->shownCount, 2);
    // Each row takes two of the four columns, so two rows fill one grid row and the third opens
    // the next: "|[Phone][INPUT][Phone][INPUT]|[Phone][INPUT]". The new row has no table row of
    // its own that could be inserted, so asking for the third item yields all three.
    activate(page, u"add");
    auto items = itemsOf(page, u"r");
    ASSERT_EQ(items.size(), 3u);
    platform::dom::ScriptedWindow fragment(renderFragment(page, items[2]));
    Element *body = fragment.page().body();
    auto inputs = body->getElementsByTagName(u"input");
    ASSERT_EQ(inputs.size(), 3u) << "every row, the ones written before included";
    EXPECT_EQ(inputs[0]->getAttribute(u"value"), u"1");
    EXPECT_EQ(inputs[2]->getAttribute(u"value"), u"2");
    EXPECT_EQ(body->innerText().find(u"after"), std::u16string::npos) << "only the repeat is written";
    EXPECT_EQ(gridOf(body->children().at(0)), "|[Phone][INPUT][Phone][INPUT]|[Phone][INPUT]");
}

TEST(RenderingFragmentTest, RowsHoldingSectionsGetAMarkerSectionBeforeTheRepeat) {
    RenderedPage page(formPage("<xf:group id='g'><xf:repeat id='r' nodeset='phone'><xf:group id='inner'>" +
                                   input(".", "Phone") + "</xf:group></xf:repeat></xf:group>",
                               phones));
    auto *repeat = annotationOf(page.nodeOf(u"r"));
    auto *group = annotationOf(page.nodeOf(u"g"));
    // The group inside each row opens sections of its own in the outer table, so a row consists of
    // whole sections. The list of ancestors names the containers around the repeat and not the
    // repeat itself, which leaves the outer group here.
    EXPECT_EQ(repeat->kind, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_HOLD_SECTIONS);
    ASSERT_EQ(repeat->ancestors.size(), 1u);
    EXPECT_EQ(repeat->ancestors[0], group);
    // The marker holds no rows and comes right before the repeat's first section.
    auto sections = page.body()->getElementsByTagName(u"tbody");
    // The search stops at the first section carrying the repeat's page id. The section before it
    // is looked at next, so the iterator has to be neither the end nor the beginning for the step
    // back to be valid.
    auto at = std::find_if(sections.begin(), sections.end(), [&](Element *e) {
        return e->getAttribute(u"_xid") == platform::toUtf16(std::to_string(repeat->id));
    });
    ASSERT_NE(at, sections.end());
    ASSERT_NE(at, sections.begin());
    EXPECT_EQ((*(at - 1))->rowCount(), 0);
    EXPECT_NE((*(at - 1))->getAttribute(u"_xid"), std::nullopt);
    // Every tbody of the outer table belongs to the group; the repeat's are its own plus the marker.
    EXPECT_EQ(static_cast<size_t>(group->sections), sections.size());
    EXPECT_EQ(repeat->sections, group->sections - 2);
}

TEST(RenderingFragmentTest, ACaseSwitchedToIsWrittenIntoItsSwitchOnThePage) {
    // The same switch is tried as a block and inside a group, since the two are written
    // differently: as nested divs in the first case and as sections of the group's table in the
    // second.
    for (const bool inTable : {false, true}) {
        const std::string cases = "<xf:switch id='s'><xf:case id='a'><xf:output ref='phone[1]'/></xf:case>"
                                  "<xf:case id='b'><xf:label>B</xf:label>" +
                                  input("phone[2]", "P") +
                                  "</xf:case>"
                                  "</xf:switch><xf:trigger id='go'><xf:label>Go</xf:label><xf:toggle "
                                  "ev:event='DOMActivate' case='b'/></xf:trigger>";
        RenderedPage page(formPage(inTable ? "<xf:group>" + cases + "</xf:group>" : cases, phones));
        auto *a = annotationOf(page.nodeOf(u"a"));
        auto *s = annotationOf(page.nodeOf(u"s"));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(page.nodeOf(u"b")->getAnnotation(), nullptr) << "a case not shown is not written";
        EXPECT_EQ(a->kind, inTable ? AnnotationInfo::KIND_CONTAINER : AnnotationInfo::KIND_OUTER_SWITCH);
        activate(page, u"go");
        browser::ControllableNode *b = page.nodeOf(u"b");
        // The toggle acts in the engine, while the hidden mark sits on the page's node. It is
        // cleared here before the case is rendered.
        b->setHidden(false);
        const std::u16string html = renderFragment(page, b->getDOMNode());
        SCOPED_TRACE(platform::toUtf8(html));
        platform::dom::ScriptedWindow fragment(html);
        Element *root = fragment.page().body()->children().at(0);
        auto *annotation = annotationOf(b);
        // The digit 1 could come only from the output of the first case. The second case shows its
        // value in an attribute, which the inner text does not include, so the check is not
        // disturbed by it.
        EXPECT_EQ(fragment.page().body()->innerText().find(u"1"), std::u16string::npos) << "case a stays out";
        EXPECT_EQ(fragment.page().body()->getElementsByTagName(u"input").at(0)->getAttribute(u"value"), u"2");
        if (inTable) {
            // The case's own table, to be taken apart into the switch's sections.
            EXPECT_EQ(root->tagName(), u"TABLE");
            // Inside a table the fragment's root carries the annotation's group id, whereas the
            // div of a block switch carries the annotation's own id. Code that looks up the
            // written case by _xid has to keep the two apart.
            EXPECT_EQ(root->getAttribute(u"_xid"), platform::toUtf16(std::to_string(annotation->groupId)));
            EXPECT_EQ(annotation->ancestors, s->ancestors);
        } else {
            // Only the case's div: the switch's is on the page.
            EXPECT_EQ(root->tagName(), u"DIV");
            EXPECT_EQ(root->getAttribute(u"_xid"), platform::toUtf16(std::to_string(annotation->id)));
            EXPECT_EQ(annotation->groupId, s->id);
            // The search covers descendants and not the root itself. A div found here would mean
            // that the switch's own div had been written round or inside the case a second time.
            EXPECT_TRUE(root->getElementsByTagName(u"div").empty());
        }
    }
}

TEST(RenderingCaseTest, TheSelectedCaseShowsWhateverStandsBeforeIt) {
    // The switch puts white space and a comment before its cases and selects the second one, so
    // neither the position nor the first child may decide. The cases in the plain div have no
    // selection, and there the first element child is taken.
    RenderedPage page(
        formPage("<xf:switch>\n  <!-- cases -->\n  <xf:case id='a'><p>A</p></xf:case>"
                 "<xf:case id='b' selected='true'><p>B</p></xf:case></xf:switch>"
                 "<div>\n <xf:case id='c'><p>C</p></xf:case><xf:case id='d'><p>D</p></xf:case></div>"));
    const std::u16string text = page.body()->innerText();
    EXPECT_EQ(text.find(u"A"), std::u16string::npos);
    EXPECT_NE(text.find(u"B"), std::u16string::npos);
    // Cases outside a switch: the first element child shows, white space before it or not.
    EXPECT_NE(text.find(u"C"), std::u16string::npos);
    EXPECT_EQ(text.find(u"D"), std::u16string::npos);
}

// A stream that fails once it holds a number of bytes.
class FailingStream : public store::BufferedStream {
public:
    // The limit counts bytes, and the page is written with two bytes per character: a limit of 300
    // lets 150 characters through.
    explicit FailingStream(uint32_t limit) : limit_(limit) {}
    uint32_t write(const void *data, uint32_t &count) override {
        // The size is checked before anything is stored, so a write that would pass the limit
        // leaves no partial data behind, and one that reaches it exactly still succeeds. The
        // exception has code 3, but the renderer reports its own code 4 and takes over just the
        // message into the log.
        if (size() + count > limit_)
            throw store::BufferedStreamException(3, u"buffer full");
        return BufferedStream::write(data, count);
    }

private:
    uint32_t limit_;
};

TEST(RenderingFailureTest, APageThatCannotBeRenderedLeavesNothingBehind) {
    xforms::MemoryHost host(1);
    host.addDocument(u"file:///p.xhtml", formPage(input("a", "A"), fourFields));
    xforms::XFormsProcessor engine(u"file:///p.xhtml", &host);
    engine.start();
    browser::ControllableNodeList nodes;
    browser::NormalIERenderingProcessor renderer(1, std::make_unique<browser::ListNodeFactory>(nodes));
    auto &log = ProcessLog::instance();
    // A failure must show in three places: the exception's code, the fixed message that belongs to
    // this code, and a log line with the details. ADD_FAILURE notes a rendering that went through
    // without stopping the test, so the cases after it still run.
    auto expectFailure = [&](xercesc::DOMNode *root, store::BufferedStream &out, int32_t code,
                             const char *line) {
        const size_t mark = log.mark();
        try {
            renderer.generateAnnotatedHTML(root, out);
            ADD_FAILURE() << "no failure, code " << code << " expected";
        } catch (const browser::BrowserControlRenderingException &e) {
            EXPECT_EQ(e.getCode(), code);
            EXPECT_EQ(e.getMessage(), browser::BrowserControlRenderingException::of(code).getMessage());
        }
        EXPECT_TRUE(log.loggedSince(mark, line)) << line;
    };
    store::BufferedStream untouched;
    uint32_t two = 2;
    untouched.write("ab", two);
    expectFailure(nullptr, untouched, 1, "Null internal XML root node is passed in.");
    // With no root the rendering fails before it touches the stream, so the two bytes written
    // earlier remain. The failures below happen after output has begun, and there the stream must
    // end up empty.
    EXPECT_EQ(untouched.size(), 2u);

    // A page with an html root but no body.
    xercesc::DOMElement *html = engine.getDocument()->getDocumentElement();
    // This takes the last child of html for the body, so the page builder must not write white
    // space after the body. The removed node still belongs to its document, which is why it can be
    // put back once the case is done.
    xercesc::DOMNode *body = html->getLastChild();
    html->removeChild(body);
    store::BufferedStream noBody;
    expectFailure(html, noBody, 2, "(missing head or body node).");
    EXPECT_EQ(noBody.size(), 0u);
    html->appendChild(body);

    FailingStream full(300);
    expectFailure(html, full, 4, "Failure occurs in stream writing operation: buffer full.");
    EXPECT_EQ(full.size(), 0u);
    // The page renders again from id 1 after a failure.
    nodes.clear();
    store::BufferedStream out;
    renderer.generateAnnotatedHTML(html, out);
    EXPECT_EQ(renderer.findNode(1)->getXFormsType(), xforms::TYPE_INPUT);
    nodes.clear();
}

TEST(RenderingFailureTest, ContainersNestedPastTheLimitEndTheRenderingInsteadOfTheStack) {
    // The opening tags grow to the right and the closing tags to the left, so they nest properly.
    // A depth of 2 gives a group holding a group with a div round the input. Only groups count
    // towards the depth.
    auto nested = [](int depth) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
            // A plain element between groups is written whole by a call of its own.
            open += i % 2 ? "<xf:group><div>" : "<xf:group>";
            close = (i % 2 ? "</div></xf:group>" : "</xf:group>") + close;
        }
        return open + input("a", "A") + close;
    };
    // The pair of depths pins the limit: 14 containers still render and 15 fail. The divs matter,
    // because a count kept per nested call would start afresh inside them and let the deeper page
    // through.
    RenderedPage deepest(formPage(nested(14), fourFields));
    EXPECT_EQ(deepest.body()->getElementsByTagName(u"input").size(), 1u);
    xforms::MemoryHost host(1);
    host.addDocument(u"file:///p.xhtml", formPage(nested(15), fourFields));
    xforms::XFormsProcessor engine(u"file:///p.xhtml", &host);
    engine.start();
    browser::ControllableNodeList nodes;
    browser::NormalIERenderingProcessor renderer(1, std::make_unique<browser::ListNodeFactory>(nodes));
    store::BufferedStream out;
    try {
        renderer.generateAnnotatedHTML(engine.getDocument()->getDocumentElement(), out);
        ADD_FAILURE() << "15 nested containers rendered";
    } catch (const browser::BrowserControlRenderingException &e) {
        EXPECT_EQ(e.getCode(), 0);
    }
    EXPECT_EQ(out.size(), 0u);
    nodes.clear();
}

TEST(RenderingFragmentTest, ANodeThatIsNoPageRendersWithoutHeadOrBody) {
    RenderedPage page(formPage("<div id='part'>" + input("a", "A") + "</div>", fourFields));
    platform::dom::ScriptedWindow fragment(renderFragment(page, page.engineElement(u"part")));
    // The parser puts a body round whatever it is given, so the body's existence proves nothing.
    // The missing _xid shows that the renderer wrote no body of its own.
    EXPECT_EQ(fragment.page().body()->getAttribute(u"_xid"), std::nullopt);
    EXPECT_EQ(fragment.page().body()->getElementsByTagName(u"input").size(), 1u);
}

TEST(HtmlOutputTest, TextWrittenBeforeAPositionComesBackEvenAfterItReachedTheStream) {
    store::BufferedStream stream;
    // The count is passed by reference, so it needs a variable and cannot be written as a number
    // in the call.
    uint32_t count = 4;
    stream.write("xxxx", count); // what the stream held before the output began
    browser::HtmlOutput out(&stream, 8);
    out.write(u"<table><tr>");
    const uint64_t mark = out.position();
    out.write(u"<td>b</td></tr></table>");
    EXPECT_GT(stream.size(), 4u) << "written through";
    // Taking the tail removes everything from the marked position onwards and hands it back, also
    // the part that had reached the stream. Text can then be put in front of it: the cell a is
    // written first and the saved cell b after it.
    const std::u16string tail = out.takeTail(mark);
    EXPECT_EQ(tail, u"<td>b</td></tr></table>");
    out.write(u"<td>a</td>");
    out.write(tail);
    // Without the flush, text still held by the output would be missing from the bytes read below.
    // The rewind then moves the reading position back to the start.
    out.flush();
    stream.rewind();
    std::string bytes(stream.size(), '\0');
    uint32_t size = stream.size();
    stream.readFully(bytes.data(), size);
    std::u16string text;
    // Reading starts at 4 to pass over the bytes that were there before the output began. Each
    // character is put together low byte first, and the cast to unsigned char keeps a low byte of
    // 0x80 or more from spreading its sign into the high half.
    for (size_t i = 4; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | bytes[i + 1] << 8));
    // The bytes written ahead of the output must survive. Cutting the tail therefore has to reckon
    // from where the output began, not from the start of the stream.
    EXPECT_EQ(bytes.substr(0, 4), "xxxx");
    EXPECT_EQ(text, u"<table><tr><td>a</td><td>b</td></tr></table>");
}

} // namespace
