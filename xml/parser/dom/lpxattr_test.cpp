// Attributes, named node maps and character data: setting, finding and removing attributes (with
// declared defaults and #REQUIRED), maps that refuse items, the character-data edits on "abcdef" in
// both text widths, and text splitting.
#include "quillxml/lpx.h"
#include "quillxml/lpxnode.h"
#include "xml/parser/dom/lpxdomint.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lpxtest::Context;
using lpxtest::T;
using lpxtest::text;

// An attribute declaration of the kind the DTD reader makes.
lpxeattr declaration(uint32_t kind, const char *def) {
    lpxeattr d{};
    d.default_kind = kind;
    d.default_value = def ? T(def) : nullptr;
    return d;
}

TEST(LpxattrTest, SettingAndFindingAttributes) {
    Context ctx("UTF8");
    xmlnode *e = LpxCreateElement(ctx, T("e"));
    EXPECT_EQ(LpxHasAttributes(e), 0);
    xmlnode *a = LpxSetAttribute(ctx, e, T("a"), T("1"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->parent, e);
    EXPECT_EQ(LpxGetAttrSpecified(a), 2);
    EXPECT_EQ(LpxSetAttribute(ctx, e, T("a"), T("2")), a);
    EXPECT_EQ(text(LpxGetAttribute(e, T("a"))), "2");
    EXPECT_EQ(LpxSetAttribute(ctx, LpxCreateTextNode(ctx, T("t")), T("a"), T("1")), nullptr);

    xmlnode *ns = LpxSetAttributeNS(ctx, e, T("urn:x"), T("p:b"), T("3"));
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(text(LpxGetAttributeNS(e, T("urn:x"), T("b"))), "3");
    EXPECT_EQ(LpxGetAttributeNS(e, nullptr, T("b")), nullptr); // no wildcard
    EXPECT_EQ(LpxSetAttributeNS(ctx, e, T("urn:x"), T("p:1"), T("3")), nullptr);
    EXPECT_EQ(LpxHasAttributeNS(e, T("urn:x"), T("b")), 1);
    // A null URI finds an attribute made without namespace by its qualified name.
    EXPECT_EQ(LpxGetNamedItemNS(LpxGetAttributes(e), nullptr, T("a"), nullptr), a);

    // An attribute node of the same name takes the old one's place.
    xmlnode *a2 = LpxCreateAttribute(ctx, T("a"), T("new"));
    xmlnode *replaced = nullptr;
    EXPECT_EQ(LpxSetAttributeNode(ctx, e, a2, &replaced), 1);
    EXPECT_EQ(replaced, a);
    EXPECT_EQ(LpxGetChildNode(LpxGetAttributes(e), 0), a2);
    EXPECT_EQ(LpxNodeMapLength(LpxGetAttributes(e)), 2u);
    EXPECT_EQ(LpxGetChildNode(LpxGetAttributes(e), 2), nullptr);
    EXPECT_EQ(LpxSetAttributeNode(ctx, e, e, &replaced), 0);
    uint32_t at = 9;
    EXPECT_EQ(LpxGetNamedItem(LpxGetAttributes(e), T("p:b"), &at), ns);
    EXPECT_EQ(at, 1u);
}

TEST(LpxattrTest, RemovingRequiredDefaultedAndPlainAttributes) {
    Context ctx("UTF8");
    xmlnode *e = LpxCreateElement(ctx, T("e"));
    lpxeattr required = declaration(1, nullptr), defaulted = declaration(0, "dflt");
    xmlnode *r = LpxSetAttribute(ctx, e, T("r"), T("x"));
    xmlnode *d = LpxSetAttribute(ctx, e, T("d"), T("y"));
    r->decl = &required;
    d->decl = &defaulted;
    // #REQUIRED stays as it is.
    EXPECT_EQ(LpxRemoveAttribute(e, T("r")), r);
    EXPECT_EQ(text(LpxGetAttribute(e, T("r"))), "x");
    // A declared default comes back, unspecified.
    EXPECT_EQ(LpxRemoveAttribute(e, T("d")), d);
    EXPECT_EQ(text(LpxGetAttribute(e, T("d"))), "dflt");
    EXPECT_EQ(LpxGetAttrSpecified(d), 0);
    // Setting it again by name changes the value and leaves it unspecified; LpxSetAttrValue specifies it.
    LpxSetAttribute(ctx, e, T("d"), T("z"));
    EXPECT_EQ(LpxGetAttrSpecified(d), 0);
    LpxSetAttrValue(d, T("w"));
    EXPECT_EQ(LpxGetAttrSpecified(d), 2);

    // The only undeclared attribute goes with its list.
    xmlnode *f = LpxCreateElement(ctx, T("f"));
    xmlnode *p = LpxSetAttribute(ctx, f, T("p"), T("1"));
    EXPECT_EQ(LpxRemoveNamedItem(LpxGetAttributes(f), T("p")), p);
    EXPECT_EQ(p->parent, nullptr);
    EXPECT_EQ(LpxHasAttributes(f), 0);
    EXPECT_EQ(LpxRemoveAttribute(f, T("p")), nullptr);
    // The namespace form behaves alike.
    xmlnode *q = LpxSetAttributeNS(ctx, f, T("urn:q"), T("q:a"), T("1"));
    EXPECT_EQ(quillxml::removeAttributeNS(f, T("urn:q"), T("a")), q);
    EXPECT_EQ(LpxHasAttributes(f), 0);
}

TEST(LpxattrTest, MapsNotOwnedByANodeTakeNoItems) {
    Context ctx("UTF8");
    // A DTD's notation list belongs to the context, not to a node.
    lpxlist *notations = LpxmListMake(ctx);
    xmlnode *n = LpxCreateElement(ctx, T("n"));
    xmlnode *replaced = n;
    EXPECT_EQ(LpxSetNamedItem(ctx, notations, n, &replaced), 0);
    EXPECT_EQ(replaced, nullptr);
    EXPECT_EQ(LpxNodeMapLength(notations), 0u);
    LpxmListFree(ctx, notations, nullptr);
}

struct Edit {
    const char *what;
    void (*edit)(xmlctx *, xmlnode *);
    const char *expect;
};

TEST(LpxattrTest, CharacterDataEdits) {
    const Edit edits[] = {
        {"insert at the end is refused", [](xmlctx *c, xmlnode *t) { LpxInsertData(c, t, 6, T("Z")); },
         "abcdef"},
        {"insert at 2", [](xmlctx *c, xmlnode *t) { LpxInsertData(c, t, 2, T("XY")); }, "abXYcdef"},
        {"delete 2 at 4", [](xmlctx *c, xmlnode *t) { LpxDeleteData(c, t, 4, 2); }, "abcd"},
        {"delete past the end", [](xmlctx *c, xmlnode *t) { LpxDeleteData(c, t, 4, 3); }, "abcdef"},
        {"replace 2 at 1", [](xmlctx *c, xmlnode *t) { LpxReplaceData(c, t, 1, 2, T("Q")); }, "aQdef"},
        {"append", [](xmlctx *c, xmlnode *t) { LpxAppendData(c, t, T("gh")); }, "abcdefgh"},
    };
    for (const Edit &e : edits) {
        Context ctx("UTF8");
        xmlnode *t = LpxCreateTextNode(ctx, T("abcdef"));
        e.edit(ctx, t);
        EXPECT_EQ(text(LpxGetCharData(t)), e.expect) << e.what;
    }
    Context ctx("UTF8");
    xmlnode *t = LpxCreateTextNode(ctx, T("abcdef"));
    EXPECT_EQ(text(LpxSubstringData(ctx, t, 3, 3)), "def");
    EXPECT_EQ(LpxSubstringData(ctx, t, 6, 1), nullptr);
    EXPECT_EQ(LpxGetCharLength(t), 6u);
    // Comments are no character data for these calls.
    xmlnode *c = LpxCreateComment(ctx, T("abc"));
    LpxAppendData(ctx, c, T("d"));
    EXPECT_EQ(text(LpxGetNodeValue(c)), "abc");

    // The internal forms hand back the caller's string they replaced, and nothing for their own.
    const lpxtext *previous = nullptr;
    const lpxtext *mine = T("abcdef");
    LpxSetCharData(t, mine);
    quillxml::deleteData(ctx, t, 0, 1, &previous);
    EXPECT_EQ(previous, mine);
    quillxml::deleteData(ctx, t, 0, 1, &previous);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(text(LpxGetCharData(t)), "cdef");
}

TEST(LpxattrTest, CharacterDataInUtf16) {
    Context ctx("UTF16");
    ASSERT_TRUE(ctx->wide);
    auto U = [](const char16_t *s) { return reinterpret_cast<const lpxtext *>(s); };
    xmlnode *t = LpxCreateTextNode(ctx, U(u"abcdef"));
    LpxInsertData(ctx, t, 2, U(u"XY"));
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LpxGetCharData(t))), u"abXYcdef");
    EXPECT_EQ(LpxGetCharLength(t), 8u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LpxSubstringData(ctx, t, 4, 4))), u"cdef");
}

// Text built by many appends grows in the block the node owns: the allocator is asked for a few
// blocks, not one per append. Data taken from the value itself, a value the caller owns and a
// length that does not end the value still give the text the appends make.
TEST(LpxattrTest, AppendsGrowTheTextInPlace) {
    lpxtest::CountingAllocator alloc;
    Context ctx("UTF8", false, &alloc);
    xmlnode *t = LpxCreateTextNode(ctx, T("x"));
    long before = alloc.calls;
    std::string expect = "x";
    for (int i = 0; i < 20000; ++i) {
        LpxAppendData(ctx, t, T("abcde"));
        expect += "abcde";
    }
    EXPECT_EQ(text(LpxGetCharData(t)), expect);
    EXPECT_LT(alloc.calls - before, 40);

    for (int i = 0; i < 3; ++i) {
        LpxAppendData(ctx, t, LpxGetCharData(t) + 1);
        expect += expect.substr(1);
    }
    EXPECT_EQ(text(LpxGetCharData(t)), expect);

    char mine[] = "mine";
    LpxSetCharData(t, T(mine));
    LpxAppendData(ctx, t, T("!"));
    EXPECT_EQ(text(LpxGetCharData(t)), "mine!");
    EXPECT_STREQ(mine, "mine");

    // A length the value does not end at is measured.
    for (size_t length : {size_t{0}, size_t{2}, size_t{1000}}) {
        xmlnode *u = LpxCreateTextNode(ctx, T("ab"));
        size_t known = 2;
        ASSERT_TRUE(quillxml::appendUnits(ctx, u, known, "cd", 2));
        known = length;
        ASSERT_TRUE(quillxml::appendUnits(ctx, u, known, "ef", 2)) << length;
        EXPECT_EQ(text(LpxGetCharData(u)), "abcdef") << length;
        EXPECT_EQ(known, 6u) << length;
    }
    size_t none = 0;
    EXPECT_FALSE(quillxml::appendUnits(ctx, LpxCreateComment(ctx, T("c")), none, "d", 1));

    Context wide("UTF16");
    auto U = [](const char16_t *s) { return reinterpret_cast<const lpxtext *>(s); };
    xmlnode *w = LpxCreateTextNode(wide, U(u"x"));
    std::u16string wideExpect = u"x";
    for (int i = 0; i < 1000; ++i) {
        LpxAppendData(wide, w, U(u"\u00e9z"));
        wideExpect += u"\u00e9z";
    }
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(LpxGetCharData(w))), wideExpect);
}

// The strings the edits make for a node go back when LpxClean takes the nodes back: a context that
// builds and cleans again and again takes no more from its allocator.
TEST(LpxattrTest, EditedTextGoesBackWithItsNode) {
    lpxtest::CountingAllocator alloc;
    Context ctx("UTF8", false, &alloc);
    const std::string piece(2000, 'p');
    auto round = [&] {
        xmlnode *e = LpxCreateElement(ctx, T("e"));
        for (int i = 0; i < 3; ++i) {
            xmlnode *t = LpxCreateTextNode(ctx, T("x"));
            LpxAppendChild(ctx, e, t);
            LpxAppendData(ctx, t, T(piece.c_str()));
            LpxInsertData(ctx, t, 0, T(piece.c_str()));
        }
        LpxNormalize(ctx, e);
        EXPECT_EQ(LpxGetCharLength(LpxGetFirstChild(e)), 3u * 4001);
        LpxClean(ctx);
        return alloc.live;
    };
    round();
    long held = round();
    for (int i = 0; i < 20; ++i)
        round();
    EXPECT_EQ(round(), held);
}

TEST(LpxattrTest, SplittingText) {
    Context ctx("UTF8");
    xmlnode *e = LpxCreateElement(ctx, T("e"));
    for (uint32_t offset : {2u, 0u}) {
        xmlnode *t = LpxCreateTextNode(ctx, T("abcdef"));
        ASSERT_EQ(LpxAppendChild(ctx, e, t), 0);
        xmlnode *rest = LpxSplitText(ctx, t, offset);
        ASSERT_NE(rest, nullptr) << offset;
        EXPECT_EQ(text(LpxGetCharData(t)), std::string("abcdef").substr(0, offset));
        EXPECT_EQ(text(LpxGetCharData(rest)), std::string("abcdef").substr(offset));
        EXPECT_EQ(LpxGetNextSibling(t), rest);
        EXPECT_EQ(LpxGetParentNode(rest), e);
    }
    xmlnode *t = LpxCreateTextNode(ctx, T("abcdef"));
    EXPECT_EQ(LpxSplitText(ctx, t, 6), nullptr);
    EXPECT_EQ(text(LpxGetCharData(t)), "abcdef");
    EXPECT_EQ(LpxSplitText(ctx, LpxCreateCDATASection(ctx, T("abcdef")), 2), nullptr);
}

TEST(LpxattrTest, AccessorsOfOtherNodeTypes) {
    Context ctx("UTF8");
    xmlnode *pi = LpxCreateProcessingInstruction(ctx, T("t"), T("d"));
    EXPECT_EQ(text(LpxGetPITarget(pi)), "t");
    LpxSetPIData(pi, nullptr);
    EXPECT_EQ(text(LpxGetPIData(pi)), "d");
    LpxSetPIData(pi, T("e"));
    EXPECT_EQ(text(LpxGetPIData(pi)), "e");
    EXPECT_EQ(LpxGetPITarget(LpxCreateComment(ctx, T("x"))), nullptr);
    xmlnode *dt = LpxCreateDocumentType(ctx, T("r"), T("-//P"), T("r.dtd"));
    EXPECT_EQ(LpxGetDocTypeName(dt), nullptr); // no DTD read into the context
    EXPECT_EQ(LpxGetEntityPubID(dt), nullptr);
}

} // namespace

namespace {

// The same rules on a document whose DTD declares the attributes.
TEST(LpxattrTest, DeclaredAttributesOfAParsedDocument) {
    Context ctx("UTF8");
    const std::string doc = "<!DOCTYPE r [<!NOTATION gif SYSTEM 'viewer'>"
                            "<!ATTLIST r req CDATA #REQUIRED dflt CDATA 'd0' opt CDATA #IMPLIED>]>"
                            "<r req='1' opt='2'/>";
    ASSERT_EQ(lpxtest::parse(ctx, doc), 0u);
    xmlnode *r = LpxGetDocumentElement(ctx);
    xmlnode *dflt = LpxGetAttributeNode(r, T("dflt"));
    ASSERT_NE(dflt, nullptr);
    EXPECT_EQ(LpxGetAttrSpecified(dflt), 0);
    xmlnode *req = LpxGetAttributeNode(r, T("req"));
    EXPECT_EQ(LpxRemoveAttribute(r, T("req")), req);
    EXPECT_EQ(LpxGetAttributeNode(r, T("req")), req);
    LpxSetAttribute(ctx, r, T("dflt"), T("changed"));
    EXPECT_EQ(LpxRemoveAttribute(r, T("dflt")), dflt);
    EXPECT_EQ(text(LpxGetAttribute(r, T("dflt"))), "d0");
    EXPECT_EQ(LpxRemoveAttribute(r, T("opt")) != nullptr, true);
    EXPECT_EQ(LpxHasAttribute(r, T("opt")), 0);

    // The DTD's notations are a map that belongs to no node: it takes no items.
    lpxlist *notations = LpxGetDocTypeNotations(LpxGetDocType(ctx));
    ASSERT_NE(notations, nullptr);
    EXPECT_EQ(LpxNodeMapLength(notations), 1u);
    xmlnode *replaced = r;
    EXPECT_EQ(LpxSetNamedItem(ctx, notations, LpxCreateElement(ctx, T("gif")), &replaced), 0);
    EXPECT_EQ(replaced, nullptr);
    EXPECT_EQ(LpxNodeMapLength(notations), 1u);
    EXPECT_EQ(text(LpxGetNotationSysID(LpxGetChildNode(notations, 0))), "viewer");
}

} // namespace
