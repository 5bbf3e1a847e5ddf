// The lexer: the operator-position rule, numbers, literals, names with prefixes, axes and the
// texts it refuses.
#include "xml/testing/xptest.h"
#include "xml/xslt/xpath/lpxxplex.h"

namespace {

using namespace quillxml::xpath;

// The tokens as short words: kinds by name, names with their namespace after '='.
std::string tokens(lpxxpctx &c, const std::string &text) {
    // Refusals come back as "error" and their number, so good and bad inputs can share one table.
    try {
        std::string out;
        for (const Token &t : tokenize(c, text)) {
            // The end token is left out of the words, so an empty expression gives an empty
            // string.
            if (t.kind == TkEnd)
                break;
            if (!out.empty())
                out += ' ';
            switch (t.kind) {
            case TkNumber:
                out += "num:" + t.text;
                break;
            case TkLiteral:
                out += "lit:" + t.text;
                break;
            case TkNameTest:
                // The namespace is added only when there is one: "p:a" prints as name:a=urn:p and
                // "a" as name:a.
                out += "name:" + t.text + (t.ns.empty() ? "" : "=" + t.ns);
                break;
            case TkWildcard:
                out += "any" + (t.ns.empty() ? "" : "=" + t.ns);
                break;
            case TkFunction:
                out += "fn:" + t.text + (t.ns.empty() ? "" : "=" + t.ns);
                break;
            case TkNodeType:
                // Prints the local name alone, so "p:text()" and "text()" look the same here.
                out += "type:" + t.text;
                break;
            case TkAxis:
                out += "axis:" + t.text;
                break;
            case TkVar:
                out += "var:" + t.text + (t.ns.empty() ? "" : "=" + t.ns);
                break;
            case TkMul:
                out += "mul";
                break;
            case TkDiv:
                out += "div";
                break;
            case TkMod:
                out += "mod";
                break;
            case TkAnd:
                out += "and";
                break;
            case TkOr:
                out += "or";
                break;
            case TkDotDot:
                out += "..";
                break;
            case TkDot:
                out += ".";
                break;
            // The remaining kinds print as k and their TokKind number: k18 is '/', k22 is '(' and
            // k21 is ')'.
            default:
                out += "k" + std::to_string(t.kind);
            }
        }
        return out;
    } catch (const XPathError &e) {
        return "error " + std::to_string(e.number);
    }
}

TEST(XPathLexerTest, TokensFollowTheOperatorPositionRule) {
    // Binds p and nothing else, so q serves as the unbound prefix in the refused cases.
    xptest::Doc d("<r xmlns:p='urn:p'/>");
    ASSERT_EQ(d.parseError(), 0u);
    // Each pair holds an expression and the words it must give. "text (" shows that the '('
    // belongs to the node type token, as no k22 follows it, and "1 2" that two adjacent numbers
    // pass the lexer.
    const std::pair<const char *, const char *> cases[] = {
        {"2*3", "num:2 mul num:3"},
        {"a * b", "name:a mul name:b"},
        {"*", "any"},
        {"/*", "k18 any"},
        {"@*", "k17 any"},
        {"child::*", "axis:child any"},
        {"(*)", "k22 any k21"},
        {"a[*]", "name:a k7 any k8"},
        {"f(*, *)", "fn:f any k6 any k21"},
        {"1 + *", "num:1 k15 any"},
        {"a and *", "name:a and any"},
        {"div div div", "name:div div name:div"},
        {"mod mod mod", "name:mod mod name:mod"},
        {"a or b and c", "name:a or name:b and name:c"},
        {".5", "num:.5"},
        {"...", ".. ."},
        {"1.", "num:1."},
        {"text (", "type:text"},
        {"text()", "type:text k21"},
        {"foo(", "fn:foo"},
        {"p:text()", "type:text k21"},
        {"p:a", "name:a=urn:p"},
        {"p:*", "any=urn:p"},
        {"p:f(", "fn:f=urn:p"},
        {"xml:lang", "name:lang=http://www.w3.org/XML/1998/namespace"},
        {"$p:x", "var:x=urn:p"},
        {"$x", "var:x"},
        {"child::a", "axis:child name:a"},
        {"child ::a", "axis:child name:a"},
        {"'it''s'", "lit:it lit:s"},
        {"\"a'b\"", "lit:a'b"},
        {"a}b", "name:a"},
        {"1!=2", "num:1 k9 num:2"},
        // Refused: an unbound prefix, a name where an operator must stand, an unterminated
        // literal, '!' alone, an unknown axis, a character no token starts with.
        {"$q:x", "error 404"},
        {"q:a", "error 404"},
        {"a b", "error 409"},
        {"1 2", "num:1 num:2"},
        {"'abc", "error 409"},
        {"!a", "error 409"},
        {"sideways::a", "error 402"},
        {"#", "error 401"},
        {"p:", "error 401"},
    };
    // The expression is printed on a mismatch, which tells the cases apart.
    for (auto &[text, want] : cases)
        EXPECT_EQ(tokens(*d.xp(), text), want) << text;
}

TEST(XPathLexerTest, KeywordTablesGiveTheirCodes) {
    // The codes are positions in the tables. Checking a name in the middle and the last one
    // catches an insertion or removal before them, which would silently change what the numeric
    // cases in the parser refer to.
    EXPECT_EQ(functionCode("round"), 25);
    EXPECT_EQ(functionCode("unparsed-entity-uri"), 36);
    EXPECT_EQ(functionCode("format-number"), 11);
    // An unknown name must give 0, the value step() and callsTimed() would otherwise mistake for a
    // real entry.
    EXPECT_EQ(functionCode("fallback"), 0);
    // The first and last axes pin both ends of that table.
    EXPECT_EQ(axisCode("self"), 13);
    EXPECT_EQ(axisCode("ancestor"), 1);
    EXPECT_EQ(axisCode("sideways"), 0);
}

} // namespace
