// The evaluator over a small document, in UTF-8 and UTF-16 contexts: operators and their
// conversions, comparisons with node sets, short-circuits, predicates and the context.
#include "xml/testing/xptest.h"

namespace {

const char *const Doc = "<r xmlns:p='urn:p'>"
                        "<a n='1'><b>x</b><b>y</b></a>"
                        "<a n='2'><b>z</b><c><b>w</b></c></a>"
                        "<a n='3' p:q='v'/>"
                        "<e/>"
                        "</r>";

struct Case {
    const char *expr;
    const char *want;
    const char *at = "";
};

class XPathEvalTest : public ::testing::TestWithParam<const char *> {};

TEST_P(XPathEvalTest, ExpressionsGiveTheirXPathValues) {
    const Case cases[] = {
        // Arithmetic: IEEE division, remainder with the dividend's sign, left-deep operators.
        {"1 div 0", "number Infinity"},
        {"-1 div 0", "number -Infinity"},
        {"0 div 0", "number NaN"},
        {"5 mod 2", "number 1"},
        {"5 mod -2", "number 1"},
        {"-5 mod 2", "number -1"},
        {"-5 mod -2", "number -1"},
        {"5.5 mod 2", "number 1.5"},
        {"5 mod 0", "number NaN"},
        {"5 mod (1 div 0)", "number 5"},
        {"10000000000 mod 3", "number 1"},
        {"1 - 2 - 3", "number -4"},
        {"2 + 3 * 4", "number 14"},
        {"--1", "number 1"},
        {"2*3", "number 6"},
        {"div div div", "number NaN"},
        {".5 + .5", "number 1"},
        // NaN compares false, except with !=.
        {"number('a') = number('a')", "false"},
        {"number('a') != number('a')", "true"},
        {"number('a') < 1", "false"},
        // Equality by the boolean, number, then string rule.
        {"1 = true()", "true"},
        {"'1' = 1", "true"},
        {"'a' = 'A'", "false"},
        // Node sets: any member decides; an empty set compares false with everything but booleans.
        {"//b = 'y'", "true"},
        {"//b != 'y'", "true"},
        {"//none = 'x'", "false"},
        {"//none != 'x'", "false"},
        {"//none = false()", "true"},
        {"//a/@n > 2", "true"},
        {"//a/@n < 1", "false"},
        {"2 < //a/@n", "true"},
        {"//a/@n = //b", "false"},
        {"//b = //b", "true"},
        {"//a = true()", "true"},
        // Short-circuits never reach the undefined variable.
        {"false() and $undefined", "false"},
        {"true() or $undefined", "true"},
        {"$undefined", "error 410"},
        {"$p:x", "error 410"},
        {"1 | 2", "error 406"},
        {"foo()", "error 411"},
        // Paths, predicates and positions.
        {"count(/)", "number 1"},
        {"/", "nodes /"},
        {"//a[2]/b", "nodes b"},
        {"a[2]/b", "nodes b", "/r"},
        {"a[last()]/@n", "nodes @n", "/r"},
        {"string(a[last()]/@n)", "string 3", "/r"},
        {"a[1.5]", "nodes", "/r"},
        {"a[number('x')]", "nodes", "/r"},
        {"count(//a//b)", "number 4"},
        {"count(//a/descendant::b | //b)", "number 4"},
        {"//b[1]", "nodes b b b"},
        {"(//b)[1]", "nodes b"},
        {"string((//b)[last()])", "string w"},
        {"count(//*[.//b])", "number 4"},
        {"//b[. = 'w']/ancestor::*[1]", "nodes c"},
        {"name((//b[. = 'w']/ancestor::*)[1])", "string r"},
        {"name(//b[. = 'w']/preceding::*[1])", "string b"},
        {"//a[@n = 2]/b/following::*", "nodes c b a e"},
        {"//a[b = 'z' and @n = 2]/@n", "nodes @n"},
        {"-//a[@n = 3]/@n | //a[@n = 3]/@n", "number -3"},
        {"-(//a/@n)", "number -1"},
        {"@*", "nodes @n @p:q", "//a[3]"},
        {"count(@*)", "number 0", "/r"},
        {"//@p:q", "nodes @p:q"},
        {"//p:q", "nodes"},
        {"//e/ancestor::node()", "nodes / r"},
        {"ancestor-or-self::node()", "nodes /", "/"},
        {"name(..)", "string ", "/r"},
        {"count(../..)", "number 1", "//e"},
    };
    xptest::Doc d(Doc, GetParam());
    ASSERT_EQ(d.parseError(), 0u);
    ASSERT_EQ(LpxIsUnicode(d.ctx()) != 0, d.wide());
    for (const Case &c : cases)
        EXPECT_EQ(d.eval(c.expr, c.at), c.want) << c.expr << " at " << c.at;
}

TEST_P(XPathEvalTest, ContextIsRestoredAfterEachSubExpression) {
    xptest::Doc d(Doc, GetParam());
    // The predicate moves the focus to each a and each b, the outer count sees the root again.
    EXPECT_EQ(d.eval("count(a[2]/b) + count(a) + position() + last()", "/r"), "number 6");
    EXPECT_EQ(d.eval("concat(name(a[2]/b[1]), name(.), name(a[@n=3]/..))", "/r"), "string brr");
}

INSTANTIATE_TEST_SUITE_P(Encodings, XPathEvalTest, ::testing::ValuesIn(xptest::Encodings));

} // namespace
