// The C++ classes: the parser object's life, the unusual removeChild, replaceChild and
// xmlparseFile forms, printing with the level before the step, refused appends and imports, and a
// caller's class derived from Element.
#include "quillxml/lpxcpp.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using lpxtest::Messages;
using lpxtest::T;
using lpxtest::text;

// Member order matters: the environment variable is set before the parser exists, and messages
// outlives the parser that reports to it. Each test gets a fresh context from SetUp, and TearDown
// ends it while all the members are still alive.
struct LpxcppTest : ::testing::Test {
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", QUILLXML_MESG_SOURCE};
    Messages messages;
    XMLParser parser{};
    void SetUp() override {
        ASSERT_EQ(parser.xmlinitenc(nullptr, "UTF8", Messages::handler, &messages), 0u);
        ASSERT_NE(parser.context(), nullptr);
    }
    void TearDown() override { parser.xmlterm(); }
    // The length is passed explicitly, so the parser does not depend on a terminating zero.
    uint32_t parse(const std::string &doc) {
        return parser.xmlparseBuffer(reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, 0);
    }
};

TEST_F(LpxcppTest, RemoveAndReplaceActOnTheNodeItself) {
    // The leading comment makes the document's first child something other than an element, so
    // getDocumentElement has to step past it.
    ASSERT_EQ(parse("<!--c--><r><a/><b/><c/></r>"), 0u);
    Element *r = parser.getDocumentElement();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(text(r->getTagName()), "r");
    Node *b = r->getChildNode(1);
    EXPECT_EQ(b->removeChild(), b);
    EXPECT_EQ(r->numChildNodes(), 2u);
    EXPECT_EQ(b->removeChild(), nullptr); // no parent any more

    Document *doc = parser.getDocument();
    Node *x = doc->createElement(T("x"));
    Node *a = r->getFirstChild();
    // The call is made on the node that goes away: a is returned detached, and x becomes the first
    // child of r.
    EXPECT_EQ(a->replaceChild(x), a);
    EXPECT_EQ(r->getFirstChild(), x);
    EXPECT_EQ(a->getParentNode(), nullptr);

    // A document type is no child of an element: null, and message 6.
    DOMImplementation *impl = doc->getImplementation();
    DocumentType *dt = impl->createDocumentType(T("r"), nullptr, T("r.dtd"));
    EXPECT_EQ(r->appendChild(dt), nullptr);
    EXPECT_EQ(messages.got.back().first, 6);
    // A document type is not an element, so the answer must be 0 without its attrs field being
    // consulted.
    EXPECT_EQ(dt->hasAttributes(), 0);
    EXPECT_EQ(doc->importNode(doc, 1), nullptr);
}

TEST_F(LpxcppTest, ParseFileIgnoresItsNumberAndPrintsWithLevelThenStep) {
    testsupport::TempDir dir;
    std::string path = (dir.path() / "d.xml").string();
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // it is parsed.
    std::ofstream(path) << "<r><a>t</a></r>";
    // The file has 15 bytes, so a parser that made use of 12345 as a size would not match it.
    ASSERT_EQ(parser.xmlparseFile(path.c_str(), 12345, nullptr, 0), 0u);
    Element *r = parser.getDocumentElement();
    // The buffer starts zeroed, so the string built from it below ends properly.
    uint8_t buffer[256] = {};
    r->print(buffer, sizeof buffer, 0, 2);
    const std::string expected = "<r>\n  <a>t</a>\n</r>\n";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer)), expected);
    EXPECT_EQ(r->printSize(0, 2), expected.size());
    // A null stream has to be reported as an error; which code it is does not matter here.
    EXPECT_EQ(parser.xmlparseStream(T("unused"), nullptr, nullptr, 0) != 0, true);
}

TEST_F(LpxcppTest, SettersLeaveTheCallersStringsTheirs) {
    ASSERT_EQ(parse("<r a=\"1\"><?p d?>text</r>"), 0u);
    Element *r = parser.getDocumentElement();
    Attr *a = r->getAttributeNode(T("a"));
    // The nodes keep this pointer rather than a copy, so the array is static and outlives the
    // parser, which TearDown ends after the test body has returned.
    static const char mine[] = "mine";
    a->setValue(T(mine));
    EXPECT_EQ(a->getSpecified(), 2);
    auto *pi = static_cast<ProcessingInstruction *>(r->getFirstChild());
    pi->setData(T(mine));
    EXPECT_EQ(text(pi->getTarget()), "p");
    auto *t = static_cast<Text *>(pi->getNextSibling());
    t->insertData(2, T("XY"));
    EXPECT_EQ(text(t->getData()), "teXYxt");
    EXPECT_EQ(text(t->splitText(3)->getValue()), "Yxt");
    // The attribute and the processing instruction both point at mine now, so neither may be
    // marked as owning its value.
    for (Node *n : {static_cast<Node *>(a), static_cast<Node *>(pi)})
        EXPECT_FALSE(n->record()->flags & LPXNODE_OWN_VALUE);

    // The element a lookup starts from is not among its matches; r has no element below it.
    EXPECT_EQ(parser.getDocument()->getElementsByTagName(r, T("r")), nullptr);
    EXPECT_EQ(r->getElementsByTagName(T("*")), nullptr);
    NamedNodeMap *attrs = r->getAttributes();
    EXPECT_EQ(attrs->getNamedItem(T("a")), a);
    Node *replaced = nullptr;
    // The map already holds an attribute named a, so the new one displaces it and the old node
    // comes back through replaced.
    EXPECT_EQ(attrs->setNamedItem(parser.getDocument()->createAttribute(T("a"), T("2")), &replaced), 1);
    EXPECT_EQ(replaced, a);
}

// A caller's class that embeds a node record and makes it an element.
class Item : public Element {
public:
    // A value other than zero shows whether initialize clears more than the node record.
    int extra = 7;
};

TEST_F(LpxcppTest, ACallersElementClass) {
    Document *doc = parser.createDocument(nullptr, T("d"), nullptr);
    ASSERT_NE(doc, nullptr);
    // The element lives on the stack and is never inserted into the tree, so the document holds no
    // link to it when it goes out of scope.
    Item item;
    ASSERT_EQ(item.initialize(doc, T("urn:i"), T("p:item")), 0);
    EXPECT_EQ(text(item.getLocal()), "item");
    EXPECT_EQ(text(item.getPrefix()), "p");
    EXPECT_EQ(item.getType(), LPX_ELEMENT_NODE);
    EXPECT_EQ(item.extra, 7);
    item.setAttribute(T("k"), T("v"));
    EXPECT_EQ(text(item.getAttribute(T("k"))), "v");
    Item bad;
    // A local name cannot begin with a digit, so the split fails and its code is returned.
    EXPECT_EQ(bad.initialize(doc, nullptr, T("p:1")), 110);
}

} // namespace
