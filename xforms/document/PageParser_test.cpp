// The page parser against the ordinary parser: the data it builds into the models' documents and the
// page it leaves match what the ordinary parse gives, the reset text builds the same data again,
// and the instances it must leave alone stay in the page.
#include "xforms/document/PageParser.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/InstanceNode.h"
#include "xforms/model/XFEModel.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

using namespace xforms;
using namespace xforms::testing;
using namespace xercesc;

namespace {

// A null string gives an empty one, so names without a namespace can be passed straight in. Each
// code unit above 0x7F becomes '?', which means two strings that differ only there compare equal;
// the pages here hold ASCII only.
std::string narrow(const XMLCh *s) {
    std::string out;
    for (; s && *s; ++s)
        out += *s < 0x80 ? char(*s) : '?';
    return out;
}

// A tree as text that shows node kinds, names, namespaces, attributes in order and values; entity
// references stand for their content and adjacent text is one text, as XPath sees them.
void dump(const DOMNode *n, std::string &out, bool &inText) {
    // inText is true while the last thing written was text. It is passed by reference so that a
    // run of text carries on through nested calls: "Hello ", a reference holding "World", then "!"
    // come out as one "#text:Hello World!".
    switch (n->getNodeType()) {
    case DOMNode::TEXT_NODE:
        out += inText ? "" : "\n#text:";
        out += narrow(n->getNodeValue());
        inText = true;
        return;
    // The reference writes nothing of its own and leaves inText alone, so a tree that keeps the
    // reference node and one with the entity expanded in place give the same dump.
    case DOMNode::ENTITY_REFERENCE_NODE:
        for (const DOMNode *c = n->getFirstChild(); c; c = c->getNextSibling())
            dump(c, out, inText);
        return;
    case DOMNode::ELEMENT_NODE: {
        inText = false;
        out += "\n<{" + narrow(n->getNamespaceURI()) + "}" + narrow(n->getNodeName());
        const DOMNamedNodeMap *attributes = n->getAttributes();
        // Namespace declarations are attributes here too, so one lost from the data or left behind
        // on its root shows as a difference.
        for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
            const DOMNode *a = attributes->item(i);
            out += " {" + narrow(a->getNamespaceURI()) + "}" + narrow(a->getNodeName()) + "=[" +
                   narrow(a->getNodeValue()) + "]";
        }
        out += ">";
        for (const DOMNode *c = n->getFirstChild(); c; c = c->getNextSibling())
            dump(c, out, inText);
        out += "\n</" + narrow(n->getNodeName()) + ">";
        // Text after the end tag must start a new run, or it would read as part of the tag's line.
        inText = false;
        return;
    }
    // Comments, instructions and CDATA sections land here. A section is written with its own node
    // type, so one turned into plain text does not pass as equal.
    default:
        inText = false;
        out += "\n#" + std::to_string(n->getNodeType()) + ":" + narrow(n->getNodeName()) + "=" +
               narrow(n->getNodeValue());
    }
}

std::string dump(const DOMNode *n) {
    std::string out;
    bool inText = false;
    // A document is walked over its top-level children without the document type; for another node
    // the step yields null, so the loop runs once and its siblings stay out.
    for (const DOMNode *c = n->getNodeType() == DOMNode::DOCUMENT_NODE ? n->getFirstChild() : n; c;
         c = n->getNodeType() == DOMNode::DOCUMENT_NODE ? c->getNextSibling() : nullptr)
        if (c->getNodeType() != DOMNode::DOCUMENT_TYPE_NODE)
            dump(c, out, inText);
    return out;
}

// Passes over text and comments, as the page parser does when it picks an instance's data root.
DOMElement *firstElementChild(DOMElement *e) {
    for (DOMNode *c = e->getFirstChild(); c; c = c->getNextSibling())
        if (c->getNodeType() == DOMNode::ELEMENT_NODE)
            return static_cast<DOMElement *>(c);
    return nullptr;
}

// Hands the parser back because it owns the document it built: nodes taken from that document are
// valid only while the parser lives.
std::unique_ptr<XercesDOMParser> parseWith(std::unique_ptr<XercesDOMParser> parser, const std::string &xml) {
    MemBufInputSource source(reinterpret_cast<const XMLByte *>(xml.data()), xml.size(), "page");
    // parsePage is not part of the base class, so the page parser has to be recognised here to be
    // driven through it.
    if (auto *page = dynamic_cast<PageParser *>(parser.get()))
        page->parsePage(source);
    else
        parser->parse(source);
    return parser;
}

// Leaves head open, so each page closes it. Data using the d prefix depends on a declaration
// outside itself, and data without xmlns='' falls into the XHTML namespace. It must stay above
// CASES, whose initialisers read it.
const std::string HEAD = "<html xmlns='http://www.w3.org/1999/xhtml' xmlns:xf='http://www.w3.org/2002/xforms'"
                         " xmlns:d='urn:d'><head>";

struct Case {
    const char *name;
    std::string page;
    int diverted; // how many instances the page parser takes out of the page
};

const Case CASES[] = {
    {"text, comments, instructions, sections, character references",
     HEAD + "<xf:model><xf:instance id='a'>\n  <!-- before --><data xmlns='' t='a&#9;b&#10;c&#13;d \"q\" "
            "&amp; &lt;'>"
            "<x>1 &amp; 2 &lt; 3 ]]&gt; &#13;end</x><!-- c --><?pi some data?><?bare?>"
            "<![CDATA[<raw> & ]]><y/>\n  text\n</data>\n  "
            "<second/></xf:instance></xf:model></head><body/></html>",
     1},
    {"namespaces from the page, the data's own, default and undeclared",
     HEAD + "<xf:model><xf:instance><d:data xmlns:a='urn:a' a:x='1'><item/><d:q d:at='2'>1</d:q>"
            "<plain xmlns=''><inner/></plain></d:data></xf:instance></xf:model></head><body/></html>",
     1},
    {"entities of the page's internal subset",
     "<!DOCTYPE html [<!ENTITY who 'World &#38;#38; co'><!ENTITY part '<b>bold</b> tail'>]>" + HEAD +
         "<xf:model><xf:instance><data xmlns='' a='&who;'><name>Hello &who;!</name><m>&part;</m></data>"
         "</xf:instance></xf:model></head><body/></html>",
     1},
    {"two models, several instances, an empty root",
     HEAD + "<xf:model id='m1'><xf:instance id='i1'><data xmlns=''/></xf:instance>"
            "<xf:instance id='i2'><!-- only --><d:other>v</d:other></xf:instance></xf:model>"
            "<xf:model id='m2'><xf:instance><data xmlns=''><a>1</a></data></xf:instance></xf:model>"
            "</head><body/></html>",
     3},
    {"instances the parser leaves in the page",
     "<!DOCTYPE html [<!ENTITY data '<data xmlns=\"\"><e/></data>'>]>" + HEAD +
         "<xf:model><xf:instance src='data.xml'><data xmlns=''/></xf:instance>"
         "<xf:instance id='e'>&data;</xf:instance></xf:model>"
         "<xf:instance id='loose'><data xmlns=''/></xf:instance></head><body>"
         "<xf:repeat nodeset='x'><xf:model><xf:instance><data xmlns=''/></xf:instance></xf:model></xf:repeat>"
         "</body></html>",
     0},
};

TEST(PageParserTest, BuildsTheSameDataAndPageAsTheOrdinaryParse) {
    for (const Case &c : CASES) {
        SCOPED_TRACE(c.name);
        // Both parsers stay alive for the whole round, since the nodes compared below belong to
        // their documents.
        auto ordinary = parseWith(createSecureParser(nullptr), c.page);
        auto diverting = parseWith(std::make_unique<PageParser>(nullptr), c.page);
        DOMNodeList *expected =
            ordinary->getDocument()->getElementsByTagNameNS(XFORMS_NAMESPACE, u"instance");
        DOMNodeList *actual = diverting->getDocument()->getElementsByTagNameNS(XFORMS_NAMESPACE, u"instance");
        // The instance elements themselves stay in both pages, so equal counts let the loop pair
        // them by index.
        ASSERT_EQ(expected->getLength(), actual->getLength());
        int diverted = 0;
        for (XMLSize_t i = 0; i < expected->getLength(); ++i) {
            auto *page = static_cast<DOMElement *>(actual->item(i));
            InlineInstance *built = inlineInstanceOf(page);
            // Data left in the page is not checked here; the page comparison after the loop covers
            // it.
            if (!built)
                continue;
            ++diverted;
            SCOPED_TRACE(i);
            DOMElement *original = firstElementChild(static_cast<DOMElement *>(expected->item(i)));
            ASSERT_NE(original, nullptr);
            ASSERT_NE(built->root, nullptr);
            const std::string want = dump(original);
            EXPECT_EQ(dump(built->root), want);
            EXPECT_NE(built->root->getOwnerDocument(), diverting->getDocument());
            EXPECT_EQ(built->root->getOwnerDocument(),
                      inlineMasterOf(static_cast<DOMElement *>(page->getParentNode()))->document);

            // The instance element still in the page serves as context: it is where declarations
            // made further out, such as xmlns:d on html, can be found.
            std::vector<std::u16string> added;
            const std::u16string text = inlineText(built->root, page, added);
            // The caller owns the parsed document, and a Xerces document is given back with
            // release().
            std::unique_ptr<DOMDocument, void (*)(DOMDocument *)> again(parseInlineText(text, added),
                                                                        [](DOMDocument *d) { d->release(); });
            ASSERT_NE(again, nullptr) << narrow(text.c_str());
            // Equality also shows that the added declarations were taken off again, and that
            // characters such as the tab in t='a&#9;b' were written so that parsing does not turn
            // them into spaces.
            EXPECT_EQ(dump(again->getDocumentElement()), want) << narrow(text.c_str());
            // Comes last because it frees the original. It brings the ordinary page to the state
            // of the diverted one, where later siblings such as <second/> remain.
            original->getParentNode()->removeChild(original)->release();
        }
        EXPECT_EQ(diverted, c.diverted);
        // Without the data taken out, the pages are the same.
        EXPECT_EQ(dump(diverting->getDocument()), dump(ordinary->getDocument()));
    }
}

class PageParserProcessorTest : public ::testing::Test {
protected:
    // Declared before the processor, so it is destroyed after the processor that holds its
    // address.
    MemoryHost host{6};
    std::unique_ptr<XFormsProcessor> processor;

    XFEModel *start(const std::string &page) {
        host.addDocument(PAGE_URL, page);
        processor = std::make_unique<XFormsProcessor>(PAGE_URL, &host);
        processor->start();
        // The cast is unchecked: id 'm' must sit on a model element in each page passed in.
        return static_cast<XFEModel *>(processor->getXFormsDocument()->getElementByIdAttribute(u"m"));
    }
    // Gives the first node the path selects, or null when it selects none.
    static InstanceNode *node(XFEModel *model, const std::u16string &path) {
        std::vector<DOMNode *> nodes;
        model->evaluateNodeset(nodes, model, path, static_cast<InstanceNode *>(nullptr));
        return nodes.empty() ? nullptr : InstanceNode::fromNode(nodes.front());
    }
};

TEST_F(PageParserProcessorTest, EntityValuesInInlineDataReachTheModelAndComeBackAtReset) {
    XFEModel *model = start("<!DOCTYPE html [<!ENTITY who 'World &#38;#38; co'>]>" + HEAD +
                            "<xf:model id='m'><xf:instance><data xmlns=''><name>Hello &who;</name>"
                            "<other>x</other></data></xf:instance></xf:model></head><body/></html>");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(node(model, u"name"), nullptr);
    // The declaration turns &#38;#38; into &#38;, and expanding the reference turns that into a
    // plain &.
    EXPECT_EQ(node(model, u"name")->getValue(), u"Hello World & co");
    node(model, u"name")->setValue(u"changed");
    node(model, u"other")->setValue(u"y");
    model->recalculate();
    // Throws if the dispatch recorded a failure, so a reset that fails that way ends the test
    // here.
    model->dispatchReset();
    // Nodes are looked up afresh after a reset, as the data has been built again.
    EXPECT_EQ(node(model, u"name")->getValue(), u"Hello World & co");
    EXPECT_EQ(node(model, u"other")->getValue(), u"x");
}

// The d prefix is declared only on html, so the first instance's reset text has to bring that
// declaration along.
TEST_F(PageParserProcessorTest, ResetBuildsPrefixedDataOfSeveralInstancesAgain) {
    XFEModel *model = start(HEAD + "<xf:model id='m'><xf:instance id='one'><d:data><d:v a='1'>first</d:v>"
                                   "</d:data></xf:instance><xf:instance id='two'><data xmlns=''><w>2</w>"
                                   "</data></xf:instance></xf:model></head><body/></html>");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(node(model, u"d:v"), nullptr);
    node(model, u"d:v")->setValue(u"edited");
    node(model, u"instance('two')/w")->setValue(u"3");
    model->recalculate();
    model->dispatchReset();
    EXPECT_EQ(node(model, u"d:v")->getValue(), u"first");
    EXPECT_EQ(node(model, u"d:v/@a")->getValue(), u"1");
    EXPECT_EQ(node(model, u"instance('two')/w")->getValue(), u"2");
    // A second reset starts from the same text.
    node(model, u"d:v")->setValue(u"again");
    model->dispatchReset();
    EXPECT_EQ(node(model, u"d:v")->getValue(), u"first");
}

TEST_F(PageParserProcessorTest, APageThatEndsInsideInstanceDataFailsCleanly) {
    // The first page stops with elements still open, the second closes <a> with </c>; both break
    // while data is going to the model's document.
    for (const std::string &cut : {HEAD + "<xf:model id='m'><xf:instance><data xmlns=''><a>1</a><b>",
                                   HEAD + "<xf:model id='m'><xf:instance>"
                                          "<data xmlns=''><a>1</c></data>"}) {
        SCOPED_TRACE(cut);
        host.addDocument(PAGE_URL, cut);
        // The constructor alone must throw; start is not called.
        EXPECT_THROW(XFormsProcessor(PAGE_URL, &host), XFormsException);
    }
}

} // namespace
