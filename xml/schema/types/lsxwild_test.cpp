// Namespace constraints of wildcards: any, lists, ##other as XML Schema 1.0 defines it (neither the
// target namespace nor unqualified names), ##local, ##targetNamespace, white space, in both modes.
#include "lsxtestctx.h"

#include "lsxwild.h"

#include <gtest/gtest.h>

namespace {

class WildcardTest : public ::testing::TestWithParam<const char *> {};

TEST_P(WildcardTest, NamespaceLists) {
    lsxtest::SchemaContext ctx(GetParam());
    auto allows = [&](const char *ns_attr, const char *target, const char *ns) {
        lsxany w;
        w.namespaces = ns_attr ? ctx.text(ns_attr) : nullptr;
        w.target = ctx.text(target);
        EXPECT_EQ(LsxWildcardNamespaces(ctx, &w), 0u);
        return LsxWildcardAllows(&w, LsxTextBytes(ctx, ctx.text(ns)));
    };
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

INSTANTIATE_TEST_SUITE_P(Encodings, WildcardTest, ::testing::Values("UTF8", "UTF16"));

} // namespace
