// The function-table DOM: slots reached through the descriptor, the parse slots and the handle's
// document, the base URL and document-type binders, prefixes and default namespaces, string release,
// and the iterator with its masks and both directions.
#include "quillxml/vltdom.h"
#include "xml/testing/testctx.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::T;
using lpxtest::text;

template <class F> F slotA(int i) {
    return reinterpret_cast<F>(VltDomDescriptor.a[i]);
}

struct Handle {
    Context ctx{"UTF8"};
    vltdomdoc h{};
    Handle() { VltDomInitDomDoc(&h, LpxGetImplementation(ctx)); }
    uint32_t parse(const std::string &doc) {
        auto parseBuffer = slotA<uint32_t (*)(vltdomdoc *, const uint8_t *, size_t, const char *, uint32_t)>(
            VLTDOM_A_PARSE_BUFFER);
        return parseBuffer(&h, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr, 0);
    }
};

TEST(VltdomTest, DescriptorAndImplementations) {
    EXPECT_EQ(VltDomDescriptor.a[VLTDOM_A_GET_NODE_NAME], reinterpret_cast<vltdomslot>(VltDomGetNodeName));
    EXPECT_EQ(VltDomDescriptor.b[VLTDOM_B_IMPORT_NODE], reinterpret_cast<vltdomslot>(VltDomImportNode));
    EXPECT_EQ(VltDomDescriptor.c[VLTDOM_C_ITER_CREATE], reinterpret_cast<vltdomslot>(VltDomIterCreate));
    for (int empty : {3, 4, 5, 6, 7, 8, 9, 11})
        EXPECT_EQ(VltDomDescriptor.c[empty], nullptr) << empty;
    for (int i = 0; i < VLTDOM_SLOTS_A; ++i)
        EXPECT_NE(VltDomDescriptor.a[i], nullptr) << i;

    // A null context makes a context with the defaults; destroying the implementation ends it.
    testsupport::ScopedEnv mesg("TVX_XML_MESG", QUILLXML_MESG_SOURCE);
    void *impl = VltDomCreateImpl(nullptr, nullptr);
    ASSERT_NE(impl, nullptr);
    xmlctx *made = *static_cast<xmlctx **>(impl);
    EXPECT_STREQ(LpxGetEncoding(made), "UTF-8");
    VltDomDestroyImpl(nullptr, impl);
}

TEST(VltdomTest, ParseSlotsSetTheHandlesDocument) {
    Handle t;
    EXPECT_EQ(t.h.descriptor, &VltDomDescriptor);
    EXPECT_EQ(t.h.context, t.ctx.get());
    ASSERT_EQ(t.parse("<r><a/></r>"), 0u);
    EXPECT_EQ(t.h.document, LpxGetDocument(t.ctx));
    // A failed parse leaves the document as it was.
    xmlnode *before = t.h.document;
    EXPECT_NE(t.parse("<r>"), 0u);
    EXPECT_EQ(t.h.document, before);
    EXPECT_EQ(VltDomParseURI(nullptr, T("x.xml"), nullptr, 0), 1u);
    EXPECT_EQ(VltDomGetLastError(nullptr, LpxCreateElement(t.ctx, T("e"))), t.ctx->errcode);
}

TEST(VltdomTest, BaseUrlAndDocumentTypeNeedACleanContext) {
    Handle t;
    EXPECT_EQ(VltDomSetBaseURI(&t.h, T("http://h/a/b.xml")), 0);
    EXPECT_EQ(VltDomSetBaseURI(&t.h, T("http://h:99999/")), 261);
    EXPECT_EQ(VltDomSetBaseURI(nullptr, T("x")), 1);

    Context other("UTF8");
    xmlnode *dt = LpxCreateDocumentType(other, T("r"), T("-//P"), T("r.dtd"));
    xmlnode *doc = LpxCreateDocument(t.ctx);
    size_t messages = t.ctx.messages.got.size();
    EXPECT_EQ(VltDomSetDTD(&t.h, LpxCreateElement(t.ctx, T("e")), dt), 13);
    EXPECT_EQ(t.ctx.messages.got.size(), messages); // refused without a message
    EXPECT_EQ(VltDomSetDTD(&t.h, doc, doc), 13);
    EXPECT_EQ(t.ctx.messages.got.back().first, 13);
    EXPECT_EQ(VltDomSetDTD(&t.h, doc, dt), 0);
    EXPECT_EQ(VltDomGetDTD(&t.h, doc), dt);
    EXPECT_EQ(text(VltDomGetDTDSysID(&t.h, dt)), "r.dtd");
    EXPECT_EQ(text(VltDomGetDTDPubID(&t.h, dt)), "-//P");

    ASSERT_EQ(t.parse("<r/>"), 0u);
    EXPECT_EQ(VltDomSetBaseURI(&t.h, T("http://h/")), 14);
    EXPECT_EQ(VltDomSetDTD(&t.h, t.h.document, dt), 14);
}

TEST(VltdomTest, TheBaseUrlResolvesTheEntitiesOfADocumentInMemory) {
    testsupport::TempDir dir;
    std::ofstream(dir.path() / "e.xml") << "entity text";
    Handle t;
    ASSERT_EQ(VltDomSetBaseURI(&t.h, T(("file://" + (dir.path() / "doc.xml").string()).c_str())), 0);
    ASSERT_EQ(t.parse("<!DOCTYPE r [<!ENTITY e SYSTEM 'e.xml'>]><r>&e;</r>"), 0u) << t.ctx.messages.last();
    EXPECT_EQ(text(LpxGetNodeValue(LpxGetFirstChild(LpxGetDocumentElement(t.ctx)))), "entity text");
}

TEST(VltdomTest, TreeSlots) {
    Handle t;
    ASSERT_EQ(t.parse("<r><a/></r>"), 0u);
    xmlnode *r = VltDomGetDocumentElem(&t.h, t.h.document);
    // A refused append gives null, not the child.
    xmlnode *dt = LpxCreateDocumentType(t.ctx, T("x"), nullptr, T("x.dtd"));
    EXPECT_EQ(VltDomAppendChild(&t.h, r, dt), nullptr);
    xmlnode *c = VltDomCreateComment(&t.h, t.h.document, T("c"));
    EXPECT_EQ(VltDomAppendChild(&t.h, r, c), c);
    EXPECT_EQ(VltDomInsertBefore(&t.h, nullptr, c, nullptr), c);

    xmlnode *attr = VltDomCreateAttr(&t.h, t.h.document, T("n"), T("v"));
    EXPECT_EQ(VltDomSetAttrNode(&t.h, r, attr), nullptr);
    EXPECT_EQ(VltDomGetXSLParentNode(&t.h, attr), r);
    EXPECT_EQ(VltDomGetParentNode(&t.h, attr), nullptr);
    EXPECT_EQ(VltDomGetOwnerElem(&t.h, attr), r);
    EXPECT_EQ(VltDomNumAttrs(&t.h, r), 1u);

    auto entityType = slotA<int (*)(vltdomdoc *, xmlnode *)>(VLTDOM_A_GET_ENTITY_TYPE);
    xmlnode entity{};
    entity.type = LPX_ENTITY_NODE;
    EXPECT_EQ(entityType(&t.h, &entity), 0);
    entity.flags = LPXNODE_PARAM_ENTITY;
    EXPECT_EQ(entityType(&t.h, &entity), 2);

    // The function-table edits hand back the caller's string they replaced.
    xmlnode *text = VltDomCreateTextNode(&t.h, t.h.document, T("abc"));
    const lpxtext *previous = nullptr;
    VltDomAppendData(&t.h, text, T("d"), &previous);
    EXPECT_EQ(lpxtest::text(previous), "abc");
    EXPECT_EQ(lpxtest::text(VltDomGetCharData(&t.h, text)), "abcd");
}

TEST(VltdomTest, NamespaceDeclarationsAndPrefixes) {
    Handle t;
    ASSERT_EQ(t.parse("<r xmlns:p=\"urn:p\"><p:e/><f/></r>"), 0u);
    xmlnode *r = LpxGetDocumentElement(t.ctx);
    xmlnode *e = LpxGetFirstChild(r);
    xmlnode *f = LpxGetNextSibling(e);
    EXPECT_EQ(VltDomGetDefaultNS(&t.h, f), nullptr);
    VltDomSetDefaultNS(&t.h, f, T("urn:d"));
    EXPECT_EQ(text(VltDomGetDefaultNS(&t.h, f)), "urn:d");
    // The parent and the sibling that shared the declarations keep theirs.
    EXPECT_EQ(VltDomGetDefaultNS(&t.h, r), nullptr);
    EXPECT_EQ(VltDomGetDefaultNS(&t.h, e), nullptr);
    VltDomSetDefaultNS(&t.h, f, T("urn:d2"));
    EXPECT_EQ(text(VltDomGetDefaultNS(&t.h, f)), "urn:d2");

    using FirstPair = const void *(*)(vltdomdoc *, xmlnode *, const lpxtext **, const lpxtext **);
    using NextPair = const void *(*)(vltdomdoc *, const void *, const lpxtext **, const lpxtext **);
    auto first = reinterpret_cast<FirstPair>(VltDomDescriptor.b[VLTDOM_B_GET_FIRST_NS_PAIR]);
    auto next = reinterpret_cast<NextPair>(VltDomDescriptor.b[VLTDOM_B_GET_NEXT_NS_PAIR]);
    const lpxtext *prefix = nullptr, *uri = nullptr;
    const void *at = first(&t.h, f, &prefix, &uri);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(text(prefix), "p");
    EXPECT_EQ(text(uri), "urn:p");
    EXPECT_EQ(next(&t.h, at, &prefix, &uri), nullptr);
    EXPECT_EQ(text(prefix), "p"); // outputs untouched at the end

    EXPECT_EQ(text(VltDomSetNodePrefix(&t.h, e, T("q"))), "q:e");
    EXPECT_EQ(text(LpxGetNodePrefix(e)), "q");
    EXPECT_EQ(VltDomSetNodePrefix(&t.h, f, T("q")), nullptr); // no namespace and no prefix
}

TEST(VltdomTest, StringReleaseLeavesCallersStrings) {
    Handle t;
    xmlnode *text = LpxCreateTextNode(t.ctx, T("abc"));
    LpxAppendData(t.ctx, text, T("d")); // the value is now the library's
    auto freeStrings = slotA<void (*)(vltdomdoc *, xmlnode *)>(VLTDOM_A_FREE_NODE_STRINGS);
    freeStrings(&t.h, text);
    EXPECT_EQ(LpxGetNodeValue(text), nullptr);
    static const char mine[] = "mine";
    xmlnode *pi = LpxCreateProcessingInstruction(t.ctx, T("t"), T("x"));
    LpxSetPIData(pi, T(mine));
    freeStrings(&t.h, pi);
    EXPECT_EQ(LpxGetPIData(pi), T(mine));
    EXPECT_EQ(LpxGetNodeLocal(pi), nullptr);
    // A node made alone and linked nowhere can be released; LpxClean must not release it again.
    VltDomFreeNode(&t.h, LpxCreateElement(t.ctx, T("gone")));
    // Its record is the one the next node takes, so making and freeing in a loop stays flat; a
    // node with children keeps its record.
    xmlnode *first = LpxCreateElement(t.ctx, T("a"));
    VltDomFreeNode(&t.h, first);
    xmlnode *again = LpxCreateTextNode(t.ctx, T("b"));
    EXPECT_EQ(again, first);
    EXPECT_EQ(LpxGetNodeType(again), LPX_TEXT_NODE);
    xmlnode *parent = LpxCreateElement(t.ctx, T("p"));
    LpxAppendChild(t.ctx, parent, LpxCreateElement(t.ctx, T("c")));
    VltDomFreeNode(&t.h, parent);
    EXPECT_NE(LpxCreateElement(t.ctx, T("d")), parent);
    LpxClean(t.ctx);
    EXPECT_NE(LpxCreateElement(t.ctx, T("e")), nullptr);
}

std::vector<std::string> steps(lpxiter *it, xmlnode *(*step)(vltdomdoc *, lpxiter *)) {
    std::vector<std::string> out;
    while (xmlnode *n = step(nullptr, it))
        out.push_back(n->type == LPX_TEXT_NODE ? "#" + text(LpxGetNodeValue(n)) : text(LpxGetNodeName(n)));
    return out;
}

int notB(xmlnode *n) {
    return text(n->name) == "b" ? 0 : 1;
}

TEST(VltdomTest, IteratorMasksAndDirections) {
    Handle t;
    ASSERT_EQ(t.parse("<r><a>x<c/></a><b>y</b></r>"), 0u);
    xmlnode *r = LpxGetDocumentElement(t.ctx);
    using V = std::vector<std::string>;
    lpxiter *it = VltDomIterCreate(&t.h, nullptr, r, 1u << LPX_ELEMENT_NODE, nullptr, 0);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(steps(it, VltDomIterNext), (V{"r", "a", "c", "b"}));
    // After the end the walk starts again at the root.
    EXPECT_EQ(steps(it, VltDomIterNext), (V{"r", "a", "c", "b"}));
    // Backwards from a fresh start: the root's last descendant first.
    VltDomIterCreate(&t.h, it, r, VLTDOM_SHOW_ALL, nullptr, 7);
    EXPECT_EQ(it->flag, 7);
    EXPECT_EQ(steps(it, VltDomIterPrev), (V{"#y", "b", "c", "#x", "a", "r"}));
    // Stepping back from the middle.
    VltDomIterCreate(&t.h, it, r, 1u << LPX_TEXT_NODE, nullptr, 0);
    EXPECT_EQ(text(LpxGetNodeValue(VltDomIterNext(&t.h, it))), "x");
    EXPECT_EQ(text(LpxGetNodeValue(VltDomIterNext(&t.h, it))), "y");
    EXPECT_EQ(text(LpxGetNodeValue(VltDomIterPrev(&t.h, it))), "x");
    // A filter passes over a node but not its descendants.
    VltDomIterCreate(&t.h, it, r, VLTDOM_SHOW_ALL, notB, 0);
    EXPECT_EQ(steps(it, VltDomIterNext), (V{"r", "a", "#x", "c", "#y"}));
    // A subtree walk stays inside it.
    VltDomIterCreate(&t.h, it, LpxGetFirstChild(r), VLTDOM_SHOW_ALL, nullptr, 0);
    EXPECT_EQ(steps(it, VltDomIterNext), (V{"a", "#x", "c"}));

    VltDomIterDetach(&t.h, it);
    EXPECT_EQ(VltDomIterNext(&t.h, it), nullptr);
    EXPECT_EQ(VltDomIterCreate(&t.h, nullptr, r, 0, nullptr, 0), nullptr);
    EXPECT_EQ(VltDomIterCreate(&t.h, nullptr, nullptr, 1, nullptr, 0), nullptr);
}

} // namespace
