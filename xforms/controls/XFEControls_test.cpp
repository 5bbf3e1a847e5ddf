// The controls on the order form: start-up records, value updates, refused updates, selection
// controls and submission.
#include "xforms/controls/XFEControls.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/EventNames.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventListener.h"
#include "xforms/host/ChangeInstruction.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/EventRecorder.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace xforms;
using namespace xforms::testing;

namespace {

// GoogleTest builds a new fixture object for each test, so a value changed in one test does not
// reach the next. The tests share a rhythm: call the processor, then read what that call queued
// with has(), or what it left in the instance with value().
class OrderFormControlsTest : public ::testing::Test {
protected:
    // The page is registered with the host before start(), which loads it by the same URL. When
    // the ASSERT fails, SetUp returns before doc is set and GoogleTest skips the test body, so no
    // test runs with a null doc.
    void SetUp() override {
        host.addDocument(PAGE_URL, orderFormControlsPage());
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        ASSERT_TRUE(processor->start());
        doc = processor->getXFormsDocument();
    }
    // Turns the id attribute from the page into the numeric id that the processor's entry points
    // take. The lookup result is used unchecked, so the id must exist in the page.
    int32_t id(const char16_t *idAttribute) { return doc->getElementByIdAttribute(idAttribute)->getId(); }
    // The records of the last call as "type-name id-attribute [value]".
    std::vector<std::string> records() {
        std::vector<std::string> out;
        for (ChangeInstruction *c : processor->getChangeList()) {
            std::u16string text = ChangeInstruction::typeName(c->getType());
            text += u" " + idOf(c->getTarget());
            // Values are added for set-value alone. An empty value still adds the separator, so a
            // cleared control reads "set-value note " with a trailing space, and expectations must
            // include it.
            if (c->getType() == ChangeInstruction::SET_VALUE)
                text += u" " + c->getValue();
            // Each UTF-16 unit is narrowed to one char, which is exact for ASCII only; ids and
            // values compared through has() should stay within it.
            out.emplace_back(text.begin(), text.end());
        }
        return out;
    }
    bool has(const std::string &record) {
        // The list is kept in a local because begin() and end() must come from the same vector;
        // two calls of records() would return two different ones.
        auto r = records();
        return std::find(r.begin(), r.end(), record) != r.end();
    }
    std::u16string idOf(int32_t numeric) {
        XFE *e = processor->getElementById(numeric);
        // The qualified call picks the id attribute; the plain getId() used by id() gives the
        // numeric id. An unknown target or one without the attribute becomes "#?", so its record
        // cannot be mistaken for that of a named control.
        std::u16string a = e ? e->AttrCollectionCommon::getId() : u"";
        return a.empty() ? u"#" + std::u16string(1, u'?') : a;
    }
    // Evaluates the path against model m and returns the first node's value. "(none)" keeps a path
    // that selects nothing apart from a node whose value is empty. It asks the model directly and
    // not the processor, so tests call has() after it and still see the last call's records.
    std::u16string value(const std::u16string &path) {
        auto *model = static_cast<XFEModel *>(doc->getElementByIdAttribute(u"m"));
        std::vector<xercesc::DOMNode *> nodes;
        // The cast gives the null argument a definite pointer type for choosing the overload.
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? u"(none)" : InstanceNode::fromNode(nodes[0])->getValue();
    }

    // Declared before the processor, which holds its address: members are destroyed in reverse
    // order, so the host outlives it.
    MemoryHost host{6};
    std::unique_ptr<XFormsProcessor> processor;
    XFormsDocument *doc = nullptr;
};

// Start-up must report the initial state in full, since the page has nothing earlier to compare
// with. For paired states one side is sent: qty gets set-optional and no set-required. Items and
// cases that start unselected, such as air and review, get no set-selected.
TEST_F(OrderFormControlsTest, StartReportsValuesSelectionCaseAndStates) {
    for (const char *r : {"set-value qty 2", "set-value total 6", "set-value ship sea", "set-selected sea",
                          "set-selected gift", "set-selected edit", "set-readonly total", "set-readwrite qty",
                          "set-optional qty", "set-disabled note", "set-enabled qty", "value-is-valid qty",
                          "value-is-valid total"})
        EXPECT_TRUE(has(r)) << r;
    EXPECT_FALSE(has("set-selected air"));
    EXPECT_FALSE(has("set-selected review"));
    EXPECT_FALSE(has("set-required qty"));
}

// One call carries the whole chain of effects: qty 4 gives total 12, where 2 gave 6, and the same
// change makes note relevant.
TEST_F(OrderFormControlsTest, NewQuantityUpdatesOutputAndEnablesNote) {
    ASSERT_TRUE(processor->updateControlValue(id(u"qty"), u"4"));
    EXPECT_EQ(value(u"qty"), u"4");
    EXPECT_TRUE(has("set-value total 12"));
    EXPECT_TRUE(has("set-enabled note"));
    EXPECT_TRUE(has("value-is-valid qty"));
}

// The two outcomes are listened for at different targets: submit-error at the model, submit-done
// at the submission element. The recorders are registered by address and must outlive the calls
// that can dispatch to them.
TEST_F(OrderFormControlsTest, InvalidValueIsReportedAndRefusesSubmission) {
    EventRecorder atModel, atSubmission;
    doc->getElementByIdAttribute(u"m")->addEventListener(events::SUBMIT_ERROR, &atModel, false);
    doc->getElementByIdAttribute(u"send")->addEventListener(events::SUBMIT_DONE, &atSubmission, false);
    // An invalid value is not refused: the call returns true, and the control is reported invalid.
    ASSERT_TRUE(processor->updateControlValue(id(u"qty"), u"abc"));
    EXPECT_TRUE(has("value-is-invalid qty"));
    // True here means that the event was handled, not that data was sent. The refusal shows in the
    // empty call list and the error event.
    ASSERT_TRUE(processor->notifyEvent(id(u"go"), events::DOM_ACTIVATE));
    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(atModel.names, std::vector<std::u16string>{events::SUBMIT_ERROR});
    EXPECT_TRUE(atSubmission.names.empty());
}

TEST_F(OrderFormControlsTest, ValidSubmissionHandsTheInstanceToTheHost) {
    EventRecorder atSubmission;
    doc->getElementByIdAttribute(u"send")->addEventListener(events::SUBMIT_DONE, &atSubmission, false);
    ASSERT_TRUE(processor->notifyEvent(id(u"go"), events::DOM_ACTIVATE));
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].operation, u"submitReplaceAll");
    // Activation starts at the submit control go, but the host is handed the element of the
    // submission it refers to, send.
    EXPECT_EQ(host.calls()[0].element, doc->getElementByIdAttribute(u"send")->getElement());
    const std::u16string &data = host.calls()[0].data;
    // The tag is left open in the search, so attributes or namespace declarations on the root
    // would not matter.
    EXPECT_NE(data.find(u"<order"), std::u16string::npos);
    EXPECT_NE(data.find(u"<qty>2</qty>"), std::u16string::npos);
    EXPECT_NE(data.find(u"<total>6</total>"), std::u16string::npos);
    EXPECT_EQ(atSubmission.names, std::vector<std::u16string>{events::SUBMIT_DONE});
}

TEST_F(OrderFormControlsTest, Select1MovesTheSelection) {
    ASSERT_TRUE(processor->notifyEvent(id(u"air"), events::SELECT));
    EXPECT_EQ(value(u"ship"), u"air");
    EXPECT_TRUE(has("set-selected air"));
    // Choosing air also unselects sea within the same call, as a select1 holds one item at a time.
    EXPECT_TRUE(has("set-unselected sea"));
    // The current item again: nothing changes.
    ASSERT_TRUE(processor->notifyEvent(id(u"air"), events::SELECT));
    // The first call did queue this record, so its absence shows that the change list holds the
    // second call's records alone.
    EXPECT_FALSE(has("set-selected air"));
    EXPECT_EQ(value(u"ship"), u"air");
}

// The value goes from "gift" to "gift wrap", then "wrap", then empty. Removing the first or the
// last remaining item must leave no stray space behind.
TEST_F(OrderFormControlsTest, SelectJoinsItsValuesWithSingleSpaces) {
    ASSERT_TRUE(processor->notifyEvent(id(u"wrap"), events::SELECT));
    EXPECT_EQ(value(u"extras"), u"gift wrap");
    EXPECT_TRUE(has("set-selected wrap"));
    ASSERT_TRUE(processor->notifyEvent(id(u"gift"), events::DESELECT));
    EXPECT_EQ(value(u"extras"), u"wrap");
    EXPECT_TRUE(has("set-unselected gift"));
    ASSERT_TRUE(processor->notifyEvent(id(u"wrap"), events::DESELECT));
    EXPECT_EQ(value(u"extras"), u"");
}

TEST_F(OrderFormControlsTest, ReadonlyAndNonRelevantNodesRefusePageValues) {
    // A refused value still returns true. The instance keeps 6, and a set-value with 6 is queued
    // so that the page replaces the typed 99 with the real value.
    ASSERT_TRUE(processor->updateControlValue(id(u"total"), u"99"));
    EXPECT_EQ(value(u"total"), u"6");
    EXPECT_TRUE(has("set-value total 6"));
    ASSERT_TRUE(processor->updateControlValue(id(u"note"), u"typed"));
    EXPECT_EQ(value(u"note"), u"");
    EXPECT_TRUE(has("set-value note "));
    // Once relevant, the note takes values.
    processor->updateControlValue(id(u"qty"), u"5");
    // With qty at 2 the note was disabled and refused the same text; qty 5 makes it relevant, so
    // the earlier refusal leaves no lasting mark.
    ASSERT_TRUE(processor->updateControlValue(id(u"note"), u"typed"));
    EXPECT_EQ(value(u"note"), u"typed");
}

TEST_F(OrderFormControlsTest, SecretValuesStayOutOfLogsAndComments) {
    ASSERT_TRUE(processor->updateControlValue(id(u"pin"), u"9876"));
    EXPECT_EQ(value(u"pin"), u"9876");
    EXPECT_FALSE(host.hasLog(u"9876"));
    EXPECT_FALSE(host.hasLog(u"1234"));
}

// The constraint needs head/id above 10 and the page holds 7, so a submission fails when its data
// includes that node. "all" and "head" include it and are refused; "lines" and "codes" select
// other data and go through; "none" selects nothing.
TEST(XFESubmissionTest, SendsWhatItsRefOrBindSelectsWhenThatIsValid) {
    // The first instance in the page is the default one, whatever the ids; head/id is invalid.
    MemoryHost host;
    host.addDocument(PAGE_URL,
                     pageHead() +
                         "<head><xf:model id='m'><xf:instance id='z'><order xmlns=''><head><id>7</id>"
                         "</head><lines><line>a</line></lines></order></xf:instance>"
                         "<xf:instance id='a'><codes xmlns=''><code>c</code></codes></xf:instance>"
                         "<xf:bind id='b' nodeset='head'/><xf:bind nodeset='head/id' constraint='. &gt; 10'/>"
                         "<xf:submission id='all'/><xf:submission id='lines' ref='lines'/>"
                         "<xf:submission id='head' bind='b'/><xf:submission id='none' ref='nothing'/>"
                         "<xf:submission id='codes' ref=\"instance('a')/code\"/>"
                         "</xf:model></head><body/></html>");
    XFormsProcessor p(PAGE_URL, &host);
    ASSERT_TRUE(p.start());
    struct Case {
        const char16_t *submission;
        const char16_t *sent; // nullptr: xforms-submit-error and no host call
    } cases[] = {{u"lines", u"<lines><line>a</line></lines>"},
                 {u"codes", u"<code>c</code>"},
                 {u"all", nullptr},
                 {u"head", nullptr},
                 {u"none", nullptr}};
    for (const Case &c : cases) {
        // A new recorder for each case keeps the count to that case. It dies at the end of the
        // pass, so the listener is removed from the model before then.
        EventRecorder error;
        p.getXFormsDocument()->getElementByIdAttribute(u"m")->addEventListener(events::SUBMIT_ERROR, &error,
                                                                               false);
        // One host serves all the cases and its calls pile up, so the test compares against the
        // size before the event.
        const size_t before = host.calls().size();
        XFE *submission = p.getXFormsDocument()->getElementByIdAttribute(c.submission);
        ASSERT_TRUE(p.notifyEvent(submission->getId(), events::SUBMIT));
        if (c.sent) {
            // Labels a failure with the first four characters of the id, "line" or "code". The ids
            // of sending cases must be at least three characters long, or the copy reads past the
            // terminator.
            ASSERT_EQ(host.calls().size(), before + 1) << std::string(c.submission, c.submission + 4);
            EXPECT_EQ(host.calls().back().data, c.sent);
        } else {
            EXPECT_EQ(host.calls().size(), before);
        }
        EXPECT_EQ(error.names.size(), c.sent ? 0u : 1u);
        p.getXFormsDocument()->getElementByIdAttribute(u"m")->removeEventListener(events::SUBMIT_ERROR,
                                                                                  &error, false);
    }
    EXPECT_TRUE(host.hasLog(u"Submission none selects no instance data to submit", 0));
    // Valid again, the whole default instance goes, without the page's declarations.
    auto *model = static_cast<XFEModel *>(p.getXFormsDocument()->getElementByIdAttribute(u"m"));
    std::vector<xercesc::DOMNode *> id;
    model->evaluateNodeset(id, model, u"head/id", static_cast<InstanceNode *>(nullptr));
    ASSERT_EQ(id.size(), 1u);
    // The value is set on the node itself, outside any processor call, so the test must ask for
    // the recalculation before 20 counts as meeting the constraint.
    InstanceNode::fromNode(id[0])->setValue(u"20");
    model->recalculate();
    ASSERT_TRUE(
        p.notifyEvent(p.getXFormsDocument()->getElementByIdAttribute(u"all")->getId(), events::SUBMIT));
    EXPECT_EQ(host.calls().back().data,
              u"<order><head><id>20</id></head><lines><line>a</line></lines></order>");
}

} // namespace

namespace {

// A host whose submissions fail, or not.
struct SubmitHost : MemoryHost {
    bool fail = false;
    // Throws before the base class records anything, so a failed submission leaves calls() empty.
    // The other replace modes are not overridden and ignore the flag.
    void submitReplaceAll(xercesc::DOMElement *submission, xercesc::DOMNode *root) override {
        if (fail)
            throw HostPlatformException(u"network down");
        MemoryHost::submitReplaceAll(submission, root);
    }
};

TEST(XFESubmissionTest, ReplaceModesAndHostFailures) {
    struct Case {
        const char *replace;
        bool fail;
        const char16_t *operation; // empty: no call recorded
        const char16_t *event;
    } cases[] = {
        {"", false, u"submitReplaceAll", events::SUBMIT_DONE},
        {" replace='none'", false, u"submitReplaceNone", events::SUBMIT_DONE},
        {" replace='instance'", false, u"submitReplaceInstance", events::SUBMIT_DONE},
        // The comparison is exact: capitals mean "all".
        {" replace='INSTANCE'", false, u"submitReplaceAll", events::SUBMIT_DONE},
        {"", true, u"", events::SUBMIT_ERROR},
    };
    // A fresh host and page per case means calls()[0] can only be this case's submission.
    for (const auto &c : cases) {
        SubmitHost host;
        host.fail = c.fail;
        host.addDocument(PAGE_URL, pageHead() +
                                       "<head><xf:model id='m'><xf:instance><data xmlns=''><a>1</a></data>"
                                       "</xf:instance><xf:submission id='s' action='http://forms.test/post'" +
                                       c.replace + "/></xf:model></head><body/></html>");
        XFormsProcessor p(PAGE_URL, &host);
        ASSERT_TRUE(p.start());
        EventRecorder done, error;
        XFE *submission = p.getXFormsDocument()->getElementByIdAttribute(u"s");
        submission->addEventListener(events::SUBMIT_DONE, &done, false);
        p.getXFormsDocument()->getElementByIdAttribute(u"m")->addEventListener(events::SUBMIT_ERROR, &error,
                                                                               false);
        ASSERT_TRUE(p.notifyEvent(submission->getId(), events::SUBMIT)) << c.replace;
        std::u16string operation = host.calls().empty() ? u"" : host.calls()[0].operation;
        EXPECT_EQ(operation, c.operation) << c.replace;
        // A submission ends in one event, done or error, never both. The next line reads the name
        // from whichever recorder was filled.
        EXPECT_EQ(done.names.size() + error.names.size(), 1u) << c.replace;
        EXPECT_EQ((done.names.empty() ? error.names : done.names).front(), c.event) << c.replace;
        // No method attribute: warned, still posted.
        EXPECT_TRUE(host.hasLog(
            u"method attribute declared with value other than 'post' - only 'post' supported", 1));
        // The host's exception does not escape notifyEvent, which returned true above; it becomes
        // this log entry and the submit-error event.
        if (c.fail) {
            EXPECT_TRUE(
                host.hasLog(u"Caught an exception trying to submit, with message ''network down''", 0));
        }
    }
}

// The method warning is written only for methods the submission cannot honour: the host loads a
// "get" (in any case), a "post" is sent as it is; the rest, and a missing method, are sent as posts.
TEST(XFESubmissionTest, MethodWarningOnlyForMethodsNotHandled) {
    const std::u16string warning =
        u"method attribute declared with value other than 'post' - only 'post' supported";
    // Case matters for one method and not the other: "GET" is accepted like "get", while "POST" is
    // warned about because it is not exactly "post".
    const struct {
        const char *method;
        bool warned;
    } cases[] = {
        {" method='post'", false},
        {" method='get'", false},
        {" method='GET'", false},
        {" method='put'", true},
        {" method='POST'", true},
        {" method='form-data-post'", true},
        {"", true},
    };
    for (const auto &c : cases) {
        SubmitHost host;
        host.addDocument(PAGE_URL, pageHead() +
                                       "<head><xf:model id='m'><xf:instance><data xmlns=''><a>1</a></data>"
                                       "</xf:instance><xf:submission id='s' action='http://forms.test/post'" +
                                       c.method + "/></xf:model></head><body/></html>");
        XFormsProcessor p(PAGE_URL, &host);
        ASSERT_TRUE(p.start()) << c.method;
        // No submit event is sent in this test, so the warning must already come from starting the
        // page.
        EXPECT_EQ(host.hasLog(warning, 1), c.warned) << c.method;
    }
}

} // namespace

namespace {

// One page with the given body over the one-model page; `a` holds "x".
struct ControlPage {
    // The body is inserted as raw XHTML and must be well formed. Level 6 is the default; level 7
    // is what makes the controls write value comments into the page.
    explicit ControlPage(const std::string &body, int32_t level = 6) : host(level) {
        host.addDocument(PAGE_URL,
                         pageHead() +
                             "<head><xf:model id='m'><xf:instance><data xmlns=''><a>x</a><b/></data>"
                             "</xf:instance></xf:model></head><body>" +
                             body + "</body></html>");
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
    }
    // Gives null when the id is unknown or belongs to something other than a UI control; queued()
    // dereferences the result, so it needs the id of a real control.
    XFEUIControl *control(const char16_t *id) {
        return dynamic_cast<XFEUIControl *>(processor->getXFormsDocument()->getElementByIdAttribute(id));
    }
    // Matches type and target and ignores the value, so tests check the value separately through
    // getValue().
    bool queued(int32_t type, const char16_t *id) {
        for (ChangeInstruction *c : processor->getChangeList())
            if (c->getType() == type && c->getTarget() == control(id)->getId())
                return true;
        return false;
    }
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;
};

TEST(XFEUIControlTest, BindingValuesAndRecords) {
    ControlPage page("<xf:input id='none' ref='nosuch'/><xf:input id='empty' ref='b'/>"
                     "<xf:input id='in' ref='a'><xf:hint id='h'>Type</xf:hint></xf:input>"
                     "<xf:output id='calc' value=\"concat(a, '!')\"/>");
    // A binding that finds no node: disabled, and the value stays local.
    EXPECT_TRUE(page.queued(ChangeInstruction::SET_DISABLED, u"none"));
    EXPECT_EQ(page.control(u"none")->getBoundNode(), nullptr);
    EXPECT_TRUE(page.host.hasLog(u"Warning, single node binding item bound to no nodes", 1));
    // An empty value is not reported at start; an element without text got an empty one.
    EXPECT_FALSE(page.queued(ChangeInstruction::SET_VALUE, u"empty"));
    // An empty node still counts as a binding: the kind is BOUND_NODE although there was no value
    // to report.
    EXPECT_EQ(page.control(u"empty")->getValueKind(), XFESingleNodeBindable::BOUND_NODE);
    EXPECT_TRUE(page.queued(ChangeInstruction::SET_VALUE, u"calc"));
    // calc has no ref, so its text comes from the expression: concat of "x" and "!" gives "x!",
    // and the kind is COMPUTED.
    EXPECT_EQ(page.control(u"calc")->getValue(), u"x!");
    EXPECT_EQ(page.control(u"calc")->getValueKind(), XFESingleNodeBindable::COMPUTED);
    // Hint goes to the hint child; a control without one queues nothing.
    page.processor->notifyEvent(page.control(u"in")->getId(), events::HINT);
    // The event is aimed at the input, but the record names the hint child, the element the page
    // has to show.
    EXPECT_TRUE(page.queued(ChangeInstruction::SHOW_HINT, u"h"));
    page.processor->notifyEvent(page.control(u"empty")->getId(), events::HINT);
    EXPECT_FALSE(page.queued(ChangeInstruction::SHOW_HINT, u"h"));
    // The output follows its expression.
    page.processor->updateControlValue(page.control(u"in")->getId(), u"y");
    // The update went to the input bound to a; the output has no node of its own, so it must be
    // evaluated again within the same call to turn "x!" into "y!".
    EXPECT_EQ(page.control(u"calc")->getValue(), u"y!");
    EXPECT_TRUE(page.queued(ChangeInstruction::SET_VALUE, u"calc"));
}

TEST(XFEUIControlTest, ValueCommentsAtLevelSevenButNeverForSecrets) {
    // Joins the comment nodes directly under the control's element, where the processor writes its
    // value notes; comments deeper down are not collected.
    auto comments = [](XFEUIControl *c) {
        std::u16string all;
        for (xercesc::DOMNode *n = c->getElement()->getFirstChild(); n; n = n->getNextSibling())
            if (n->getNodeType() == xercesc::DOMNode::COMMENT_NODE)
                all += n->getNodeValue();
        return all;
    };
    ControlPage seven("<xf:input id='in' ref='a'/><xf:secret id='pw' ref='a'/>", 7);
    EXPECT_EQ(comments(seven.control(u"in")), u"Value: ''x'' [ bound to node a ] ** VALID ** ");
    // Both controls are bound to the same node a, so the missing comment is due to the control
    // being a secret and not to its data.
    EXPECT_EQ(comments(seven.control(u"pw")), u"");
    ControlPage six("<xf:input id='in' ref='a'/>", 6);
    EXPECT_EQ(comments(six.control(u"in")), u"");
}

} // namespace
