// Which calls of an expression text get the XForms prefix, and which texts stay as written.
#include "xforms/xpath/FunctionNameRewriter.h"

#include <gtest/gtest.h>

namespace xforms {
namespace {

struct RewriteCase {
    const char16_t *in;
    const char16_t *out;
};

std::string narrow(const std::u16string &s) {
    return std::string(s.begin(), s.end());
}

TEST(FunctionNameRewriterTest, RewriteTable) {
    const RewriteCase cases[] = {
        {u"if(../a > 1, 'x', 'y')", u"xf:if(../a > 1, 'x', 'y')"},
        {u"if (../a, 1, 2)", u"xf:if (../a, 1, 2)"},
        {u"if\t(../a, 1, 2)", u"xf:if\t(../a, 1, 2)"},
        {u"count(max(a))", u"count(xf:max(a))"},
        {u"instance('data')/item", u"xf:instance('data')/item"},
        {u"count(instance('a')/b[instance('c')/d = 1])",
         u"count(xf:instance('a')/b[xf:instance('c')/d = 1])"},
        {u"xf:instance('data')", u"xf:instance('data')"},
        {u"other:instance('data')", u"xf:instance('data')"},
        {u"xf2:instance('data')/a", u"xf:instance('data')/a"},
        {u"key('data')/a", u"xf:instance('data')/a"},
        {u"my:key('data')", u"my:key('data')"},
        {u"xforms:if(a, b, c)", u"xforms:if(a, b, c)"},
        {u"xf2:if(a, b, c)", u"xf2:if(a, b, c)"},
        {u"foo:current()", u"xf:current()"},
        {u"current()/a", u"xf:current()/a"},
        {u"tarv-sprintf('%S', 'a')", u"xf:tarv-sprintf('%S', 'a')"},
        {u"boolean-from-string(../b) and seconds-from-dateTime(../d) > 0",
         u"xf:boolean-from-string(../b) and xf:seconds-from-dateTime(../d) > 0"},
        // Literals, of either quote, are never rewritten.
        {u"concat('if(', a)", u"concat('if(', a)"},
        {u"concat(\"min(\", 'a\"b', now())", u"concat(\"min(\", 'a\"b', xf:now())"},
        {u"'unterminated if(", u"'unterminated if("},
        // Element names equal to function names are paths, not calls.
        {u"../min + ../max", u"../min + ../max"},
        {u"min/if[avg = 1]", u"min/if[avg = 1]"},
        {u"child::index", u"child::index"},
        {u"@months", u"@months"},
        {u"$now", u"$now"},
        // Names are whole NCNames: none of these is a call of an XForms function.
        {u"my_if(a)", u"my_if(a)"},
        {u"a-if(b)", u"a-if(b)"},
        {u"x.min(b)", u"x.min(b)"},
        {u"5-if(a, 1, 2)", u"5-xf:if(a, 1, 2)"},
        {u"if(a,1,2)", u"xf:if(a,1,2)"},
        {u"(../a + ../b)", u"(../a + ../b)"},
        {u"", u""},
        {u"\u00e9t\u00e9 + if(a, 1, 2)", u"\u00e9t\u00e9 + xf:if(a, 1, 2)"},
    };
    FunctionNameRewriter rewriter;
    for (const auto &c : cases) {
        std::u16string text = c.in;
        rewriter.rewrite(text, u"xf");
        EXPECT_EQ(text, c.out) << narrow(c.in);
    }
}

} // namespace
} // namespace xforms
