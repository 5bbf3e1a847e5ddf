// The parser: the shape of the trees it builds, the errors it raises, and the bounds that keep
// deep or long expressions from exhausting the stack.
#include "xml/testing/xptest.h"

namespace {

using namespace quillxml::xpath;

// A tree as a nested form: (op l r), numbers, 'literals', $vars, f(args), and paths as steps
// axis:test[predicates], '/' when absolute.
std::string shape(const Expr *e);

std::string stepShape(const Step *s) {
    // Axes print as numbers: 14 is the implied child, 4 a written child, 5 descendant, 6
    // descendant-or-self and 15 the filter step.
    std::string out = std::to_string(s->axis) + ":";
    switch (s->test) {
    case TestName:
        out += s->name;
        break;
    case TestAny:
        out += "*";
        break;
    case TestText:
        out += "text()";
        break;
    case TestPINamed:
        out += "pi(" + s->name + ")";
        break;
    // Comment tests and an unnamed processing-instruction() also print as node(), so a case cannot
    // tell these apart.
    default:
        out += "node()";
    }
    // For a filter step the first bracket is the primary expression: "(a)[2]" prints as
    // 15:node()[{14:a}][2].
    for (size_t i = 0; i < s->preds.size(); ++i)
        out += "[" + shape(s->preds[i]) + "]";
    return out;
}

std::string shape(const Expr *e) {
    switch (e->kind) {
    case ExNumber:
        return numToStr(e->num);
    case ExLiteral:
        return "'" + e->text + "'";
    case ExVar:
        return "$" + e->text;
    case ExCall: {
        std::string out = e->text + "(";
        for (size_t i = 0; i < e->args.size(); ++i)
            out += (i ? " " : "") + shape(e->args[i]);
        return out + ")";
    }
    case ExOp:
        // The operator prints as its code, and a missing right side is left out, so negation shows
        // as (13 1).
        return "(" + std::to_string(e->op) + " " + shape(e->left) + (e->right ? " " + shape(e->right) : "") +
               ")";
    // Paths end here. The leading slash comes from op being 1, the mark that locationPath() sets
    // on absolute paths.
    default: {
        std::string out = e->op == 1 ? "/" : "";
        for (size_t i = 0; i < e->steps.size(); ++i)
            out += (i ? "/" : "") + stepShape(e->steps[i]);
        return "{" + out + "}";
    }
    }
}

std::string parsed(lpxxpctx &c, const std::string &text) {
    try {
        // Takes over the tree that parse() hands out and frees it once the shape has been printed.
        std::unique_ptr<xpexpr> tree(parse(c, text));
        return shape(tree->root);
    } catch (const XPathError &e) {
        return "error " + std::to_string(e.number);
    }
}

TEST(XPathParserTest, TreesHaveTheShapeOfTheGrammar) {
    xptest::Doc d("<r/>");
    ASSERT_EQ(d.parseError(), 0u);
    // Operator codes seen here are 0 or, 1 and, 2 equals, 8 plus, 9 minus, 10 times, 13 negation
    // and 14 union. The pair "//b" and "//b[1]" guards the shortening of '//', which must not
    // happen when a predicate counts positions.
    const std::pair<const char *, const char *> cases[] = {
        {"1 - 2 - 3", "(9 (9 1 2) 3)"},
        {"2 + 3 * 4", "(8 2 (10 3 4))"},
        {"--1", "1"},
        {"---1", "(13 1)"},
        {"-a | b", "(13 (14 {14:a} {14:b}))"},
        {"a or b and c = d", "(0 {14:a} (1 {14:b} (2 {14:c} {14:d})))"},
        {"/", "{/}"},
        {"count(/)", "count({/})"},
        {"f(/, /)", "f({/} {/})"},
        {"//b", "{/5:b}"},
        {"//b[1]", "{/6:node()/14:b[1]}"},
        {"a//b", "{14:a/5:b}"},
        {"a//@b", "{14:a/6:node()/3:b}"},
        {"$x[1]/a", "{15:node()[$x][1]/14:a}"},
        {"(a)", "{14:a}"},
        {"(a)[2]", "{15:node()[{14:a}][2]}"},
        {"f()", "f()"},
        {"f(1 , 2 )", "f(1 2)"},
        {"processing-instruction('x')", "{14:pi(x)}"},
        {"text()", "{14:text()}"},
        {"../@*", "{10:node()/3:*}"},
        {"child ::a", "{4:a}"},
        {"1.2.3", "error 409"},
        {"f(1 2)", "error 408"},
        {"f(1", "error 408"},
        {"(1", "error 408"},
        {"text(", "error 408"},
        {"processing-instruction(1)", "error 409"},
        {"a[1", "error 407"},
        {"//", "error 409"},
        {"a )", "error 409"},
        {"a b", "error 409"},
        // Any number of arguments; a core function's own count is checked as it is parsed.
        {"concat(1,2,3,4,5,6,7,8,9,10,11)", "concat(1 2 3 4 5 6 7 8 9 10 11)"},
        {"true(1)", "error 406"},
        {"round()", "error 406"},
        {"number(8, a)", "error 406"},
        {"concat('a')", "error 406"},
        {"..[a]", "error 409"},
        {"a/.[1]", "error 409"},
        {"", "error 409"},
    };
    for (auto &[text, want] : cases)
        EXPECT_EQ(parsed(*d.xp(), text), want) << text;
}

TEST(XPathParserTest, DeepAndLongExpressionsFailWithAnErrorInsteadOfTheStack) {
    xptest::Doc d("<r/>");
    // Far beyond the 400 levels allowed, so each nested text below must be refused early in the
    // parse.
    const size_t n = 10000;
    std::string nested = std::string(n, '(') + "1" + std::string(n, ')');
    std::string predicates;
    for (size_t i = 0; i < n; ++i)
        predicates += "a[";
    predicates += "1" + std::string(n, ']');
    // A hundred thousand signs, an even number, so they cancel and the value stays 1.
    std::string minus = std::string(n * 10, '-') + "1";
    std::string calls;
    for (size_t i = 0; i < n; ++i)
        calls += "f(";
    calls += std::string(n, ')');
    // Nothing is nested in this text or in the unions below. They are refused because each
    // operator puts the tree so far under a new node, which tests the height limit and not the
    // nesting count.
    std::string terms = "1";
    for (size_t i = 0; i < 100000; ++i)
        terms += "+1";
    std::string unions = "a";
    for (size_t i = 0; i < 100000; ++i)
        unions += "|a";
    // All five must give the same error number, whichever of the two limits they meet; the start
    // of the text identifies a failing one.
    for (const std::string *text : {&nested, &predicates, &calls, &terms, &unions})
        EXPECT_EQ(d.eval(*text), "error 412") << text->substr(0, 20);
    EXPECT_EQ(d.eval(minus), "number 1");
    // A long flat expression within the bound still works.
    std::string fine = "1";
    // 300 additions stay under the limit of 400, and 1 plus 300 ones makes 301.
    for (int i = 0; i < 300; ++i)
        fine += "+1";
    EXPECT_EQ(d.eval(fine), "number 301");
}

} // namespace
