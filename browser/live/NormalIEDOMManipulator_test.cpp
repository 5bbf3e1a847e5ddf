// The DOM manipulator over small page fixtures: the id index, values and selections, attributes,
// the repeat window of shown items, whole repeats written again, switch cases, and the texts shown.
#include "browser/live/NormalIEDOMManipulator.h"

#include "browser/render/BrowserInstruction.h"
#include "browser/render/ControllableNode.h"
#include "platform/Text.h"
#include "platform/dom/ScriptedWindow.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace {

using browser::AnnotationInfo;
using browser::NormalIEAnnotationInfo;
using browser::NormalIEDOMManipulator;
using platform::dom::Element;
using platform::dom::ScriptedWindow;

// Makes an annotation with only a page id and a kind; each test fills in the further fields its
// operation needs, such as rowCount, sections or groupId. The caller owns it and hands the
// manipulator the raw pointer, so it has to be kept alive for the length of the call.
std::unique_ptr<NormalIEAnnotationInfo> annotation(int32_t id, uint16_t kind = AnnotationInfo::KIND_CONTROL) {
    auto a = std::make_unique<NormalIEAnnotationInfo>();
    a->id = id;
    a->kind = kind;
    return a;
}

// Puts the two divs the manipulator finds by position, the help menu as first child of the body
// and the hint box right after it, in front of each test's own markup. Markup placed before them
// would change which elements count as menu and hint box.
struct Page {
    explicit Page(const std::u16string &body)
        : window(u"<html><body><div id='tarv_cm'></div><div id='tarv_hm'></div>" + body + u"</body></html>"),
          manipulator(nullptr, window, window.document(), window.page().body()) {
        // Elements are found through the id index, so the whole body is registered before a test
        // runs its first operation.
        manipulator.attachBody(window.page().body(), true);
    }
    // Searches the plain id attribute and not the manipulator's _xid index, so a test can hold the
    // index against an independent lookup. The first match wins; with no match it answers null,
    // and most callers use the result unchecked.
    Element *byId(const std::u16string &id) {
        for (Element *e : window.page().documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return e;
        return nullptr;
    }
    // Declared before the manipulator because the manipulator's constructor takes a reference to
    // the window and its document. Members are destroyed in reverse order, so the window also
    // outlives the manipulator.
    ScriptedWindow window;
    NormalIEDOMManipulator manipulator;
};

// Three elements carry id 3: an input, the label directly after it, and a paragraph further on
// with another element between. That covers both rules of registration, the one for elements in a
// row and the one for an id already taken.
TEST(NormalIEDOMManipulatorTest, TheIdIndexKeepsTheFirstElementOfAnId) {
    Page page(u"<input id='first' _xid='3'><label id='second' _xid='3'>L</label><span _xid='0'>z</span>"
              u"<p id='later' _xid='3'>x</p><b _xid='x7'>n</b>");
    EXPECT_EQ(page.manipulator.elementOf(3), page.byId(u"first"))
        << "consecutive and later carriers stay out";
    EXPECT_EQ(page.manipulator.elementOf(0), nullptr) << "0 is no id";
    // One entry out of five carriers: the three with id 3 share it, 0 is refused, and 'x7' does
    // not read as a number.
    EXPECT_EQ(page.manipulator.registeredCount(), 1u);
    // Unregistering a subtree removes every id the walk finds, whichever element the index held.
    page.manipulator.attachBody(page.byId(u"later"), false);
    // The index held the input, yet unregistering the paragraph removed the entry, because removal
    // goes by id alone. The input is still on the page but can no longer be reached by its id.
    EXPECT_EQ(page.manipulator.elementOf(3), nullptr);
}

TEST(NormalIEDOMManipulatorTest, ValuesAreTextWhateverTheElement) {
    Page page(
        u"<input id='in' _xid='1'><textarea id='ta' _xid='2'></textarea><label id='la' _xid='3'>old</label>"
        u"<a id='an' _xid='4'>old</a><span id='sp' _xid='5'>old</span>");
    // Would become an image element if any path parsed it as HTML, so reading it back unchanged
    // shows that it was written as text.
    const std::u16string value = u"<img src=x onerror=alert(1)>";
    for (int32_t id : {1, 2, 3, 4, 5}) {
        auto a = annotation(id);
        EXPECT_EQ(page.manipulator.setValue(a.get(), &value), 0) << id;
    }
    EXPECT_EQ(page.byId(u"in")->value(), value);
    EXPECT_EQ(page.byId(u"ta")->value(), value);
    // Labels and anchors have no value of their own and take the text as content. That is where
    // parsing could happen, hence the extra look for an img element.
    for (const char16_t *id : {u"la", u"an"}) {
        EXPECT_EQ(page.byId(id)->innerText(), value);
        EXPECT_TRUE(page.byId(id)->getElementsByTagName(u"img").empty()) << "never parsed as HTML";
    }
    EXPECT_EQ(page.byId(u"sp")->innerText(), u"old") << "an element of another kind is left alone";
    // No annotation, no value or an id not on the page: nothing changes, and it succeeds.
    auto missing = annotation(99);
    EXPECT_EQ(page.manipulator.setValue(missing.get(), &value), 0);
    EXPECT_EQ(page.manipulator.setValue(nullptr, &value), 0);
    auto one = annotation(1);
    EXPECT_EQ(page.manipulator.setValue(one.get(), nullptr), 0);
}

// A SelectValue is written here as a list of zero-based indexes followed by one number. With a
// filled list the indexes decide; with an empty one the number is the single index to select, and
// -1 selects nothing.
TEST(NormalIEDOMManipulatorTest, SelectionsOfListsAndGroups) {
    // In the groups the div and its inputs share one page id. The index keeps the div, being
    // first, and the boxes or radios are reached through it.
    Page page(
        u"<select id='multi' _xid='1' multiple><option>a</option><option>b</option><option>c</option>"
        u"<option>d</option></select>"
        u"<select id='single' _xid='2'><option>a</option><option>b</option></select>"
        u"<div id='boxes' _xid='3' _xmu='y'><input type='checkbox' _xid='3'><input type='checkbox' _xid='3'>"
        u"<input type='checkbox' _xid='3'></div>"
        u"<div id='box1' _xid='4'><input type='checkbox' _xid='4'><input type='checkbox' _xid='4' "
        u"checked></div>"
        u"<div id='radios' _xid='5'><input type='radio' name='r' _xid='5'><br><input type='radio' name='r' "
        u"_xid='5'></div>"
        u"<div id='none' _xid='6'><input type='text' _xid='6'></div>");
    const auto selected = [](Element *select) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < select->length(); ++i)
            if (select->item(i)->selected())
                out.push_back(i);
        return out;
    };
    // Collects only the input elements, in document order, so the br between the two radios takes
    // no position of its own.
    const auto checked = [&](const std::u16string &div) {
        std::vector<bool> out;
        for (Element *e : page.byId(div)->getElementsByTagName(u"input"))
            out.push_back(e->checked());
        return out;
    };
    // Each call builds a fresh annotation and passes the address of its own copy of the selection;
    // both live only until the call returns.
    const auto apply = [&](int32_t id, browser::SelectValue selection) {
        auto a = annotation(id);
        return page.manipulator.setListValue(a.get(), &selection);
    };
    // Options 1 and 3 end up selected and option 2 does not, so the trailing 2 is not taken as an
    // index when the list is filled.
    EXPECT_EQ(apply(1, {{1, 3}, 2}), 0);
    EXPECT_EQ(selected(page.byId(u"multi")), (std::vector<int32_t>{1, 3}));
    // Clears what the previous call selected: the list is set to the new selection, not added to
    // it.
    EXPECT_EQ(apply(1, {{}, -1}), 0);
    EXPECT_TRUE(selected(page.byId(u"multi")).empty());
    EXPECT_EQ(apply(2, {{}, 1}), 0);
    EXPECT_EQ(selected(page.byId(u"single")), (std::vector<int32_t>{1}));
    EXPECT_EQ(apply(3, {{0, 2}, 2}), 0);
    EXPECT_EQ(checked(u"boxes"), (std::vector<bool>{true, false, true}));
    // The second box starts out checked in the markup, so this shows that choosing index 0 also
    // unchecks the others.
    EXPECT_EQ(apply(4, {{}, 0}), 0);
    EXPECT_EQ(checked(u"box1"), (std::vector<bool>{true, false})) << "one value: only the selected box";
    EXPECT_EQ(apply(5, {{}, 1}), 0);
    EXPECT_EQ(checked(u"radios"), (std::vector<bool>{false, true}));
    EXPECT_EQ(apply(6, {{}, 0}), 0) << "a group of neither kind changes nothing";
}

TEST(NormalIEDOMManipulatorTest, ReadOnlyAttributesAndOthers) {
    Page page(u"<input id='in' _xid='1'><span id='sp' _xid='2'>s</span>");
    auto in = annotation(1);
    // Names and values pair up by position. The upper-case name, together with the values y and N
    // used below, shows that neither the name nor the flag depends on case.
    const browser::DOMManipulator::StringList names{u"READONLY", u"title"};
    const browser::DOMManipulator::StringList first{u"y", u"T"};
    EXPECT_EQ(page.manipulator.changeAttributes(in.get(), &names, &first), 0);
    EXPECT_EQ(page.byId(u"in")->style().get(u"background-color"), u"#dddddd");
    EXPECT_EQ(page.byId(u"in")->getAttribute(u"title"), u"T");
    const browser::DOMManipulator::StringList values{u"N", u"U"};
    // Turning read-only off writes an explicit transparent background over the grey one; the
    // property is not removed.
    EXPECT_EQ(page.manipulator.changeAttributes(in.get(), &names, &values), 0);
    EXPECT_EQ(page.byId(u"in")->style().get(u"background-color"), u"transparent");
    auto sp = annotation(2);
    EXPECT_EQ(page.manipulator.changeAttributes(sp.get(), &names, &values), 0);
    EXPECT_EQ(page.byId(u"sp")->style().get(u"background-color"), u"") << "readonly is for inputs only";
}

// A repeat whose items are the rows of its section: item p is row p; its labels are the spans.
struct RepeatPage {
    // Builds the rows and sets the annotation's window fields, then gives the rows the matching
    // display by hand, so that page and annotation agree before the operation starts. With 4 rows,
    // first 1 and shown 2, rows 1 and 2 are shown while rows 0 and 3 are hidden.
    explicit RepeatPage(int32_t rows, int32_t first, int32_t shown, char16_t labels = u'a') {
        std::u16string html = u"<table><tbody _xid='1'>";
        for (int32_t i = 0; i < rows; ++i)
            html += u"<tr><td><span>L</span><input value='" + platform::widenLatin1(std::to_string(i)) +
                    u"'></td></tr>";
        html += u"</tbody></table>";
        page = std::make_unique<Page>(html);
        repeat = annotation(1, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_END_GRID_ROWS);
        repeat->rowCount = rows;
        repeat->firstIndex = first;
        repeat->shownCount = shown;
        repeat->repeatLabels = labels;
        // Takes the row number from the input's value, which the loop above wrote, and so does not
        // depend on a separate counter.
        for (Element *row : section()->children()) {
            const int32_t i =
                std::stoi(platform::toUtf8(*row->getElementsByTagName(u"input")[0]->getAttribute(u"value")));
            // The window is half open: first 1 and shown 2 cover rows 1 and 2, not 3.
            const bool in = shown != 0 && i >= first && i < first + shown;
            row->style().set(u"display", in ? u"inline" : u"none");
        }
    }
    // Looks the section up anew on each call, so it follows whatever element the index holds at
    // that moment.
    Element *section() { return page->manipulator.elementOf(1); }
    // Each row as "value" when shown and "(value)" when hidden, labels hidden marked "-".
    std::string rows() {
        // Only a display of "none" counts as hidden; "inline" and an empty display both count as
        // shown. A space follows each row, the last one included, and the expected strings carry
        // it too.
        std::string out;
        for (Element *row : section()->children()) {
            const std::string value =
                platform::toUtf8(row->getElementsByTagName(u"input")[0]->value().value_or(u""));
            const bool shown = row->style().get(u"display") != u"none";
            const bool label = row->getElementsByTagName(u"span")[0]->style().get(u"display") != u"none";
            out += (shown ? value : "(" + value + ")") + (label ? "" : "-") + " ";
        }
        return out;
    }
    // Held by pointer because the markup is only complete after the loop in the constructor's
    // body, too late for the initializer list.
    std::unique_ptr<Page> page;
    std::unique_ptr<NormalIEAnnotationInfo> repeat;
};

// An HTML parser drops a tr that stands outside a table, so the row travels inside a whole table
// and the manipulator has to take it out. It has the same span and input as the fixture's rows
// because rows() reads both from every row.
std::u16string newRow(const char16_t *value) {
    return u"<table><tbody><tr><td><span>L</span><input value='" + std::u16string(value) +
           u"'></td></tr></tbody></table>";
}

TEST(NormalIEDOMManipulatorTest, TheWindowOfShownItemsOverInsertDeleteAndMoves) {
    // For insert and delete, a is the item position and b goes unused; for a window move, a is the
    // start and b the number of items shown.
    struct Case {
        const char *name;
        int32_t rows, first, shown;
        char16_t labels;
        // Holds the bare word only, which is what the loop compares; the numbers are in a and b.
        const char *operation; // "insert A", "delete A", "window S W"
        int32_t a, b;
        std::string expected;
    };
    // The window stays at its positions while items move through it. With 4 rows and positions 1
    // and 2 shown, inserting at 0 pushes items 0 and 1 into those positions and item 2 out;
    // deleting at 0 instead pulls items 2 and 3 in. With labels u'1' the label belongs to the
    // first shown position, so a new first row takes it over from the old one.
    const Case cases[] = {
        {"insert at the end inside the window", 2, 0, 3, u'a', "insert", 2, 0, "0 1 N "},
        {"insert at the end past the window", 2, 0, 2, u'a', "insert", 2, 0, "0 1 (N) "},
        {"insert without a window", 2, 0, 0, u'a', "insert", 1, 0, "(0) (N) (1) "},
        {"insert at the first shown with labels once", 3, 0, 2, u'1', "insert", 0, 0, "N 0- (1)- (2)- "},
        {"insert before the window", 4, 1, 2, u'a', "insert", 0, 0, "(N) 0 1 (2) (3) "},
        {"delete the first shown with labels once", 4, 0, 2, u'1', "delete", 0, 0, "1 2- (3)- "},
        {"delete before the window", 4, 1, 2, u'a', "delete", 0, 0, "(1) 2 3 "},
        {"delete at the row count changes nothing", 2, 0, 2, u'a', "delete", 2, 0, "0 1 "},
        {"move the window from 0 to 2", 4, 0, 2, u'a', "window", 2, 2, "(0) (1) 2 3 "},
        {"move the window back", 4, 2, 2, u'a', "window", 0, 2, "0 1 (2) (3) "},
        {"shrink the window", 4, 0, 3, u'a', "window", 0, 1, "0 (1) (2) (3) "},
        {"no window after", 3, 0, 3, u'a', "window", 0, 0, "(0) (1) (2) "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RepeatPage page(c.rows, c.first, c.shown, c.labels);
        // The fixture leaves every label visible, so for labels shown once all but the one on the
        // first shown row are hidden here, giving the state the operation expects to find.
        if (c.labels == u'1')
            for (Element *row : page.section()->children())
                if (row != page.section()->children()[static_cast<size_t>(c.first)])
                    row->getElementsByTagName(u"span")[0]->style().set(u"display", u"none");
        const std::string op = c.operation;
        platform::com::HRESULT hr = 0;
        if (op == "insert") {
            const std::u16string html = newRow(u"N");
            hr = page.page->manipulator.insertHTML(page.repeat.get(), static_cast<uint32_t>(c.a), &html);
        } else if (op == "delete") {
            hr = page.page->manipulator.deleteRepeatItem(page.repeat.get(), static_cast<uint32_t>(c.a));
        } else {
            hr = page.page->manipulator.showChildRange(page.repeat.get(), c.a, c.b);
        }
        EXPECT_EQ(hr, 0);
        // One string checks row order, visibility and labels together, so a row in the right place
        // with the wrong display still fails.
        EXPECT_EQ(page.rows(), c.expected);
    }
}

TEST(NormalIEDOMManipulatorTest, AShownItemGetsBackTheDisplayOfItsOwnMarkupOrNoneOfItsOwn) {
    // A row's display is the page's style sheet's unless its markup says otherwise: showing a row
    // again must not make it an inline box ("display: inline" on a table row or a flex row lets its
    // cells flow as text does).
    Page page(u"<table><tbody _xid='1'><tr><td>0</td></tr><tr style='display:flex'><td>1</td></tr>"
              u"<tr><td>2</td></tr></tbody></table>");
    auto repeat = annotation(1, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_END_GRID_ROWS);
    repeat->rowCount = 3;
    repeat->shownCount = 3;
    // Gives the raw inline display of each row, where empty brackets mean that the row has none of
    // its own. RepeatPage::rows() would not tell that apart from "inline".
    auto displays = [&] {
        std::string out;
        for (Element *row : page.manipulator.elementOf(1)->children())
            out += "[" + platform::toUtf8(row->style().get(u"display")) + "]";
        return out;
    };
    // Hiding overwrites the second row's inline flex with none, so its value has to be kept
    // somewhere for the next call to restore it.
    ASSERT_EQ(page.manipulator.showChildRange(repeat.get(), 0, 1), 0);
    EXPECT_EQ(displays(), "[][none][none]");
    // The window is one wider than the three rows, which is accepted. Position 3 is then already
    // inside it when the insert below fills it.
    ASSERT_EQ(page.manipulator.showChildRange(repeat.get(), 0, 4), 0);
    EXPECT_EQ(displays(), "[][flex][]");
    const std::u16string html = newRow(u"N");
    ASSERT_EQ(page.manipulator.insertHTML(repeat.get(), 3, &html), 0);
    EXPECT_EQ(displays(), "[][flex][][]") << "the inserted row is shown with no display of its own";
    // Hides and shows the flex row a second time: its display must survive repeated rounds, not
    // just the first.
    ASSERT_EQ(page.manipulator.showChildRange(repeat.get(), 2, 2), 0);
    ASSERT_EQ(page.manipulator.showChildRange(repeat.get(), 0, 4), 0);
    EXPECT_EQ(displays(), "[][flex][][]");
}

TEST(NormalIEDOMManipulatorTest, ARepeatWrittenAgainWholeReplacesItsRowsAndTheirIds) {
    Page page(u"<table><tbody _xid='1'><tr><td><input _xid='2' value='a'></td></tr></tbody></table>");
    Element *old = page.manipulator.elementOf(2);
    ASSERT_NE(old, nullptr);
    // With this kind the insert replaces the repeat's whole content, whereas the
    // ROWS_END_GRID_ROWS repeats above gain a single row.
    auto repeat = annotation(1, AnnotationInfo::KIND_REPEAT | AnnotationInfo::ROWS_SHARE_GRID_ROWS);
    repeat->rowCount = 1;
    // The new markup carries the repeat's own id 1 again, along with new ids 3 and 4 in place of
    // the old 2.
    const std::u16string html = u"<table><tbody _xid='1'><tr><td><input _xid='3' value='a'><input _xid='4' "
                                u"value='b'></td></tr></tbody></table>";
    ASSERT_EQ(page.manipulator.insertHTML(repeat.get(), 0, &html), 0);
    EXPECT_EQ(page.manipulator.elementOf(2), nullptr) << "the dead row's id is gone";
    ASSERT_NE(page.manipulator.elementOf(4), nullptr);
    EXPECT_EQ(page.manipulator.elementOf(4)->value(), u"b");
    // Exactly the two new inputs: the old one is gone, and id 1 leads to the section that now
    // holds the new content.
    EXPECT_EQ(page.manipulator.elementOf(1)->getElementsByTagName(u"input").size(), 2u);
    // The markup arrived inside a table of its own; only the page's original table may remain once
    // its rows have been taken over.
    EXPECT_EQ(page.window.page().body()->getElementsByTagName(u"table").size(), 1u) << "the carrier is gone";
}

TEST(NormalIEDOMManipulatorTest, AWholeRepeatReplacedInBlockLayoutRegistersTheNewElements) {
    Page page(u"<div _xid='1' id='switch'><div _xid='2' id='old'><input _xid='5' value='old'></div></div>");
    auto outgoing = annotation(2, AnnotationInfo::KIND_OUTER_SWITCH);
    // The groupId matches the _xid of the switch div that encloses the cases.
    outgoing->groupId = 1;
    auto incoming = annotation(3, AnnotationInfo::KIND_OUTER_SWITCH);
    incoming->groupId = 1;
    // The new content carries ids the old one had too: they point at the new elements.
    const std::u16string html = u"<div _xid='2' id='new'><input _xid='5' value='new'></div>";
    ASSERT_EQ(page.manipulator.replaceCase(outgoing.get(), incoming.get(), false, &html), 0);
    ASSERT_NE(page.manipulator.elementOf(5), nullptr);
    // An id already registered keeps its element, so the old content's ids have to leave the index
    // before the new ones are registered. Otherwise 5 would still lead to the removed input with
    // the value "old".
    EXPECT_EQ(page.manipulator.elementOf(5)->value(), u"new");
    EXPECT_EQ(page.manipulator.elementOf(2), page.byId(u"new"));
    EXPECT_EQ(page.byId(u"old"), nullptr);
}

// Swaps A for B, back to A, and to B again. HTML is given only the first time B appears; after
// that null is passed and the sections must come back from where they were kept.
TEST(NormalIEDOMManipulatorTest, TheTableCaseShownHiddenAndShownAgainComesBackInItsPlace) {
    // The 'after' section marks the spot: a case put back at the end of the table would land
    // behind it.
    Page page(u"<table><tbody _xid='1'></tbody><tbody _xid='2'><tr><td>A</td></tr></tbody>"
              u"<tbody id='after'><tr><td>after</td></tr></tbody></table>");
    auto a = annotation(2, AnnotationInfo::KIND_CONTAINER);
    a->sections = 1;
    // No element of the page carries id 10, while 11 below is the id of the table in which B's
    // markup arrives.
    a->groupId = 10;
    auto b = annotation(3, AnnotationInfo::KIND_CONTAINER);
    b->sections = 1;
    b->groupId = 11;
    // Lists the sections of the table that holds 'after', each followed by a bar. The leading bar
    // in the expected strings comes from the empty first section, so the start reads "|A|after|".
    const auto sections = [&] {
        std::u16string out;
        for (Element *e : page.byId(u"after")->parentElement()->children())
            out += e->innerText() + u"|";
        return platform::toUtf8(out);
    };
    const std::u16string html = u"<table _xid='11'><tbody _xid='3'><tr><td>B</td></tr></tbody></table>";
    ASSERT_EQ(page.manipulator.replaceCase(a.get(), b.get(), true, &html), 0);
    EXPECT_EQ(sections(), "|B|after|");
    ASSERT_EQ(page.manipulator.replaceCase(b.get(), a.get(), true, nullptr), 0);
    EXPECT_EQ(sections(), "|A|after|");
    ASSERT_EQ(page.manipulator.replaceCase(a.get(), b.get(), true, nullptr), 0);
    EXPECT_EQ(sections(), "|B|after|");
}

TEST(NormalIEDOMManipulatorTest, MessagesHintsAndTheirFailures) {
    testsupport::TempDir dir;
    // The two templates differ only in the div, which the message window needs to be filled.
    const std::string good = (dir / "good.html").string(), bad = (dir / "bad.html").string();
    std::ofstream(good) << "<html><head><title>t</title></head><body><div>m</div></body></html>";
    std::ofstream(bad) << "<html><head><title>t</title></head><body><p>no div</p></body></html>";
    Page page(u"<input _xid='1'>");
    std::vector<std::u16string> pages;
    // Takes the place of the default publisher, so no entry is written to the local store and each
    // filled page can be inspected. The returned address counts up with the pages.
    page.manipulator.setMessagePagePublisher([&](const std::u16string &html) {
        pages.push_back(html);
        return u"plf://.xpage/message/" + platform::widenLatin1(std::to_string(pages.size())) + u".html";
    });
    auto control = annotation(1);
    // Both are HTML texts, unlike a message passed in directly: the help is decoded to "Help &
    // more" and escaped once more for the page, so it appears there as "Help &amp; more" and not
    // doubly escaped.
    control->help = u"Help &amp; more";
    control->alert = u"Alert <b>text</b>";
    page.manipulator.setTemplatePath(platform::toUtf16(good));
    // Help: the text, else the annotation's help, else the fixed text; a modeless message never
    // takes the help.
    const std::u16string text = u"<i>shown as text</i>";
    EXPECT_EQ(page.manipulator.showMessage(control.get(), browser::ActionCode::HELP_MSG, &text), 0);
    EXPECT_EQ(page.manipulator.showMessage(control.get(), browser::ActionCode::HELP_MSG, nullptr), 0);
    EXPECT_EQ(page.manipulator.showMessage(nullptr, browser::ActionCode::HELP_MSG, nullptr), 0);
    // The control does have a help text, so getting the fixed text on this page shows that a
    // modeless message passes it over.
    EXPECT_EQ(page.manipulator.showMessage(control.get(), browser::ActionCode::MODLESS_MSG, nullptr), 0);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_NE(pages[0].find(u"<title>Velto Help</title>"), std::u16string::npos);
    EXPECT_NE(pages[0].find(u"&lt;i&gt;shown as text&lt;/i&gt;"), std::u16string::npos)
        << platform::toUtf8(pages[0]);
    EXPECT_NE(pages[1].find(u"Help &amp; more"), std::u16string::npos) << platform::toUtf8(pages[1]);
    EXPECT_NE(pages[2].find(u"No message content is retrieved."), std::u16string::npos);
    EXPECT_NE(pages[3].find(u"<title>Velto Message</title>"), std::u16string::npos);
    EXPECT_NE(pages[3].find(u"No message content is retrieved."), std::u16string::npos);
    size_t dialogs = 0;
    for (const auto &r : page.window.records())
        dialogs += r.kind == ScriptedWindow::Record::Kind::MODELESS_DIALOG;
    EXPECT_EQ(dialogs, 4u) << "every message opens a window of its own";

    // A template without a div fails every message window; alerts and hints still work.
    page.manipulator.setTemplatePath(platform::toUtf16(bad));
    // Fails although a text is given, since the template is needed for any message window.
    EXPECT_LT(page.manipulator.showMessage(nullptr, browser::ActionCode::MODLESS_MSG, &text), 0);
    EXPECT_EQ(page.manipulator.showMessage(control.get(), browser::ActionCode::ALERT_MSG, nullptr), 0);
    // The bold tags are left out and their content stays, as the alert comes from the annotation's
    // HTML text.
    EXPECT_EQ(page.window.records().back().text, u"Alert text");
    const std::u16string hint = u"a <hint>";
    EXPECT_EQ(page.manipulator.showMessage(nullptr, browser::ActionCode::HINT_MSG, &hint), 0);
    // A passed hint is plain text, so its angle brackets stay where an annotation's HTML text
    // would lose its tags.
    EXPECT_EQ(page.byId(u"tarv_hm")->innerText(), hint);
    EXPECT_EQ(page.byId(u"tarv_hm")->style().get(u"visibility"), u"visible");
    // An alert without text or annotation shows nothing and succeeds.
    const size_t before = page.window.records().size();
    EXPECT_EQ(page.manipulator.showMessage(nullptr, browser::ActionCode::ALERT_MSG, nullptr), 0);
    EXPECT_EQ(page.window.records().size(), before);
}

// Builds its window directly because Page always adds a hint box. Here the help menu has no node
// after it, so the hint reports a failure and the style lookup answers null.
TEST(NormalIEDOMManipulatorTest, AHintOnABodyWithoutItsHintBoxShowsNothing) {
    ScriptedWindow window(u"<html><body><div id='tarv_cm'></div></body></html>");
    NormalIEDOMManipulator manipulator(nullptr, window, window.document(), window.page().body());
    const std::u16string hint = u"h";
    EXPECT_LT(manipulator.showMessage(nullptr, browser::ActionCode::HINT_MSG, &hint), 0);
    EXPECT_EQ(manipulator.getHintStyle(), nullptr);
}

} // namespace
