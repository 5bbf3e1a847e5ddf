// The Java engine's pages through the Java-engine build's controller, live in the fake browser: the
// converted tree is rendered with its mirrors (the model hidden, a date input with its calendar
// icon, a repeat of rows, a switch showing its first case), a picked date reaches the engine
// through the input's mirror, the engine's instructions come back converted and are applied to the
// page kind by kind (display and hide, a case switched, a row inserted and deleted, the window of
// shown rows, a next document), a value change without a value gives the error page, and a
// forgotten page stays shown but reaches its mirrors no more.
#include "browser/java/JavaPageController.h"

#include "browser/java/JavaNormalIEDOMManipulator.h"
#include "browser/java/JavaVeltoEventProc.h"
#include "browser/java/MirrorNode.h"
#include "browser/testing/RenderedPage.h"
#include "platform/dom/FakeBrowser.h"
#include "platform/dom/MonthView.h"
#include "store/io/BufferedStream.h"
#include "tests/support/TempInstall.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The variable exists for its initializer, which registers the environment during static
// initialization, before the tests start. The test framework owns the object from then on, so it
// must not be deleted here.
[[maybe_unused]] auto *const logEnvironment =
    ::testing::AddGlobalTestEnvironment(new browser::testing::ProcessLogEnvironment);

using platform::dom::Element;
namespace com = platform::com;

// A mirror as the bridge makes them, answering events from a script.
class Mirror : public sarnet::ControllableNode {
public:
    // Fills the fields of the base class directly. A mask other than 0 makes the mirror an event
    // source: 448 does, 0 does not. Type 'g' also marks a group and 'R' a reproducer; other
    // letters set neither flag. A mirror starts visible until hide is called.
    Mirror(char type, int32_t mask, std::optional<std::u16string> value) {
        xformsType_ = type;
        eventsBitMask_ = mask;
        eventSource_ = mask != 0;
        value_ = std::move(value);
        visible_ = true;
        group_ = type == 'g';
        reproducer_ = type == 'R';
    }
    // A row of the repeat, at its place.
    void rowOf(Mirror &repeat, int32_t place) {
        // The row keeps the repeat's address, so the repeat mirror must stay where it is for as
        // long as the row is used. Places count from 0.
        reproducedChild_ = true;
        reproducerNode_ = &repeat;
        reproducedChildInsertIndex_ = place;
    }
    // Call this before the page is rendered: a case hidden by then is left out of the markup.
    void hide() { visible_ = false; }
    // Records the event together with the value the mirror holds at that moment, then hands over
    // the scripted answers in their order.
    void handleEvent(int32_t browserId, int32_t mask, sarnet::InstructionList &instructions) override {
        events.push_back({browserId, mask, value_.value_or(u"(none)")});
        for (auto &answer : answers)
            instructions.push_back(std::move(answer));
        // The entries were moved from and are dropped, so a script answers one event and the next
        // event gets no instructions unless new ones are queued.
        answers.clear();
    }
    struct Event {
        int32_t browserId, mask;
        std::u16string value;
        // Lets a test compare a whole event at once: browser id, mask and value.
        bool operator==(const Event &) const = default;
    };
    std::vector<Event> events;
    sarnet::InstructionList answers;
};

// The mirrors of the page's elements, as the bridge's converter finds them.
std::map<::Element *, Mirror *> &mirrorOf() {
    // The render callback receives nothing but an element, so the lookup table has to be reachable
    // without an object. The tests share it, which is why the fixture empties it when it goes.
    static std::map<::Element *, Mirror *> mirrors;
    return mirrors;
}

// Elements are matched by address. One without an entry, such as the paragraph or a label without
// an id, yields null and so has no mirror.
sarnet::ControllableNode *callback(::Element *element) {
    auto found = mirrorOf().find(element);
    return found == mirrorOf().end() ? nullptr : found->second;
}

// An omitted value stays absent, which differs from an empty text: a value change without a value
// is what brings up the error page.
std::unique_ptr<sarnet::BrowserInstruction> instruction(sarnet::ActionCode kind,
                                                        sarnet::ControllableNode *target,
                                                        std::optional<std::u16string> value = std::nullopt) {
    auto made = std::make_unique<sarnet::BrowserInstruction>();
    made->kind = kind;
    made->targetNode = target;
    made->value = std::move(value);
    return made;
}

// The ids here are the ones the fixture looks up, so both must change together. The format of the
// first input comes back on its calendar icon, and the text in the model is there to prove that it
// is not rendered.
const char *PAGE =
    "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
    "<head><title>T</title><xf:model><xf:instance><d xmlns=''>hidden data</d></xf:instance>"
    "</xf:model></head><body><p>Dates &amp; names</p>"
    "<xf:input id='when' format='dd-MON-yyyy'><xf:label>When</xf:label><xf:hint>Pick</xf:hint>"
    "</xf:input><xf:input id='name'><xf:label>Name</xf:label></xf:input>"
    "<xf:output id='note'/>"
    "<xf:group id='who'><xf:label id='who-label'>The traveller</xf:label><xf:input "
    "id='city'><xf:label>City</xf:label>"
    "</xf:input></xf:group>"
    "<xf:repeat id='items' xmlns:style='urn:tarvex:hlbw-internal:style.1.0' style:_tarv-grid-cells='1'>"
    "<xf:group id='r0'><xf:input id='o0'/></xf:group>"
    "<xf:group id='r1'><xf:input id='o1'/></xf:group><xf:group id='r2'><xf:input id='o2'/>"
    "</xf:group></xf:repeat>"
    "<xf:switch id='sw'><xf:case id='c1'><xf:output id='t1'/></xf:case>"
    "<xf:case id='c2'><xf:output id='t2'/></xf:case></xf:switch></body></html>";

struct JavaPage {
    // Parses the page, ties the mirrors to its elements, renders the tree and loads the markup
    // into the fake browser, in that order. The checks are of the kind that goes on after a
    // failure, since one that returns cannot be used in a constructor.
    JavaPage() : pages(controller) {
        browser::testing::ProcessLog::instance();
        EXPECT_EQ(parser.xmlinitenc(nullptr, "UTF8"), 0u);
        EXPECT_EQ(
            parser.xmlparseBuffer(reinterpret_cast<const uint8_t *>(PAGE), std::strlen(PAGE), nullptr, 0),
            0u);
        ::Element *root = parser.getDocumentElement();
        // Mirrors are entered before rendering because the callback can find just those already in
        // the table.
        mirrorFor(root, u"when", when);
        mirrorFor(root, u"name", name);
        mirrorFor(root, u"note", note);
        for (auto &[id, mirror] : more)
            mirrorFor(root, id, mirror);
        // Row r0 gets place 0, r1 place 1 and r2 place 2, the order in which they stand in the
        // markup.
        for (int place = 0; place < 3; ++place)
            more.at(u"r" + platform::widenLatin1(std::to_string(place))).rowOf(more.at(u"items"), place);
        // With its second case hidden, the switch is rendered with the first case alone.
        more.at(u"c2").hide();
        pages.setRenderCallback(callback);
        store::BufferedStream out;
        browserId = pages.render(root, out);
        html = browser::testing::RenderedPage::textOf(out);
        // Makes the objects the page asks for by class id: the event object, bound to this
        // fixture's controller, and a month view opened at March 2026, so that picking day 7 gives
        // 7-MAR-2026. Another class id gets a null object.
        fake = std::make_unique<platform::dom::FakeBrowser>([this](const std::u16string &classId) {
            com::ComPtr<com::IDispatch> object;
            if (classId == u"94C307FC-B2B8-4DB4-B616-4690D78BDF41")
                object = com::ComPtr<com::IDispatch>(
                    static_cast<browser::IVeltoEventProc *>(new browser::CJavaVeltoEventProc(controller)));
            else if (classId == u"232E456A-87C3-11D1-8BE3-0000F8754DA1")
                object = com::ComPtr<com::IDispatch>(new platform::dom::MonthView(2026, 3));
            return object;
        });
        // Loading comes last, because the page's event object needs the runtime state that render
        // has created in the controller.
        fake->load(html, u"plf://mid/page.xhtml");
    }
    // The order matters: the fake browser goes first and with it the event object's hold on the
    // runtime state, then the remaining states, then the table of element addresses, and the
    // parser that owns those elements last.
    ~JavaPage() {
        fake.reset();
        controller.removeAllBrowsers();
        mirrorOf().clear();
        parser.xmlterm();
    }
    // Finds the element with the id attribute below node and gives it the mirror.
    void mirrorFor(::Node *node, const std::u16string &id, Mirror &mirror) {
        // Searches depth first below the node; the node itself is not compared.
        for (::Node *c = node->getFirstChild(); c; c = c->getNextSibling()) {
            // Type 1 is an element in the DOM; text and other nodes are passed over before the
            // cast below.
            if (c->getType() != 1)
                continue;
            auto *e = static_cast<::Element *>(c);
            const lpxtext *value = e->getAttribute(reinterpret_cast<const lpxtext *>("id"));
            // An element without the attribute gives null, which must be ruled out before the
            // conversion.
            if (value && platform::toUtf16(reinterpret_cast<const char *>(value)) == id) {
                mirror.setElement(e);
                mirrorOf()[e] = &mirror;
                // This ends the search at the current level, while the calling levels go on
                // through their remaining siblings. Ids therefore have to be unique, or a later
                // element would take the mirror over.
                return;
            }
            mirrorFor(c, id, mirror);
        }
    }
    Element *byId(const std::u16string &id) {
        for (Element *e : fake->page().documentElement()->all())
            if (e->getAttribute(u"id") == id)
                return e;
        return nullptr;
    }
    browser::MirrorPage &mirrorPage() {
        // Fetched anew on each call, because a next document brings another page object under the
        // same browser id. The runtime state must still exist, and a factory of another type makes
        // the cast throw.
        return dynamic_cast<browser::MirrorPage &>(
            controller.getRuntimeState(browserId)->renderingProcessor->getNodeFactory());
    }
    // The page id of a mirror's control; 0 when it is not on the page.
    int32_t pageId(sarnet::ControllableNode &mirror) {
        browser::MirrorNode *node = mirrorPage().nodeOf(&mirror);
        return node && node->getAnnotation() ? node->getAnnotation()->id : 0;
    }
    // The first page element carrying the mirror's page id.
    Element *elementOf(sarnet::ControllableNode &mirror) {
        // A mirror that is not on the page has id 0, and no element of these pages carries that,
        // so the result is null. Tests use this to see that a row has left the page.
        const std::u16string id = platform::widenLatin1(std::to_string(pageId(mirror)));
        for (Element *e : fake->page().documentElement()->all())
            if (e->getAttribute(u"_xid") == id)
                return e;
        return nullptr;
    }
    // The engine answers the name field's next event with these instructions, applied to the page.
    void answer(sarnet::InstructionList answers) {
        // The answers are queued on the mirror first, since the event raised below takes them at
        // once.
        for (auto &a : answers)
            name.answers.push_back(std::move(a));
        // The field takes the focus, or gives it up when it has it.
        Element *field = byId(u"name");
        // Successive calls alternate: the first focuses the field, the second blurs it, the third
        // focuses it again. Each therefore raises an event that can carry the instructions.
        if (fake->page().focused() == field)
            fake->blur(field);
        else
            fake->focus(field);
    }
    Mirror &operator[](const std::u16string &id) { return more.at(id); }

    testsupport::TempInstall install;
    XMLParser parser{};
    // The mask adds up to 448, the number the rendered input carries in its event attribute. A
    // picked date arrives as 64.
    Mirror when{'i', 64 | 128 | 256, u"1-JAN-2026"};
    // Starts without a value, so rendering has to cope with a control that has none.
    Mirror name{'i', 64 | 128 | 256, std::nullopt};
    Mirror note{'o', 0, u"none yet"};
    // A map keeps its entries at fixed addresses, also when row r3 is added later. The rows and
    // the element table hold pointers to these mirrors, so a container that moves its elements
    // would break them.
    std::map<std::u16string, Mirror> more = [] {
        std::map<std::u16string, Mirror> made;
        for (const char16_t *id :
             {u"items", u"r0", u"r1", u"r2", u"o0", u"o1", u"o2", u"sw", u"c1", u"c2", u"t1", u"t2"}) {
            const std::u16string name = id;
            // The first matching test decides the type: items gives 'R', r1 gives 'g', sw gives
            // 'S', c2 gives 'c', o0 gives 'i', and what remains, t1 and t2, gives 'o'.
            const char type = name == u"items"  ? 'R'
                              : name[0] == u'r' ? 'g'
                              : name == u"sw"   ? 'S'
                              : name[0] == u'c' ? 'c'
                              : name[0] == u'o' ? 'i'
                                                : 'o';
            // The text is derived from the id, so o0 shows "text o0" and a test can tell from the
            // page which mirror was rendered. Mask 0 means that these controls report no events.
            made.try_emplace(name, type, 0, u"text " + name);
        }
        // A group the engine gives no events, as it gives none to any group, with an input inside.
        made.try_emplace(u"who", 'g', 0, std::nullopt);
        made.try_emplace(u"who-label", 'l', 0, u"The traveller");
        made.try_emplace(u"city", 'i', 64 | 128 | 256, u"Oslo");
        return made;
    }();
    // Declared before the page controller, which keeps a reference to it and removes its browsers
    // through it when destroyed. Members are destroyed in reverse order, so this one is still
    // there at that point.
    browser::JavaBrowserController controller;
    browser::JavaPageController pages;
    int32_t browserId = 0;
    std::u16string html;
    std::unique_ptr<platform::dom::FakeBrowser> fake;
};

TEST(JavaPageControllerTest, RendersTheConvertedPageWithItsMirrorsAndTheCalendar) {
    JavaPage page;
    const std::string html = platform::toUtf8(page.html);
    EXPECT_EQ(html.find("hidden data"), std::string::npos) << "the model is not shown:\n" << html;
    // No prefixed source element may be left over in the markup; each must have been turned into
    // HTML or dropped.
    EXPECT_EQ(html.find("xf:"), std::string::npos) << html;
    EXPECT_NE(html.find("Dates &amp; names"), std::string::npos) << html;
    // The body carries the browser id in the attribute where controls carry their page ids.
    EXPECT_EQ(page.fake->page().body()->getAttribute(u"_xid"),
              platform::widenLatin1(std::to_string(page.browserId)));
    Element *when = page.byId(u"when");
    ASSERT_NE(when, nullptr) << html;
    EXPECT_EQ(when->value(), u"1-JAN-2026");
    // 64 + 128 + 256, the mask given to the mirror.
    EXPECT_EQ(when->getAttribute(u"_xev"), u"448");
    // The icon must follow the input directly: a text node in between would have no element form
    // and fail the check after next.
    platform::dom::Node *next = when->nextSibling();
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->asElement(), nullptr);
    EXPECT_EQ(next->asElement()->getAttribute(u"_xid"), u"_xci");
    EXPECT_EQ(next->asElement()->getAttribute(u"_xfm"), u"dd-MON-yyyy");
    EXPECT_EQ(next->asElement()->getAttribute(u"_xev"), u"1");
    EXPECT_NE(page.byId(u"tarv_cal"), nullptr);
    EXPECT_NE(page.byId(u"name"), nullptr);
    EXPECT_NE(html.find("none yet"), std::string::npos);
    // A group is a container that shows its label and its controls.
    Element *group = page.elementOf(page[u"who"]);
    ASSERT_NE(group, nullptr) << html;
    EXPECT_NE(group->innerText().find(u"The traveller"), std::u16string::npos) << html;
    Element *city = page.byId(u"city");
    ASSERT_NE(city, nullptr) << html;
    EXPECT_EQ(city->value(), u"Oslo");
    // Climbs from the input through its parents until it meets the group; running off the top
    // leaves the flag false.
    bool inside = false;
    for (platform::dom::Node *n = city; n && !inside; n = n->parentNode())
        inside = n == group;
    EXPECT_TRUE(inside) << "the input sits inside its group:\n" << html;
    EXPECT_NE(page.pages.pageDocument(page.browserId), nullptr);
}

TEST(JavaPageControllerTest, APickedDateGoesToTheEngineAndItsInstructionsComeBackConverted) {
    JavaPage page;
    auto &log = browser::testing::ProcessLog::instance();
    // Both answers belong to the one event the picked date raises and are applied in this order:
    // first the output's new value, then the message.
    page.when.answers.push_back(
        instruction(sarnet::ActionCode::VALUE_CHANGE, &page.note, u"seen 7-MAR-2026"));
    auto message = instruction(sarnet::ActionCode::MOD_MSG, nullptr);
    message->message = u"Saved";
    page.when.answers.push_back(std::move(message));
    Element *when = page.byId(u"when");
    ASSERT_NE(when, nullptr);
    ASSERT_NE(when->nextSibling(), nullptr);
    // The icon has to be clicked before a day can be picked in the calendar.
    page.fake->click(when->nextSibling()->asElement());
    // Marked after the click, so that just the log lines from the pick onwards count.
    const size_t mark = log.mark();
    ASSERT_TRUE(page.fake->pickDate(u"mv", 7));
    EXPECT_EQ(when->value(), u"7-MAR-2026");
    ASSERT_EQ(page.when.events.size(), 1u);
    // One event with mask 64, and already with the new date: the page's value is stored in the
    // mirror before the engine is told.
    EXPECT_EQ(page.when.events[0], (Mirror::Event{page.browserId, 64, u"7-MAR-2026"}))
        << "the mirror holds the page's value when the engine hears of it";
    EXPECT_EQ(page.byId(u"note")->innerText(), u"seen 7-MAR-2026");
    const auto &records = page.fake->window().records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().text, u"Saved");
    EXPECT_TRUE(log.loggedSince(mark, "Enter value change instruction processing."));

    // A value change without a value (the answer to the next field's focus): the error page takes
    // the window.
    page.name.answers.push_back(instruction(sarnet::ActionCode::VALUE_CHANGE, &page.name));
    const size_t before = log.mark();
    page.fake->focus(page.byId(u"name"));
    EXPECT_EQ(page.name.events.size(), 1u);
    // The log holds the arrow in escaped form, so the expected text has to spell it that way.
    EXPECT_TRUE(log.loggedSince(
        before, "BC::BrowserController-&gt;processInstructions: Fail to process value change instruction due "
                "to null value."));
    EXPECT_GE(page.fake->pagesWritten(), 1);
}

TEST(JavaPageControllerTest, QuestionsGoToThePageAndAForgottenPageTakesNoEvents) {
    JavaPage page;
    // The answer is scripted beforehand, because the prompt returns within the call.
    page.fake->window().answerPrompt(u"draft-2");
    std::u16string answer = u"draft";
    EXPECT_TRUE(page.pages.prompt(page.browserId, u"Save as", answer));
    EXPECT_EQ(answer, u"draft-2");
    page.pages.alert(page.browserId, u"Hello");
    EXPECT_EQ(page.fake->window().records().back().text, u"Hello");

    // The element is looked up while the page is still connected; afterwards the same element
    // receives the typing.
    Element *name = page.byId(u"name");
    page.pages.forgetBrowser(page.browserId);
    page.fake->type(name, u"x");
    page.fake->key(name, 9);
    EXPECT_TRUE(page.name.events.empty());
    EXPECT_EQ(page.fake->pagesWritten(), 0) << "the page stays as it is";
    // Just one page was rendered, so the next id has no runtime state and the lookup throws before
    // a window is involved.
    EXPECT_THROW(page.pages.alert(page.browserId + 1, u"no such page"), browser::BrowserControllerException);
    // Once its event object let go of the page, its copy goes with its runtime state.
    EXPECT_NE(page.pages.pageDocument(page.browserId), nullptr);
    // Dropping the browser releases the event object, and with it the hold that kept the runtime
    // state and its copy alive after the page was forgotten.
    page.fake.reset();
    EXPECT_EQ(page.pages.pageDocument(page.browserId), nullptr);
}

std::u16string display(Element *element) {
    // Reads the element's own style, not what it inherits from a hidden parent. A missing element
    // gives a text that differs from "none", so a check that something is not hidden needs a
    // separate check that it exists.
    return element ? element->style().get(u"display") : u"(no element)";
}

// Neither the element nor one of its ancestors is hidden.
bool shownOnPage(Element *element) {
    // A null element never enters the loop and counts as shown, so callers interested in presence
    // test for it themselves.
    for (Element *e = element; e; e = e->parentElement())
        if (display(e) == u"none")
            return false;
    return true;
}

TEST(JavaPageControllerTest, DisplayAndHideShowAndHideAControlWithItsLabel) {
    JavaPage page;
    Element *name = page.byId(u"name");
    ASSERT_NE(name, nullptr) << platform::toUtf8(page.html);
    // The list is built in a lambda because the instructions are unique pointers, which an
    // initializer list cannot give up by move.
    page.answer([&] {
        sarnet::InstructionList list;
        list.push_back(instruction(sarnet::ActionCode::HIDE, &page.note));
        return list;
    }());
    EXPECT_EQ(display(page.elementOf(page.note)), u"none");
    page.answer([&] {
        sarnet::InstructionList list;
        list.push_back(instruction(sarnet::ActionCode::DISPLAY, &page.note));
        return list;
    }());
    // Showing a control writes a display of its own, unlike a case shown again, whose display is
    // left empty.
    EXPECT_EQ(display(page.elementOf(page.note)), u"inline");

    // Without a node the instruction fails, and the error page takes the window.
    auto &log = browser::testing::ProcessLog::instance();
    const size_t mark = log.mark();
    page.answer([&] {
        sarnet::InstructionList list;
        list.push_back(instruction(sarnet::ActionCode::HIDE, nullptr));
        return list;
    }());
    EXPECT_TRUE(log.loggedSince(mark, "Fail to process hide instruction."));
    // Exactly one page written also proves that the hide and display before it wrote none.
    EXPECT_EQ(page.fake->pagesWritten(), 1);
}

TEST(JavaPageControllerTest, AReplaceSwitchesTheShownCase) {
    JavaPage page;
    ASSERT_NE(page.html.find(u"text t1"), std::u16string::npos) << platform::toUtf8(page.html);
    EXPECT_EQ(page.html.find(u"text t2"), std::u16string::npos) << "the second case waits to be shown";
    // Kept across the switches: the first case stays in the page while hidden, so the pointer
    // remains good.
    Element *first = page.elementOf(page[u"c1"]);
    ASSERT_NE(first, nullptr);
    // The target is the incoming case and oldCaseNode the outgoing one; swapping them would hide
    // the case that should appear.
    auto replace = [&](const char16_t *in, const char16_t *out) {
        auto made = instruction(sarnet::ActionCode::REPLACE, &page[in]);
        made->oldCaseNode = &page[out];
        sarnet::InstructionList list;
        list.push_back(std::move(made));
        page.answer(std::move(list));
    };
    replace(u"c2", u"c1");
    EXPECT_EQ(display(first), u"none");
    // Can be looked up only now, since the second case had no element before the replace wrote it.
    Element *second = page.elementOf(page[u"c2"]);
    ASSERT_NE(second, nullptr) << "the second case is written into the switch";
    EXPECT_EQ(second->innerText(), u"text t2");
    EXPECT_NE(display(second), u"none");
    // Back to the first case, which is on the page already.
    replace(u"c1", u"c2");
    EXPECT_EQ(display(second), u"none");
    EXPECT_EQ(display(first), u"") << "shown as its markup has it, with no display of its own";
    EXPECT_EQ(page.fake->pagesWritten(), 0);
}

TEST(JavaPageControllerTest, RowsAreInsertedDeletedAndShownInAWindow) {
    JavaPage page;
    Element *repeat = page.elementOf(page[u"items"]);
    ASSERT_NE(repeat, nullptr) << platform::toUtf8(page.html);
    // Collects the values in the order of the ids, not in page order, and leaves out rows that are
    // absent or hidden. The count check is needed because o3 has no mirror until the insert.
    auto texts = [&] {
        std::vector<std::u16string> shown;
        for (const char16_t *id : {u"o0", u"o1", u"o2", u"o3"})
            if (page.more.count(id))
                if (Element *e = page.elementOf(page[id]); e && shownOnPage(e))
                    shown.push_back(e->value().value_or(u""));
        return shown;
    };
    ASSERT_EQ(texts(), (std::vector<std::u16string>{u"text o0", u"text o1", u"text o2"}));

    // The bridge grafts a new row into the converted page, then the engine's insert names it.
    ::Element *converted = page[u"items"].getElement();
    ::Document *document = converted->getOwnerDocument();
    // The new elements need the namespace the parsed ones have, since the prefix alone does not
    // make them the same kind of element.
    const auto *ns = reinterpret_cast<const lpxtext *>("http://www.w3.org/2002/xforms");
    ::Element *row = document->createElementNS(ns, reinterpret_cast<const lpxtext *>("xf:group"));
    ::Element *output = document->createElementNS(ns, reinterpret_cast<const lpxtext *>("xf:input"));
    row->appendChild(output);
    converted->appendChild(row);
    Mirror &newRow = page.more.try_emplace(u"r3", 'g', 0, u"text r3").first->second;
    Mirror &newOutput = page.more.try_emplace(u"o3", 'i', 0, u"text o3").first->second;
    // Place 3, counted from 0, makes it the fourth row, and the instruction's intValue below says
    // the same.
    newRow.rowOf(page[u"items"], 3);
    newRow.setElement(row);
    newOutput.setElement(output);
    // Both the row and its input need an entry, or the callback would find no mirror for them when
    // the row is rendered.
    mirrorOf()[row] = &newRow;
    mirrorOf()[output] = &newOutput;
    auto insert = instruction(sarnet::ActionCode::INSERT, &newRow);
    insert->intValue = 3;
    sarnet::InstructionList list;
    list.push_back(std::move(insert));
    page.answer(std::move(list));
    // Past the end of the window of shown rows, the new row comes hidden.
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"text o0", u"text o1", u"text o2"}));
    ASSERT_NE(page.elementOf(newOutput), nullptr);
    EXPECT_EQ(page.elementOf(newOutput)->value(), u"text o3");

    auto remove = instruction(sarnet::ActionCode::DELETE, &page[u"r1"]);
    remove->intValue = 1;
    // The list was moved from, so it is brought back to a known empty state before reuse.
    list.clear();
    list.push_back(std::move(remove));
    page.answer(std::move(list));
    EXPECT_EQ(page.elementOf(page[u"o1"]), nullptr) << "the row left the page";
    // The window covers places 0 to 2. With o1 gone, o2 moves to place 1 and o3 to place 2, so o3
    // becomes visible without an instruction of its own.
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"text o0", u"text o2", u"text o3"}))
        << "the row after the window's end moved into it";

    // A window over the three rows, then one of two rows from the second on.
    auto window = [&](int32_t start, int32_t count) {
        auto made = instruction(sarnet::ActionCode::VIEW_CHILDLIST, &page[u"items"]);
        made->viewStartChildIndex = start;
        made->viewChildrenCount = count;
        sarnet::InstructionList one;
        one.push_back(std::move(made));
        page.answer(std::move(one));
    };
    window(0, 3);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"text o0", u"text o2", u"text o3"}));
    window(1, 2);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"text o2", u"text o3"}));
    EXPECT_EQ(page.fake->pagesWritten(), 0);
}

TEST(JavaPageControllerTest, ANextDocumentReplacesThePageUnderItsBrowserId) {
    JavaPage page;
    const char *next = "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'>"
                       "<head><title>Thanks</title></head><body><p>Order sent</p>"
                       "<xf:output id='receipt'/></body></html>";
    // The next document comes from a parser of its own, whose tree must last until the page
    // rendered from it is gone.
    XMLParser parser{};
    ASSERT_EQ(parser.xmlinitenc(nullptr, "UTF8"), 0u);
    ASSERT_EQ(parser.xmlparseBuffer(reinterpret_cast<const uint8_t *>(next), std::strlen(next), nullptr, 0),
              0u);
    Mirror receipt{'o', 0, u"No. 17"};
    page.mirrorFor(parser.getDocumentElement(), u"receipt", receipt);
    // Kept for comparing addresses alone; the old copy may be gone after the render, so it must
    // not be read through this pointer.
    xercesc::DOMDocument *before = page.pages.pageDocument(page.browserId);

    auto render = instruction(sarnet::ActionCode::DOCRENDER, nullptr);
    // The instruction names no target; the new document travels as its root element.
    render->subtreeNode = parser.getDocumentElement();
    sarnet::InstructionList list;
    list.push_back(std::move(render));
    page.answer(std::move(list));
    EXPECT_EQ(page.fake->pagesWritten(), 1);
    const std::u16string shown = page.fake->page().body()->innerText();
    EXPECT_NE(shown.find(u"Order sent"), std::u16string::npos) << platform::toUtf8(shown);
    EXPECT_NE(shown.find(u"No. 17"), std::u16string::npos) << platform::toUtf8(shown);
    EXPECT_EQ(shown.find(u"Dates"), std::u16string::npos);
    EXPECT_EQ(page.fake->page().body()->getAttribute(u"_xid"),
              platform::widenLatin1(std::to_string(page.browserId)));
    EXPECT_NE(page.pages.pageDocument(page.browserId), before);
    // The new page's controls take events, the old page's reach no mirror.
    EXPECT_NE(page.pageId(receipt), 0);
    // The page object is a new one and knows just the mirrors of its own tree.
    EXPECT_EQ(page.mirrorPage().nodeOf(&page.name), nullptr);
    mirrorOf().erase(parser.getDocumentElement());
    // Released here and not left to the fixture, because the receipt mirror and this parser's tree
    // are gone by the time the fixture's destructor runs.
    page.fake.reset();
    page.controller.removeAllBrowsers();
    parser.xmlterm();
}

// Every operation of the build's manipulator on a live page, through the build's interface.
TEST(JavaPageControllerTest, TheBuildsManipulatorAppliesEachOperationToThePage) {
    JavaPage page;
    // The state holds the manipulator under another type, so the cast looks for the build's
    // interface in the actual object and gives null when it lacks it. The page must have been
    // loaded, since binding is what makes the manipulator.
    auto *manipulator = dynamic_cast<browser::JavaDOMManipulator *>(
        page.controller.getRuntimeState(page.browserId)->manipulator.get());
    ASSERT_NE(manipulator, nullptr) << "the event object made the build's manipulator";
    // For mirrors that are on the page only: the node is used without a null check.
    auto annotation = [&](sarnet::ControllableNode &mirror) {
        return page.mirrorPage().nodeOf(&mirror)->getAnnotation();
    };
    Element *name = page.byId(u"name");
    struct Case {
        const char *operation;
        std::function<platform::com::HRESULT()> call;
        std::function<bool()> seen;
    };
    // answer and cancelled start as the opposite of what is expected, so an operation that leaves
    // them untouched is noticed.
    bool focusHandler = true, answer = false, cancelled = true;
    std::u16string text = u"draft";
    const std::vector<std::u16string> names{u"title"}, values{u"Your name"};
    // The cases run in sequence on one page and build on each other: row o0 is hidden, then
    // deleted, and the calendar check expects the prompt to be the latest window record. The reset
    // and the new document come last because they take away the elements the others need.
    const Case cases[] = {
        {"setVisible", [&] { return manipulator->setVisible(annotation(page.name), false); },
         [&] { return display(name) == u"none"; }},
        {"setValue",
         [&] {
             const std::u16string v = u"Ada";
             return manipulator->setValue(annotation(page.name), &v);
         },
         [&] { return name->value() == u"Ada"; }},
        {"changeAttributes",
         [&] { return manipulator->changeAttributes(annotation(page.name), &names, &values); },
         [&] { return name->getAttribute(u"title") == u"Your name"; }},
        {"setFocus", [&] { return manipulator->setFocus(annotation(page.name), focusHandler); },
         [&] { return page.fake->page().focused() == name; }},
        {"showMessage",
         [&] {
             const std::u16string m = u"Careful";
             // No annotation is needed here, since the message brings its own text.
             return manipulator->showMessage(nullptr, browser::ActionCode::MOD_MSG, &m);
         },
         [&] { return page.fake->window().records().back().text == u"Careful"; }},
        {"confirm",
         [&] {
             page.fake->window().answerConfirm(true);
             return manipulator->confirm(u"Sure?", answer);
         },
         [&] { return answer; }},
        {"prompt",
         [&] {
             page.fake->window().answerPrompt(u"final");
             return manipulator->prompt(u"Name?", text, cancelled);
         },
         [&] { return text == u"final" && !cancelled; }},
        {"showChildRange",
         [&] {
             // The full window comes first to give a known start; the second call then leaves just
             // place 2, so o0 is hidden and o2 stays.
             manipulator->showChildRange(annotation(page[u"items"]), 0, 3);
             return manipulator->showChildRange(annotation(page[u"items"]), 2, 1);
         },
         [&] {
             return !shownOnPage(page.elementOf(page[u"o0"])) && shownOnPage(page.elementOf(page[u"o2"]));
         }},
        {"deleteRepeatItem", [&] { return manipulator->deleteRepeatItem(annotation(page[u"items"]), 0); },
         [&] { return page.elementOf(page[u"o0"]) == nullptr; }},
        {"insertHTML",
         [&] {
             const std::u16string h = u"<table><tbody><tr><td><span>new row</span></td></tr></tbody></table>";
             return manipulator->insertHTML(annotation(page[u"items"]), 0, &h);
         },
         [&] { return page.fake->page().body()->innerText().find(u"new row") != std::u16string::npos; }},
        {"replaceCase",
         [&] {
             // The id 999 differs from that of the first case, so the lookup of c1 still finds the
             // old element, now hidden, while the new markup stands beside it.
             const std::u16string h = u"<div _xid=\"999\">other case</div>";
             return manipulator->replaceCase(annotation(page[u"c1"]), annotation(page[u"c1"]), true, &h);
         },
         [&] {
             return display(page.elementOf(page[u"c1"])) == u"none" &&
                    page.fake->page().body()->innerText().find(u"other case") != std::u16string::npos;
         }},
        // A calendar not asked for: no dialog opens after the prompt.
        {"showCalendar", [&] { return manipulator->showCalendar(false); },
         [&] {
             return page.fake->window().records().back().kind ==
                    platform::dom::ScriptedWindow::Record::Kind::PROMPT;
         }},
        {"navigate", [&] { return manipulator->navigate(u"plf://mid/next.xhtml"); },
         [&] { return page.fake->window().records().back().text == u"plf://mid/next.xhtml"; }},
        {"resetPage",
         [&] {
             // This operation returns nothing, so a success code is supplied to fit the table.
             manipulator->resetPage();
             return platform::com::S_OK;
         },
         [&] {
             // The count of registered elements is no part of the build's interface, hence the
             // cast to the native class.
             return dynamic_cast<browser::NormalIEDOMManipulator *>(manipulator)->registeredCount() == 0;
         }},
        {"writeDocument",
         [&] { return manipulator->writeDocument(u"<html><body><p>written</p></body></html>"); },
         [&] { return page.fake->page().body()->innerText() == u"written"; }},
    };
    for (const Case &c : cases) {
        // Success covers any code from 0 up; a negative one is a failure.
        EXPECT_GE(c.call(), 0) << c.operation;
        // Checked straight after its own call, because later cases change the same page again.
        EXPECT_TRUE(c.seen()) << c.operation;
    }
}

} // namespace
