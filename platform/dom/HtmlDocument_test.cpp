// The in-process page DOM: tree shapes as a browser builds them, the calls that read and change the
// tree, form element state, written documents and the scripted window.
#include "platform/Text.h"
#include "platform/dom/ScriptedWindow.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::dom;

// Joins the tag names with single spaces, so one string comparison checks which elements came back
// and in what order; an empty list gives an empty string.
std::u16string tagsOf(const std::vector<Element *> &elements) {
    std::u16string out;
    for (Element *e : elements)
        out += (out.empty() ? u"" : u" ") + e->tagName();
    return out;
}

// Takes the first match in document order. The search covers what lies below the root element, so
// the root itself is not found. An element without an id answers no value, which equals no string.
// Callers use the result unchecked, so a missing id has to be tested for null, as the
// written-document test does.
Element *byId(Document &doc, std::u16string_view id) {
    for (Element *e : doc.documentElement()->all())
        if (e->getAttribute(u"id") == id)
            return e;
    return nullptr;
}

TEST(HtmlDocumentTest, ParsesPagesAndFragmentsIntoTheTreeABrowserBuilds) {
    ScriptedWindow window(
        u"<table id=t><tr><td>a</td></tr></table><select id=s><option>x<b>y</b></option></select>"
        u"<div id=d></div><table><tbody id=tb></tbody></table>");
    HtmlDocument &doc = window.page();
    // A table's rows land in an implied tbody; markup inside an option keeps only its text.
    EXPECT_EQ(tagsOf(byId(doc, u"t")->all()), u"TBODY TR TD");
    // The b element is gone from the tree, yet its text y stays, joined to x in the option.
    EXPECT_EQ(tagsOf(byId(doc, u"s")->all()), u"OPTION");
    EXPECT_EQ(byId(doc, u"s")->item(0)->innerText(), u"xy");

    // A fragment is parsed in the context of where it goes: rows into a table section stay rows,
    // the same text into a div loses the table tags.
    Element *tbody = byId(doc, u"tb");
    // The tbody is the parsing context, so the tr start tags are kept and become its direct
    // children, which rowCount then counts.
    ASSERT_TRUE(tbody->insertAdjacentHTML(u"beforeEnd", u"<tr><td>1</td></tr><tr><td>2</td></tr>"));
    EXPECT_EQ(tbody->rowCount(), 2);
    Element *div = byId(doc, u"d");
    div->setInnerHTML(u"<tr><td>1</td></tr>");
    // children() lists elements only, so it is empty although the div now holds a text node with
    // 1.
    EXPECT_TRUE(div->children().empty());
    EXPECT_EQ(div->innerText(), u"1");

    // The four places of insertAdjacentHTML.
    div->setInnerHTML(u"<i>m</i>");
    ASSERT_TRUE(div->insertAdjacentHTML(u"afterbegin", u"<b>1</b>"));
    ASSERT_TRUE(div->insertAdjacentHTML(u"BEFOREEND", u"<b>2</b>"));
    // The two outer places insert siblings of the div, so they appear in previousSibling and
    // nextSibling and not in the div's own outerHTML below.
    ASSERT_TRUE(div->insertAdjacentHTML(u"beforeBegin", u"<p id=p0></p>"));
    ASSERT_TRUE(div->insertAdjacentHTML(u"afterEnd", u"<p id=p1></p>"));
    // An unknown place is refused before anything is inserted: the HTML compared next holds no
    // third b.
    EXPECT_FALSE(div->insertAdjacentHTML(u"inside", u"<b>3</b>"));
    EXPECT_EQ(outerHTML(*div), u"<div id=\"d\"><b>1</b><i>m</i><b>2</b></div>");
    EXPECT_EQ(div->previousSibling()->asElement()->getAttribute(u"id"), u"p0");
    EXPECT_EQ(div->nextSibling()->asElement()->getAttribute(u"id"), u"p1");
}

TEST(HtmlDocumentTest, TreeChangesKeepLinksRightAndRefuseCycles) {
    ScriptedWindow window(u"<div id=a><span id=b></span><span id=c></span></div><div id=e></div>");
    HtmlDocument &doc = window.page();
    Element *a = byId(doc, u"a"), *b = byId(doc, u"b"), *c = byId(doc, u"c"), *e = byId(doc, u"e");
    // c is already a child of a, so this is a move: the order b, c becomes c, b, with both ends
    // and the sibling links updated.
    EXPECT_EQ(a->insertBefore(c, b), c);
    EXPECT_EQ(a->firstChild(), c);
    EXPECT_EQ(a->lastChild(), b);
    EXPECT_EQ(b->previousSibling(), c);
    // Appending under another parent takes b out of a first, which leaves c as both first and last
    // child of a.
    EXPECT_EQ(e->appendChild(b), b);
    EXPECT_EQ(a->lastChild(), c);
    EXPECT_EQ(b->parentElement(), e);
    // The call answers the node taken out, not the one put in. b leaves e for this, and c ends up
    // with no parent.
    EXPECT_EQ(a->replaceChild(b, c), c);
    EXPECT_EQ(c->parentNode(), nullptr);
    EXPECT_EQ(tagsOf(a->children()), u"SPAN");
    // A sibling of the old child takes its place, as a browser moves it.
    a->appendChild(c);
    // a holds b, c here, and the replacement is the very sibling that follows the old child. The
    // place must survive c being unlinked first; the result is c alone.
    EXPECT_EQ(a->replaceChild(c, b), b);
    EXPECT_EQ(tagsOf(a->children()), u"SPAN");
    EXPECT_EQ(a->firstChild(), c);
    // Puts b back for c and then removes b, so a is empty and both spans are detached. The
    // refusals below depend on that state.
    a->replaceChild(b, c);
    EXPECT_EQ(a->removeChild(b), b);
    EXPECT_EQ(a->firstChild(), nullptr);
    // Refused: a node into its own subtree, a reference that is not a child, removing a stranger.
    e->appendChild(a);
    // a was just placed inside e, so putting e into a would close a cycle.
    EXPECT_EQ(a->appendChild(e), nullptr);
    EXPECT_EQ(a->insertBefore(c, b), nullptr);
    EXPECT_EQ(a->removeChild(c), nullptr);
    // A detached node stays usable and can go back in.
    EXPECT_EQ(a->appendChild(c), c);
    // e holds a, and a holds c, which gives DIV DIV SPAN. b is still detached and does not show
    // up.
    EXPECT_EQ(tagsOf(doc.body()->all()), u"DIV DIV SPAN");
}

TEST(HtmlDocumentTest, AttributesStyleAndTextReadAsABrowserGivesThem) {
    ScriptedWindow window(u"<p ID=x _XID=7 style='display: none;color:red' onfocus='f()'>a &lt;b&gt;</p>");
    Element *p = byId(window.page(), u"x");
    EXPECT_EQ(p->tagName(), u"P");
    EXPECT_EQ(p->getAttribute(u"_xid"), u"7");
    EXPECT_EQ(p->getAttribute(u"_xhd"), std::nullopt);
    // Setting an unknown name adds it, and the lookup below finds it in capitals too.
    p->setAttribute(u"_xhd", u"12"); // an expando a handler stored
    EXPECT_EQ(p->getAttribute(u"_XHD"), u"12");
    EXPECT_EQ(p->style().get(u"display"), u"none");
    p->style().set(u"display", u"inline");
    // An empty value removes the declaration, so color disappears from the text and display alone
    // is left.
    p->style().set(u"color", u"");
    EXPECT_EQ(p->style().cssText(), u"display: inline;");
    // Replaces both the earlier declarations and their spacing: the text is split into name and
    // value, trimmed, and written back as "name: value;".
    p->style().setCssText(u"cursor:wait; background-color : aquamarine");
    EXPECT_EQ(p->style().get(u"BACKGROUND-COLOR"), u"aquamarine");
    // The style attribute is answered from the style object, so it follows changes made through
    // style().
    EXPECT_EQ(p->getAttribute(u"style"), u"cursor: wait; background-color: aquamarine;");
    EXPECT_TRUE(p->hasFocusHandler());
    EXPECT_EQ(p->innerText(), u"a <b>");
    // Text set as text stays text.
    p->setInnerText(u"<img src=x onerror=alert(1)>");
    // The markup is not parsed: one text node holds it and no img element comes into being.
    EXPECT_EQ(p->firstChild()->nodeType(), NodeType::TEXT);
    EXPECT_TRUE(p->children().empty());
    p->focus();
    EXPECT_EQ(window.page().focused(), p);
}

TEST(HtmlDocumentTest, FormElementsKeepTheirStateAndRefuseForeignCalls) {
    // The options have no end tags; each new option closes the one before it, so s gets two
    // options and m three.
    ScriptedWindow window(u"<input id=i value=v><textarea id=t>text</textarea>"
                          u"<input id=r1 type=radio name=g checked><input id=r2 type=RADIO name=g>"
                          u"<select id=s><option>a<option>b</select>"
                          u"<select id=m multiple><option selected>a<option>b<option selected>c</select>"
                          u"<div id=d></div>");
    HtmlDocument &doc = window.page();
    Element *i = byId(doc, u"i"), *t = byId(doc, u"t"), *d = byId(doc, u"d");
    EXPECT_EQ(i->value(), u"v");
    EXPECT_EQ(i->inputType(), u"text");
    EXPECT_TRUE(i->setValue(u"w"));
    EXPECT_EQ(i->value(), u"w");
    // The current value is kept apart from the attribute, which still gives the value the page was
    // parsed with.
    EXPECT_EQ(i->getAttribute(u"value"), u"v");
    EXPECT_EQ(t->value(), u"text");
    EXPECT_TRUE(i->setReadOnly(true));
    // Read-only is the presence of the attribute, whatever its value, so switching it off has to
    // remove the attribute.
    EXPECT_TRUE(i->getAttribute(u"readonly").has_value());
    EXPECT_TRUE(i->setReadOnly(false));
    EXPECT_FALSE(i->getAttribute(u"readonly").has_value());
    EXPECT_EQ(d->value(), std::nullopt);
    EXPECT_FALSE(d->setValue(u"x"));
    EXPECT_FALSE(d->setChecked(true));
    EXPECT_EQ(d->selectedIndex(), -1);

    Element *r1 = byId(doc, u"r1"), *r2 = byId(doc, u"r2");
    EXPECT_EQ(r2->inputType(), u"radio");
    EXPECT_TRUE(r1->checked());
    // Both radios carry the name g, so checking r2 must clear r1, although r1 is checked by its
    // attribute.
    ASSERT_TRUE(r2->setChecked(true));
    EXPECT_FALSE(r1->checked());

    // A single selection without a marked option shows the first; choosing one drops the other.
    Element *s = byId(doc, u"s");
    EXPECT_FALSE(s->multiple());
    EXPECT_EQ(s->length(), 2);
    EXPECT_EQ(s->selectedIndex(), 0);
    ASSERT_TRUE(s->item(1)->setSelected(true));
    EXPECT_EQ(s->selectedIndex(), 1);
    EXPECT_FALSE(s->item(0)->selected());
    Element *m = byId(doc, u"m");
    EXPECT_TRUE(m->multiple());
    EXPECT_TRUE(m->item(0)->selected());
    EXPECT_FALSE(m->item(1)->selected());
    EXPECT_TRUE(m->item(2)->selected());
    // a and c were marked; with a cleared, the first selected option is c at index 2.
    m->item(0)->setSelected(false);
    EXPECT_EQ(m->selectedIndex(), 2);
    EXPECT_EQ(m->item(3), nullptr);
}

TEST(HtmlDocumentTest, TableSectionsCountAndDeleteTheirRows) {
    ScriptedWindow window(u"<table><tbody id=b><tr><td>1</td></tr><tr><td>2</td></tr></tbody></table>");
    Element *b = byId(window.page(), u"b");
    EXPECT_EQ(b->rowCount(), 2);
    // Rows count from 0, and the remaining row moves up to index 0, so index 3 below is out of
    // range and refused.
    EXPECT_TRUE(b->deleteRow(0));
    EXPECT_EQ(b->rowCount(), 1);
    EXPECT_EQ(b->innerText(), u"2");
    EXPECT_FALSE(b->deleteRow(3));
    // A body is not a table section, which is told apart from an empty section by -1 instead of 0.
    EXPECT_EQ(window.page().body()->rowCount(), -1);
}

TEST(HtmlDocumentTest, AByteOrderMarkIsNoContent) {
    ScriptedWindow window(u"\uFEFF<html><head><title>T</title></head><body><p>x</p></body></html>");
    // Counted as text, the mark would open the body before the head tag is read, and the title
    // would land in the body instead of the head.
    EXPECT_EQ(tagsOf(window.page().documentElement()->children()[0]->children()), u"TITLE");
    EXPECT_EQ(tagsOf(window.page().body()->children()), u"P");
}

TEST(HtmlDocumentTest, AUtf8PageLoadsAsTheSameTextInUtf16) {
    // The characters take two, three and four bytes in UTF-8, and the last one is a surrogate pair
    // in UTF-16, so each width is converted once.
    const std::u16string page = u"<html><head><title>\u00e9t\u00e9</title></head><body><p title='\u20ac'>"
                                u"\U0001D11E<table><tr><td>x</td></tr></table></body></html>";
    ScriptedWindow wide(page), narrow(u""), marked(u"");
    narrow.page().loadUtf8(platform::toUtf8(page));
    marked.page().loadUtf8("\xEF\xBB\xBF" + platform::toUtf8(page));
    const std::u16string expected = outerHTML(*wide.page().documentElement());
    EXPECT_EQ(outerHTML(*narrow.page().documentElement()), expected);
    EXPECT_EQ(outerHTML(*marked.page().documentElement()), expected) << "a byte-order mark is no content";
    // The comparisons above would also pass if all three pages lost this character alike, so its
    // presence is checked separately.
    EXPECT_NE(expected.find(u"\U0001D11E"), std::u16string::npos);
}

TEST(HtmlDocumentTest, AWrittenDocumentReplacesThePageAndLaterWritesAddToIt) {
    ScriptedWindow window(u"<p id=old>old</p>");
    HtmlDocument &doc = window.page();
    doc.write(u"<body _xid=3><p>one");
    // The paragraph is still open from the first write, so the text continues it and reads "one
    // two".
    doc.write(u" two</p></body>");
    doc.close();
    EXPECT_EQ(byId(doc, u"old"), nullptr);
    EXPECT_EQ(doc.body()->getAttribute(u"_xid"), u"3");
    EXPECT_EQ(doc.body()->innerText(), u"one two");
    // close() ended the written page, so this write starts a new one and "one two" is gone.
    doc.write(u"<p>again</p>");
    EXPECT_EQ(doc.body()->innerText(), u"again");
    EXPECT_EQ(&doc.parentWindow(), &window);
}

TEST(ScriptedWindowTest, RecordsWhatThePageAskedAndAnswersFromTheScript) {
    ScriptedWindow window;
    window.answerConfirm(true);
    window.answerPrompt(u"doc1");
    window.alert(u"hello");
    EXPECT_TRUE(window.confirm(u"Submit?"));
    // Each scripted answer serves one call. With none left, confirm says no and prompt answers as
    // if cancelled, not with the default x.
    EXPECT_FALSE(window.confirm(u"Again?"));
    EXPECT_EQ(window.prompt(u"Name?", u"x"), u"doc1");
    EXPECT_EQ(window.prompt(u"Name?", u"x"), std::nullopt);
    Window *help = window.showModelessDialog(u"plf://.xpage/help.html", u"", u"resizable:yes;scroll:yes");
    ASSERT_NE(help, nullptr);
    help->focus();
    EXPECT_EQ(window.dialog(0)->focusCount(), 1);
    window.refuseDialogs(true);
    EXPECT_EQ(window.showModelessDialog(u"u", u"", u""), nullptr);
    window.answerModalDialog(u"1-JAN-2024");
    EXPECT_EQ(window.showModalDialog(u"cal", u"", u"dialogHeight:184px"), u"1-JAN-2024");
    window.navigate(u"plf://h/next.xhtml");

    using Kind = ScriptedWindow::Record::Kind;
    // Records follow the order of the calls and include the unanswered and the refused ones;
    // focusing a dialog adds none.
    const std::vector<std::pair<Kind, std::u16string>> expected = {
        {Kind::ALERT, u"hello"},
        {Kind::CONFIRM, u"Submit?"},
        {Kind::CONFIRM, u"Again?"},
        {Kind::PROMPT, u"Name?"},
        {Kind::PROMPT, u"Name?"},
        {Kind::MODELESS_DIALOG, u"plf://.xpage/help.html"},
        {Kind::MODELESS_DIALOG, u"u"},
        {Kind::MODAL_DIALOG, u"cal"},
        {Kind::NAVIGATION, u"plf://h/next.xhtml"}};
    // Stops the test on a wrong count, so the loop does not index past the records.
    ASSERT_EQ(window.records().size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(window.records()[k].kind, expected[k].first) << k;
        EXPECT_EQ(window.records()[k].text, expected[k].second) << k;
    }
    EXPECT_EQ(window.records()[5].options, u"resizable:yes;scroll:yes");
}

TEST(ScriptedWindowTest, TimersRunOnlyWhenTheClockPassesThemAndNotOnceCleared) {
    ScriptedWindow window;
    const int32_t hint = window.setTimeout(u"processHint()", 1000);
    const int32_t early = window.setTimeout(u"early()", 10);
    const int32_t cleared = window.setTimeout(u"never()", 500);
    EXPECT_NE(hint, 0);
    window.clearTimeout(cleared);
    EXPECT_TRUE(window.advance(5).empty());
    // The clock goes from 5 to 1000, and a timer due at exactly 1000 counts as passed. The cleared
    // one, due at 500, would be here too if it were still set.
    auto due = window.advance(995);
    ASSERT_EQ(due.size(), 2u);
    // Due timers come in order of their time, not of creation: early was set second but runs
    // first.
    EXPECT_EQ(due[0].id, early);
    EXPECT_EQ(due[1].code, u"processHint()");
    EXPECT_TRUE(window.timers().empty());
    EXPECT_EQ(window.event(), nullptr);
    window.setEvent(Event{u"mouseover", 0, false, 0, 5, 6, nullptr});
    EXPECT_EQ(window.event()->clientY, 6);
}

} // namespace
