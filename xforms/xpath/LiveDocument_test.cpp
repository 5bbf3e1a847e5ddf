// The live document view against Xalan's own wrapper of a freshly parsed copy, step by step through
// insertions at the start, middle and end, a deletion followed by new nodes in the released memory,
// value and attribute changes and namespaced nodes; document order after many insertions at one
// place; the evaluator's results over a changing document; and the model's delete and insert.
#include "xforms/xpath/LiveDocument.h"

#include "xforms/XFormsProcessor.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"
#include "xforms/model/XXPathEvaluator.h"
#include "xforms/testing/ParsedXml.h"
#include "xforms/testing/TestPages.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <xalanc/XPath/NodeRefListBase.hpp>
#include <xalanc/XPath/XObject.hpp>
#include <xalanc/XPath/XPathEvaluator.hpp>
#include <xalanc/XalanDOM/XalanElement.hpp>
#include <xalanc/XercesParserLiaison/XercesDOMSupport.hpp>
#include <xalanc/XercesParserLiaison/XercesDocumentWrapper.hpp>
#include <xalanc/XercesParserLiaison/XercesParserLiaison.hpp>
#include <xercesc/dom/DOM.hpp>

namespace xforms {
namespace {

using namespace xercesc;
using testing::ParsedXml;

std::string narrow(const XMLCh *s) {
    std::string out;
    for (; s && *s; ++s)
        out.push_back(*s < 0x80 ? char(*s) : '?');
    return out;
}

std::u16string wide(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

std::string serialize(DOMDocument *document) {
    auto *impl = static_cast<DOMImplementationLS *>(document->getImplementation());
    DOMLSSerializer *writer = impl->createLSSerializer();
    XMLCh *text = writer->writeToString(document->getDocumentElement());
    std::string out = narrow(text);
    XMLString::release(&text);
    writer->release();
    return out;
}

// Where a node sits, as a path of names and positions among same-named siblings.
std::string describe(const DOMNode *n) {
    if (!n || n->getNodeType() == DOMNode::DOCUMENT_NODE)
        return "";
    if (n->getNodeType() == DOMNode::ATTRIBUTE_NODE)
        return describe(static_cast<const DOMAttr *>(n)->getOwnerElement()) + "/@" + narrow(n->getNodeName());
    int position = 1;
    for (const DOMNode *s = n->getPreviousSibling(); s; s = s->getPreviousSibling())
        if (s->getNodeType() == n->getNodeType() && XMLString::equals(s->getNodeName(), n->getNodeName()))
            ++position;
    return describe(n->getParentNode()) + "/" + narrow(n->getNodeName()) + "[" + std::to_string(position) +
           "]";
}

// One evaluation through Xalan's plain evaluator, as type and text (node sets as their node paths).
template <class ToDOM> std::string outcome(const xalanc::XObjectPtr &value, ToDOM toDOM) {
    xalanc::XalanDOMString text(xalanc::XalanMemMgrs::getDefaultXercesMemMgr());
    if (value->getType() != xalanc::XObject::eTypeNodeSet) {
        value->str(text);
        const char *kind = value->getType() == xalanc::XObject::eTypeBoolean  ? "boolean:"
                           : value->getType() == xalanc::XObject::eTypeNumber ? "number:"
                                                                              : "string:";
        return kind + narrow(text.c_str());
    }
    const xalanc::NodeRefListBase &list = value->nodeset();
    std::string out = "nodes:";
    for (xalanc::NodeRefListBase::size_type i = 0; i < list.getLength(); ++i)
        out += " " + describe(toDOM(list.item(i)));
    return out;
}

// The reference: Xalan's own wrapper, built once over a parsed copy of the document's current text.
std::string reference(const std::string &xml, const std::u16string &expression) {
    ParsedXml copy(xml);
    xalanc::XercesParserLiaison liaison;
    xalanc::XercesDOMSupport support(liaison);
    xalanc::XalanDocument *document = liaison.createDocument(copy.document(), false, true, true);
    auto *wrapper = liaison.mapDocumentToWrapper(document);
    xalanc::XPathEvaluator evaluator;
    return outcome(evaluator.evaluate(support, document->getDocumentElement(), expression.c_str(),
                                      document->getDocumentElement()),
                   [&](xalanc::XalanNode *n) { return wrapper->mapNode(n); });
}

std::string live(LiveDocument &view, const std::u16string &expression) {
    LiveDOMSupport support;
    xalanc::XPathEvaluator evaluator;
    view.beginEvaluation();
    std::string out = outcome(
        evaluator.evaluate(support, view.getDocumentElement(), expression.c_str(), view.getDocumentElement()),
        [&](xalanc::XalanNode *n) { return view.toDOM(n); });
    view.endEvaluation();
    return out;
}

const char *const DATA = R"(<data xmlns:p="urn:p" xmlns:q="urn:q">
  <items>
    <item n="1" p:flag="y">10</item>
    <item n="2">20<!-- note --></item>
    <item n="3"><?calc go?>30</item>
  </items>
  <p:extra q:a="z">x<p:deep>y</p:deep></p:extra>
  <total/>
</data>)";

// Expressions that read names, values, every axis and document order (unions and paths from
// several context nodes are sorted by it).
const char16_t *const EXPRESSIONS[] = {
    u"items/item",
    u"count(//item)",
    u"string(items/item[2])",
    u"items/item/@n",
    u"items/item/@*",
    u"//@*",
    u"//text()",
    u"//comment() | //processing-instruction()",
    u"sum(items/item)",
    u"sum(items/item/@n)",
    u"items/item[last()]",
    u"items/item[@n > 1]/@n | p:extra",
    u"//p:*",
    u"//*[namespace-uri() = 'urn:p']",
    u"name(//p:deep)",
    u"local-name(p:extra/@q:a)",
    u"namespace-uri(p:extra/@q:a)",
    u"count(//node())",
    u"items/item/following-sibling::item",
    u"//item/preceding::*",
    u"items/item[3]/ancestor-or-self::*",
    u"(//item | //@n)[3]",
    u"//item[. = 20]",
    u"descendant::*[2]",
    u"string(.)",
    u"//item/text() | //item/@n | //p:deep",
    u"count(//node() | //@*)",
    u"(//p:deep/.. | //item/..)/@*",
    u"//item[@p:flag]",
    u"items/item/node()",
};

class LiveDocumentTest : public ::testing::Test {
protected:
    LiveDocumentTest() : data(DATA), document(data.document()), view(document) { initializeXFormsRuntime(); }

    DOMElement *items() {
        return static_cast<DOMElement *>(document->getElementsByTagName(u"items")->item(0));
    }
    DOMElement *item(XMLSize_t i) {
        return static_cast<DOMElement *>(document->getElementsByTagName(u"item")->item(i));
    }

    // Every expression agrees with the reference over the document as it is now.
    void agree(const char *step) {
        SCOPED_TRACE(step);
        const std::string xml = serialize(document);
        for (const char16_t *e : EXPRESSIONS) {
            SCOPED_TRACE(narrow(e));
            EXPECT_EQ(live(view, e), reference(xml, e));
        }
        checkOrder();
    }

    // The order numbers of a full walk rise strictly: element, attributes, then children.
    void checkOrder() {
        uint64_t last = 0;
        bool rising = true;
        visit(document->getDocumentElement(), [&](const DOMNode *n) {
            const uint64_t index = view.map(n)->getIndex();
            rising = rising && index > last;
            last = index;
        });
        EXPECT_TRUE(rising);
    }

    template <class Visit> void visit(const DOMNode *n, Visit visit) {
        visit(n);
        if (DOMNamedNodeMap *attrs = n->getNodeType() == DOMNode::ELEMENT_NODE ? n->getAttributes() : nullptr)
            for (XMLSize_t i = 0; i < attrs->getLength(); ++i)
                visit(attrs->item(i));
        for (const DOMNode *c = n->getFirstChild(); c; c = c->getNextSibling())
            this->visit(c, visit);
    }

    // Takes a subtree out the way the engine does: the view forgets it before the DOM releases it.
    void remove(DOMNode *node) {
        node->getParentNode()->removeChild(node);
        view.forget(node);
        node->release();
    }

    ParsedXml data;
    DOMDocument *document;
    LiveDocument view;
};

TEST_F(LiveDocumentTest, AgreesWithAFreshWrapperThroughChanges) {
    agree("as parsed");

    items()->insertBefore(item(2)->cloneNode(true), item(0));
    agree("copy inserted at the start");

    items()->insertBefore(item(0)->cloneNode(true), item(2));
    agree("copy inserted in the middle");

    items()->appendChild(item(1)->cloneNode(true));
    agree("copy appended at the end");

    remove(item(1));
    DOMElement *fresh = document->createElementNS(nullptr, u"item");
    fresh->setAttribute(u"n", u"9");
    fresh->appendChild(document->createTextNode(u"90"));
    items()->insertBefore(fresh, item(0));
    agree("a deleted item, then a new one");

    static_cast<DOMText *>(item(0)->getFirstChild())->setData(u"91");
    item(1)->setAttribute(u"n", u"7");
    item(2)->setAttribute(u"m", u"new");
    item(3)->setAttributeNS(u"urn:p", u"p:flag", u"n");
    agree("values and attributes changed");

    DOMNode *gone = item(0)->removeAttributeNode(item(0)->getAttributeNode(u"n"));
    view.forget(gone);
    gone->release();
    DOMElement *extra =
        static_cast<DOMElement *>(document->getElementsByTagNameNS(u"urn:p", u"extra")->item(0));
    DOMElement *added = document->createElementNS(u"urn:p", u"p:added");
    added->appendChild(document->createTextNode(u"z"));
    extra->insertBefore(added, extra->getFirstChild());
    agree("an attribute removed, a namespaced element added");
}

TEST_F(LiveDocumentTest, OrderHoldsThroughManyInsertionsAtOnePlace) {
    // Repeated insertion at one place uses up the room between two numbers many times over.
    live(view, u"//item/@n");
    for (int i = 0; i < 300; ++i) {
        DOMElement *copy = static_cast<DOMElement *>(item(1)->cloneNode(true));
        copy->setAttribute(u"n", wide(std::to_string(100 + i)).c_str());
        items()->insertBefore(copy, item(1));
        // Each new node is numbered by a query that sorts the new copy among the others.
        if (i % 3 == 0)
            live(view, u"(//item | //item/@n)[last()]");
    }
    agree("300 insertions before the second item");
    // The newest copy sits right after the first item, the oldest right before the original second.
    EXPECT_EQ(live(view, u"string(items/item[2]/@n)"), "string:399");
    EXPECT_EQ(live(view, u"string(items/item[301]/@n)"), "string:100");
}

TEST_F(LiveDocumentTest, ForgottenNodesLeaveNoViewsAndTheirMemoryServesNewNodes) {
    live(view, u"//item/@n | //item/text()");
    const size_t before = view.getSlotCount();
    DOMElement *second = item(1);
    // The layout text after it goes too: two text nodes side by side would read back as one.
    remove(second->getNextSibling());
    remove(second);
    // The item, its attribute, its text, its comment and the layout text.
    EXPECT_EQ(view.getSlotCount(), before - 5);

    // The DOM gives the released element's memory to the next element it makes.
    DOMElement *reborn = document->createElementNS(nullptr, u"other");
    EXPECT_EQ(static_cast<DOMNode *>(reborn), static_cast<DOMNode *>(second));
    reborn->setAttribute(u"k", u"v");
    items()->insertBefore(reborn, item(0));
    EXPECT_EQ(live(view, u"items/*[1]/@k | items/item/@n"),
              "nodes: /data[1]/items[1]/other[1]/@k "
              "/data[1]/items[1]/item[1]/@n /data[1]/items[1]/item[2]/@n");
    EXPECT_EQ(live(view, u"name(items/*[1])"), "string:other");
    agree("the released item's memory reused");
}

// A document type and entity references, which the DOM keeps as nodes, read as Xalan reads them.
TEST(LiveDocumentEntityTest, DocumentTypeAndEntityReferencesAsXalanSeesThem) {
    initializeXFormsRuntime();
    const std::string xml = "<!DOCTYPE data [<!ENTITY e 'ent<i>x</i>'>]><data><a>1&e;2</a><b/></data>";
    ParsedXml data(xml);
    LiveDocument view(data.document());
    for (const char16_t *e : {u"count(/node())", u"count(//node())", u"string(a)", u"a/node()", u"//i | //b",
                              u"//text()", u"string(/)"})
        EXPECT_EQ(live(view, e), reference(xml, e)) << narrow(e);
}

// Actions run by an event during an evaluation can delete nodes the evaluation holds: their views
// stay allocated until the evaluation ends, but stand for no node and have no order.
TEST_F(LiveDocumentTest, ViewsForgottenDuringAnEvaluationStandForNothing) {
    view.beginEvaluation();
    xalanc::XalanNode *held = view.map(item(1));
    ASSERT_NE(held->getIndex(), 0u);
    remove(item(1)->getNextSibling());
    remove(item(1));
    EXPECT_EQ(view.toDOM(held), nullptr);
    EXPECT_EQ(held->getIndex(), 0u);
    view.endEvaluation();
    agree("an item deleted during an evaluation");
}

TEST_F(LiveDocumentTest, NeighboursAreNeverReachedThroughForgottenViews) {
    DOMElement *list = document->createElementNS(nullptr, u"list");
    DOMElement *a = document->createElementNS(nullptr, u"a");
    DOMElement *t = document->createElementNS(nullptr, u"t");
    list->appendChild(a);
    list->appendChild(t);
    document->getDocumentElement()->appendChild(list);
    EXPECT_EQ(live(view, u"name(list/a/following-sibling::*[1])"), "string:t");

    // The element that takes the forgotten one's memory, and its place after a.
    remove(t);
    DOMElement *u = document->createElementNS(nullptr, u"u");
    ASSERT_EQ(static_cast<DOMNode *>(u), static_cast<DOMNode *>(t));
    list->appendChild(u);
    EXPECT_EQ(live(view, u"name(list/a/following-sibling::*[1])"), "string:u");
    EXPECT_EQ(live(view, u"name(list/*[last()]/..)"), "string:list");
    agree("a neighbour replaced in the same memory");
}

TEST_F(LiveDocumentTest, NamesAndNamespacesOfEveryKindOfNode) {
    struct Case {
        const char16_t *expression;
        const char *expected;
    } cases[] = {
        {u"name(p:extra/@q:a)", "string:q:a"},
        {u"namespace-uri(//p:deep)", "string:urn:p"},
        {u"local-name(//p:deep)", "string:deep"},
        {u"count(items/item[1]/@*)", "number:2"},
        {u"count(@*)", "number:0"},
        {u"name(//processing-instruction())", "string:calc"},
        {u"string(//processing-instruction())", "string:go"},
        {u"string(//comment())", "string: note "},
        {u"string(p:extra)", "string:xy"},
        {u"count(//item[@p:flag = 'y'])", "number:1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(live(view, c.expression), c.expected) << narrow(c.expression);
    // A namespace declared later on an element is seen by the names below it.
    DOMElement *total = static_cast<DOMElement *>(document->getElementsByTagName(u"total")->item(0));
    total->setAttributeNS(u"http://www.w3.org/2000/xmlns/", u"xmlns:r", u"urn:r");
    total->appendChild(document->createElementNS(u"urn:r", u"r:in"));
    EXPECT_EQ(live(view, u"namespace-uri(total/*)"), "string:urn:r");
    EXPECT_EQ(live(view, u"count(total/@*)"), "number:0");
}

// The engine's evaluator over the same document: no rebinding after changes, and results that
// follow them.
TEST_F(LiveDocumentTest, EvaluatorFollowsTheDocumentWithoutRebinding) {
    MemoryHost host;
    XXPathEvaluator evaluator(nullptr, &host);
    evaluator.resetEnvironment(document);
    auto nodes = [&](const std::u16string &e) {
        std::string out;
        auto result = evaluator.evaluate(e, nullptr);
        for (DOMNode *n : result->getNodes())
            out += describe(n) + " ";
        return out;
    };
    EXPECT_EQ(evaluator.evaluate(u"sum(items/item)", nullptr)->getNumber(), 60);
    items()->appendChild(item(0)->cloneNode(true));
    EXPECT_EQ(evaluator.evaluate(u"sum(items/item)", nullptr)->getNumber(), 70);
    DOMNode *first = item(0);
    items()->removeChild(first);
    evaluator.forgetNodes(first);
    first->release();
    items()->insertBefore(document->createElementNS(nullptr, u"item"), item(0));
    item(0)->setAttribute(u"n", u"0");
    item(0)->appendChild(document->createTextNode(u"5"));
    EXPECT_EQ(nodes(u"items/item/@n | //p:deep"), "/data[1]/items[1]/item[1]/@n /data[1]/items[1]/item[2]/@n "
                                                  "/data[1]/items[1]/item[3]/@n /data[1]/items[1]/item[4]/@n "
                                                  "/data[1]/p:extra[1]/p:deep[1] ");
    EXPECT_EQ(evaluator.evaluate(u"string(@n)", item(0))->getString(), u"0");
    static_cast<DOMText *>(item(1)->getFirstChild())->setData(u"25");
    EXPECT_EQ(evaluator.evaluate(u"sum(../item)", item(1))->getNumber(), 5 + 25 + 30 + 10);
    EXPECT_EQ(evaluator.computeDependentNodeSets(u"../item[1]/@n", item(2)).size(), 1u);
}

// The model's delete releases a subtree and its next insert makes copies in that memory; the copies
// must sort by where they are, not by where the deleted nodes were.
TEST(LiveDocumentModelTest, DeleteThenInsertKeepsDocumentOrder) {
    MemoryHost host{0};
    host.addDocument(testing::PAGE_URL, testing::modelPage(testing::itemsModel(3)));
    XFormsProcessor processor(testing::PAGE_URL, &host);
    processor.start();
    auto *model = static_cast<XFEModel *>(processor.getXFormsDocument()->getElementByIdAttribute(u"m"));
    DOMNode *root = model->getDefaultInstance()->getDocument();
    auto paths = [&] {
        std::vector<DOMNode *> found;
        model->evaluateNodeset(found, model, u"item/q | item/@none | total", root);
        return found;
    };
    auto inDocumentOrder = [&] {
        std::vector<DOMNode *> expected;
        for (DOMNode *item = root->getFirstChild(); item; item = item->getNextSibling())
            for (DOMNode *c = item->getFirstChild(); c; c = c->getNextSibling())
                if (XMLString::equals(c->getNodeName(), u"q"))
                    expected.push_back(c);
        expected.push_back(static_cast<DOMElement *>(root)->getElementsByTagName(u"total")->item(0));
        return expected;
    };
    ASSERT_EQ(paths().size(), 4u);
    model->getEvaluatedNodeset(model, u"item", root);
    for (int round = 0; round < 3; ++round) {
        model->deleteNode(model->findNodeset(u"item", root), 1);
        model->rebuild();
        model->insertNode(model->findNodeset(u"item", root), 2, true);
        model->rebuild();
        EXPECT_EQ(paths(), inDocumentOrder()) << "round " << round;
    }
}

} // namespace
} // namespace xforms
