// Which parts of an expression text the scanner offers for walking: the boundaries of the paths,
// the operators that look like name tests, and everything it must leave alone.
#include "xforms/xpath/SimplePathScanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xforms {
namespace {

std::string narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Each found path as text: "sum:" or "count:" before an aggregate's argument, "call|" between an
// instance() call and the path after it.
std::vector<std::string> scan(std::u16string_view text) {
    std::vector<std::string> out;
    for (const auto &p : SimplePathScanner(u"_tarvXF:instance").scan(text)) {
        std::string s;
        if (p.aggregate == SimplePathScanner::AGGREGATE_SUM)
            s = "sum:";
        else if (p.aggregate == SimplePathScanner::AGGREGATE_COUNT)
            s = "count:";
        if (p.fromInstance())
            s += narrow(text.substr(p.start, p.callEnd - p.start)) + "|";
        s += narrow(text.substr(p.pathBegin, p.pathEnd - p.pathBegin));
        // The whole span an aggregate replaces is the call.
        if (p.aggregate != SimplePathScanner::AGGREGATE_NONE) {
            EXPECT_EQ(text.substr(p.begin, 3),
                      p.aggregate == SimplePathScanner::AGGREGATE_SUM ? u"sum" : u"cou");
        }
        out.push_back(s);
    }
    return out;
}

TEST(SimplePathScannerTest, FindsPathsWhereAStepStartsFromSeveralNodes) {
    struct Case {
        const char16_t *text;
        std::vector<std::string> paths;
    } cases[] = {
        {u"../item/amount", {"../item/amount"}},
        {u"sum(../item/amount)", {"sum:../item/amount"}},
        {u"count(item/@id)", {"count:item/@id"}},
        {u"sum(../item/amount) * 1.1", {"sum:../item/amount"}},
        {u"sum(a/b) + count(c/d) - e/f", {"sum:a/b", "count:c/d", "e/f"}},
        {u"/order/item/amount", {"/order/item/amount"}},
        {u"/*/item", {"/*/item"}},
        {u"item/amount/..", {"item/amount/.."}},
        {u"item/*/text()", {"item/*/text()"}},
        {u"p:item/p:*/node()", {"p:item/p:*/node()"}},
        {u"child::item/attribute::id/parent::node()/self::item",
         {"child::item/attribute::id/parent::node()/self::item"}},
        {u"a / b", {"a / b"}},
        {u"_tarvXF:instance('o')/item/amount", {"_tarvXF:instance('o')|item/amount"}},
        {u"sum(_tarvXF:instance(\"o\")/item/amount)", {"sum:_tarvXF:instance(\"o\")|item/amount"}},
        // Steps with predicates, offered whole; the paths inside them come first.
        {u"item[1]/amount", {"item[1]/amount"}},
        {u"item/amount[. > 1]", {"item/amount[. > 1]"}},
        {u"../item[@id = 'x']", {"../item[@id = 'x']"}},
        {u"count(a/b[1])", {"count:a/b[1]"}},
        {u"../item[a/b > 3]/q", {"a/b", "../item[a/b > 3]/q"}},
        {u"sum(item[count(a/b) > 1]/c)", {"count:a/b", "sum:item[count(a/b) > 1]/c"}},
        {u"item[1][last()]/q[x/y]", {"x/y", "item[1][last()]/q[x/y]"}},
        // Descendants and following siblings, whose compiled form decides what is walked.
        {u"//amount", {"//amount"}},
        {u"count(//amount)", {"count://amount"}},
        {u"item//amount", {"item//amount"}},
        {u"item[1]//amount", {"item[1]//amount"}},
        {u"descendant::item/amount", {"descendant::item/amount"}},
        {u"following-sibling::a/b", {"following-sibling::a/b"}},
        {u"count(item[1]/following-sibling::item[q = 4])", {"count:item[1]/following-sibling::item[q = 4]"}},
        // Inside predicates and arguments of what is not walked.
        {u"_tarvXF:if(a/b = 1, c/d, 0)", {"a/b", "c/d"}},
        {u"(a/b)[1]", {"a/b"}},
        {u"a/b | c/d", {"a/b", "c/d"}},
        {u"-a/b", {"a/b"}},
        // "*" and names after an operand are operators; before one, name tests.
        {u"a/b*c/d", {"a/b", "c/d"}},
        {u"a/b div c/d", {"a/b", "c/d"}},
        {u"a/b mod 2", {"a/b"}},
        {u"div/mod and or/and", {"div/mod", "or/and"}},
        {u"*/* * */*", {"*/*", "*/*"}},
        // Names with the characters of operators and numbers.
        {u"a-b/c.d", {"a-b/c.d"}},
        {u"x - a/b", {"a/b"}},
        // An aggregate of something else, or with more than the path, stays a call of its own.
        {u"sum((a/b))", {"a/b"}},
        {u"sum(a/b | c/d)", {"a/b", "c/d"}},
        {u"string(a/b)", {"a/b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(scan(c.text), c.paths);
    }
}

TEST(SimplePathScannerTest, LeavesWhatOneWalkCannotDoOrDoesNotHelp) {
    for (const char16_t *text :
         {// one context per step
          u"../q * ../p", u"amount", u"@id", u"/order", u"_tarvXF:instance('o')/item", u"count(item)",
          u"sum(../item)", u"../../total", u"./a",
          // other axes, node types and starts
          u"ancestor::a/b", u"preceding-sibling::a/b", u"a/comment()", u"a/processing-instruction('x')",
          u"$v/a/b", u"_tarvXF:current()/a/b", u"xf:instance('o')/a/b", u"_tarvXF:instance('o')[1]/a/b",
          u"_tarvXF:instance(../id)/a/b", u"_tarvXF:instance('o')//a/b",
          // literals and numbers are no paths
          u"'a/b/c'", u"\"a/b\" = 'c/d'", u"1.5 div 2",
          // not XPath: the compiler reports it, from the text as written
          u"a/b/", u"a/b)", u"(a/b", u"a b/c", u"a/b[", u"a/f(x)/b", u"a/b::c/d", u"'a/b", u"a/#/b", u"",
          u"a:/b/c", u"unknown::a/b"}) {
        SCOPED_TRACE(narrow(text));
        EXPECT_EQ(scan(text), std::vector<std::string>());
    }
}

} // namespace
} // namespace xforms
