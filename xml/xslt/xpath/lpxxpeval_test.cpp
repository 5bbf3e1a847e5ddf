// The evaluator over small documents, in UTF-8 and UTF-16 contexts: operators and their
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
        {"1 div (-4 mod 2)", "number -Infinity"}, // a zero remainder keeps the dividend's sign
        {"1 div (4 mod -2)", "number Infinity"},
        {"1 div (-0 mod 3)", "number -Infinity"},
        {"-5.5 mod 2", "number -1.5"},
        {"(1 div 0) mod 2", "number NaN"},
        {"9007199254740995 mod 2", "number 0"},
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

// Comparisons with node sets by the members' string values: "abc" held whole, split over text
// descendants, with a comment, a processing instruction and CDATA among them, and as an attribute;
// its prefix and a value that differs only at its end or by a leading space; empty values; numbers
// with white space around them and texts that are no number; sets of several members each.
const char *const ComparedDoc = "<r>"
                                "<s>abc</s><t>a<i>b</i>c</t><u>ab<!--x-->c<?p y?></u><c><![CDATA[ab]]>c</c>"
                                "<v>ab</v><w>abd</w><ws> abc</ws><e/><e2></e2>"
                                "<n> 12 </n><n2>12</n2><n3>1 2</n3><n4>12x</n4><n5>-3.5</n5>"
                                "<a v='abc' w='12'/>"
                                "<k>p</k><k>q</k><k>abc</k><l>x</l><l>y</l>"
                                "<m>\xC3\xA9\xE2\x80\xA6</m>"
                                "</r>";

TEST_P(XPathEvalTest, NodeSetComparisonsCompareStringValues) {
    const Case cases[] = {
        // A node against a node: the texts, however the tree splits them.
        {"s = t", "true"},
        {"s = u", "true"},
        {"s = c", "true"},
        {"t = s/../u", "true"},
        {"s = s", "true"},
        {"s = v", "false"},
        {"v = s", "false"},
        {"s = w", "false"},
        {"s = ws", "false"},
        {"e = e2", "true"},
        {"e = s", "false"},
        {"s = a/@v", "true"},
        {"a/@v = t", "true"},
        {"n = n2", "false"}, // strings, not numbers
        {"a/@w = n2", "true"},
        // != holds when any two members differ.
        {"s != t", "false"},
        {"s != v", "true"},
        {"s != s", "false"},
        {"k != k", "true"},
        {"(s | t | u) != (c | a/@v)", "false"},
        {"(s | t | v) != c", "true"},
        {"c != (s | t | w)", "true"},
        {"e != e2", "false"},
        // Many against many: equal when any pair is.
        {"k = l", "false"},
        {"k = (l | s)", "true"},
        {"(k | l) = (v | w | t)", "true"},
        {"k = (v | w)", "false"},
        {"(v | w | e) = (s | e2)", "true"},
        // Empty sets compare false with anything but a boolean.
        {"none = none", "false"},
        {"none != s", "false"},
        {"s != none", "false"},
        {"none = ''", "false"},
        {"none < 1", "false"},
        {"none = true()", "false"},
        {"none = false()", "true"},
        // Strings.
        {"t = 'abc'", "true"},
        {"t = 'ab'", "false"},
        {"t = 'abcd'", "false"},
        {"t != 'abc'", "false"},
        {"u = 'abc'", "true"},
        {"ws = 'abc'", "false"},
        {"normalize-space(ws) = s", "true"},
        {"e = ''", "true"},
        {"e != ''", "false"},
        {"'abc' = k", "true"},
        {"'abc' != k", "true"},
        {"m = '\xC3\xA9\xE2\x80\xA6'", "true"},
        {"m = '\xC3\xA9'", "false"},
        // Numbers: white space around digits is no difference; anything else is no number.
        {"n = 12", "true"},
        {"12 = n", "true"},
        {"n3 = 12", "false"},
        {"n3 != 12", "true"},
        {"n4 = 12", "false"},
        {"n4 != 12", "true"},
        {"n5 < 0", "true"},
        {"s > 0", "false"},
        {"n = '12'", "false"},
        {"n < '13'", "true"},
        {"number(n) + n2", "number 24"},
        {"n4 + 0", "number NaN"},
        // Relations between sets: as numbers, any pair.
        {"n < n2", "false"},
        {"n <= n2", "true"},
        {"n > n5", "true"},
        {"n3 < n", "false"},
        {"(n3 | n5) < n", "true"},
        {"(n | n5) >= (n2 | n3)", "true"},
        {"(n | n5) > (n2 | n3)", "false"},
        {"n5 >= (n | n2)", "false"},
        {"(n | n2 | n5) < (n4 | s)", "false"},
        // Booleans: whether the set is empty, whatever the values.
        {"s = true()", "true"},
        {"e = true()", "true"},
        {"e != false()", "true"},
    };
    xptest::Doc d(ComparedDoc, GetParam());
    ASSERT_EQ(d.parseError(), 0u);
    for (const Case &c : cases)
        EXPECT_EQ(d.eval(c.expr, "/r"), c.want) << c.expr;
}

INSTANTIATE_TEST_SUITE_P(Encodings, XPathEvalTest, ::testing::ValuesIn(xptest::Encodings));

} // namespace
