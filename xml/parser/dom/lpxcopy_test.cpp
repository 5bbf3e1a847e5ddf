// Node copying: clones inside a context (deep and shallow) and imports between contexts of different
// data encodings, with namespace fields kept, defaulted attributes left out and documents refused.
#include "quillxml/lpx.h"
#include "quillxml/lpxnode.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::parse;
using lpxtest::T;
using lpxtest::text;

// The tree below node printed exactly, in UTF-8, from a UTF-8, UTF-16 or Latin-1 context.
std::string printed(xmlctx *ctx, xmlnode *node) {
    // The buffer starts zeroed, so output shorter than 4096 bytes is terminated in byte and 16-bit
    // form alike.
    std::vector<uint8_t> buf(4096);
    LpxPrintBuffer(buf.data(), static_cast<uint32_t>(buf.size()), node, LPX_PRINT_EXACT, 0);
    std::u16string u;
    // The three encodings are brought to UTF-8 so that prints from different contexts can be
    // compared. Latin-1 bytes equal their code points and can be widened one by one.
    if (ctx->wide)
        u = reinterpret_cast<const char16_t *>(buf.data());
    else if (std::string(LpxGetEncoding(ctx)) == "UTF-8")
        return reinterpret_cast<const char *>(buf.data());
    else
        for (const uint8_t *p = buf.data(); *p; ++p)
            u += static_cast<char16_t>(*p);
    // A leading byte order mark would make a UTF-16 print differ from the others.
    if (!u.empty() && u[0] == 0xFEFF)
        u.erase(0, 1);
    std::string out;
    for (char16_t c : u) { // the test documents hold Latin-1 characters only
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes are enough below U+0800. For é, 0xE9, the first is 0xC0 | 3 = 0xC3 and the
            // second 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Accented letters stand in an attribute value and in text, so both paths of conversion are
// covered. A hex escape runs on over following hex digits: the letters after \xA9 must not be in a
// to f unless the literal is split.
const char kDoc[] = "<a xmlns:p=\"urn:p\"><p:b p:x=\"\xC3\xA9t\xC3\xA9\">caf\xC3\xA9</p:b><c/><d>x</d></a>";

TEST(LpxcopyTest, CloneDeepAndShallow) {
    Context ctx("UTF8");
    // kDoc is UTF-8, as is the context, so expected strings can be written as the same bytes.
    ASSERT_EQ(parse(ctx, kDoc), 0u);
    xmlnode *a = LpxGetDocumentElement(ctx);
    xmlnode *deep = LpxCloneNode(ctx, a, 1);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->parent, nullptr);
    EXPECT_EQ(LpxNumChildNodes(LpxGetChildNodes(deep)), 3u);
    EXPECT_EQ(printed(ctx, deep), printed(ctx, a));
    xmlnode *b = LpxGetFirstChild(a);
    xmlnode *shallow = LpxCloneNode(ctx, b, 0);
    // A shallow copy loses the children but keeps attributes and namespace fields, which the next
    // checks read.
    EXPECT_FALSE(LpxHasChildNodes(shallow));
    EXPECT_EQ(text(LpxGetAttributeNS(shallow, T("urn:p"), T("x"))), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text(LpxGetNodeNamespace(shallow)), "urn:p");
    EXPECT_EQ(text(LpxGetNodeLocal(shallow)), "b");
    // The copy's strings are its own.
    EXPECT_NE(LpxGetNodeName(shallow), LpxGetNodeName(b));
}

TEST(LpxcopyTest, ImportConvertsBetweenDataEncodings) {
    // UTF-8 into UTF-16, into Latin-1, and back from each into UTF-8.
    for (const char *target : {"UTF16", "ISO-8859-1"}) {
        Context from("UTF8"), to(target);
        ASSERT_EQ(parse(from, kDoc), 0u);
        xmlnode *copy = nullptr;
        ASSERT_EQ(LpxImportNode(to, LpxGetDocumentElement(from), 1, &copy), 0) << target;
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->ctx, to.get());
        EXPECT_EQ(copy->parent, nullptr);
        // Importing does not attach the copy, so the target still has no document element.
        EXPECT_EQ(LpxGetDocumentElement(to), nullptr);
        EXPECT_EQ(printed(to, copy), printed(from, LpxGetDocumentElement(from))) << target;
        // The namespace fields come along, in the target's encoding.
        xmlnode *b = LpxGetFirstChild(copy);
        // The qualified name must survive with its prefix, not just the local part.
        EXPECT_EQ(printed(to, b).substr(0, 4), "<p:b");
        ASSERT_NE(b->uri, nullptr);
        ASSERT_NE(b->local, nullptr);
        // Strings of a wide context are 16-bit units behind an lpxtext pointer and need the cast
        // before they are compared.
        if (!to->wide)
            EXPECT_EQ(text(b->uri), "urn:p");
        else
            EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(b->uri)), u"urn:p");

        // The second import runs the conversion in the other direction, and the result must print
        // like the first source.
        Context back("UTF8");
        xmlnode *again = nullptr;
        ASSERT_EQ(LpxImportNode(back, copy, 1, &again), 0);
        EXPECT_EQ(printed(back, again), printed(from, LpxGetDocumentElement(from))) << target;
        // Attaching to a document checks that the imported tree is an ordinary one that can still
        // be linked and searched.
        ASSERT_EQ(LpxAppendChild(back, LpxCreateDocument(back), again), 0);
        EXPECT_EQ(text(LpxGetAttributeNS(LpxGetFirstChild(again), T("urn:p"), T("x"))), "\xC3\xA9t\xC3\xA9");
    }
}

// The flag is cleared by hand because this document has no DTD to supply a default. The shallow
// import must keep s, drop d and leave x behind.
TEST(LpxcopyTest, ImportLeavesDefaultsOutAndRefusesDocuments) {
    Context from("UTF8"), to("UTF8");
    ASSERT_EQ(parse(from, "<r s=\"1\" d=\"2\"><x/></r>"), 0u);
    xmlnode *r = LpxGetDocumentElement(from);
    // An attribute that came from a DTD default is not specified.
    LpxGetAttributeNode(r, T("d"))->flags &= static_cast<uint16_t>(~LPXNODE_SPECIFIED);
    xmlnode *copy = nullptr;
    ASSERT_EQ(LpxImportNode(to, r, 0, &copy), 0);
    EXPECT_EQ(text(LpxGetAttribute(copy, T("s"))), "1");
    EXPECT_EQ(LpxGetAttributeNode(copy, T("d")), nullptr);
    EXPECT_FALSE(LpxHasChildNodes(copy));

    // copy still holds the node from the import above, so the null check shows that a refused
    // import resets it.
    EXPECT_EQ(LpxImportNode(to, LpxGetDocument(from), 1, &copy), 274);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(to->errcode, 274u);
    EXPECT_EQ(LpxImportNode(to, LpxCreateDocumentType(from, T("r"), nullptr, T("r.dtd")), 0, &copy), 274);
    // A null node and a null target both give 1, although the second has no context to record it
    // in.
    EXPECT_EQ(LpxImportNode(to, nullptr, 0, &copy), 1);
    EXPECT_EQ(LpxImportNode(nullptr, r, 0, &copy), 1);
}

} // namespace

namespace {

// Takes a default from a real DTD, and checks a notation, whose two ids travel in decl and attrs
// and must arrive in the target's UTF-16.
TEST(LpxcopyTest, ImportOfADocumentWithADtd) {
    Context from("UTF8"), to("UTF16");
    ASSERT_EQ(parse(from, "<!DOCTYPE r [<!NOTATION n PUBLIC '-//N' 'n.sys'><!ATTLIST r d CDATA 'x'>]>"
                          "<r s='1'/>"),
              0u);
    xmlnode *copy = nullptr;
    ASSERT_EQ(LpxImportNode(to, LpxGetDocumentElement(from), 1, &copy), 0);
    EXPECT_EQ(LpxNodeMapLength(LpxGetAttributes(copy)), 1u); // the default d stays behind
    xmlnode *notation = LpxGetChildNode(LpxGetDocTypeNotations(LpxGetDocType(from)), 0);
    ASSERT_NE(notation, nullptr);
    ASSERT_EQ(LpxImportNode(to, notation, 0, &copy), 0);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LpxGetNotationPubID(copy))), u"-//N");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LpxGetNotationSysID(copy))), u"n.sys");
}

} // namespace
