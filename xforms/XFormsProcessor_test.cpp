// The facade over whole pages: element objects of a page, start-up, page events, failure codes,
// hostile pages, overlapping processors and traces.
#include "xforms/XFormsProcessor.h"

#include "platform/Text.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFEInstanceBindable.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/XFormsEventHelper.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/EventRecorder.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include <xercesc/dom/DOMElement.hpp>

using namespace xforms;
using namespace xforms::testing;

namespace {

std::unique_ptr<XFormsProcessor> load(MemoryHost &host, const std::string &page,
                                      const char16_t *url = PAGE_URL) {
    host.addDocument(url, page);
    return std::make_unique<XFormsProcessor>(url, &host);
}

int32_t loadFailureCode(MemoryHost &host, const std::string &page) {
    try {
        load(host, page);
    } catch (const XFormsException &e) {
        return e.getCode();
    }
    return -1;
}

// A page that is refused at start-up, with the code and message it is refused with.
struct RefusalCase {
    const char *what;
    std::string page;
    int32_t code;
    std::u16string message;
};

// The code and message a page's load or start ends with; -1 and nothing when it starts.
std::pair<int32_t, std::u16string> startRefusal(const std::string &page) {
    MemoryHost host;
    try {
        load(host, page)->start();
    } catch (const XFormsException &e) {
        return {e.getCode(), e.getMessage()};
    }
    return {-1, {}};
}

std::u16string veltoId(const XFE *e) {
    const XMLCh *v = e->getElement()->getAttributeNS(ANNOTATION_NAMESPACE, VELTO_ID_ATTRIBUTE);
    return v ? v : u"";
}

} // namespace

TEST(XFormsProcessorTest, BuildsAnnotatedObjectsAndSkipsUnsupportedElements) {
    MemoryHost host;
    auto p = load(host, basicPage());
    XFormsDocument *doc = p->getXFormsDocument();
    XFE *model = doc->getElementByIdAttribute(u"m");
    XFE *instance = doc->getElementByIdAttribute(u"data");
    XFE *input = doc->getElementByIdAttribute(u"in");
    XFE *label = doc->getElementByIdAttribute(u"lab");
    ASSERT_TRUE(model && instance && input && label);
    EXPECT_EQ(model->getType(), TYPE_MODEL);
    EXPECT_EQ(instance->getType(), TYPE_INSTANCE);
    EXPECT_EQ(input->getType(), TYPE_INPUT);
    EXPECT_EQ(label->getType(), TYPE_LABEL);
    for (XFE *e : {model, instance, input, label}) {
        EXPECT_EQ(veltoId(e), toWide(e->getId()));
        EXPECT_EQ(p->getElementById(e->getId()), e);
    }
    EXPECT_EQ(doc->getElementByIdAttribute(u"up"), nullptr);
    EXPECT_TRUE(
        host.hasLog(u"preprocessor skipping over XForms element upload, no implementation available", 5));
    xercesc::DOMElement *upload =
        static_cast<xercesc::DOMElement *>(input->getElement()->getParentNode()->getNextSibling());
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(upload->getAttributeNodeNS(ANNOTATION_NAMESPACE, VELTO_ID_ATTRIBUTE), nullptr);

    auto *bindable = dynamic_cast<XFEInstanceBindable *>(input);
    ASSERT_NE(bindable, nullptr);
    EXPECT_EQ(bindable->getModel(), model);
    const auto &bound = static_cast<XFEModel *>(model)->getBoundElements();
    EXPECT_NE(std::find(bound.begin(), bound.end(), input), bound.end());
    // The label's bindable parent is the input, whose own parent is an HTML div without an object.
    EXPECT_EQ(dynamic_cast<XFEInstanceBindable *>(label)->getBindableParent(), input);
    EXPECT_TRUE(bindable->hasNoBindableParent());
    EXPECT_TRUE(host.hasLog(u"preprocess method located 4 xforms elements", 2));
}

TEST(XFormsProcessorTest, StartSendsStartUpEventsInOrderAndReportsNoChange) {
    MemoryHost host;
    // No controls: nothing to show.
    auto p = load(host, pageWithBody("<div/>"));
    EventRecorder recorder;
    XFE *model = p->getXFormsDocument()->getElementByIdAttribute(u"m");
    for (const char16_t *n : {events::MODEL_CONSTRUCT, events::MODEL_CONSTRUCT_DONE, events::READY})
        model->addEventListener(n, &recorder, false);
    EXPECT_TRUE(p->start());
    EXPECT_EQ(recorder.names, (std::vector<std::u16string>{u"xforms-model-construct",
                                                           u"xforms-model-construct-done", u"xforms-ready"}));
    EXPECT_TRUE(p->getChangeList().empty());
    EXPECT_TRUE(host.hasLog(u"Firing event xforms-ready on model ID = m", 3));
    EXPECT_TRUE(host.hasLog(u"Initialization succeeded, queued 0 instructions from document", 2));
    EXPECT_TRUE(host.hasLog(u"Change Instructions: \n\t[ No Change ]\n", 3));
}

TEST(XFormsProcessorTest, SecondProcessorContinuesIdsAndOverlappingProcessorsBothWork) {
    MemoryHost host;
    auto first = load(host, basicPage());
    int32_t firstInput = first->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    auto second = load(host, basicPage(), u"http://forms.test/app/other.xhtml");
    XFormsDocument *doc2 = second->getXFormsDocument();
    for (const char16_t *id : {u"m", u"data", u"in", u"lab"})
        EXPECT_GT(doc2->getElementByIdAttribute(id)->getId(), firstInput);
    EXPECT_TRUE(first->start());
    EXPECT_TRUE(second->start());
    EXPECT_TRUE(first->notifyEvent(firstInput, events::DOM_ACTIVATE));
    // The page being replaced goes away while the new one keeps working.
    first.reset();
    EXPECT_TRUE(second->notifyEvent(doc2->getElementByIdAttribute(u"in")->getId(), events::DOM_ACTIVATE));
    MemoryHost other;
    auto third = load(other, basicPage());
    EXPECT_TRUE(third->start());
}

struct FailureCase {
    const char *name;
    std::string page;
    int32_t code;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

class XFormsProcessorFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(XFormsProcessorFailureTest, ConstructionFailsWithItsCode) {
    MemoryHost host;
    EXPECT_EQ(loadFailureCode(host, GetParam().page), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, XFormsProcessorFailureTest,
    ::testing::Values(
        FailureCase{"CopyElement", pageWithBody("<xf:copy ref='a'/>"), 11},
        FailureCase{"UnknownMustUnderstand",
                    pageWithBody("<w:widget xmlns:w='urn:widgets' xf:mustUnderstand='true'/>"), 6},
        FailureCase{"UnsupportedMustUnderstand",
                    pageWithBody("<xf:upload ref='a' xf:mustUnderstand='true'/>"), 6},
        FailureCase{"NoModel", pageHead() + "<body><xf:input ref='a'/></body></html>", 11},
        FailureCase{"MalformedXml", pageHead() + "<body><xf:model></body></html>", 7},
        FailureCase{"NotXmlAtAll", "this is not a page", 7},
        FailureCase{"UnknownModelReference", pageWithBody("<xf:input ref='a' model='nope'/>"), 0},
        FailureCase{"ModelReferenceToOtherElement", pageWithBody("<xf:input ref='a' id='i' model='i'/>"), 0},
        FailureCase{"UnknownBindReference", pageWithBody("<xf:input bind='nope'/>"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

// An expression that fails while the page runs ends it with a message that says which expression,
// on which element, and why; the log's error line says the same.
TEST(XFormsProcessorTest, AComputeFailureNamesTheExpressionAndItsElement) {
    struct Case {
        const char *body;
        std::u16string failure; // after "xforms-compute-exception: "
    } cases[] = {
        {"<xf:output value=\"index('nosuch')\"/>", u"the expression 'index('nosuch')' of <xf:output "
                                                   u"value=\"index('nosuch')\"> failed: no repeat has the "
                                                   u"id 'nosuch' (at line 1)"},
        {"<xf:input ref=\"a[index('r')]\"/>",
         u"the expression 'a[index('r')]' of <xf:input "
         u"ref=\"a[index('r')]\"> failed: no repeat has the id 'r' (at line 1)"},
        {"<xf:output value=\"boolean-from-string('maybe')\"/>",
         u"the expression 'boolean-from-string('maybe')' of <xf:output "
         u"value=\"boolean-from-string('maybe')\"> "
         u"failed: boolean-from-string() takes only 'true', 'false', '1' or '0' (at line 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        MemoryHost host;
        auto p = load(host, pageWithBody(c.body));
        try {
            p->start();
            ADD_FAILURE() << "the page started";
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), XFormsException::COMPUTE);
            EXPECT_EQ(e.getMessage(), u"xforms-compute-exception: " + c.failure);
        }
        EXPECT_TRUE(host.hasLog(c.failure, 0));
    }
    // Inside a bind the failure is logged, naming the bind, and the property gives nothing.
    MemoryHost host;
    auto p = load(host, pageHead() +
                            "<head><xf:model id='m'><xf:instance><data xmlns=''><a>x</a></data></xf:instance>"
                            "<xf:bind nodeset='a' relevant=\"boolean-from-string('maybe')\"/></xf:model>"
                            "</head><body><xf:input id='in' ref='a'/></body></html>");
    EXPECT_TRUE(p->start());
    EXPECT_TRUE(
        host.hasLog(u"Caught exception evaluating boolean-from-string('maybe') for <xf:bind nodeset=\"a\" "
                    u"relevant=\"boolean-from-string('maybe')\">: boolean-from-string() takes only 'true', "
                    u"'false', '1' or '0'",
                    0));
    const int32_t input = p->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    const auto &changes = p->getChangeList();
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [&](const ChangeInstruction *c) {
        return c->getType() == ChangeInstruction::SET_DISABLED && c->getTarget() == input;
    })) << "the condition counts as false";
}

// A page that cannot start says what a person looks for: the expression the parser refused and the
// element that holds it, or the document that did not load.
TEST(XFormsProcessorTest, StartFailuresNameTheExpressionAndItsElementOrTheDocument) {
    const RefusalCase cases[] = {
        {"a control's ref", pageWithBody("<xf:input id='in' ref='a['/>"), XFormsException::COMPUTE,
         u"the expression 'a[' of <xf:input id=\"in\" ref=\"a[\"> cannot be read: Expected ']'"},
        {"an undeclared prefix", pageWithBody("<xf:output ref='no:a'/>"), XFormsException::COMPUTE,
         u"the expression 'no:a' of <xf:output ref=\"no:a\"> cannot be read: The prefix 'no' is not "
         u"declared."},
        // Quoted as the page has them: without the layout marks the engine gives a repeat and its
        // content, and without the string() the engine puts around an output's value.
        {"a repeat's nodeset",
         pageWithBody("<xf:repeat id='r' nodeset='a/@@b'><xf:output ref='.'/></xf:repeat>"),
         XFormsException::COMPUTE,
         u"the expression 'a/@@b' of <xf:repeat id=\"r\" nodeset=\"a/@@b\"> cannot be read: "},
        {"an output's value", pageWithBody("<xf:output value='power(2,3)'/>"), XFormsException::COMPUTE,
         u"the expression 'power(2,3)' of <xf:output value=\"power(2,3)\"> cannot be read: The function "
         u"'power' was not found. (at line 1)"},
        {"an output's value inside a repeat",
         pageWithBody("<xf:repeat id='r' nodeset='a'><xf:output value='power(2,3)'><xf:label>P</xf:label>"
                      "</xf:output></xf:repeat>"),
         XFormsException::COMPUTE,
         u"the expression 'power(2,3)' of <xf:output value=\"power(2,3)\"> cannot be read: The function "
         u"'power' was not found. (at line 1)"},
        {"an instance that is not there",
         pageHead() + "<head><xf:model id='m'><xf:instance src='gone.xml'/></xf:model></head><body/></html>",
         XFormsException::LINK, u"xforms-link-exception, failed to load gone.xml"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, message] = startRefusal(c.page);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << platform::toUtf8(message);
    }
}

// A page refused at start-up says in its one refusal line (what the error page shows) which element
// of the page is at fault, as its start tag is written and with the line it ends on, the attribute
// or id at fault and why, after the code's own text.
TEST(XFormsProcessorTest, RefusalsNameTheElementTheAttributeAndTheReason) {
    // Line 1 <html>, 2 <head>, 3 the model (further lines where it breaks them), then </head>,
    // <body> and the body on a line each.
    auto page = [](const std::string &model, const std::string &body) {
        return pageHead() + "\n<head>\n" + model + "\n</head>\n<body>\n" + body + "\n</body></html>";
    };
    const std::string model = "<xf:model id='m'><xf:instance><data xmlns=''><a>1</a><c/></data></xf:instance>"
                              "<xf:bind id='b' nodeset='a'/></xf:model>";
    const RefusalCase cases[] = {
        {"an unknown bind", page(model, "<xf:input bind='nonexistent'><xf:label>A</xf:label></xf:input>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the bind attribute of <xf:input bind=\"nonexistent\">: Bind referenced by "
         u"ID nonexistent could not be found (at line 6)"},
        {"an unknown model", page(model, "<p>\n<xf:input model='nomodel' ref='a'/></p>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the model attribute of <xf:input model=\"nomodel\" ref=\"a\">: Model "
         u"referenced by ID nomodel could not be found (at line 7)"},
        {"a bind naming another element", page(model, "<xf:input id='q' ref='a'/><xf:output bind='q'/>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the bind attribute of <xf:output bind=\"q\">: bind referenced by ID q was "
         u"not a bind but another XForms element (at line 6)"},
        {"an action's unknown bind",
         page(model, "<xf:trigger><xf:label>T</xf:label>\n<xf:setvalue ev:event='DOMActivate' bind='nob' "
                     "value='1'/></xf:trigger>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the bind attribute of <xf:setvalue bind=\"nob\" ev:event=\"DOMActivate\" "
         u"value=\"1\">: Bind referenced by ID nob could not be found (at line 7)"},
        {"a toggle of no case",
         page(model, "<xf:trigger><xf:label>T</xf:label><xf:toggle ev:event='DOMActivate' case='nocase'/>"
                     "</xf:trigger>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the case attribute of <xf:toggle case=\"nocase\" "
         u"ev:event=\"DOMActivate\">: "
         u"no case has the id 'nocase' (at line 6)"},
        {"a dispatch to no element",
         page(model, "<xf:trigger><xf:label>T</xf:label><xf:dispatch ev:event='DOMActivate' name='x' "
                     "target='nowhere'/></xf:trigger>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the target attribute of <xf:dispatch ev:event=\"DOMActivate\" name=\"x\" "
         u"target=\"nowhere\">: no element has the id 'nowhere' (at line 6)"},
        {"two binds giving a node one property",
         page(
             "<xf:model id='m'><xf:instance><data xmlns=''><a>1</a></data></xf:instance>\n"
             "<xf:bind nodeset='a' readonly='true()'/>\n<xf:bind nodeset='a' readonly='false()'/></xf:model>",
             "<xf:output ref='a'/>"),
         XFormsException::BINDING,
         u"xforms-bind-exception: the readonly attribute of <xf:bind nodeset=\"a\" readonly=\"false()\">: "
         u"another bind gives the node a this property already (at line 5)"},
        {"two instances without id",
         page("<xf:model id='m'>\n<xf:instance><a xmlns=''/></xf:instance>\n<xf:instance><b xmlns=''/>"
              "</xf:instance></xf:model>",
              ""),
         XFormsException::BINDING,
         u"Multiple instances are defined without attribute id: <xf:instance> (at line 4) and <xf:instance> "
         u"(at line 5), in <xf:model id=\"m\"> (at line 3)"},
        {"a repeat without nodeset",
         page(model, "<div>\n<xf:repeat id='r'><xf:output ref='.'/></xf:repeat></div>"),
         XFormsException::NO_NODESET,
         u"Nodeset bound element defined without nodeset or bind attribute: <xf:repeat id=\"r\"> (at line "
         u"7)"},
        {"an itemset without nodeset",
         page(model, "<xf:select1 ref='a'><xf:label>S</xf:label><xf:itemset><xf:label ref='.'/>"
                     "<xf:value ref='.'/></xf:itemset></xf:select1>"),
         XFormsException::NO_NODESET,
         u"Nodeset bound element defined without nodeset or bind attribute: <xf:itemset> (at line 6)"},
        {"two schemas for one namespace",
         page("<xf:model id='m' schema='#s1 #s2'><xf:instance><d xmlns='urn:x'/></xf:instance>"
              "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' id='s1' targetNamespace='urn:x'>"
              "<xs:element name='d'/></xs:schema><xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' "
              "id='s2' "
              "targetNamespace='urn:x'><xs:element name='d'/></xs:schema></xf:model>",
              ""),
         XFormsException::PROCESSING,
         u"Attempt to load a schema with the same target namespace as a previously loaded schema: the schema "
         u"attribute of <xf:model id=\"m\" schema=\"#s1 #s2\">: '#s2' is a second schema for the namespace "
         u"'urn:x' (at line 3)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto [code, message] = startRefusal(c.page);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(message, c.message) << platform::toUtf8(message);
    }
}

// A page that starts as its author meant reports nothing at the error and warning levels, which
// an error page lists below its failure: a model without schemas, an instance without id and data
// without a schema are no faults.
TEST(XFormsProcessorTest, APageThatStartsWellReportsNoWarnings) {
    MemoryHost host(1);
    auto p =
        load(host, pageHead() + "<head><xf:model><xf:instance><d xmlns=''><a>1</a></d></xf:instance>"
                                "<xf:instance id='codes'><c xmlns=''/></xf:instance></xf:model></head>"
                                "<body><xf:input ref='a'><xf:label>A</xf:label></xf:input></body></html>");
    EXPECT_TRUE(p->start());
    for (const auto &r : host.records())
        EXPECT_GT(r.level, 1) << platform::toUtf8(r.source + u": " + r.message);
}

TEST(XFormsProcessorTest, UnqualifiedMustUnderstandIsIgnored) {
    MemoryHost host;
    EXPECT_NO_THROW(load(host, pageWithBody("<xf:upload ref='a' mustUnderstand='true'/>")));
    EXPECT_TRUE(host.hasLog(u"preprocessor skipping over XForms element upload", 5));
}

TEST(XFormsProcessorTest, HostFailuresAreCodeEight) {
    {
        MemoryHost host;
        host.failResolve(PAGE_URL);
        EXPECT_EQ(loadFailureCode(host, basicPage()), 8);
        EXPECT_TRUE(host.hasLog(u"Caught platform exception in XFormsProcessor() with message", 0));
    }
    {
        // The host fails on an entity the page refers to while it is being parsed.
        MemoryHost host;
        host.failResolve(u"chars.ent");
        std::string page = "<!DOCTYPE html [<!ENTITY % chars SYSTEM 'chars.ent'> %chars;]>" + basicPage();
        EXPECT_EQ(loadFailureCode(host, page), 8);
    }
    {
        MemoryHost host; // nothing served under the page URL
        try {
            XFormsProcessor p(PAGE_URL, &host);
            FAIL() << "constructed without a page";
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), 8);
        }
    }
}

TEST(XFormsProcessorTest, MalformedPageLogsTheParserMessage) {
    MemoryHost host;
    EXPECT_EQ(loadFailureCode(host, pageHead() + "<body></div></html>"), 7);
    EXPECT_TRUE(host.hasLog(u"Received parse fatal error \"", 0));
}

TEST(XFormsProcessorTest, ExternalEntitiesComeOnlyThroughTheHost) {
    MemoryHost host;
    host.addDocument(u"http://forms.test/app/greeting.ent", "Hello");
    auto p = load(host, "<!DOCTYPE html [<!ENTITY greet SYSTEM 'greeting.ent'>]>" +
                            pageWithBody("<p id='g'>&greet;</p>"));
    EXPECT_EQ(host.resolved().back(), u"greeting.ent");
    EXPECT_NE(std::u16string(p->getDocument()->getDocumentElement()->getTextContent()).find(u"Hello"),
              std::u16string::npos);
}

TEST(XFormsProcessorTest, EntityTheHostRefusesIsNeverOpenedByTheParser) {
    MemoryHost host;
    EXPECT_EQ(loadFailureCode(host, "<!DOCTYPE html [<!ENTITY local SYSTEM 'file:///etc/passwd'>]>" +
                                        pageWithBody("<p>&local;</p>")),
              7);
    EXPECT_EQ(host.resolved().back(), u"file:///etc/passwd");
    EXPECT_TRUE(host.hasLog(u"unable to open external entity 'file:///etc/passwd'", 0));
}

TEST(XFormsProcessorTest, EntityExpansionIsLimited) {
    std::string dtd = "<!DOCTYPE html [<!ENTITY a0 'xxxxxxxxxx'>";
    for (int i = 1; i <= 9; ++i) {
        std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k)
            value += prev;
        dtd += "<!ENTITY a" + std::to_string(i) + " '" + value + "'>";
    }
    dtd += "]>";
    MemoryHost host;
    EXPECT_EQ(loadFailureCode(host, dtd + pageWithBody("<p>&a9;</p>")), 7);
    EXPECT_TRUE(host.hasLog(u"entity expansions in the document", 0));
}

TEST(XFormsProcessorTest, PageSuppliedVeltoIdNeverTakesAnotherObjectsId) {
    MemoryHost host;
    int32_t next = XFE::peekNextId();
    // The model comes first and gets the counter's next id; the input claims the same id.
    std::string claim =
        "xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' v:velto-id='" + std::to_string(next) + "'";
    std::string bad = "xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' v:velto-id='12abc'";
    std::string huge = "xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' v:velto-id='99999999999'";
    std::string kept =
        "xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' v:velto-id='" + std::to_string(next + 500) + "'";
    auto p =
        load(host, pageWithBody("<xf:input id='hijack' ref='a' " + claim + "/><xf:input id='bad' ref='a' " +
                                bad + "/><xf:input id='huge' ref='a' " + huge + "/><xf:input id='kept' " +
                                "ref='a' " + kept + "/><xf:input id='after' ref='a'/>"));
    XFormsDocument *doc = p->getXFormsDocument();
    XFE *model = doc->getElementByIdAttribute(u"m");
    EXPECT_EQ(model->getId(), next);
    EXPECT_EQ(p->getElementById(next), model);
    for (const char16_t *id : {u"hijack", u"bad", u"huge"}) {
        XFE *e = doc->getElementByIdAttribute(id);
        EXPECT_NE(e->getId(), next);
        EXPECT_EQ(veltoId(e), toWide(e->getId())) << "the page must carry the id the object really has";
        EXPECT_EQ(p->getElementById(e->getId()), e);
    }
    XFE *keptInput = doc->getElementByIdAttribute(u"kept");
    EXPECT_EQ(keptInput->getId(), next + 500);
    // Later objects never collide with an id the page kept.
    EXPECT_GT(doc->getElementByIdAttribute(u"after")->getId(), next + 500);
}

TEST(XFormsProcessorTest, EmptyVeltoIdIsReplaced) {
    MemoryHost host;
    auto p = load(host, pageWithBody("<xf:input id='i' ref='a' xmlns:v='urn:tarvex:hlbw-internal:xfp.1.0' "
                                     "v:velto-id=''/>"));
    XFE *e = p->getXFormsDocument()->getElementByIdAttribute(u"i");
    EXPECT_EQ(veltoId(e), toWide(e->getId()));
}

TEST(XFormsProcessorTest, SavedPageKeepsItsIdsWhenReloaded) {
    MemoryHost host(0);
    auto first = load(host, basicPage());
    // Every build hands the annotated page to the host once; that copy is what a saved page holds.
    ASSERT_EQ(host.savedTexts().size(), 1u);
    std::string bytes;
    for (char16_t c : host.savedTexts().front())
        bytes.push_back(static_cast<char>(c)); // the page is ASCII
    bytes.replace(bytes.find("UTF-16"), 6, "UTF-8");
    int32_t inputId = first->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    auto second = load(host, bytes, u"http://forms.test/app/saved.xhtml");
    EXPECT_EQ(second->getXFormsDocument()->getElementByIdAttribute(u"in")->getId(), inputId);
}

TEST(XFormsProcessorTest, NotifyEventRefusesUnknownTargetsAndNames) {
    MemoryHost host;
    auto p = load(host, basicPage());
    ASSERT_TRUE(p->start());
    int32_t input = p->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    EXPECT_FALSE(p->notifyEvent(-5, events::DOM_ACTIVATE));
    EXPECT_TRUE(host.hasLog(u"Cannot lookup element for target ID -5", 0));
    for (const char16_t *name : {events::NEXT, events::PREVIOUS, events::FOCUS, u"no-such-event"}) {
        EXPECT_FALSE(p->notifyEvent(input, name));
        EXPECT_TRUE(host.hasLog(u"Event " + std::u16string(name) + u" is not supported", 0));
        EXPECT_TRUE(p->getChangeList().empty());
    }
    EXPECT_TRUE(p->notifyEvent(input, events::DOM_ACTIVATE));
    EXPECT_TRUE(host.hasLog(u"Notification event DOMActivate succeeded, queued ", 2));
    // A target that is not single-node bound gets no recompute.
    int32_t model = p->getXFormsDocument()->getElementByIdAttribute(u"m")->getId();
    EXPECT_TRUE(p->notifyEvent(model, events::DOM_ACTIVATE));
    EXPECT_TRUE(host.hasLog(u"Event target does not seem to be node bindable - skipping recompute", 1));
}

TEST(XFormsProcessorTest, RecordedFailureDoesNotFailLaterCalls) {
    MemoryHost host;
    auto p = load(host, basicPage());
    ASSERT_TRUE(p->start());
    XFormsDocument *doc = p->getXFormsDocument();
    doc->getEventHelper()->dispatchEvent(nullptr); // records one failure
    ASSERT_EQ(doc->getEventHelper()->exceptionCount(), 1u);
    XFE *model = doc->getElementByIdAttribute(u"m");
    EXPECT_TRUE(model->dispatchEvent(events::REFRESH));
    EXPECT_TRUE(doc->dispatchNotification(model, events::REFRESH));
    EXPECT_TRUE(p->notifyEvent(doc->getElementByIdAttribute(u"in")->getId(), events::DOM_ACTIVATE));
}

struct ModelEventCase {
    const char16_t *event;
    int32_t code; // -1: no exception
};

void PrintTo(const ModelEventCase &c, std::ostream *os) {
    *os << platform::toUtf8(c.event);
}

class XFormsProcessorModelEventTest : public ::testing::TestWithParam<ModelEventCase> {};

TEST_P(XFormsProcessorModelEventTest, ProcessorTurnsModelExceptionsIntoCodes) {
    MemoryHost host;
    auto p = load(host, basicPage());
    ASSERT_TRUE(p->start());
    int32_t model = p->getXFormsDocument()->getElementByIdAttribute(u"m")->getId();
    int32_t code = -1;
    try {
        p->notifyEvent(model, GetParam().event);
    } catch (const XFormsException &e) {
        code = e.getCode();
        EXPECT_EQ(e.getMessage(), GetParam().event);
    }
    EXPECT_EQ(code, GetParam().code);
    // The processor stays usable.
    EXPECT_TRUE(p->notifyEvent(model, events::DOM_ACTIVATE));
}

INSTANTIATE_TEST_SUITE_P(Events, XFormsProcessorModelEventTest,
                         ::testing::Values(ModelEventCase{events::BIND_EXCEPTION, 0},
                                           ModelEventCase{events::LINK_EXCEPTION, 1},
                                           ModelEventCase{events::COMPUTE_EXCEPTION, 4},
                                           ModelEventCase{events::LINK_ERROR, -1},
                                           ModelEventCase{events::SUBMIT_ERROR, -1}));

TEST(XFormsProcessorTest, TwoModelsWithoutIdsKeepTheLaterUnderDefault) {
    MemoryHost host;
    auto p = load(host, pageHead() + "<head><xf:model><xf:instance><a xmlns=''/></xf:instance></xf:model>"
                                     "<xf:model><xf:instance><b xmlns=''/></xf:instance></xf:model></head>"
                                     "<body/></html>");
    EXPECT_TRUE(host.hasLog(u"Warning, multiple models declared without ID's", 1));
    auto models = p->getXFormsDocument()->getElementsByType(TYPE_MODEL);
    ASSERT_EQ(models.size(), 2u);
    EventRecorder first, second;
    models[0]->addEventListener(events::READY, &first, false);
    models[1]->addEventListener(events::READY, &second, false);
    p->start();
    EXPECT_TRUE(first.names.empty());
    EXPECT_EQ(second.names.size(), 1u);
}

TEST(XFormsProcessorTest, TraceAtLevelEightCarriesEventAndEscapedValue) {
    MemoryHost host(8);
    auto p = load(host, basicPage());
    ASSERT_TRUE(p->start());
    // At this level the models' master documents are saved too; find the trace among the texts.
    auto savedWith = [&](const std::u16string &text) {
        for (const auto &saved : host.savedTexts())
            if (saved.find(text) != std::u16string::npos)
                return saved;
        return std::u16string();
    };
    EXPECT_FALSE(savedWith(u"<xfp event='tarvex-start'>\n\t<changelist>\n").empty());
    int32_t input = p->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    EXPECT_TRUE(p->updateControlValue(input, u"a<b & 'c'"));
    const std::u16string trace = savedWith(u"event='tarvex-form-control-changed'");
    EXPECT_NE(trace.find(u"newvalue='a&lt;b &amp; &apos;c&apos;'"), std::u16string::npos) << trace.size();
    EXPECT_NE(trace.find(u"event='tarvex-form-control-changed'"), std::u16string::npos);
    EXPECT_NE(
        trace.find(u"<!-- Event tarvex-form-control-changed to target " + toWide(input) + u" (xf:input) -->"),
        std::u16string::npos);
    EXPECT_TRUE(
        host.hasLog(u"Saved event tarvex-form-control-changed and resulting change list to file ", 8));
}

TEST(XFormsProcessorTest, LevelSevenWritesNoTraceButSavesThePageOnce) {
    MemoryHost host(7);
    auto p = load(host, basicPage());
    EXPECT_EQ(host.savedTexts().size(), 1u); // the save after the first initialisation
    p->start();
    p->notifyEvent(p->getXFormsDocument()->getElementByIdAttribute(u"in")->getId(), events::DOM_ACTIVATE);
    EXPECT_EQ(host.savedTexts().size(), 1u);
}

// A host that keeps no saved texts is still asked to save the page after the build, with an empty
// text: the page is not written out for nothing.
TEST(XFormsProcessorTest, AHostKeepingNoSavedTextsGetsTheSaveRequestWithoutThePage) {
    struct CountingHost : MemoryHost {
        using MemoryHost::MemoryHost;
        std::vector<size_t> sizes;
        std::u16string saveToFile(const std::u16string &text) override {
            sizes.push_back(text.size());
            return MemoryHost::saveToFile(text);
        }
    };
    for (bool keeps : {true, false}) {
        SCOPED_TRACE(keeps);
        CountingHost host(7);
        host.setKeepsSavedTexts(keeps);
        auto p = load(host, basicPage());
        ASSERT_EQ(host.sizes.size(), 1u);
        EXPECT_EQ(host.sizes.front() > 0, keeps);
        EXPECT_EQ(host.savedTexts().size(), keeps ? 1u : 0u);
        EXPECT_TRUE(host.hasLog(u"Saved document after finalInitialize to file ", 7));
    }
}

TEST(XFormsProcessorTest, SecretValuesNeverReachLogsOrTraces) {
    MemoryHost host(8);
    auto p = load(host, pageWithBody("<xf:secret id='pw' ref='a'/>"));
    p->start();
    EXPECT_TRUE(
        p->updateControlValue(p->getXFormsDocument()->getElementByIdAttribute(u"pw")->getId(), u"hunter2"));
    for (const auto &r : host.records())
        EXPECT_EQ(r.message.find(u"hunter2"), std::u16string::npos);
    for (const auto &t : host.savedTexts())
        EXPECT_EQ(t.find(u"hunter2"), std::u16string::npos);
}

TEST(XFormsProcessorTest, RemoveNodeAimedAtNonGroupIsCodeTen) {
    MemoryHost host;
    auto p = load(host, basicPage());
    p->applyRemoveNodeChanges(); // nothing queued: nothing happens
    int32_t input = p->getXFormsDocument()->getElementByIdAttribute(u"in")->getId();
    p->getXFormsDocument()->addChange(new ChangeInstruction(ChangeInstruction::REMOVENODE, input, 1, false));
    try {
        p->applyRemoveNodeChanges();
        FAIL() << "removal from a non-group accepted";
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 10);
        EXPECT_EQ(e.getMessage(), u"Attempt to remove a child from a node other than a repeatChildGroup");
    }
}

TEST(XFormsProcessorTest, FinishSendsModelDestruct) {
    MemoryHost host;
    auto p = load(host, basicPage());
    EventRecorder recorder;
    p->getXFormsDocument()->getElementByIdAttribute(u"m")->addEventListener(events::MODEL_DESTRUCT, &recorder,
                                                                            false);
    p->start();
    p->finish();
    EXPECT_EQ(recorder.names, std::vector<std::u16string>{u"xforms-model-destruct"});
}

// instance() of an id that names no instance is an empty node-set wherever it stands: in a
// calculation and in an output alike the page starts and shows the empty value.
TEST(XFormsProcessorTest, UnknownInstanceIsEmptyInACalculateAndAnOutput) {
    MemoryHost host(1);
    auto p =
        load(host, pageHead() +
                       "<head><xf:model id='m'><xf:instance><data xmlns=''><a/></data></xf:instance>"
                       "<xf:bind nodeset='a' calculate=\"count(instance('nonexistent'))\"/></xf:model></head>"
                       "<body><xf:output id='o' value=\"string(instance('nonexistent'))\"/>"
                       "<xf:output id='c' ref='a'/></body></html>");
    ASSERT_TRUE(p->start());
    std::map<int32_t, std::u16string> values;
    for (ChangeInstruction *c : p->getChangeList())
        if (c->getType() == ChangeInstruction::SET_VALUE)
            values[c->getTarget()] = c->getValue();
    const XFormsDocument *document = p->getXFormsDocument();
    EXPECT_EQ(values[document->getElementByIdAttribute(u"o")->getId()], u"");
    EXPECT_EQ(values[document->getElementByIdAttribute(u"c")->getId()], u"0");
}
