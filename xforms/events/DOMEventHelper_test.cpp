// Event dispatch through capture, target and bubble; listener lists; stopping; the registry flags;
// recorded failures and exceptions thrown by listeners.
#include "xforms/events/DOMEventHelper.h"

#include "platform/Text.h"
#include "xforms/common/StringInputSource.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventListener.h"
#include "xforms/events/DOMEventTarget.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/host/SecureParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

using namespace xforms;
using xercesc::DOMElement;

namespace {

// Runs events through a small parsed document and checks which listeners were called, on which
// element and in which phase. The fixture parses the document, creates the helper and then one
// target for each named element; listeners append to a shared log that the tests compare with an
// expected list. Parameterised tests reuse the fixture for phase order and for the flags a created
// event carries. Other outcomes, such as a cancelled default action or an event nobody listens
// for, are checked through the host's log and the helper's exception list.
struct Call {
    std::u16string listener;
    std::u16string at; // local name of the current target
    DOMEvent::Phase phase;
    bool operator==(const Call &o) const = default;
};

// The document element <root> holds a > b > c; each of a, b, c has an event target. Element e
// (a child of a) carries XML Events attributes. Listeners append to one shared call log.
class DOMEventsTest : public ::testing::Test {
protected:
    // The call is logged before any flag is acted on, so a listener that throws still leaves its
    // entry. The flags are independent and can be combined.
    struct Listener : DOMEventListener {
        Listener(DOMEventsTest *t, std::u16string n) : test(t), name(std::move(n)) {}
        void handleEvent(DOMEvent *event) override {
            test->calls.push_back(
                {name, event->getCurrentTarget()->getNode()->getLocalName(), event->getPhase()});
            if (stop)
                event->stopPropagation();
            if (cancel)
                event->preventDefault();
            if (fail)
                throw std::runtime_error("listener failed");
        }
        DOMEventsTest *test;
        std::u16string name;
        bool stop = false, cancel = false, fail = false;
    };

    // The helper is made before the targets because a target's constructor looks up its helper on
    // the document, and only then.
    void SetUp() override {
        parser = createSecureParser(&host);
        StringInputSource src("<root xmlns:ev='http://www.w3.org/2001/xml-events'><a><b><c/></b>"
                              "<e ev:event='test_event_01' ev:propagate='stop'><f/></e></a></root>",
                              u"mem:doc");
        parser->parse(src);
        doc = parser->getDocument();
        helper = std::make_unique<XFormsEventHelper>(doc, doc->getDocumentElement(), &host);
        // The slot is the letter's distance from 'a': a, b, c, e and f fill 0, 1, 2, 4 and 5. Slot
        // 3 stays null because there is no element d.
        for (const char16_t *n : {u"a", u"b", u"c", u"e", u"f"})
            targets[n[0] - u'a'] = std::make_unique<DOMEventTarget>(element(n));
    }

    // Takes the first match in document order, which is enough because each name occurs once in
    // the document.
    DOMElement *element(const char16_t *name) {
        return static_cast<DOMElement *>(doc->getElementsByTagName(name)->item(0));
    }
    // Valid only for a, b, c, e and f; the slot of any other letter is empty or outside the array.
    DOMEventTarget &target(char16_t name) { return *targets[name - u'a']; }
    // dispatchEvent destroys the event, so nothing here keeps the pointer for use afterwards.
    void dispatch(const std::u16string &event, char16_t to) {
        helper->dispatchEvent(helper->createEvent(event, &target(to)));
    }

    // Members are destroyed in reverse order, so the targets go before the parser that holds the
    // document. Their destructors clear user data on its elements and need those still alive. The
    // host comes first because the parser and helper were given its address.
    xforms::MemoryHost host{8};
    std::unique_ptr<xercesc::XercesDOMParser> parser;
    xercesc::DOMDocument *doc = nullptr;
    std::unique_ptr<XFormsEventHelper> helper;
    std::unique_ptr<DOMEventTarget> targets[6];
    std::vector<Call> calls;
};

const auto CAP = DOMEvent::CAPTURING;
const auto AT = DOMEvent::AT_TARGET;
const auto BUB = DOMEvent::BUBBLING;

} // namespace

// The name becomes the suffix of the generated test's name, so it must be unique and made of
// characters allowed in an identifier.
struct OrderCase {
    const char *name;
    const char16_t *event;
    std::vector<Call> expected;
};

// GoogleTest finds this by argument type and prints the case name on failure instead of the raw
// bytes of the struct.
void PrintTo(const OrderCase &c, std::ostream *os) {
    *os << c.name;
}

// DOMEventsTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DOMEventOrderTest : public DOMEventsTest, public ::testing::WithParamInterface<OrderCase> {};

// Registers a capturing and a non-capturing listener on each of a, b and c, then dispatches to c.
// Only the event name differs between cases, so the expected lists show what the bubbling flag
// changes.
TEST_P(DOMEventOrderTest, ListenersRunInPhaseOrder) {
    // Targets keep plain pointers to these locals. That holds because nothing is dispatched after
    // the test body and a target's destructor does not touch its listeners.
    Listener aCap(this, u"aCap"), bCap(this, u"bCap"), cCap(this, u"cCap"), c(this, u"c"), b(this, u"b"),
        a(this, u"a");
    const std::u16string ev = GetParam().event;
    target(u'a').addEventListener(ev, &aCap, true);
    target(u'b').addEventListener(ev, &bCap, true);
    target(u'c').addEventListener(ev, &cCap, true); // capturing on the target itself: never called there
    target(u'c').addEventListener(ev, &c, false);
    target(u'b').addEventListener(ev, &b, false);
    target(u'a').addEventListener(ev, &a, false);
    dispatch(ev, u'c');
    EXPECT_EQ(calls, GetParam().expected);
}

// Both events run aCap, bCap and c. The bubbling one goes on to b and then a, while tarvex-start
// does not bubble and ends after three calls.
INSTANTIATE_TEST_SUITE_P(
    Phases, DOMEventOrderTest,
    ::testing::Values(OrderCase{"Bubbling",
                                u"test_event_01",
                                {{u"aCap", u"a", CAP},
                                 {u"bCap", u"b", CAP},
                                 {u"c", u"c", AT},
                                 {u"b", u"b", BUB},
                                 {u"a", u"a", BUB}}},
                      OrderCase{"NotBubbling",
                                u"tarvex-start",
                                {{u"aCap", u"a", CAP}, {u"bCap", u"b", CAP}, {u"c", u"c", AT}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A registration is identified by listener, name and phase together. Of the four calls, the second
// on c is dropped, while the two on a differ in phase and both stay, which gives three calls in
// the log.
TEST_F(DOMEventsTest, ListenerAddedTwiceIsCalledOncePerList) {
    Listener l(this, u"l");
    target(u'c').addEventListener(u"test_event_01", &l, false);
    target(u'c').addEventListener(u"test_event_01", &l, false);
    target(u'a').addEventListener(u"test_event_01", &l, true);
    target(u'a').addEventListener(u"test_event_01", &l, false);
    dispatch(u"test_event_01", u'c');
    EXPECT_EQ(calls, (std::vector<Call>{{u"l", u"a", CAP}, {u"l", u"c", AT}, {u"l", u"a", BUB}}));
}

// Stopping takes effect at once: the second listener in the same list on a is skipped as well as
// everything further along the path.
TEST_F(DOMEventsTest, StopInCaptureSkipsRestOfListAndTarget) {
    Listener first(this, u"first"), second(this, u"second"), atTarget(this, u"target");
    first.stop = true;
    target(u'a').addEventListener(u"test_event_11", &first, true);
    target(u'a').addEventListener(u"test_event_11", &second, true);
    target(u'c').addEventListener(u"test_event_11", &atTarget, false);
    dispatch(u"test_event_11", u'c');
    EXPECT_EQ(calls, (std::vector<Call>{{u"first", u"a", CAP}}));
    EXPECT_TRUE(host.hasLog(u"Listener on target called stopPropagation for event test_event_11", 4));
}

// The ev: attributes on e act without any registered listener. While e is visited in the capture
// phase its propagate='stop' ends the dispatch, so neither the capturing listener on e nor the one
// on f runs.
TEST_F(DOMEventsTest, AncestorWithPropagateStopEndsDispatchWhileCapturing) {
    Listener f(this, u"f"), e(this, u"e");
    target(u'f').addEventListener(u"test_event_01", &f, false);
    target(u'e').addEventListener(u"test_event_01", &e, true);
    dispatch(u"test_event_01", u'f');
    EXPECT_TRUE(calls.empty());
    // Another event name passes the same element untouched.
    target(u'f').addEventListener(u"test_event_11", &f, false);
    dispatch(u"test_event_11", u'f');
    EXPECT_EQ(calls, (std::vector<Call>{{u"f", u"f", AT}}));
}

// The listener calls preventDefault both times. test_event_01 is not cancelable, so the call has
// no effect; test_event_11 is.
TEST_F(DOMEventsTest, PreventDefaultOnlyCancelsCancelableEvents) {
    Listener l(this, u"l");
    l.cancel = true;
    target(u'c').addEventListener(u"test_event_01", &l, false);
    dispatch(u"test_event_01", u'c');
    // Checked before the second dispatch, which writes this very line.
    EXPECT_FALSE(host.hasLog(u"Event (default) was cancelled"));
    target(u'c').addEventListener(u"test_event_11", &l, false);
    dispatch(u"test_event_11", u'c');
    EXPECT_TRUE(host.hasLog(u"Event (default) was cancelled", 4));
    EXPECT_EQ(calls.size(), 2u); // cancelling stops nothing
}

// An event that nobody listens for is an ordinary outcome: it is logged but adds nothing to the
// exception list.
TEST_F(DOMEventsTest, EventWithoutListenersIsReported) {
    dispatch(u"test_event_01", u'c');
    EXPECT_TRUE(host.hasLog(u"No listeners found for event test_event_01", 3));
    EXPECT_EQ(helper->exceptionCount(), 0u);
}

// For an unregistered name both flags are expected to be false, as the event is left
// uninitialised.
struct FlagCase {
    const char16_t *name;
    bool registered, bubbles, cancelable;
};

// The name is UTF-16, which a narrow stream cannot print as text, so it is converted first.
void PrintTo(const FlagCase &c, std::ostream *os) {
    *os << platform::toUtf8(c.name);
}

class DOMEventRegistryTest : public DOMEventsTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(DOMEventRegistryTest, CreatedEventCarriesRegistryFlags) {
    const FlagCase &c = GetParam();
    EXPECT_EQ(DOMEventHelper::isRegisteredEvent(c.name), c.registered);
    // The explicit std::u16string selects the string overload of createEvent rather than the one
    // taking an XMLCh pointer.
    DOMEvent *event = helper->createEvent(std::u16string(c.name), &target(u'c'));
    EXPECT_EQ(event->getName(), c.registered ? std::u16string(c.name) : std::u16string());
    EXPECT_EQ(event->getBubbles(), c.bubbles);
    EXPECT_EQ(event->getCancelable(), c.cancelable);
    EXPECT_EQ(event->getPhase(), DOMEvent::NONE);
    // Comparing with the negated flag checks both directions: an unregistered name must log the
    // warning and a registered one must not.
    EXPECT_EQ(host.hasLog(u"createEvent called on user-defined event " + std::u16string(c.name) +
                              u", initEvent must be called manually",
                          2),
              !c.registered);
}

// In the test_event names the first digit is the cancelable flag and the second the bubbling flag:
// test_event_10 is cancelable but does not bubble, and test_event_01 is the reverse.
INSTANTIATE_TEST_SUITE_P(Names, DOMEventRegistryTest,
                         ::testing::Values(FlagCase{u"test_event_00", true, false, false},
                                           FlagCase{u"test_event_01", true, true, false},
                                           FlagCase{u"test_event_10", true, false, true},
                                           FlagCase{u"test_event_11", true, true, true},
                                           FlagCase{u"xforms-ready", true, true, false},
                                           FlagCase{u"DOMActivate", true, true, true},
                                           FlagCase{u"xforms-refresh", true, true, true},
                                           FlagCase{u"xforms-value-changed", true, true, false},
                                           FlagCase{u"tarvex-start", true, false, true},
                                           FlagCase{u"tarvex-form-control-changed", true, false, true},
                                           FlagCase{u"xforms-next", false, false, false},
                                           FlagCase{u"xforms-previous", false, false, false},
                                           FlagCase{u"xforms-focus", false, false, false},
                                           FlagCase{u"xforms-value-changing", false, false, false}));

TEST_F(DOMEventsTest, DispatchFailuresAreRecordedNotThrown) {
    EXPECT_FALSE(helper->dispatchEvent(nullptr));
    EXPECT_EQ(helper->exceptionCount(), 1u);
    EXPECT_TRUE(
        host.hasLog(u"Exception occurred with code 11 and message \"Dispatch event - event to dispatch is "
                    u"NULL\"",
                    1));
    // Creating an event without a target succeeds; the failure appears only when it is dispatched.
    EXPECT_FALSE(helper->dispatchEvent(helper->createEvent(u"test_event_01", nullptr)));
    // An assertion rather than an expectation, because the code below dereferences both results of
    // takeException.
    ASSERT_EQ(helper->exceptionCount(), 2u);
    auto first = helper->takeException();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getCode(), 11);
    EXPECT_EQ(first->getMessage(), u"Dispatch event - event to dispatch is NULL");
    // Exceptions come out oldest first, so the unresolved target follows the null event, and a
    // third call finds nothing.
    EXPECT_EQ(helper->takeException()->getMessage(), u"Dispatch event - cannot resolve event target");
    EXPECT_FALSE(helper->takeException());
    helper->dispatchEvent(nullptr);
    helper->clearExceptions();
    EXPECT_EQ(helper->exceptionCount(), 0u);
}

// A listener's exception reaches the caller unchanged and is not recorded. The destructor's log
// line shows that the event was still released on the way out.
TEST_F(DOMEventsTest, ListenerExceptionPassesThroughAndReleasesTheEvent) {
    Listener l(this, u"l");
    l.fail = true;
    target(u'c').addEventListener(u"test_event_01", &l, false);
    EXPECT_THROW(dispatch(u"test_event_01", u'c'), std::runtime_error);
    EXPECT_TRUE(host.hasLog(u"~DOMEvent called on event object of type test_event_01", 5));
    EXPECT_EQ(helper->exceptionCount(), 0u);
    // The dispatcher is still usable.
    l.fail = false;
    dispatch(u"test_event_01", u'c');
    // Two entries, because the failing call was logged before it threw.
    EXPECT_EQ(calls.size(), 2u);
}

// The path of c is a, then b: outermost first and without root, which is the document element. For
// the same reason a has no ancestors at all.
TEST_F(DOMEventsTest, AncestorPathSkipsNodesWithoutTargetsAndStopsBelowDocumentElement) {
    const auto &path = target(u'c').getAncestors();
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0], &target(u'a'));
    EXPECT_EQ(path[1], &target(u'b'));
    EXPECT_TRUE(target(u'a').getAncestors().empty());
    EXPECT_EQ(getTargetOf(element(u"b")), &target(u'b'));
}

// With no ancestors the capture phase is still logged but calls nobody. Whether the bubbling phase
// is entered depends on the event's flag, not on the path: test_event_00 skips it and
// test_event_01 enters it, both from a.
TEST_F(DOMEventsTest, TargetBelowDocumentElementRunsOnlyTheTargetStep) {
    Listener l(this, u"l");
    target(u'a').addEventListener(u"test_event_00", &l, false);
    dispatch(u"test_event_00", u'a');
    EXPECT_EQ(calls, (std::vector<Call>{{u"l", u"a", AT}}));
    EXPECT_TRUE(host.hasLog(u"Processing capture phase", 4));
    EXPECT_FALSE(host.hasLog(u"Processing bubbling phase"));
    dispatch(u"test_event_01", u'a');
    EXPECT_TRUE(host.hasLog(u"Processing bubbling phase", 4));
}
