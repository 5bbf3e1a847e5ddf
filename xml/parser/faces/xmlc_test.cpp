// The plain C interface: the calls that rearrange their arguments or turn error numbers into null
// results, and the attribute calls other programs read documents through.
#include "quillxml/xmlc.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lpxtest::Messages;
using lpxtest::T;
using lpxtest::text;

// Gives each test its own context and message log. The environment variable is set by a member, so
// it is in place before SetUp creates the context, and messages outlives the context because
// TearDown ends it before the members are destroyed.
struct XmlcTest : ::testing::Test {
    testsupport::ScopedEnv mesg{"TVX_XML_MESG", QUILLXML_MESG_SOURCE};
    Messages messages;
    xmlctx *ctx = nullptr;
    void SetUp() override {
        // Starts at a non-zero value so that the check for 0 proves xmlinitenc wrote it.
        uint32_t err = 9;
        ctx = xmlinitenc(&err, nullptr, "UTF8", Messages::handler, &messages, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        ASSERT_EQ(err, 0u);
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { EXPECT_EQ(xmlterm(ctx), 0u); }
};

TEST_F(XmlcTest, ParsesAndReadsAttributes) {
    const std::string doc = "<r xmlns:p=\"urn:p\" p:a=\"1\" b=\"2\"><c/></r>";
    ASSERT_EQ(xmlparsebuf(ctx, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, 0), 0u);
    xmlnode *r = getDocumentElement(ctx);
    lpxlist *attrs = getAttributes(r);
    // The declaration xmlns:p counts as an attribute, so p:a has index 1 and b index 2.
    ASSERT_EQ(numAttributes(attrs), 3u);
    xmlnode *a = getAttributeIndex(attrs, 1);
    EXPECT_EQ(text(getAttrLocal(a)), "a");
    EXPECT_EQ(text(getAttrPrefix(a)), "p");
    EXPECT_EQ(text(getAttrNamespace(a)), "urn:p");
    EXPECT_EQ(text(getAttrQualifiedName(a)), "p:a");
    EXPECT_EQ(text(getAttrValue(a)), "1");
    // Index 3 is one past the last of three entries.
    EXPECT_EQ(getAttributeIndex(attrs, 3), nullptr);
    EXPECT_EQ(getNodeMapLength(attrs), 3u);
    // The prefix is declared on r but looked up from its child c.
    EXPECT_EQ(text(prefixToURI(getFirstChild(r), T("p"))), "urn:p");
    EXPECT_EQ(isUnicode(ctx), 0);
    EXPECT_EQ(isUnicode(nullptr), 0);

    lpxlist *found = getElementsByTagName(ctx, r, T("c"));
    EXPECT_EQ(numChildNodes(found), 1u);
    freeElements(ctx, found);
}

TEST_F(XmlcTest, ErrorsBecomeNullResults) {
    // Method 9 is out of range, so the call is refused with 268 and a message that names the 9.
    EXPECT_EQ(xmlaccess(ctx, 9, nullptr, nullptr, nullptr), 268);
    EXPECT_EQ(messages.got.back().first, 268);
    EXPECT_NE(messages.last().find("9"), std::string::npos);
    // A refused append gives null, not the child.
    xmlnode *e = createElement(ctx, T("e"));
    xmlnode *dt = createDocumentType(getImplementation(ctx), T("r"), nullptr, T("r.dtd"));
    EXPECT_EQ(appendChild(ctx, e, dt), nullptr);
    xmlnode *t = createTextNode(ctx, T("t"));
    EXPECT_EQ(appendChild(ctx, e, t), t);

    // The implementation record carries the context: the document made is the context's.
    xmlnode *doc = createDocumentNS(getImplementation(ctx), nullptr, T("d"), nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(getDocument(ctx), doc);
    // A document node cannot be imported; the null hides the reason, which errcode still holds.
    EXPECT_EQ(importNode(ctx, doc, 1), nullptr);
    EXPECT_EQ(ctx->errcode, 274u);
    // The refused document type never joined e, so the deep copy's first child is the text node.
    xmlnode *copy = importNode(ctx, e, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(text(getNodeValue(getFirstChild(copy))), "t");
}

} // namespace
