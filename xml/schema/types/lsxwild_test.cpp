// Namespace constraints of wildcards: any, lists, ##other as XML Schema 1.0 defines it (neither the
// target namespace nor unqualified names), ##local, ##targetNamespace, white space, in both modes.
#include "xml/testing/lsxtestctx.h"

#include "xml/schema/types/lsxwild.h"

#include <gtest/gtest.h>

namespace {

// The parameter is the encoding name handed to the schema context.
class WildcardTest : public ::testing::TestWithParam<const char *> {};

TEST_P(WildcardTest, NamespaceLists) {
    lsxtest::SchemaContext ctx(GetParam());
    // Builds a wildcard from the attribute text and then asks about one namespace. The namespace
    // goes through the context too, because the lookup compares bytes and both sides must share an
    // encoding. A null ns_attr stands for a missing attribute, which is not the same as "".
    auto allows = [&](const char *ns_attr, const char *target, const char *ns) {
        lsxany w;
        w.namespaces = ns_attr ? ctx.text(ns_attr) : nullptr;
        w.target = ctx.text(target);
        EXPECT_EQ(LsxWildcardNamespaces(ctx, &w), 0u);
        return LsxWildcardAllows(&w, LsxTextBytes(ctx, ctx.text(ns)));
    };
    // The rows pair inputs that are easily confused: a missing attribute allows everything and an
    // empty one nothing, and "##ANY" is an ordinary namespace name because keywords are matched
    // with case.
    struct Case {
        const char *attr, *target, *ns;
        bool allowed;
    } cases[] = {
        {nullptr, "urn:t", "urn:x", true},
        {nullptr, "urn:t", "", true},
        {"##any", "urn:t", "", true},
        {"##any urn:a", "urn:t", "urn:b", true},
        {"##other", "urn:t", "urn:x", true},
        {"##other", "urn:t", "urn:t", false},
        {"##other", "urn:t", "", false}, // unqualified names are not "other"
        {"##other", "", "urn:x", true},
        {"##other", "", "", false},
        {"##other ##local", "urn:t", "", false},
        {"##local ##targetNamespace", "urn:t", "", true},
        {"##local ##targetNamespace", "urn:t", "urn:t", true},
        {"##local ##targetNamespace", "urn:t", "urn:x", false},
        {"  urn:a \t urn:b  ", "urn:t", "urn:b", true},
        {"  urn:a \t urn:b  ", "urn:t", "", false},
        {"", "urn:t", "", false},
        {"", "urn:t", "urn:t", false},
        {"##ANY", "urn:t", "urn:x", false},
        {"##ANY", "urn:t", "##ANY", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(allows(c.attr, c.target, c.ns), c.allowed)
            << (c.attr ? c.attr : "(none)") << " target " << c.target << " ns " << c.ns;
}

TEST_P(WildcardTest, UnionAndIntersectionAreSetOperations) {
    lsxtest::SchemaContext ctx(GetParam());
    // The target is always urn:t, so "##other" below means the complement of {urn:t, ""}.
    auto wildcard = [&](const char *attr) {
        lsxany w;
        w.namespaces = attr ? ctx.text(attr) : nullptr;
        w.target = ctx.text("urn:t");
        LsxWildcardNamespaces(ctx, &w);
        return w;
    };
    // The two operands are combined by union when unite is true and by intersection otherwise; ns
    // is then tested against the result. Rows that mix "##other" with a list reach the branches
    // where a complement meets a plain set.
    struct Case {
        const char *a, *b;
        bool unite;
        const char *ns;
        bool allowed;
    } cases[] = {
        {"urn:a", "urn:b", true, "urn:b", true},
        {"urn:a", "urn:b", false, "urn:a", false},
        {"urn:a urn:b", "urn:b urn:c", false, "urn:b", true},
        {"##other", "##local", true, "", true}, // not(t, absent) with absent: not(t)
        {"##other", "##local", true, "urn:t", false},
        {"##other", "urn:t", true, "urn:t", true},        // not(t, absent) with t: not(absent)
        {"##other", "urn:t ##local", true, "", true},     // everything
        {"##other", "urn:t urn:x", false, "urn:x", true}, // the list without t
        {"##other", "urn:t urn:x", false, "urn:t", false},
        {"##any", "urn:a", false, "urn:b", false},
        {"##any", "urn:a", true, "urn:b", true},
    };
    for (const Case &c : cases) {
        // Built afresh for each row, since the operation overwrites its first operand.
        lsxany a = wildcard(c.a), b = wildcard(c.b);
        if (c.unite)
            LsxWildcardUnion(a, b);
        else
            LsxWildcardIntersect(a, b);
        // Checks what the result allows, not its flags or list, so a different form of the same
        // set would pass as well.
        EXPECT_EQ(LsxWildcardAllows(&a, LsxTextBytes(ctx, ctx.text(c.ns))), c.allowed)
            << c.a << (c.unite ? " | " : " & ") << c.b << " for '" << c.ns << "'";
    }
}

// Runs every test in both encodings; UTF16 covers the two-byte steps of the tokenizer and the
// keyword comparison on wide text.
INSTANTIATE_TEST_SUITE_P(Encodings, WildcardTest, ::testing::Values("UTF8", "UTF16"));

} // namespace
