// The DOM functions on documents and trees: creation, appending and inserting (fragments, refused
// pairs, references that are no child, cycles), replacing and removing, normalising, lookups,
// document order, the feature test and the context settings.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::T;
using lpxtest::text;

std::vector<std::string> names(xmlnode *parent) {
    std::vector<std::string> out;
    for (xmlnode *n = LpxGetFirstChild(parent); n; n = LpxGetNextSibling(n))
        out.push_back(LpxGetNodeType(n) == 3 ? "#" + text(LpxGetNodeValue(n)) : text(LpxGetNodeName(n)));
    return out;
}

TEST(LpxdomTest, CreatingDocumentsAndNodes) {
    Context ctx("UTF8");
    xmlnode *dt = LpxCreateDocumentType(ctx, T("root"), T("-//P"), T("s.dtd"));
    xmlnode *doc = LpxCreateDocumentNS(ctx, T("urn:d"), T("p:doc"), dt);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(text(LpxGetNodePrefix(doc)), "p");
    EXPECT_EQ(dt->parent, doc);
    // The context's document stays; a bound document type cannot be bound again.
    EXPECT_EQ(LpxCreateDocumentNS(ctx, nullptr, T("other"), nullptr), doc);
    EXPECT_EQ(LpxCreateDocumentNS(ctx, nullptr, nullptr, dt), nullptr);
    xmlnode *e = LpxCreateElementNS(ctx, T("urn:e"), T("q:e"));
    EXPECT_EQ(text(LpxGetNodeLocal(e)), "e");
    EXPECT_EQ(text(LpxGetNodeNamespace(e)), "urn:e");
    EXPECT_EQ(LpxCreateElementNS(ctx, nullptr, T("q:1")), nullptr);
    EXPECT_EQ(LpxCreateElement(ctx, nullptr), nullptr);
    xmlnode *a = LpxCreateAttribute(ctx, T("n"), T("v"));
    EXPECT_TRUE(a->flags & LPXNODE_SPECIFIED);
    EXPECT_FALSE(LpxCreateAttribute(ctx, T("n"), nullptr)->flags & LPXNODE_SPECIFIED);
    EXPECT_EQ(text(LpxGetNodeName(LpxCreateTextNode(ctx, T("x")))), "#text");
    EXPECT_EQ(text(LpxGetNodeName(LpxCreateComment(ctx, T("x")))), "#comment");
    EXPECT_EQ(text(LpxGetNodeName(LpxCreateCDATASection(ctx, T("x")))), "#cdata");
    EXPECT_EQ(LpxGetOwnerDocument(e), doc);
    EXPECT_EQ(LpxGetOwnerDocument(doc), nullptr);
    EXPECT_STREQ(LpxVersion(), "Tarvex XML Parser version 1.0.0");
    EXPECT_STREQ(LpxGetEncoding(ctx), "UTF-8");
}

TEST(LpxdomTest, AppendingAndInserting) {
    Context ctx("UTF8");
    xmlnode *doc = LpxCreateDocument(ctx);
    xmlnode *root = LpxCreateElement(ctx, T("root"));
    // Inserting before a reference does not make the document element; appending does.
    xmlnode *c = LpxCreateComment(ctx, T("c"));
    ASSERT_EQ(LpxAppendChild(ctx, doc, c), 0);
    EXPECT_EQ(LpxInsertBefore(ctx, doc, root, c), root);
    EXPECT_EQ(LpxGetDocumentElement(ctx), nullptr);
    ASSERT_EQ(LpxAppendChild(ctx, doc, root), 0);
    EXPECT_EQ(LpxGetDocumentElement(ctx), root);
    EXPECT_EQ(names(doc), (std::vector<std::string>{"#comment", "root"}));
    // A fragment's children move in order and leave it empty.
    xmlnode *frag = LpxCreateDocumentFragment(ctx);
    for (const char *n : {"a", "b", "c"})
        ASSERT_EQ(LpxAppendChild(ctx, frag, LpxCreateElement(ctx, T(n))), 0);
    ASSERT_EQ(LpxAppendChild(ctx, root, frag), 0);
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(LpxHasChildNodes(frag));
    EXPECT_EQ(LpxGetParentNode(LpxGetFirstChild(root)), root);
    // An empty fragment inserted changes nothing.
    EXPECT_EQ(LpxInsertBefore(ctx, root, frag, LpxGetFirstChild(root)), frag);
    EXPECT_EQ(LpxNumChildNodes(LpxGetChildNodes(root)), 3u);
    // Refused: a child type the parent takes no, an attribute as parent, a parent without children.
    EXPECT_EQ(LpxAppendChild(ctx, root, LpxCreateDocumentType(ctx, nullptr, nullptr, nullptr)), 6);
    EXPECT_EQ(LpxAppendChild(ctx, LpxCreateAttribute(ctx, T("x"), T("y")), LpxCreateComment(ctx, T("c"))), 1);
    xmlnode *empty = LpxCreateElement(ctx, T("empty"));
    EXPECT_EQ(LpxInsertBefore(ctx, empty, LpxCreateElement(ctx, T("n")), root), nullptr);
    // A reference that is no child of the parent.
    xmlnode *stranger = LpxCreateElement(ctx, T("s"));
    ASSERT_EQ(LpxAppendChild(ctx, empty, stranger), 0);
    EXPECT_EQ(LpxInsertBefore(ctx, root, LpxCreateElement(ctx, T("n")), stranger), nullptr);
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b", "c"}));
    // Moving a node into its own subtree would close a cycle.
    xmlnode *a = LpxGetFirstChild(root);
    xmlnode *inner = LpxCreateElement(ctx, T("inner"));
    ASSERT_EQ(LpxAppendChild(ctx, a, inner), 0);
    EXPECT_EQ(LpxAppendChild(ctx, inner, root), 6);
    EXPECT_EQ(LpxAppendChild(ctx, a, a), 6);
    EXPECT_EQ(LpxInsertBefore(ctx, inner, a, nullptr), nullptr);
    EXPECT_EQ(LpxGetParentNode(root), doc);
    // Inserting moves a node from its old parent.
    EXPECT_EQ(LpxInsertBefore(ctx, root, stranger, a), stranger);
    EXPECT_FALSE(LpxHasChildNodes(empty));
    EXPECT_EQ(names(root), (std::vector<std::string>{"s", "a", "b", "c"}));
}

TEST(LpxdomTest, ReplacingAndRemoving) {
    Context ctx("UTF8");
    ASSERT_EQ(lpxtest::parse(ctx, "<r><a/><b/><c/></r>"), 0u);
    xmlnode *r = LpxGetDocumentElement(ctx);
    xmlnode *b = LpxGetNextSibling(LpxGetFirstChild(r));
    xmlnode *n = LpxCreateElement(ctx, T("n"));
    EXPECT_EQ(LpxReplaceChild(ctx, b, n), b);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "n", "c"}));
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(LpxReplaceChild(ctx, n, LpxCreateDocumentFragment(ctx)), nullptr);
    EXPECT_EQ(LpxRemoveChild(LpxGetLastChild(r))->type, 1u);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "n"}));
    EXPECT_EQ(LpxRemoveChild(b), nullptr);
    // Removing the document element clears the context's.
    EXPECT_EQ(LpxRemoveChild(r), r);
    EXPECT_EQ(LpxGetDocumentElement(ctx), nullptr);
    EXPECT_FALSE(LpxHasChildNodes(LpxGetDocument(ctx)));
}

TEST(LpxdomTest, NormalisingMergesAdjacentText) {
    Context ctx("UTF8");
    xmlnode *e = LpxCreateElement(ctx, T("e"));
    for (const char *t : {"t1", "t2"})
        LpxAppendChild(ctx, e, LpxCreateTextNode(ctx, T(t)));
    LpxAppendChild(ctx, e, LpxCreateComment(ctx, T("c")));
    for (const char *t : {"t3", "", "t4"})
        LpxAppendChild(ctx, e, LpxCreateTextNode(ctx, T(t)));
    LpxAppendChild(ctx, e, LpxCreateCDATASection(ctx, T("d")));
    LpxNormalize(ctx, e);
    EXPECT_EQ(names(e), (std::vector<std::string>{"#t1t2", "#comment", "#t3t4", "#cdata"}));
    EXPECT_TRUE(LpxGetFirstChild(e)->flags & LPXNODE_OWN_VALUE);
}

TEST(LpxdomTest, LookupsAndDocumentOrder) {
    Context ctx("UTF8");
    ASSERT_EQ(lpxtest::parse(ctx, "<r xmlns:p='urn:p' x='1' y='2'>t<p:a><a/></p:a><a xmlns='urn:p'/></r>"),
              0u);
    auto count = [&](lpxlist *l) {
        uint32_t n = LpxNumChildNodes(l);
        LpxFreeElements(ctx, l);
        return n;
    };
    EXPECT_EQ(count(LpxGetElementsByTagName(ctx, nullptr, T("*"))), 4u);
    EXPECT_EQ(count(LpxGetElementsByTagName(ctx, nullptr, T("a"))), 2u);
    EXPECT_EQ(LpxGetElementsByTagName(ctx, nullptr, T("none")), nullptr);
    EXPECT_EQ(count(LpxGetElementsByTagNameNS(ctx, nullptr, T("urn:p"), T("a"))), 2u);
    EXPECT_EQ(count(LpxGetElementsByTagNameNS(ctx, nullptr, nullptr, T("*"))), 2u);
    // From an element, only the elements below it match, never the element itself; from the
    // document node, every element. By namespace, "" stands for no namespace.
    xmlnode *top = LpxGetDocumentElement(ctx), *pa = LpxGetNextSibling(LpxGetFirstChild(top));
    const struct {
        xmlnode *root;
        bool byNs;
        const char *uri, *name;
        uint32_t found;
    } below[] = {
        {top, false, "", "*", 3},    {top, false, "", "r", 0},  {top, false, "", "a", 2},
        {pa, false, "", "*", 1},     {pa, false, "", "p:a", 0}, {top, true, "urn:p", "*", 2},
        {pa, true, "urn:p", "a", 0}, {pa, true, "", "a", 1},    {LpxGetDocument(ctx), false, "", "*", 4},
    };
    for (const auto &c : below) {
        lpxlist *l = c.byNs ? LpxGetElementsByTagNameNS(ctx, c.root, *c.uri ? T(c.uri) : nullptr, T(c.name))
                            : LpxGetElementsByTagName(ctx, c.root, T(c.name));
        // None found is a null list.
        EXPECT_EQ(l == nullptr, c.found == 0) << c.uri << " " << c.name;
        EXPECT_EQ(count(l), c.found) << c.uri << " " << c.name;
    }
    // The document 1, the element 2, its attributes 3 to 5 (xmlns:p among them), the text 6, and
    // the last element 9 with its attribute 10.
    EXPECT_EQ(LpxSetDocOrder(ctx, 1), 11u);
    xmlnode *r = LpxGetDocumentElement(ctx);
    EXPECT_EQ(LpxGetDocOrder(LpxGetDocument(ctx)), 1u);
    EXPECT_EQ(LpxGetDocOrder(r), 2u);
    EXPECT_EQ(LpxGetDocOrder(static_cast<xmlnode *>(LpxmListObject(LpxGetAttributes(r)->last))), 5u);
    EXPECT_EQ(LpxGetDocOrder(LpxGetFirstChild(r)), 6u);
    EXPECT_EQ(LpxGetDocOrder(LpxGetLastChild(r)), 9u);
    EXPECT_EQ(LpxGetElementByID(ctx, T("1")), nullptr);
}

// Numbers once given stay until a node is added or moved in the tree, or a new document is read;
// a removal keeps the rest in order and costs no renumbering.
TEST(LpxdomTest, DocumentOrderIsGivenAgainOnlyAfterTheTreeChanged) {
    Context ctx("UTF8");
    ASSERT_EQ(lpxtest::parse(ctx, "<r a='1'><b/><c/></r>"), 0u);
    xmlnode *r = LpxGetDocumentElement(ctx);
    xmlnode *b = LpxGetFirstChild(r), *c = LpxGetLastChild(r);
    EXPECT_EQ(LpxSetDocOrder(ctx, 1), 6u);
    b->doc_order = 99; // a mark that shows whether the next call numbers again
    EXPECT_EQ(LpxSetDocOrder(ctx, 1), 6u);
    EXPECT_EQ(LpxGetDocOrder(b), 99u);
    EXPECT_EQ(LpxSetDocOrder(ctx, 10), 15u); // another first number counts anew
    EXPECT_EQ(LpxGetDocOrder(b), 13u);
    ASSERT_NE(LpxRemoveChild(b), nullptr);
    EXPECT_EQ(LpxSetDocOrder(ctx, 10), 15u);
    EXPECT_EQ(LpxGetDocOrder(c), 14u);
    struct Edit {
        const char *what;
        std::function<void()> run;
    } edits[] = {
        {"append", [&] { LpxAppendChild(ctx, r, b); }},
        {"insert", [&] { LpxInsertBefore(ctx, r, LpxCreateComment(ctx, T("x")), LpxGetFirstChild(r)); }},
        {"replace", [&] { LpxReplaceChild(ctx, LpxGetFirstChild(r), LpxCreateElement(ctx, T("d"))); }},
        {"new attribute", [&] { LpxSetAttribute(ctx, c, T("z"), T("1")); }},
        {"attribute node",
         [&] { LpxSetAttributeNode(ctx, c, LpxCreateAttribute(ctx, T("z"), T("2")), nullptr); }},
    };
    for (const Edit &e : edits) {
        uint32_t before = LpxSetDocOrder(ctx, 1);
        c->doc_order = 0;
        e.run();
        EXPECT_GE(LpxSetDocOrder(ctx, 1), before) << e.what;
        EXPECT_NE(LpxGetDocOrder(c), 0u) << e.what;
    }
    // A new document read into the context is numbered, though its nodes may take old places.
    LpxClean(ctx);
    ASSERT_EQ(lpxtest::parse(ctx, "<r><b/></r>"), 0u);
    EXPECT_EQ(LpxSetDocOrder(ctx, 1), 4u);
}

// A long-lived context whose caller builds a tree (prefixed names, attributes, text, imported
// copies), lets it go with LpxClean and builds again holds no more memory after many rounds than
// after the first: nothing a DOM call made for a node stays behind, in either data encoding.
TEST(LpxdomTest, TreesBuiltAndCleanedAgainKeepMemoryFlat) {
    struct Case {
        const char *encoding;
        std::function<const lpxtext *(const char *)> str;
    } cases[] = {
        {"UTF8", [](const char *s) { return T(s); }},
        {"UTF16",
         [](const char *s) {
             static std::list<std::u16string> kept; // stays put as it grows
             kept.emplace_back(s, s + std::char_traits<char>::length(s));
             return reinterpret_cast<const lpxtext *>(kept.back().c_str());
         }},
    };
    for (const Case &c : cases) {
        lpxtest::CountingAllocator memory;
        Context source(c.encoding), ctx(c.encoding, false, &memory);
        ASSERT_EQ(lpxtest::parse(source, "<s xmlns:p='urn:p'><p:a p:b='1'>t</p:a></s>"), 0u) << c.encoding;
        const lpxtext *uri = c.str("urn:q"), *el = c.str("q:e"), *attr = c.str("q:a"), *value = c.str("v");
        auto build = [&] {
            xmlnode *root = LpxCreateDocumentFragment(ctx);
            for (int i = 0; i < 1500; ++i) {
                xmlnode *e = LpxCreateElementNS(ctx, uri, el);
                ASSERT_NE(LpxSetAttributeNS(ctx, e, uri, attr, value), nullptr);
                ASSERT_EQ(LpxAppendChild(ctx, e, LpxCreateTextNode(ctx, value)), 0);
                xmlnode *copy = nullptr;
                ASSERT_EQ(LpxImportNode(ctx, LpxGetDocumentElement(source), 1, &copy), 0);
                ASSERT_EQ(LpxAppendChild(ctx, e, copy), 0);
                ASSERT_EQ(LpxAppendChild(ctx, root, e), 0);
            }
            LpxClean(ctx);
        };
        build();
        long afterOne = memory.live;
        for (int round = 0; round < 50; ++round)
            build();
        EXPECT_EQ(memory.live, afterOne) << c.encoding;
    }
}

TEST(LpxdomTest, FeaturesAndSettings) {
    Context ctx("UTF8");
    void *impl = LpxGetImplementation(ctx);
    struct Case {
        const char *feature, *version;
        int result;
    } cases[] = {{"CORE", nullptr, 1}, {"xml", "1.0", 1}, {"Xml", "2.0", 1},
                 {"xml", "3.0", 0},    {"xml", "", 0},    {"html", nullptr, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(LpxHasFeature(impl, T(c.feature), c.version ? T(c.version) : nullptr), c.result)
            << c.feature;
    auto open = [](xmlctx *, const lpxtext *, lpuparts *, uint32_t *, void *[3]) { return 0; };
    auto close = [](xmlctx *, void *[3]) {};
    EXPECT_EQ(LpxAccess(ctx, 8, open, close, nullptr), 268);
    EXPECT_EQ(LpxAccess(ctx, 7, open, close, nullptr), 269);
    LpxSetBufferSize(ctx, 10);
    EXPECT_EQ(ctx->buf_size, 32u);
    int32_t line = -1;
    const lpxtext *source = T("x");
    LpxLocation(ctx, &line, &source);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(source, nullptr);
}

} // namespace
