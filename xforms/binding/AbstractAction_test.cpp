// Actions as handlers: observer attachment, phases, propagation, default actions, and the action
// block's one set of model updates.
#include "xforms/binding/AbstractAction.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/EventRecorder.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>

using namespace xforms;
using namespace xforms::testing;

namespace {

// Loads small pages into a processor on an in-memory host, sends events to their elements and
// checks two traces: the model update events that a recorder collects and the change records that
// the processor queues. ActionPage builds and starts the page, and its dispatch empties both
// traces before it sends an event, so what a test reads afterwards belongs to that one event.
// Pages that must be refused go through loadFailure instead, which turns the exception into its
// code and message.
struct ActionPage {
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;
    EventRecorder modelEvents;

    explicit ActionPage(const std::string &body) {
        // The document must be registered before the processor is constructed, because the
        // constructor already loads the page from the host.
        host.addDocument(PAGE_URL, pageWithBody(body));
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
        // The recorder is attached after start, so the update events of the start-up do not reach
        // it. The page must contain a model with id m, as the lookup result is used unchecked.
        XFE *model = element(u"m");
        for (const char16_t *name :
             {events::REBUILD, events::RECALCULATE, events::REVALIDATE, events::REFRESH})
            model->addEventListener(name, &modelEvents, false);
    }
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    // Dispatches straight to the element, without the facade's own updates after a notification.
    void dispatch(const char16_t *id, const char16_t *name = events::DOM_ACTIVATE) {
        modelEvents.names.clear();
        processor->getXFormsDocument()->clearChangeList();
        DOMEventHelper *helper = processor->getXFormsDocument()->getEventHelper();
        helper->dispatchEvent(helper->createEvent(std::u16string(name), element(id)));
    }
    // Counts the queued records of one type; the comparison adds 1 for a match and 0 otherwise.
    // The list holds what was queued since the last dispatch began.
    size_t changes(int32_t type) {
        size_t n = 0;
        for (ChangeInstruction *c : processor->getChangeList())
            n += c->getType() == type;
        return n;
    }
};

// Gives the code of the exception thrown while the page is loaded, or -1 when it loads. The -1 is
// needed because 0 is a real code: the missing observer below is reported with it. The message is
// written only on failure, so after a successful load it keeps its earlier text.
int32_t loadFailure(const std::string &body, std::u16string *message = nullptr) {
    MemoryHost host;
    host.addDocument(PAGE_URL, pageWithBody(body));
    try {
        // Construction alone is tested and start is not called, so an error that arises only at
        // start would not be seen here.
        XFormsProcessor p(PAGE_URL, &host);
    } catch (const XFormsException &e) {
        if (message)
            *message = e.getMessage();
        return e.getCode();
    }
    return -1;
}

using Names = std::vector<std::u16string>;

} // namespace

TEST(AbstractActionTest, ObserversAreResolvedOrRefused) {
    ActionPage page(
        "<xf:trigger id='t'><xf:message id='msg' ev:event='DOMActivate'>hi</xf:message></xf:trigger>"
        "<xf:trigger id='u'/>"
        "<xf:message id='far' ev:event='DOMActivate' ev:observer='u'>far</xf:message>"
        "<xf:action id='blk' ev:event='DOMActivate' ev:observer='u'>"
        "<xf:message id='inner'>in</xf:message></xf:action>");
    // The lookup returns an XFE, and AbstractAction is a separate base of the same object, so the
    // cast has to be dynamic. It gives null for an element that is not an action, so pass only ids
    // of actions.
    auto observer = [&](const char16_t *id) {
        return dynamic_cast<AbstractAction *>(page.element(id))->getObserverElement();
    };
    // Without ev:observer the parent element, here trigger t, becomes the observer. The next check
    // has ev:observer='u', which wins over the parent.
    EXPECT_EQ(observer(u"msg"), page.element(u"t"));
    EXPECT_EQ(observer(u"far"), page.element(u"u"));
    // A child of an action block has no observer, because the block runs it from its own perform
    // and not through an event.
    EXPECT_EQ(observer(u"inner"), nullptr);

    std::u16string message;
    EXPECT_EQ(
        loadFailure("<xf:message ev:event='DOMActivate' ev:observer='nothing'>x</xf:message>", &message), 0);
    EXPECT_EQ(message,
              u"Action xf:message defines an observer attribute nothing which cannot be located in the "
              u"document");
    // The retired event name is refused while the page loads, although the action has a valid
    // parent to observe.
    EXPECT_EQ(loadFailure("<xf:trigger><xf:message ev:event='xforms-activate'>x</xf:message></xf:trigger>",
                          &message),
              11);
    EXPECT_EQ(message, u"Event xforms-activate is deprecated - use DOMActivate");
}

TEST(AbstractActionTest, PageElementsWithoutElementObjectsObserveTheirActions) {
    // Two actions on one div and one directly in body; the events of the controls inside pass them.
    ActionPage page("<div><xf:message id='one' ev:event='DOMActivate'>one</xf:message>"
                    "<xf:setvalue ev:event='DOMActivate' ref='a'>set</xf:setvalue><xf:trigger id='in'/></div>"
                    "<xf:message id='top' ev:event='DOMActivate'>top</xf:message><xf:trigger id='out'/>"
                    "<xf:setvalue ev:event='xforms-ready' ref='a'>ready</xf:setvalue>");
    // The model is used to read node a directly, which shows whether a setvalue ran without
    // needing a bound control on the page.
    auto *model = static_cast<XFEModel *>(page.element(u"m"));
    // xforms-ready goes to the model, in head: its way does not pass body, so that handler stays.
    EXPECT_EQ(model->evaluateString(model, u"a", nullptr), u"");
    // The event passes the div and then body on its way from trigger in, so the messages one and
    // top both run, which makes 2 records, and the setvalue in the div writes "set" into a.
    page.dispatch(u"in");
    EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS), 2u);
    EXPECT_EQ(model->evaluateString(model, u"a", nullptr), u"set");
    // Trigger out lies in body but outside the div, so only top runs and the count is 1.
    page.dispatch(u"out");
    EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS), 1u);
    auto *one = dynamic_cast<AbstractAction *>(page.element(u"one"));
    // A failed check ends the test here, since the next line dereferences the observer.
    ASSERT_NE(one->getObserverElement(), nullptr);
    EXPECT_EQ(one->getObserverElement()->getNode()->getLocalName(), std::u16string(u"div"));
}

// Runs each attribute setting twice on a fresh page: once with the event sent to group g, which
// observes the action, and once with it sent to trigger t inside g. With capture, the action runs
// only for t, when the event passes g on its way down; at g itself the event is in the target
// phase, so 0 messages are expected.
TEST(AbstractActionTest, PhasePropagateAndDefaultAction) {
    struct Case {
        const char *attributes;
        bool targetRuns; // event dispatched to the observer itself
        bool childRuns;  // event dispatched to the observer's child
        bool childStops; // the event did not reach the group's listener above
    };
    const Case cases[] = {
        {"", true, true, false},
        {" ev:phase='capture'", false, true, false},
        {" ev:phase='default'", true, true, false},
        {" ev:propagate='stop'", true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        ActionPage page(
            std::string("<xf:group id='outer'><xf:group id='g'><xf:message id='msg' ev:event='DOMActivate'") +
            c.attributes + ">x</xf:message><xf:trigger id='t'/></xf:group></xf:group>");
        EventRecorder above;
        // This listener on the outer group is registered for bubbling, so it hears the event only
        // after g has been passed on the way up. With ev:propagate='stop' the action still runs,
        // but the recorder stays empty.
        page.element(u"outer")->addEventListener(events::DOM_ACTIVATE, &above, false);
        page.dispatch(u"g");
        EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS), c.targetRuns ? 1u : 0u);
        // Dispatch empties the model recorder but not this one, so the names left by the event to
        // g must be dropped before the event to t is judged.
        above.names.clear();
        page.dispatch(u"t");
        EXPECT_EQ(page.changes(ChangeInstruction::SHOW_MSG_MODELESS), c.childRuns ? 1u : 0u);
        EXPECT_EQ(above.names.empty(), c.childStops);
    }
    // An action without event attribute never runs as a handler.
    ActionPage silent("<xf:trigger id='t'><xf:message>x</xf:message></xf:trigger>");
    silent.dispatch(u"t");
    EXPECT_EQ(silent.changes(ChangeInstruction::SHOW_MSG_MODELESS), 0u);
}

// Shows that ev:defaultAction='cancel' marks the event itself as cancelled, so that listeners
// called after the action can see it.
TEST(AbstractActionTest, CancelPreventsTheDefaultAction) {
    ActionPage page(
        "<xf:trigger id='t'><xf:message ev:event='my-event' ev:defaultAction='cancel'>x</xf:message>"
        "</xf:trigger>");
    DOMEventHelper *helper = page.processor->getXFormsDocument()->getEventHelper();
    DOMEvent *event = helper->createEvent(std::u16string(u"my-event"), page.element(u"t"));
    // A custom event name has no predefined behaviour to rely on, so both flags are set by hand:
    // the event bubbles and can be cancelled.
    event->initEvent(u"my-event", true, true);
    struct Check : DOMEventListener {
        bool cancelled = false;
        void handleEvent(DOMEvent *e) override { cancelled = e->isCancelled(); }
    } check;
    // Added after the page is loaded, and so after the action registered on the same trigger. The
    // test depends on listeners running in the order of registration: an earlier one would see the
    // event before it is cancelled.
    page.element(u"t")->addEventListener(u"my-event", &check, false);
    helper->dispatchEvent(event);
    EXPECT_TRUE(check.cancelled);
}

// Three setvalue children change the same node, yet one recalculate, revalidate and refresh
// follow, and no rebuild because the structure is unchanged. The ev:event values a and b on the
// children do not matter, since the block runs its children whatever event they name.
TEST(AbstractActionTest, BlockRunsChildrenInDocumentOrderAndUpdatesOnce) {
    ActionPage page("<xf:trigger id='t'><xf:action ev:event='DOMActivate'>"
                    "<xf:setvalue ref='a' ev:event='b'>1</xf:setvalue>"
                    "<xf:message id='m1' level='modal'>one</xf:message>"
                    "<xf:setvalue ref='a'>2</xf:setvalue>"
                    "<xf:message id='m2' level='ephemeral' ev:event='a'>two</xf:message>"
                    "<xf:setvalue ref='a'>3</xf:setvalue>"
                    "</xf:action></xf:trigger>");
    page.dispatch(u"t");
    EXPECT_EQ(page.modelEvents.names, (Names{events::RECALCULATE, events::REVALIDATE, events::REFRESH}));
    const auto &list = page.processor->getChangeList();
    // The two records are the messages, in document order although setvalue actions stand between
    // them; their levels differ, so the order does not come from grouping by type.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->getTarget(), page.element(u"m1")->getId());
    EXPECT_EQ(list[1]->getTarget(), page.element(u"m2")->getId());
    // A second run starts from empty records.
    page.dispatch(u"t");
    EXPECT_EQ(page.modelEvents.names.size(), 3u);
}

// The refresh child suppresses the block's refresh even though it stands before both setvalue
// actions. The revalidate sits in a nested block, whose records the outer block takes over, so it
// counts there too. Of the three steps a value change asks for, only recalculate is left.
TEST(AbstractActionTest, ExplicitChildStepsSuppressTheBlocksOwn) {
    ActionPage page("<xf:trigger id='t'><xf:action ev:event='DOMActivate'>"
                    "<xf:refresh model='m'/><xf:setvalue ref='a'>1</xf:setvalue>"
                    "<xf:action><xf:setvalue ref='a'>2</xf:setvalue><xf:revalidate model='m'/></xf:action>"
                    "</xf:action></xf:trigger>");
    page.dispatch(u"t");
    // The refresh and revalidate children ran those steps directly; the block adds only the recalculation.
    EXPECT_EQ(page.modelEvents.names, (Names{events::RECALCULATE}));
}

// Without a block around it, the action performs the model updates itself after it has run, with
// the same three steps in the same order.
TEST(AbstractActionTest, SingleSetvalueUpdatesItsModel) {
    ActionPage page(
        "<xf:trigger id='t'><xf:setvalue ev:event='DOMActivate' ref='a'>1</xf:setvalue></xf:trigger>");
    page.dispatch(u"t");
    EXPECT_EQ(page.modelEvents.names, (Names{events::RECALCULATE, events::REVALIDATE, events::REFRESH}));
}
