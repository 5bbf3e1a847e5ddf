// The document model's helpers: numbers from text, qualified names split, name checks, the
// element search and attribute nodes of the model.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using lpxtest::Context;
using lpxtest::T;
using lpxtest::text;

// Checks the model helpers by calling them directly and comparing results with fixed values. The
// number test needs no context, while the others each create their own UTF-8 context, so no state
// passes between tests. The search test first parses a small document, because the search works on
// the tree held by that context.
TEST(LpxmodelTest, NumbersFromText) {
    int32_t v = 0;
    const char *end = nullptr;
    EXPECT_EQ(LpxmA2L("-2147483648", &v, nullptr), 1);
    EXPECT_EQ(v, INT32_MIN);
    // One past INT32_MAX must be refused rather than wrapped.
    EXPECT_EQ(LpxmA2L("2147483648", &v, nullptr), 0);
    EXPECT_EQ(LpxmA2L("+17", &v, nullptr), 1);
    EXPECT_EQ(v, 17);
    EXPECT_EQ(LpxmA2L("12ab", &v, nullptr), 0);
    // With an end pointer, trailing text is accepted and reported; with a null one, the same input
    // fails.
    EXPECT_EQ(LpxmA2L("12ab", &v, &end), 1);
    EXPECT_EQ(v, 12);
    EXPECT_STREQ(end, "ab");
    EXPECT_EQ(LpxmA2L("-", &v, nullptr), 0);
    uint32_t u = 0;
    EXPECT_EQ(LpxmA2UL("4294967295", &u), 1);
    EXPECT_EQ(u, 4294967295u);
    EXPECT_EQ(LpxmA2UL("4294967296", &u), 0);
    EXPECT_EQ(LpxmA2UL("-1", &u), 0);
    EXPECT_EQ(LpxmA2UL("", &u), 0);
}

TEST(LpxmodelTest, QualifiedNamesAndNameChecks) {
    Context ctx("UTF8");
    lpxtext *prefix = nullptr;
    const lpxtext *local = nullptr;
    uint8_t has = 0;
    EXPECT_EQ(LpxmSplitQName(ctx, T("p:local"), &prefix, &local, &has), 0);
    EXPECT_EQ(text(prefix), "p");
    EXPECT_EQ(text(local), "local");
    EXPECT_EQ(has, 1);
    // A leading colon splits nothing off: the call succeeds, and the whole text is the local part.
    EXPECT_EQ(LpxmSplitQName(ctx, T(":x"), &prefix, &local, &has), 0);
    EXPECT_EQ(prefix, nullptr);
    EXPECT_EQ(text(local), ":x");
    EXPECT_EQ(LpxmSplitQName(ctx, T("p:1x"), &prefix, &local, &has), 110);
    std::string longPrefix(254, 'p');
    EXPECT_EQ(LpxmSplitQName(ctx, T((longPrefix + ":x").c_str()), &prefix, &local, &has), 110);
    // One row gives the expected answer of four checks; "a:b:c" is a Name, but its second colon
    // rules out a QName.
    struct Case {
        const char *s;
        int name, ncname, qname, nmtoken;
    } cases[] = {
        {"a", 1, 1, 1, 1},     {"a:b", 1, 0, 1, 1}, {":a", 1, 0, 0, 1},  {"a:", 1, 0, 0, 1},
        {"1a", 0, 0, 0, 1},    {"", 0, 0, 0, 0},    {"a b", 0, 0, 0, 0}, {"\xC3\xA9t\xC3\xA9", 1, 1, 1, 1},
        {"a:b:c", 1, 0, 0, 1}, {"-x", 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LpxvIsName(ctx, T(c.s)), c.name) << c.s;
        EXPECT_EQ(LpxvIsNCName(ctx, T(c.s)), c.ncname) << c.s;
        EXPECT_EQ(LpxvIsQName(ctx, T(c.s)), c.qname) << c.s;
        EXPECT_EQ(LpxvIsNmtoken(ctx, T(c.s)), c.nmtoken) << c.s;
    }
}

TEST(LpxmodelTest, ElementSearchIncludesTheStartElement) {
    Context ctx("UTF8");
    ASSERT_EQ(lpxtest::parse(ctx, "<a><b><a/></b><a/></a>"), 0u);
    xmlnode *a = LpxGetDocumentElement(ctx);
    lpxlist *all = LpxmGetElements(ctx, nullptr, LpxGetDocument(ctx), T("*"));
    // The outer a, b and two inner a elements make 4.
    ASSERT_EQ(LpxmListCount(all), 4u);
    EXPECT_EQ(LpxmListObject(all->first), a);
    lpxlist *as = LpxmGetElements(ctx, nullptr, a, T("a"));
    // The start element matches too, so 3, without b.
    EXPECT_EQ(LpxmListCount(as), 3u);
    EXPECT_EQ(LpxmGetElements(ctx, nullptr, nullptr, T("a")), nullptr);
    lpxlist *attrs = nullptr;
    EXPECT_EQ(LpxmAddAttribute(ctx, &attrs, T("p:x"), T("p"), T("x"), T("v"), nullptr), 0);
    auto *node = static_cast<xmlnode *>(LpxmListObject(attrs->first));
    EXPECT_EQ(text(node->local), "x");
    EXPECT_FALSE(node->flags & (LPXNODE_OWN_NAME | LPXNODE_OWN_QNAME));
}

} // namespace
