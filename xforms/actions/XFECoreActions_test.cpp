// The core and extension actions on small pages: message levels, load through the host within the
// form URL space, dispatch, send, toggle, the model actions, save inside an extension.
#include "xforms/actions/XFECoreActions.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/actions/XFEExtension.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/EventRecorder.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <xercesc/dom/DOMAttr.hpp>

using namespace xforms;
using namespace xforms::testing;

namespace {

// A running form page for one test. The processor is given the address of host, so host is
// declared first: members are destroyed in reverse order, and the processor goes before the host
// it points to.
struct Page {
    MemoryHost host;
    std::unique_ptr<XFormsProcessor> processor;

    // Body markup lands in the page's body, while head markup lands inside model 'm' after its
    // first instance, which is where the tests put further instances, binds and submissions.
    explicit Page(const std::string &body, const std::string &head = "", const char16_t *extraUrl = nullptr,
                  const std::string &extraText = "", int32_t logLevel = 8)
        : host(logLevel) {
        // Registered before the processor is built, because bindings are resolved during start-up
        // and a message with a src already wants its text then.
        if (extraUrl)
            host.addDocument(extraUrl, extraText);
        // The first instance has a single empty child, so ref='a' finds a node whose value is the
        // empty string. The xmlns='' puts the data in no namespace, which is what unprefixed names
        // in XPath match.
        host.addDocument(PAGE_URL, pageHead() +
                                       "<head><xf:model id='m'><xf:instance><data xmlns=''><a/></data>"
                                       "</xf:instance>" +
                                       head + "</xf:model></head><body>" + body + "</body></html>");
        // A start-up failure is recorded with the host's own log and then thrown on, since
        // ADD_FAILURE alone would let the test body run with a page that never started.
        try {
            processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
            processor->start();
        } catch (const XFormsException &e) {
            ADD_FAILURE() << "page failed: code " << e.getCode() << " "
                          << std::string(e.getMessage().begin(), e.getMessage().end());
            // Limited to level 2 and below, because the default log level of 8 also records the
            // detailed tracing that would bury the cause.
            for (auto &r : host.records())
                if (r.level <= 2)
                    ADD_FAILURE() << std::string(r.source.begin(), r.source.end()) << ": "
                                  << std::string(r.message.begin(), r.message.end());
            throw;
        }
    }
    // Looks up by the id attribute in the markup; the integer from getId() is a different key,
    // used for events and change targets. Callers dereference the result unchecked, so the id has
    // to occur in the page.
    XFE *element(const char16_t *id) { return processor->getXFormsDocument()->getElementByIdAttribute(id); }
    bool activate(const char16_t *id) {
        return processor->notifyEvent(element(id)->getId(), events::DOM_ACTIVATE);
    }
    // Keeps the order of the change list, so comparing with a whole vector also catches an extra
    // or repeated change.
    std::vector<int32_t> changeTypes() {
        std::vector<int32_t> out;
        for (ChangeInstruction *c : processor->getChangeList())
            out.push_back(c->getType());
        return out;
    }
};

} // namespace

TEST(XFECoreActionsTest, MessageLevels) {
    struct Case {
        const char *level;
        int32_t change;
        const char16_t *log;
    };
    // An absent level counts as modeless, and 'Modal' shows that case is ignored. The last two
    // rows also end up modeless, but with an error logged at level 0; a null log means that no
    // text is looked for.
    const Case cases[] = {
        {"", ChangeInstruction::SHOW_MSG_MODELESS, nullptr},
        {" level='Modal'", ChangeInstruction::SHOW_MSG_MODAL, nullptr},
        {" level='modeless'", ChangeInstruction::SHOW_MSG_MODELESS, nullptr},
        {" level='ephemeral'", ChangeInstruction::SHOW_MSG_EPHEMERAL, nullptr},
        {" level='my:level'", ChangeInstruction::SHOW_MSG_MODELESS,
         u"QName value for level attribute of message element is not handled"},
        {" level='loud'", ChangeInstruction::SHOW_MSG_MODELESS,
         u"Unknown value for level attribute of message element"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        // The blanks around Hello are deliberate: the value expected below is "Hello", so the
        // element's text has to be trimmed.
        Page page(std::string("<xf:trigger id='t'><xf:message id='msg' ev:event='DOMActivate'") + c.level +
                  "> Hello </xf:message></xf:trigger>");
        ASSERT_TRUE(page.activate(u"t"));
        auto *message = static_cast<XFEMessage *>(page.element(u"msg"));
        // Has to be an ASSERT, because front() on an empty list is undefined.
        ASSERT_FALSE(page.processor->getChangeList().empty());
        ChangeInstruction *first = page.processor->getChangeList().front();
        EXPECT_EQ(first->getType(), c.change);
        EXPECT_EQ(first->getTarget(), message->getId());
        EXPECT_EQ(message->getValue(), u"Hello");
        if (c.log) {
            EXPECT_TRUE(page.host.hasLog(c.log, 0));
        }
    }
}

TEST(XFECoreActionsTest, OutputsInsideMessagesAndAnnotationsShowTheirValues) {
    // Below log level 6 a value change visits only what it reaches; from 6 on every binding.
    for (int32_t level : {1, 8}) {
        SCOPED_TRACE(level);
        Page page(
            "<xf:input id='in' ref='a'><xf:label id='lab'>Name of <b>the</b> <xf:output ref='.'/>:</xf:label>"
            "<xf:hint id='hint'><xf:output value=\"concat('n=', .)\"/></xf:hint></xf:input>"
            "<xf:trigger id='t'><xf:message id='msg' ev:event='DOMActivate'>Hello, <xf:output ref='a'/>!"
            "</xf:message></xf:trigger>",
            "", nullptr, "", level);
        // Gathers the texts of every set-value aimed at one element. Comparing the result with a
        // one-element vector therefore proves both the text and that it was sent only once.
        auto shown = [&](const char16_t *id) {
            std::vector<std::u16string> out;
            for (ChangeInstruction *c : page.processor->getChangeList())
                if (c->getType() == ChangeInstruction::SET_VALUE &&
                    c->getTarget() == page.element(id)->getId())
                    out.push_back(c->getValue());
            return out;
        };
        // Node 'a' is still empty, so the output adds nothing between "Hello, " and "!". The
        // message already has this text before its first activation, because binding fixes it.
        EXPECT_EQ(static_cast<XFEMessage *>(page.element(u"msg"))->getValue(), u"Hello, !");
        // The text inside the b element is kept without its markup, and ref='.' is evaluated from
        // the input's node 'a', empty so far, which leaves a blank before the colon.
        EXPECT_EQ(shown(u"lab"), std::vector<std::u16string>{u"Name of the :"});
        // A new value reaches the texts that show it, once each.
        ASSERT_TRUE(page.processor->updateControlValue(page.element(u"in")->getId(), u"Ann"));
        EXPECT_EQ(shown(u"lab"), std::vector<std::u16string>{u"Name of the Ann:"});
        EXPECT_EQ(shown(u"hint"), std::vector<std::u16string>{u"n=Ann"});
        EXPECT_EQ(shown(u"msg"), std::vector<std::u16string>{u"Hello, Ann!"});
        ASSERT_TRUE(page.activate(u"t"));
        EXPECT_EQ(static_cast<XFEMessage *>(page.element(u"msg"))->getValue(), u"Hello, Ann!");
        // The value change has already reported "Hello, Ann!", so showing the message must not
        // send the same text again. This relies on the change list holding only what the latest
        // call produced.
        EXPECT_TRUE(shown(u"msg").empty());
    }
}

TEST(XFECoreActionsTest, MessageTextFromSrc) {
    // Both messages run on the same activation. Only note.txt is registered with the host, so the
    // src of the second cannot be read and its inline text "kept" stands.
    Page page(
        "<xf:trigger id='t'><xf:message id='msg' ev:event='DOMActivate' src='note.txt'>inline</xf:message>"
        "<xf:message id='gone' ev:event='DOMActivate' src='gone.txt'>kept</xf:message></xf:trigger>",
        "", u"http://forms.test/app/note.txt", "From the file");
    page.activate(u"t");
    EXPECT_EQ(static_cast<XFEMessage *>(page.element(u"msg"))->getValue(), u"From the file");
    EXPECT_EQ(static_cast<XFEMessage *>(page.element(u"gone"))->getValue(), u"kept");
    EXPECT_TRUE(page.host.hasLog(u"Retrieved text \"From the file\" for message from URL note.txt", 5));
}

TEST(XFECoreActionsTest, ABoundMessageShowsItsNodesValueElseItsText) {
    const std::string data = "<xf:instance id='second'><s xmlns=''><m>from data</m><e/></s></xf:instance>"
                             "<xf:bind id='b' nodeset=\"instance('second')/m\"/>";
    struct Case {
        const char *what;
        const char *attributes;
        const char *text;
        const char16_t *shown;       // once the page has started
        const char16_t *afterChange; // once m holds "changed"
    };
    // The rows give the order of preference: a readable src, then a bound node's value if not
    // empty, then the inline text. Node e is empty, so that row shows "inline" and a change to m
    // leaves it alone.
    const Case cases[] = {
        {"ref", "ref=\"instance('second')/m\"", "inline", u"from data", u"changed"},
        {"bind", "bind='b'", "inline", u"from data", u"changed"},
        {"ref without text", "ref=\"instance('second')/m\"", "", u"from data", u"changed"},
        {"ref to an empty node", "ref=\"instance('second')/e\"", "inline", u"inline", u"inline"},
        {"inline only", "", "inline", u"inline", u"inline"},
        {"src over the bound value", "ref=\"instance('second')/m\" src='note.txt'", "inline",
         u"From the file", u"From the file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The input is bound to the same node m as the messages, which lets the test change the
        // value as a user would. Each row gets note.txt, but only the row with a src reads it.
        Page page(std::string("<xf:input id='in' ref=\"instance('second')/m\"/><xf:trigger id='t'>"
                              "<xf:message id='msg' ev:event='DOMActivate' ") +
                      c.attributes + ">" + c.text + "</xf:message></xf:trigger>",
                  data, u"http://forms.test/app/note.txt", "From the file");
        auto *message = static_cast<XFEMessage *>(page.element(u"msg"));
        EXPECT_EQ(message->getValue(), c.shown);
        ASSERT_TRUE(page.activate(u"t"));
        EXPECT_EQ(message->getValue(), c.shown);
        // The message shows the node's value as it is when the message is shown.
        ASSERT_TRUE(page.processor->updateControlValue(page.element(u"in")->getId(), u"changed"));
        ASSERT_TRUE(page.activate(u"t"));
        EXPECT_EQ(message->getValue(), c.afterChange);
        // Showing the message is the only change of this activation: the new text went out with
        // the value update before it, so no set-value comes along.
        EXPECT_EQ(page.changeTypes(), std::vector<int32_t>{ChangeInstruction::SHOW_MSG_MODELESS});
    }
}

TEST(XFECoreActionsTest, LoadHandsOnlyFormUrlsToTheHost) {
    struct Case {
        const char *resource;
        bool handed;
    };
    // Schemes are compared without regard to case, as PLFS shows. In "../other/page.xhtml?x=a:b"
    // the colon comes after a slash and a question mark, so it ends no scheme and the reference
    // counts as relative.
    const Case cases[] = {
        {"plf://forms.test/app/next.xhtml", true},
        {"PLFS://forms.test/app/next.xhtml", true},
        {"next.xhtml", true},
        {"../other/page.xhtml?x=a:b", true},
        {"http://forms.test/app/next.xhtml", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.resource);
        Page page(
            std::string("<xf:trigger id='t'><xf:load id='ld' ev:event='DOMActivate' show='new' resource='") +
            c.resource + "'/></xf:trigger>");
        EventRecorder linkErrors;
        // A refused load reports itself as a link error that reaches the model, so the listener
        // sits there. Each case must give either one host call or one link error.
        page.element(u"m")->addEventListener(events::LINK_ERROR, &linkErrors, false);
        page.activate(u"t");
        bool handed = !page.host.calls().empty() && page.host.calls().back().operation == u"loadDocument";
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(linkErrors.names.size(), c.handed ? 0u : 1u);
        EXPECT_TRUE(static_cast<XFELoad *>(page.element(u"ld"))->isShowNew());
        if (handed) {
            EXPECT_EQ(page.host.calls().back().element, page.element(u"ld")->getElement());
        }
    }
    // Unlike a message's level, show is matched with its case: 'New' is not 'new' and falls back
    // to replace. The log appears without any activation, so the attribute is read during
    // start-up.
    Page odd("<xf:trigger><xf:load resource='a.xhtml' show='New'/></xf:trigger>");
    EXPECT_TRUE(
        odd.host.hasLog(u"load element unsupported show option 'New' used, defaulting to 'replace'", 0));
}

TEST(XFECoreActionsTest, DispatchToTarget) {
    // XML names are case-sensitive, so 'Bubbles' is a separate attribute and must not disturb
    // 'bubbles'. The second dispatch has no target, which start-up only logs; running it is what
    // fails.
    Page page("<xf:trigger id='t'><xf:dispatch ev:event='DOMActivate' name='my-event' target='g' Bubbles='x' "
              "bubbles='TRUE'/></xf:trigger>"
              "<xf:group id='outer'><xf:group id='g'/></xf:group>"
              "<xf:trigger id='u'><xf:dispatch ev:event='DOMActivate' name='xforms-submit'/></xf:trigger>");
    EventRecorder atTarget, above;
    page.element(u"g")->addEventListener(u"my-event", &atTarget, false);
    page.element(u"outer")->addEventListener(u"my-event", &above, false);
    page.activate(u"t");
    EXPECT_EQ(atTarget.names.size(), 1u);
    EXPECT_EQ(above.names.size(), 1u); // bubbles="TRUE" counts for an unregistered name
    EXPECT_TRUE(page.host.hasLog(u"Found a dispatch without a target attribute!", 0));
    page.activate(u"u");
    EXPECT_TRUE(page.host.hasLog(u"Event dispatch failed", 0));

    MemoryHost host;
    host.addDocument(PAGE_URL,
                     pageWithBody("<xf:trigger><xf:dispatch name='e' target='none'/></xf:trigger>"));
    try {
        // An unknown target already throws in the constructor, before start() is called, whereas a
        // bad submission or case passes construction and fails in start(). The catch is written
        // out so that the code can be checked too.
        XFormsProcessor p(PAGE_URL, &host);
        ADD_FAILURE() << "an unknown target must fail initialisation";
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 0);
    }
}

TEST(XFECoreActionsTest, SendDispatchesSubmitToItsModelsSubmission) {
    Page page("<xf:trigger id='t'><xf:send ev:event='DOMActivate' submission='s'/></xf:trigger>",
              "<xf:submission id='s' action='http://forms.test/post'/>");
    EventRecorder submits;
    page.element(u"s")->addEventListener(events::SUBMIT, &submits, false);
    page.activate(u"t");
    EXPECT_EQ(submits.names.size(), 1u);
    EXPECT_TRUE(page.host.hasLog(u"Processing send action", 5));

    // The trigger binds its actions at start-up, so an unknown submission ends the start.
    MemoryHost host;
    host.addDocument(
        PAGE_URL,
        pageWithBody("<xf:trigger id='t'><xf:send ev:event='DOMActivate' submission='nope'/></xf:trigger>"));
    // Built outside EXPECT_THROW on purpose: construction has to succeed, and only start(), where
    // the trigger binds its actions, may throw.
    XFormsProcessor p(PAGE_URL, &host);
    EXPECT_THROW(p.start(), XFormsException);
    EXPECT_TRUE(host.hasLog(u"Cannot properly initialize submit - cannot find relevant submission", 0));
}

TEST(XFECoreActionsTest, ToggleSelectsTheCase) {
    // No case is marked as selected, so c1 is the one shown at first. That is why the first toggle
    // to c2 also deselects c1.
    Page page("<xf:switch id='sw'><xf:case id='c1'/><xf:case id='c2'/></xf:switch>"
              "<xf:trigger id='t'><xf:toggle ev:event='DOMActivate' case='c2'/></xf:trigger>");
    EventRecorder selected, deselected;
    page.element(u"c2")->addEventListener(events::SELECT, &selected, false);
    page.element(u"c1")->addEventListener(events::DESELECT, &deselected, false);
    page.activate(u"t");
    EXPECT_EQ(selected.names.size(), 1u);
    EXPECT_EQ(deselected.names.size(), 1u);
    // Toggling to the case already shown dispatches nothing.
    page.activate(u"t");
    EXPECT_EQ(selected.names.size(), 1u);
    EXPECT_TRUE(page.host.hasLog(u"Case to toggle is already active", 5));

    MemoryHost host;
    // The id 't' does exist but belongs to the trigger, so this checks the kind of element found
    // and not just whether the id resolves.
    host.addDocument(PAGE_URL, pageWithBody("<xf:trigger id='t'><xf:toggle ev:event='DOMActivate' case='t'/>"
                                            "</xf:trigger>"));
    XFormsProcessor p(PAGE_URL, &host);
    // Bound with its trigger at start-up.
    EXPECT_THROW(p.start(), XFormsException);
    EXPECT_TRUE(host.hasLog(u"Found a toggle with a case attribute that does not point to a case", 0));
}

TEST(XFECoreActionsTest, ModelActions) {
    Page page("<xf:trigger id='t'><xf:action ev:event='DOMActivate'>"
              "<xf:reset model='m'/><xf:rebuild model='m'/><xf:recalculate/><xf:revalidate/>"
              "</xf:action></xf:trigger>");
    EventRecorder steps;
    for (const char16_t *name : {events::RESET, events::REBUILD, events::RECALCULATE, events::REVALIDATE})
        page.element(u"m")->addEventListener(name, &steps, false);
    // Both messages are expected before the activation: a model action without a model attribute
    // is reported at start-up yet does not stop the page.
    EXPECT_TRUE(page.host.hasLog(u"Recalculate element declared without model selector", 0));
    EXPECT_TRUE(page.host.hasLog(u"Revalidate element declared without model selector", 0));
    page.activate(u"t");
    // Reset goes through the model's event (whose handler runs the cycle); the others call steps directly.
    EXPECT_EQ(std::count(steps.names.begin(), steps.names.end(), events::RESET), 1);
    // With no model named, the two steps differ when run: recalculate falls back to the default
    // model, while revalidate gives up with an error.
    EXPECT_TRUE(
        page.host.hasLog(u"recalculate element - model selector is NULL - triggering default model", 0));
    EXPECT_TRUE(page.host.hasLog(u"revalidate element cannot revalidate - model selector is NULL", 0));
}

TEST(XFECoreActionsTest, SaveInsideExtension) {
    const std::string ns = " xmlns:c='urn:tarvex:hlbw-internal:client.1.0'";
    // In 't' the save carries the event itself and is observed by the extension's parent, the
    // trigger. In 'u' the extension lies in an action block, so the save has no observer and runs
    // as one step of the block.
    Page page("<xf:trigger id='t'><xf:extension" + ns +
              "><c:save ev:event='DOMActivate'/></xf:extension></xf:trigger>"
              "<xf:trigger id='u'><xf:action ev:event='DOMActivate'><xf:extension" +
              ns +
              "><c:save/></xf:extension>"
              "</xf:action></xf:trigger>");
    page.activate(u"t");
    // Exactly one call also shows that starting the page asked nothing of the host that it
    // records.
    ASSERT_EQ(page.host.calls().size(), 1u);
    EXPECT_EQ(page.host.calls()[0].operation, u"saveDocument");
    page.activate(u"u");
    EXPECT_EQ(page.host.calls().size(), 2u);

    MemoryHost host;
    host.addDocument(PAGE_URL, pageWithBody("<xf:trigger><xf:extension><my:thing xmlns:my='urn:x' "
                                            "xf:mustUnderstand='true'/></xf:extension></xf:trigger>"));
    try {
        XFormsProcessor p(PAGE_URL, &host);
        ADD_FAILURE() << "an element that must be understood must fail";
    } catch (const XFormsException &e) {
        // Code 6 sets an element that must be understood apart from the general failure, code 0,
        // that an unknown dispatch target gives.
        EXPECT_EQ(e.getCode(), 6);
    }
}

TEST(XFECoreActionsTest, AnnotateAddsTemporaryAttributesOnce) {
    MemoryHost host;
    // Written out in full because Page fixes its first instance to a single 'a'. The nodeset
    // selects four nodes, two item elements and their two text nodes; text nodes cannot hold
    // attributes, and the action still has to finish.
    host.addDocument(PAGE_URL,
                     pageHead() +
                         "<head><xf:model id='m'><xf:instance><data xmlns=''><item>1</item><item>2</item>"
                         "</data></xf:instance></xf:model></head><body>"
                         "<xf:trigger id='t'><xf:extension ev:event='DOMActivate' "
                         "xmlns:v='urn:tarvex:hlbw-internal:tempvar.1.0'>"
                         "<v:annotate nodeset='item | item/text()'>"
                         "<v:addAttribute name='seen'>yes</v:addAttribute>"
                         "<v:addAttribute name='empty'/></v:annotate></xf:extension></xf:trigger>"
                         "</body></html>");
    XFormsProcessor p(PAGE_URL, &host);
    p.start();
    auto *model = static_cast<XFEModel *>(p.getXFormsDocument()->getElementByIdAttribute(u"m"));
    // Evaluated afresh on each call, so the checks after the second run look at the instance as it
    // is then.
    auto items = [&] {
        std::vector<xercesc::DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, u"item", static_cast<InstanceNode *>(nullptr));
        return nodes;
    };
    int32_t trigger = p.getXFormsDocument()->getElementByIdAttribute(u"t")->getId();
    ASSERT_TRUE(p.notifyEvent(trigger, events::DOM_ACTIVATE));
    for (xercesc::DOMNode *n : items()) {
        auto *e = static_cast<xercesc::DOMElement *>(n);
        const xercesc::DOMAttr *seen = e->getAttributeNodeNS(TEMPVAR_NAMESPACE, u"seen");
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(std::u16string(seen->getValue()), u"yes");
        // The name keeps the prefix 'v' from the page's markup, though lookups go by namespace.
        EXPECT_EQ(std::u16string(seen->getName()), u"v:seen");
        ASSERT_NE(e->getAttributeNodeNS(TEMPVAR_NAMESPACE, u"empty"), nullptr);
        // An added attribute also needs its own InstanceNode, like the other nodes of the
        // instance.
        EXPECT_NE(InstanceNode::fromNode(seen), nullptr);
        // Serves as a marker: if the second run wrote the attribute again, the value would go back
        // to "yes" and the last check would fail.
        e->setAttributeNS(TEMPVAR_NAMESPACE, u"v:seen", u"changed");
    }
    // A second run leaves existing attributes alone.
    ASSERT_TRUE(p.notifyEvent(trigger, events::DOM_ACTIVATE));
    for (xercesc::DOMNode *n : items())
        EXPECT_EQ(
            std::u16string(static_cast<xercesc::DOMElement *>(n)->getAttributeNS(TEMPVAR_NAMESPACE, u"seen")),
            u"changed");
}
