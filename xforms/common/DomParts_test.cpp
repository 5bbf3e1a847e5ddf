// The direct reads of a node's parent and user data answer as the DOM's own calls, for every kind
// of node, in and out of a tree, copied into another document.
#include "xforms/common/DomParts.h"

#include "xforms/common/DocumentArena.h"

#include "platform/Text.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <xercesc/dom/DOMCDATASection.hpp>
#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentType.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationLS.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSInput.hpp>
#include <xercesc/dom/DOMLSParser.hpp>
#include <xercesc/dom/DOMNodeList.hpp>
#include <xercesc/dom/DOMProcessingInstruction.hpp>
#include <xercesc/util/PlatformUtils.hpp>

using namespace xforms;
using namespace xercesc;

namespace {

const XMLCh KEY[] = u"key";
const XMLCh OTHER_KEY[] = u"other";

struct Handler : DOMUserDataHandler {
    void handle(DOMOperationType operation, const XMLCh *, void *data, const DOMNode *, DOMNode *) override {
        calls.push_back({operation, data});
    }
    std::vector<std::pair<DOMOperationType, void *>> calls;
};

class DomPartsTest : public ::testing::Test {
protected:
    // An element of doc made from the markup, in no tree.
    DOMElement *build(const char16_t *markup) {
        DOMLSParser *parser =
            static_cast<DOMImplementationLS *>(DOMImplementationRegistry::getDOMImplementation(u"LS"))
                ->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        DOMLSInput *input =
            static_cast<DOMImplementationLS *>(DOMImplementationRegistry::getDOMImplementation(u"LS"))
                ->createLSInput();
        input->setStringData(markup);
        DOMDocument *parsed = parser->parse(input);
        auto *element = static_cast<DOMElement *>(doc->importNode(parsed->getDocumentElement(), true));
        input->release();
        parser->release();
        return element;
    }

    void SetUp() override {
        XMLPlatformUtils::Initialize();
        DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
        doc = impl->createDocument(u"urn:a", u"a:root", nullptr);
        other = impl->createDocument(nullptr, u"other", nullptr);
        DOMElement *root = doc->getDocumentElement();
        DOMElement *plain = doc->createElement(u"plain");
        root->appendChild(plain);
        plain->setAttribute(u"at", u"1");
        root->setAttributeNS(u"urn:b", u"b:at", u"2");
        plain->appendChild(doc->createTextNode(u"text"));
        root->appendChild(doc->createComment(u"comment"));
        root->appendChild(doc->createCDATASection(u"cdata"));
        root->appendChild(doc->createProcessingInstruction(u"pi", u"data"));
        DOMElement *removed = doc->createElementNS(u"urn:a", u"a:removed");
        removed->appendChild(doc->createTextNode(u"inside"));
        root->appendChild(removed);
        root->removeChild(removed);
        DOMNode *imported = other->importNode(plain, true);
        other->getDocumentElement()->appendChild(imported);
        nodes = {doc,
                 root,
                 plain,
                 plain->getAttributeNode(u"at"),
                 root->getAttributeNodeNS(u"urn:b", u"at"),
                 plain->getFirstChild(),
                 plain->getNextSibling(),
                 plain->getNextSibling()->getNextSibling(),
                 root->getLastChild(),
                 removed,
                 removed->getFirstChild(),
                 doc->createElement(u"alone"),
                 doc->createElementNS(u"urn:a", u"a:alone"),
                 doc->createTextNode(u"alone"),
                 doc->createAttribute(u"alone"),
                 imported,
                 imported->getFirstChild(),
                 static_cast<DOMElement *>(imported)->getAttributeNode(u"at")};
        kept = {removed};
    }
    void TearDown() override {
        for (DOMNode *node : kept)
            node->release();
        doc->release();
        other->release();
        XMLPlatformUtils::Terminate();
    }

    DOMDocument *doc = nullptr, *other = nullptr;
    std::vector<DOMNode *> nodes, kept;
};

TEST_F(DomPartsTest, TheParentIsTheDomsForEveryKindOfNode) {
    EXPECT_EQ(parentNodeOf(nullptr), nullptr);
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(nodes[i], nullptr);
        EXPECT_EQ(parentNodeOf(nodes[i]), nodes[i]->getParentNode());
        // The DOM's own classes for these kinds are read directly, not through the DOM's calls.
        const auto type = nodes[i]->getNodeType();
        NodeParts parts;
        EXPECT_EQ(nodeParts(nodes[i], parts), type == DOMNode::ELEMENT_NODE ||
                                                  type == DOMNode::ATTRIBUTE_NODE ||
                                                  type == DOMNode::TEXT_NODE);
    }
}

TEST_F(DomPartsTest, UserDataSetEitherWayReadsAlikeAndReachesItsHandler) {
    int first = 0, second = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        DOMNode *node = nodes[i];
        // Nothing yet; removing nothing leaves the node without data.
        EXPECT_EQ(userDataOf(node, KEY), nullptr);
        setUserDataOn(node, KEY, nullptr, nullptr);
        EXPECT_EQ(node->getUserData(KEY), nullptr);

        Handler handler;
        setUserDataOn(node, KEY, &first, &handler);
        EXPECT_EQ(node->getUserData(KEY), &first);
        EXPECT_EQ(userDataOf(node, KEY), &first);
        EXPECT_EQ(userDataOf(node, OTHER_KEY), nullptr);
        node->setUserData(OTHER_KEY, &second, nullptr);
        EXPECT_EQ(userDataOf(node, OTHER_KEY), &second);

        // The node is marked as having data: a copy calls the handler.
        if (node != doc) {
            DOMNode *copy = node->cloneNode(false);
            ASSERT_EQ(handler.calls.size(), 1u);
            EXPECT_EQ(handler.calls[0].first, DOMUserDataHandler::NODE_CLONED);
            EXPECT_EQ(handler.calls[0].second, &first);
            copy->release();
        }
        setUserDataOn(node, KEY, nullptr, nullptr);
        EXPECT_EQ(node->getUserData(KEY), nullptr);
        EXPECT_EQ(userDataOf(node, KEY), nullptr);
        EXPECT_EQ(userDataOf(node, OTHER_KEY), &second);
        node->setUserData(OTHER_KEY, nullptr, nullptr);
    }
}

// Each fixture's element gets a new text through the direct links and its twin through the DOM's
// own append: the two trees read alike every way the DOM reads them.
TEST_F(DomPartsTest, ATextAppendedDirectlyIsLinkedAsTheDomLinksIt) {
    const char16_t *const fixtures[] = {
        u"<e/>",                    // no child yet
        u"<e><c/></e>",             // one element child
        u"<e>t<c/><d a='1'/>u</e>", // texts and elements
        u"<e><!--c--><c/></e>",     // a child of a class not read directly
        u"<e><c><d/></c></e>",      // the new text goes after a subtree
    };
    DOMElement *root = doc->getDocumentElement();
    for (const char16_t *fixture : fixtures) {
        SCOPED_TRACE(platform::toUtf8(fixture));
        DOMElement *direct = build(fixture), *twin = build(fixture);
        root->appendChild(direct);
        root->appendChild(twin);
        DOMNodeList *children = direct->getChildNodes();
        const XMLSize_t before = children->getLength();
        DOMNode *lastBefore = direct->getLastChild();
        DOMNode *text = doc->createTextNode(u"new");
        appendNewText(direct, text);
        twin->appendChild(doc->createTextNode(u"new"));

        EXPECT_EQ(text->getParentNode(), direct);
        EXPECT_EQ(direct->getLastChild(), text);
        EXPECT_EQ(text->getPreviousSibling(), lastBefore);
        EXPECT_EQ(text->getNextSibling(), nullptr);
        if (lastBefore) {
            EXPECT_EQ(lastBefore->getNextSibling(), text);
        }
        EXPECT_EQ(direct->getFirstChild()->getPreviousSibling(), nullptr);
        EXPECT_EQ(children->getLength(), before + 1) << "a node list read before sees the new child";
        EXPECT_EQ(children->item(before), text);
        EXPECT_TRUE(direct->isEqualNode(twin));
        EXPECT_EQ(direct->getTextContent(), std::u16string(twin->getTextContent()));

        // Taken out again, the element is as it was.
        direct->removeChild(text)->release();
        twin->removeChild(twin->getLastChild())->release();
        EXPECT_TRUE(direct->isEqualNode(twin));
        EXPECT_EQ(direct->getLastChild(), lastBefore);
    }
}

TEST_F(DomPartsTest, ATextInATreeOrOfAnotherDocumentIsAppendedByTheDom) {
    DOMElement *root = doc->getDocumentElement();
    DOMElement *target = doc->createElement(u"target");
    root->appendChild(target);
    // A text in a tree moves.
    DOMNode *placed = root->getFirstChild()->getFirstChild();
    ASSERT_EQ(placed->getNodeType(), DOMNode::TEXT_NODE);
    DOMNode *from = placed->getParentNode();
    appendNewText(target, placed);
    EXPECT_EQ(placed->getParentNode(), target);
    EXPECT_EQ(from->getFirstChild(), nullptr);
    // A text of another document is refused as the DOM refuses it.
    DOMNode *foreign = other->createTextNode(u"foreign");
    EXPECT_THROW(appendNewText(target, foreign), DOMException);
    EXPECT_EQ(foreign->getParentNode(), nullptr);
}

// A document released unheard tells no handler, whatever its nodes hold; one with a document type
// goes by the DOM's own release, which tells each. A data document goes with its arena, the table of
// its user data in it; its handlers hear of a clone and an import as in any document. Either way
// nothing is left behind (the leak checker of the sanitizer build looks).
TEST(DomPartsRelease, ADocumentGoesWithoutTellingItsHandlersUnlessItHasADocumentType) {
    XMLPlatformUtils::Initialize();
    DOMImplementation *impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    int data = 0;
    for (const bool arena : {false, true}) {
        for (const bool withType : {false, true}) {
            SCOPED_TRACE(testing::Message() << "arena " << arena << " type " << withType);
            DOMDocument *document = nullptr;
            if (!arena) {
                DOMDocumentType *type =
                    withType ? impl->createDocumentType(u"root", nullptr, u"root.dtd") : nullptr;
                document = impl->createDocument(nullptr, u"root", type);
            } else {
                document = createDataDocument(impl);
                if (withType)
                    document->appendChild(document->createDocumentType(u"root"));
                document->appendChild(document->createElement(u"root"));
            }
            EXPECT_EQ(arenaOf(document) != nullptr, arena);
            Handler handler;
            DOMElement *root = document->getDocumentElement();
            setUserDataOn(document, KEY, &data, &handler);
            setUserDataOn(root, KEY, &data, &handler);
            for (int i = 0; i < 200; ++i) {
                DOMElement *item = document->createElement(u"item");
                root->appendChild(item);
                item->setAttribute(u"n", u"1");
                item->appendChild(document->createTextNode(u"text"));
                setUserDataOn(item, KEY, &data, &handler);
                setUserDataOn(item->getAttributeNode(u"n"), OTHER_KEY, &data, &handler);
                setUserDataOn(item->getFirstChild(), KEY, &data, nullptr);
            }
            DOMNode *copy = root->getFirstChild()->cloneNode(true);
            EXPECT_EQ(handler.calls.size(), 2u);
            setUserDataOn(copy, KEY, &handler, nullptr);
            root->appendChild(copy);
            DOMDocument *other = impl->createDocument();
            DOMElement *foreign = other->createElement(u"foreign");
            setUserDataOn(foreign, KEY, &data, &handler);
            root->appendChild(document->importNode(foreign, true));
            other->release();
            EXPECT_EQ(handler.calls.size(), 3u);
            EXPECT_EQ(userDataOf(root->getLastChild()->getPreviousSibling(), KEY), &handler);
            releaseUnheard(document);
            EXPECT_EQ(handler.calls.size(), withType ? 3u + 402u : 3u);
        }
    }
    releaseUnheard(nullptr);
    XMLPlatformUtils::Terminate();
}

} // namespace
