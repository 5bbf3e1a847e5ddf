// Hostile and careless pages: handlers that re-dispatch the event they handle, value changes that
// cause ever more value changes, action cascades that insert without end, expressions and markup
// nested without end. Each page fails or its
// action stops with its message, and the engine answers the next event.
#include "xforms/common/RunawayBounds.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/host/SecureParser.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"
#include "xforms/xpath/XXPathResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace xforms;
using namespace xforms::testing;

namespace {

// A page with a model over `data` with extra model content, a body, and a second model with an
// input, the probe the tests use to check that the page still answers.
struct Page {
    MemoryHost host{1};
    std::unique_ptr<XFormsProcessor> processor;
    int32_t failedCode = -1;
    std::u16string message;

    Page(const std::string &data, const std::string &model, const std::string &body) {
        host.addDocument(PAGE_URL, pageHead() + "<head><xf:model id='m'><xf:instance id='i'><data xmlns=''>" +
                                       data + "</data></xf:instance>" + model +
                                       "</xf:model><xf:model id='p'><xf:instance><probe xmlns=''>p</probe>"
                                       "</xf:instance></xf:model></head><body>" +
                                       body + "<xf:input id='probe' model='p' ref='.'/></body></html>");
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        run([&] { processor->start(); });
    }
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    // Runs a facade call as the browser integration does: an engine failure is caught and kept.
    template <class Call> void run(Call call) {
        try {
            call();
        } catch (const XFormsException &e) {
            failedCode = e.getCode();
            message = e.getMessage();
        }
        processor->applyRemoveNodeChanges();
    }
    void activate(const char16_t *id) {
        run([&] { processor->notifyEvent(element(id)->getId(), events::DOM_ACTIVATE); });
    }
    double number(const std::u16string &expression) {
        auto *model = static_cast<XFEModel *>(element(u"m"));
        return model->evaluateXPath(model, expression, nullptr)->getNumber();
    }
    // The page still answers: a value typed into the probe reaches the data and the change list.
    void expectAnswers() {
        const int32_t probe = element(u"probe")->getId();
        ASSERT_TRUE(processor->updateControlValue(probe, u"typed"));
        bool shown = false;
        for (ChangeInstruction *c : processor->getChangeList())
            shown |= c->getType() == ChangeInstruction::SET_VALUE && c->getTarget() == probe &&
                     c->getValue() == u"typed";
        EXPECT_TRUE(shown);
    }
};

} // namespace

// Handlers that dispatch the event they handle, to their own observer or in a ring: the action that
// loops is stopped with its message once it runs inside itself MAX_ACTION_REENTRY times, and no
// action runs for the rest of that page event.
TEST(RunawayBoundsTest, ActionsThatRedispatchTheirEventStop) {
    struct Case {
        const char *name;
        std::string model, body;
        const char16_t *activate; // a trigger to activate after start-up, or none
        const char16_t *message;
    };
    const Case cases[] = {
        {"DOMActivate to its own trigger", "",
         "<xf:trigger id='t'><xf:dispatch ev:event='DOMActivate' name='DOMActivate' "
         "target='t'/></xf:trigger>",
         u"t",
         u"Action xf:dispatch re-entered more than 16 times while handling DOMActivate - not run again"},
        {"xforms-ready again", "<xf:dispatch ev:event='xforms-ready' name='xforms-ready' target='m'/>", "",
         nullptr,
         u"Action xf:dispatch re-entered more than 16 times while handling xforms-ready - not run again"},
        {"construct-done again",
         "<xf:dispatch ev:event='xforms-model-construct-done' name='xforms-model-construct-done' "
         "target='m'/>",
         "", nullptr, u"re-entered more than 16 times while handling xforms-model-construct-done"},
        {"a block that dispatches to itself and sets a value", "",
         "<xf:trigger id='t'><xf:action ev:event='DOMActivate'><xf:setvalue ref='n' value='. + 1'/>"
         "<xf:dispatch name='DOMActivate' target='t'/></xf:action></xf:trigger>",
         u"t", u"Action xf:action re-entered more than 16 times while handling DOMActivate"},
        {"two triggers in a ring", "",
         "<xf:trigger id='a'><xf:dispatch ev:event='DOMActivate' name='DOMActivate' target='b'/></xf:trigger>"
         "<xf:trigger id='b'><xf:dispatch ev:event='DOMActivate' name='DOMActivate' "
         "target='a'/></xf:trigger>",
         u"a", u"re-entered more than 16 times while handling DOMActivate"},
        {"an insert on the insert it makes",
         "<xf:insert ev:event='xforms-insert' ev:observer='i' nodeset='n' at='1' "
         "position='after'/>",
         "<xf:trigger id='t'><xf:insert ev:event='DOMActivate' nodeset='n' at='1' "
         "position='after'/></xf:trigger>",
         u"t",
         u"Action xf:insert re-entered more than 16 times while handling xforms-insert - not run again"},
        // Without the stop that follows the first bound met, this would run some 2^16 inserts.
        {"a block that inserts twice on each insert",
         "<xf:action ev:event='xforms-insert' ev:observer='i'><xf:insert nodeset='n' at='1' "
         "position='after'/>"
         "<xf:insert nodeset='n' at='1' position='after'/></xf:action>",
         "<xf:trigger id='t'><xf:insert ev:event='DOMActivate' nodeset='n' at='1' "
         "position='after'/></xf:trigger>",
         u"t",
         u"Action xf:action re-entered more than 16 times while handling xforms-insert - not run again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Page page("<n>0</n>", c.model, c.body);
        if (c.activate)
            page.activate(c.activate);
        EXPECT_TRUE(page.host.hasLog(c.message, 0));
        EXPECT_EQ(page.failedCode, -1);
        EXPECT_LE(page.number(u"count(n)"), 2.0 * MAX_ACTION_REENTRY + 2);
        page.expectAnswers();
    }
}

// An input in each repeat item inserts a new item when its value changes: each new item's input
// hears the change too and inserts again. The action that loops is a new copy each time, so the
// nesting of events ends it: the value change fails with code 11, and the page still answers (the
// looping model's next recalculation takes the cascade up again, and is ended the same way).
TEST(RunawayBoundsTest, ValueChangeThatInsertsAgainAndAgainEnds) {
    Page page("<a>0</a>", "",
              "<xf:repeat id='r' nodeset='a'><xf:input id='in' ref='.'>"
              "<xf:insert ev:event='xforms-value-changed' nodeset='../a' at=\"index('r')\" position='after'/>"
              "</xf:input></xf:repeat>");
    XFE *first = static_cast<XFERepeat *>(page.element(u"r"))->getItem(1)->getSpawned().front();
    page.run([&] { page.processor->updateControlValue(first->getId(), u"x"); });
    EXPECT_EQ(page.failedCode, 11);
    EXPECT_TRUE(page.host.hasLog(u"Dispatch event - events nested deeper than 64 levels", 1));
    EXPECT_LE(page.number(u"count(a)"), double(MAX_DISPATCH_DEPTH));
    page.expectAnswers();
}

// A block of three inserts, each copying a row of 20,001 nodes (10,000 elements with their
// texts): two fit within the nodes one page event may insert, the third is refused with its
// message. The next page event starts a new count: its single copy is made.
TEST(RunawayBoundsTest, InsertsOfOnePageEventAreBounded) {
    std::string row = "<row>";
    for (int i = 0; i < 10000; ++i)
        row += "<c>1</c>";
    row += "</row>";
    const std::string insert = "<xf:insert nodeset='row' at='1' position='after'/>";
    Page page(row, "",
              "<xf:trigger id='three'><xf:action ev:event='DOMActivate'>" + insert + insert + insert +
                  "</xf:action></xf:trigger>"
                  "<xf:trigger id='one'><xf:action ev:event='DOMActivate'>" +
                  insert + "</xf:action></xf:trigger>");
    page.activate(u"three");
    EXPECT_EQ(page.failedCode, -1);
    EXPECT_EQ(page.number(u"count(row)"), 3);
    EXPECT_TRUE(page.host.hasLog(
        u"Insert refused: the actions of this page event would insert more than 50000 nodes", 0));
    page.activate(u"one");
    EXPECT_EQ(page.number(u"count(row)"), 4);
    page.expectAnswers();
}

namespace {

std::u16string repeated(const std::u16string &s, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace

// Expressions nested or chained far beyond any page's, which overflowed the stack of the parsers or
// ran for minutes, fail to compile at once with code 4; expressions at the bound still work.
TEST(RunawayBoundsTest, DeepExpressionsFailToCompile) {
    struct Case {
        const char *name;
        std::u16string expression;
        bool refused;
        double value;
    };
    const size_t n = MAX_EXPRESSION_DEPTH - 1;
    const Case cases[] = {
        {"10,000 parentheses", repeated(u"(", 10000) + u"1" + repeated(u")", 10000), true, 0},
        {"10,000 nested calls", repeated(u"number(", 10000) + u"1" + repeated(u")", 10000), true, 0},
        {"10,000 nested predicates", repeated(u"a[", 10000) + u"1" + repeated(u"]", 10000), true, 0},
        {"100,000 added terms", repeated(u"1+", 99999) + u"1", true, 0},
        {"100,000 unary minuses", repeated(u"-", 100000) + u"1", true, 0},
        {"100,000 steps", repeated(u"a/", 99999) + u"a", true, 0},
        {"parentheses at the bound", repeated(u"(", n) + u"1" + repeated(u")", n), false, 1},
        {"terms at the bound", repeated(u"1+", n) + u"1", false, double(n + 1)},
        {"calls at the bound, with arguments",
         u"number(" + repeated(u"substring(", n - 2) + u"'1'" + repeated(u", 1 + 0, 1)", n - 2) + u")", false,
         1},
    };
    Page page("<a>1</a>", "", "");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.refused) {
            EXPECT_EQ(page.number(c.expression), c.value);
            continue;
        }
        try {
            page.number(c.expression);
            ADD_FAILURE() << "compiled";
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), 4);
            // The expression is quoted by its start only.
            const std::u16string message = e.getMessage();
            EXPECT_EQ(
                message.rfind(u"the expression '" + c.expression.substr(0, 200) + u"...' of <xf:model", 0),
                0u);
            const std::u16string reason =
                u" cannot be read: the expression nests deeper than 1000 levels (at line 1)";
            EXPECT_EQ(message.substr(message.size() - std::min(message.size(), reason.size())), reason);
            EXPECT_LT(message.size(), 400u);
        }
        EXPECT_EQ(page.number(u"a + 1"), 2);
    }
    EXPECT_TRUE(page.host.hasLog(
        u"Caught exception trying to initialize XPath: the expression nests deeper than 1000 levels", 0));
}

// An output whose value nests 10,000 levels: the page fails with code 4, and the next page loads.
TEST(RunawayBoundsTest, PageWithADeepExpressionFails) {
    MemoryHost host(1);
    host.addDocument(PAGE_URL, pageWithBody("<xf:output value='" + std::string(10000, '(') + "1" +
                                            std::string(10000, ')') + "'/>"));
    try {
        XFormsProcessor processor(PAGE_URL, &host);
        processor.start();
        ADD_FAILURE() << "the page started";
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 4);
    }
    Page next("<a>1</a>", "", "");
    next.expectAnswers();
}

namespace {

std::string nested(const std::string &open, const std::string &close, size_t n, const std::string &inner) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += open;
    out += inner;
    for (size_t i = 0; i < n; ++i)
        out += close;
    return out;
}

} // namespace

// Deep markup: groups and divs nested to the bound start and answer (an input at the bottom, with
// empty elements along the way), one level more fails the parse with code 7 and its message, and
// the process loads the next page.
TEST(RunawayBoundsTest, MarkupNestedPastTheBoundFailsToParse) {
    // The page's html, body and the group's own input take three levels of the bound.
    const size_t room = MAX_MARKUP_DEPTH - 3;
    const std::string input = "<xf:input id='deep' ref='a'/>";
    struct Case {
        const char *name;
        std::string body;
        bool starts;
    };
    const Case cases[] = {
        {"groups and divs at the bound",
         nested("<xf:group><br/>", "</xf:group>", room / 2,
                nested("<div><br/>", "</div>", room - room / 2, input)),
         true},
        {"divs one past the bound", nested("<div>", "</div>", room + 1, input), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryHost host(1);
        host.addDocument(PAGE_URL, pageWithBody(c.body));
        try {
            XFormsProcessor processor(PAGE_URL, &host);
            processor.start();
            EXPECT_TRUE(c.starts);
            const int32_t deep = processor.getXFormsDocument()->getElementByIdAttribute(u"deep")->getId();
            EXPECT_TRUE(processor.updateControlValue(deep, u"typed"));
        } catch (const XFormsException &e) {
            EXPECT_FALSE(c.starts);
            EXPECT_EQ(e.getCode(), 7);
            EXPECT_EQ(e.getMessage(), u"The document nests elements deeper than 512 levels");
        }
    }
    Page next("<a>1</a>", "", "");
    next.expectAnswers();
}
