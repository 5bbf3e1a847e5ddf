// The walked paths against Xalan's own evaluation: one table of expressions over a varied instance
// (empty sets, values that are no numbers, attributes, namespaces, nested items, nodes reached from
// several contexts, paths with ".."), each compared with the same expression whose walked paths carry
// a predicate that keeps every node, which leaves them to Xalan. Results and dependencies must agree
// exactly, also after the data changes under kept node lists.
#include "xforms/xpath/SimplePathEvaluator.h"

#include "xforms/XFormsDocumentFactory.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/model/XXPathEvaluator.h"
#include "xforms/testing/ParsedXml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <xercesc/dom/DOM.hpp>

namespace xforms {
namespace {

using namespace xercesc;
using testing::ParsedXml;

std::string narrow(const std::u16string &s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

const char *const PAGE = R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:h="http://www.w3.org/1999/xhtml"
      xmlns:xf="http://www.w3.org/2002/xforms" xmlns:p="urn:p" xmlns:q="urn:q">
  <head>
    <xf:model id="m">
      <xf:instance id="order"><order xmlns="" xmlns:z="urn:p">
        <item id="1" p:tag="a" z:tag2="b"><amount>10</amount><q>2</q><p:amount>5</p:amount></item>
        <item id="2"><amount> 2.5 </amount><amount>3</amount><!--c--></item>
        <item id="3"><amount>abc</amount><amount>1e3</amount></item>
        <item id="4" xmlns:r="urn:r"><amount/><amount>+1</amount></item>
        <item id="5"><amount>-1<b>2</b></amount><sub><item id="6"><amount>100</amount></item></sub></item>
        <group xmlns="urn:p"><item q:id="7"><amount>7</amount></item></group>
        <note>text<b>bold</b>more<![CDATA[cd]]><?pi x?></note>
        <empty/>
        <numbers><n>1</n><n>2.25</n><n> -0.5 </n><n>.5</n><n>4.</n></numbers>
        <cdata><v><![CDATA[4]]></v><v>1<![CDATA[2]]></v><v>8</v></cdata>
        <total/>
      </order></xf:instance>
      <xf:instance id="other"><list xmlns=""><v>1</v><v>2</v><w><v>4</v><v>8</v></w><w><v>16</v></w></list></xf:instance>
    </xf:model>
  </head>
  <body/>
</html>)";

// "{path}" marks a path the engine walks. Xalan's form of it keeps every node through a predicate,
// which no walk takes: "path[boolean(1)]", with ".." and "." spelled out as steps that accept one. A
// marked path inside the predicate of another is walked when the outer one is not; in Xalan's
// form it carries the predicate too, so that nothing of that form is walked.
std::u16string xalanForm(const std::u16string &marked, size_t &i) {
    std::u16string out;
    while (i < marked.size() && marked[i] != u'}') {
        if (marked[i] != u'{') {
            out.push_back(marked[i++]);
            continue;
        }
        ++i;
        std::u16string path = xalanForm(marked, i);
        ++i; // the closing brace
        if (path.size() >= 2 && path.compare(path.size() - 2, 2, u"..") == 0)
            path = path.substr(0, path.size() - 2) + u"parent::node()";
        else if (path.back() == u'.')
            path = path.substr(0, path.size() - 1) + u"self::node()";
        out += path + u"[boolean(1)]";
    }
    return out;
}

std::u16string xalanForm(const std::u16string &marked) {
    size_t i = 0;
    return xalanForm(marked, i);
}

std::u16string walkedForm(const std::u16string &marked) {
    std::u16string out;
    for (char16_t c : marked)
        if (c != u'{' && c != u'}')
            out.push_back(c);
    return out;
}

// The outermost marked paths: those that are walked.
size_t markedCount(const std::u16string &marked) {
    size_t count = 0;
    int depth = 0;
    for (char16_t c : marked) {
        if (c == u'{' && depth++ == 0)
            ++count;
        else if (c == u'}')
            --depth;
    }
    return count;
}

// Same kind and value; numbers to the bit, any NaN matching any NaN.
void expectSameResult(const XXPathResult &walked, const XXPathResult &xalan) {
    ASSERT_EQ(walked.getType(), xalan.getType());
    switch (walked.getType()) {
    case XXPathResult::TYPE_NUMBER: {
        const double a = walked.getNumber();
        const double b = xalan.getNumber();
        EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0) << a << " " << b;
        break;
    }
    case XXPathResult::TYPE_BOOLEAN:
        EXPECT_EQ(walked.getBoolean(), xalan.getBoolean());
        break;
    case XXPathResult::TYPE_STRING:
        EXPECT_EQ(walked.getString(), xalan.getString());
        break;
    default:
        EXPECT_EQ(walked.getNodes(), xalan.getNodes());
        break;
    }
}

class SimplePathTest : public ::testing::Test {
protected:
    SimplePathTest() : xml(PAGE) {
        initializeXFormsRuntime();
        page = std::make_unique<XFormsDocument>(xml.document(), &host, false, engineElements());
        evaluator = std::make_unique<XXPathEvaluator>(page.get(), &host);
        evaluator->resetEnvironment(xml.document());
    }

    DOMNode *context(const char16_t *name) const {
        if (std::u16string(name) == u"item1")
            return xml.element(u"item");
        if (std::u16string(name) == u"id")
            return xml.element(u"item")->getAttributeNode(u"id");
        return xml.element(name);
    }

    // Evaluates both forms from the context and compares them, with their dependencies.
    void expectSame(const std::u16string &marked, const char16_t *contextName) {
        SCOPED_TRACE(narrow(marked) + " from " + narrow(contextName));
        DOMNode *from = context(contextName);
        ASSERT_NE(from, nullptr);
        const size_t walkedBefore = evaluator->getWalkedPathCount();
        const size_t compiledBefore = evaluator->getCompiledCount();
        auto walked = evaluator->evaluate(walkedForm(marked), from);
        // Each marked path is walked (a second evaluation uses the form compiled the first time).
        if (evaluator->getCompiledCount() != compiledBefore) {
            EXPECT_EQ(evaluator->getWalkedPathCount() - walkedBefore, markedCount(marked));
        }
        const size_t walkedAfter = evaluator->getWalkedPathCount();
        auto xalan = evaluator->evaluate(xalanForm(marked), from);
        EXPECT_EQ(evaluator->getWalkedPathCount(), walkedAfter) << "the predicate form is Xalan's";
        ASSERT_TRUE(walked && xalan);
        expectSameResult(*walked, *xalan);
        const std::vector<DOMNode *> walkedReads =
            evaluator->computeDependentNodeSets(walkedForm(marked), from);
        EXPECT_EQ(walkedReads, evaluator->computeDependentNodeSets(xalanForm(marked), from));
    }

    MemoryHost host{0};
    ParsedXml xml;
    std::unique_ptr<XFormsDocument> page;
    std::unique_ptr<XXPathEvaluator> evaluator;
};

struct Case {
    const char16_t *expression;
    const char16_t *context;
};

const Case CASES[] = {
    // Elements, sums and counts: values with spaces, signs, exponents, empty and mixed content.
    {u"{../item/amount}", u"total"},
    {u"sum({../item/amount})", u"total"},
    {u"count({../item/amount})", u"total"},
    {u"sum({../numbers/n})", u"total"},
    {u"sum({../item/sub/item/amount})", u"total"},
    {u"string({../item/amount})", u"total"},
    {u"{../item/amount} = 3", u"total"},
    {u"sum({../item/amount}) > 0", u"total"},
    {u"count({../item/*}) * 2", u"total"},
    {u"sum({../numbers/n}) + count({../item/q})", u"total"},
    {u"avg({../numbers/n})", u"total"},
    {u"min({../numbers/n})", u"total"},
    {u"max({../item/sub/item/amount})", u"total"},
    {u"count-non-empty({../item/amount})", u"total"},
    // Empty sets: an empty sum is 0.
    {u"{../nosuch/x}", u"total"},
    {u"sum({../nosuch/x})", u"total"},
    {u"count({../item/nosuch})", u"total"},
    {u"sum({../empty/*/x})", u"total"},
    {u"sum({../total/..})", u"total"},
    // Attributes, with namespaces and namespace declarations (no attributes in XPath).
    {u"{../item/@id}", u"total"},
    {u"sum({../item/@id})", u"total"},
    {u"{../item/@*}", u"total"},
    {u"../item/@node()", u"total"}, // Xalan's counts namespace declarations: left to it
    {u"{../item/@p:*}", u"total"},
    {u"{../item/@p:tag}", u"total"},
    {u"{../*/@*}", u"order"},
    {u"{../group/p:item/@q:id}", u"total"},
    {u"{../item/@*/..}", u"total"},
    {u"{../item/@id/.}", u"total"},
    {u"{../item/@id/text()}", u"total"},
    {u"{../item/@id/node()}", u"total"},
    {u"count({../item/@*/../@id})", u"total"},
    // Namespaces of elements: prefixes through the page, the empty namespace of unprefixed names.
    {u"{../group/p:item/p:amount}", u"total"},
    {u"{../p:group/p:item}", u"total"},
    {u"{../group/p:item}", u"total"},
    {u"{../item/p:amount}", u"total"},
    {u"{../*/*}", u"total"},
    {u"count({../*/p:*})", u"total"},
    {u"{../*/q:*}", u"total"},
    // Parents: each reached from several children, once.
    {u"{../item/amount/..}", u"total"},
    {u"{../item/*/..}", u"total"},
    {u"{../item/amount/../@id}", u"total"},
    {u"{../item/amount/../../total}", u"total"},
    {u"{../item/amount/../../..}", u"total"},
    {u"{../item/sub/item/../..}", u"total"},
    {u"{../item/amount/parent::item}", u"total"},
    {u"{../item/amount/parent::sub}", u"total"},
    // Self, text and other node kinds.
    {u"{../item/self::item/amount}", u"total"},
    {u"{../item/amount/self::node()}", u"total"},
    {u"{../*/self::item}", u"total"},
    {u"{../note/text()}", u"total"}, // Xalan's text() leaves CDATA sections out
    {u"{../cdata/v/text()}", u"total"},
    {u"sum({../cdata/v})", u"total"},
    {u"sum({../cdata/v/node()})", u"total"},
    {u"{../note/node()}", u"total"},
    {u"{../item/node()}", u"total"},
    {u"{../item/amount/node()}", u"total"},
    {u"{../item/amount/text()}", u"total"},
    {u"sum({../item/amount/text()})", u"total"},
    {u"{child::item/child::amount}", u"order"},
    {u"{item/amount}", u"order"},
    {u"{amount/../q}", u"item1"},
    {u"{../../item/amount}", u"id"},
    // From the root and from instance().
    {u"{/h:html/h:head/xf:model/xf:instance/order/item}", u"total"},
    {u"count({/*/*})", u"total"},
    {u"{/h:html/*}", u"total"},
    {u"sum({instance('other')/w/v})", u"total"},
    {u"{instance('other')/*/v}", u"total"},
    {u"count({instance('order')/item/amount})", u"total"},
    {u"{xf:instance('other')/w/v}", u"total"},
    {u"sum({key('other')/w/v})", u"total"},
    // Positions: a number, last(), several in a row, on each axis; numbers no position has.
    {u"{../item[1]/amount}", u"total"},
    {u"{../item[2]/amount[2]}", u"total"},
    {u"{../item[last()]/amount}", u"total"},
    {u"{../item/amount[last()]}", u"total"},
    {u"{../item/amount[1]}", u"total"},
    {u"{../item[0]}", u"total"},
    {u"{../item[1.5]}", u"total"},
    {u"{../item[-1]}", u"total"},
    {u"{../item[99]}", u"total"},
    {u"{../item[1][1]}", u"total"},
    {u"{../item[2][1]}", u"total"},
    {u"{../item[1][2]}", u"total"},
    {u"{../item[last()][1]}", u"total"},
    {u"{../item[3][last()]}", u"total"},
    {u"{../*[3]}", u"total"},
    {u"{../item/@*[1]}", u"total"},
    {u"{../item/@*[last()]}", u"total"},
    {u"{../item/node()[2]}", u"total"},
    {u"{../item/amount/parent::*[1]}", u"total"},
    {u"{../item/amount/parent::item[last()]/@id}", u"total"},
    {u"{../item/self::item[2]}", u"total"},
    {u"{../item/self::item[1]/q}", u"total"},
    {u"sum({../item[2]/amount})", u"total"},
    {u"count({../item[last()]/amount})", u"total"},
    // Comparisons with numbers and strings, either way round: some node compares true; = and !=
    // compare strings with a string, relations always numbers.
    {u"{../item[@id = 2]}", u"total"},
    {u"{../item[@id = '2']}", u"total"},
    {u"{../item[@id != '2']}", u"total"},
    {u"{../item[@id > 2]}", u"total"},
    {u"{../item[2 < @id]}", u"total"},
    {u"{../item['3' <= @id]}", u"total"},
    {u"{../item[@id >= '3']}", u"total"},
    {u"{../item[@id = 'x']}", u"total"},
    {u"{../item[@p:tag = \"a\"]}", u"total"},
    {u"{../item[amount = 3]}", u"total"},
    {u"{../item[amount != 3]}", u"total"},
    {u"{../item[amount = ' 2.5 ']}", u"total"},
    {u"{../item[amount = 2.5]}", u"total"},
    {u"{../item[amount = 'abc']}", u"total"},
    {u"{../item[amount < 'x']}", u"total"},
    {u"{../item[amount != 'zzz']}", u"total"},
    {u"{../item[amount = 1000]/@id}", u"total"},
    {u"{../item[amount = -1]}", u"total"},
    {u"{../item/amount[. > 2]}", u"total"},
    {u"{../item/amount[. = '']}", u"total"},
    {u"{../item/amount[. != 1]}", u"total"},
    {u"{../item/amount[. = '-12']}", u"total"},
    {u"{../numbers/n[. > 0]}", u"total"},
    {u"{../numbers/n[. >= -0.5]}", u"total"},
    {u"{../numbers/n[-0.5 = .]}", u"total"},
    {u"{../numbers/n[. <= 1][last()]}", u"total"},
    {u"sum({../numbers/n[. > 0]})", u"total"},
    {u"count({../item[amount > 5]})", u"total"},
    {u"sum({../item[q = 2]/amount})", u"total"},
    {u"{../item[{sub/item/amount} = 100]}", u"total"},
    {u"{../item[{amount/text()} = 3]/@id}", u"total"},
    {u"{../item[../total = '']/@id}", u"total"},
    {u"{../item[@id = 3]/../item[1]}", u"total"},
    {u"{../group/p:item[@q:id = 7]/p:amount}", u"total"},
    {u"{../cdata/v[. = 12]}", u"total"},
    {u"{../cdata/v[. = '4']}", u"total"},
    {u"{../note[. = 'textboldmorecd']}", u"total"},
    {u"{../item[@id = 1]/@*[. = 'a']}", u"total"},
    // A path alone: some node.
    {u"{../item[sub]}", u"total"},
    {u"{../item[@p:tag]/q}", u"total"},
    {u"{../item[{amount/b}]}", u"total"},
    {u"{../*[@id]/amount}", u"total"},
    {u"{../item[q][1]}", u"total"},
    {u"{../item[1][q]}", u"total"},
    {u"{../item[amount][last()]/@id}", u"total"},
    {u"{../item[/*]}", u"total"},
    {u"{../item[@nosuch]}", u"total"},
    // From instance(), from another context.
    {u"{instance('other')/w[v = 16]/v}", u"total"},
    {u"sum({instance('other')/w[1]/v})", u"total"},
    {u"count({instance('other')/v[. > 1]})", u"total"},
    {u"{../../item[@id = 3]}", u"id"},
    {u"{item[2]/amount}", u"order"},
    {u"{amount[2]}", u"item1"},
    {u"{../item[position() = 2]}", u"total"},
    {u"{../item[3 = position()]/amount}", u"total"},
    {u"{../item[position() = 9]}", u"total"},
    {u"{../item[true()]}", u"total"},
    {u"sum({../item[true()]/amount})", u"total"},
    {u"{../item[false()]}", u"total"},
    {u"{../item[true()][2]/@id}", u"total"},
    {u"{../item[position() = 2][last()]}", u"total"},
    {u"../item[position() > 1]", u"total"},
    // "and" and "or" of the kinds decided from the node alone, bracketed and nested; number() of a
    // path: its first node's number, NaN for none.
    {u"{../item[amount > 2 and @id < 5]}", u"total"},
    {u"{../item[amount = 3 or q]/@id}", u"total"},
    {u"{../item[(amount = 3 or q) and @id != 2]}", u"total"},
    {u"{../item[@id > 1 and amount > 2 or @id = 1]}", u"total"},
    {u"{../item[true() and sub]}", u"total"},
    {u"{../item[false() or amount = 'abc']}", u"total"},
    {u"count({../item[q and amount > 5]})", u"total"},
    {u"sum({../item[amount > 0 and amount < 50]/amount})", u"total"},
    {u"{../item[amount > 2 and @id < 5][2]}", u"total"},
    {u"{../item[number(amount) > 2]}", u"total"},
    {u"{../item[number(amount) != 10]}", u"total"},
    {u"{../item[3 < number(@id)]}", u"total"},
    {u"{../item[number(amount) = '2.5']}", u"total"},
    {u"{../item[number(nosuch) != 1]}", u"total"},
    {u"{../numbers/n[number(.) >= 1]}", u"total"},
    {u"sum({../item[number(amount) > 2 and @id]/amount})", u"total"},
    {u"../item[position() = 1 and q]", u"total"},
    {u"../item[1 and q]", u"total"},
    {u"../item[last() or q]", u"total"},
    // Descendants, from the root and from nodes, nested in one another, then attributes or self.
    {u"count({//amount})", u"total"},
    {u"{//item}", u"total"},
    {u"{//item/@id}", u"total"},
    {u"{//item/self::item/@*}", u"total"},
    {u"{..//amount}", u"total"},
    {u"sum({..//amount})", u"total"},
    {u"{../item//amount}", u"total"},
    {u"{..//item[amount > 5]}", u"total"},
    {u"{..//item[amount > 5 and @id]/@id}", u"total"},
    {u"{..//node()}", u"total"},
    {u"{..//text()}", u"total"},
    {u"{..//p:*}", u"total"},
    {u"{.//node()}", u"id"},
    {u"{//n[. > 1]}", u"total"},
    {u"//numbers/n[. > 1]", u"total"},
    {u"{../descendant::amount}", u"total"},
    {u"{../descendant::amount[2]}", u"total"},
    {u"{../item/descendant::amount[1]}", u"total"},
    {u"{../descendant::item[last()]/@id}", u"total"},
    {u"{../descendant-or-self::node()/child::item[@id > 4]}", u"total"},
    // Positions after "//" count per parent, and steps below nodes that may nest: left to Xalan.
    {u"//item[1]", u"total"},
    {u"//item/amount", u"total"},
    {u"count(//item//amount)", u"total"},
    {u"../descendant-or-self::item/amount", u"total"},
    // Following siblings, from one start and from several, with positions.
    {u"{../item[1]/following-sibling::item}", u"total"},
    {u"count({../item[1]/following-sibling::item[amount > 2]})", u"total"},
    {u"{../item/following-sibling::item}", u"total"},
    {u"{../item/following-sibling::item[1]/@id}", u"total"},
    {u"{../item/following-sibling::*[2]}", u"total"},
    {u"{../item/following-sibling::item[last()]}", u"total"},
    {u"{../item/amount/following-sibling::node()}", u"total"},
    {u"{../item/amount[1]/following-sibling::amount}", u"total"},
    {u"{../*/following-sibling::*[1]}", u"total"},
    {u"{../numbers/n/following-sibling::n[. > 1][1]}", u"total"},
    {u"{../item/@id/following-sibling::node()}", u"total"},
    {u"{../item/following-sibling::item[q or amount = 3]/amount}", u"total"},
    {u"{../item[2]/following-sibling::item[amount][1]/following-sibling::*}", u"total"},
    {u"//item/following-sibling::item", u"total"},
    // Predicates the walk does not take stay with Xalan; walkable paths inside them are walked.
    {u"../item[amount = ../total]", u"total"},
    {u"../item[count({amount[. > 2]}) > 0]/@id", u"total"},
    {u"../item[count({*/text()}) > 1]", u"total"},
    // Inside predicates and unions, and next to paths that stay with Xalan.
    {u"count(../item[count({*/text()}) > 1])", u"total"},
    {u"{../item/amount} | {../group/p:item/p:amount}", u"total"},
    {u"count({../item/amount} | {../item[2]/q})", u"total"},
    {u"string({../item[2]/amount})", u"total"},
    {u"{../item[1]/amount} = 10", u"total"},
    {u"{../item[amount = 3]} | {../item[1]}", u"total"},
    {u"({../item/amount})[2]", u"total"},
    {u"({../item/amount})[last()]", u"total"},
    {u"if(count({../item/amount}) > 3, sum({../numbers/n}), 0)", u"total"},
};

TEST_F(SimplePathTest, WalkedPathsGiveXalansResults) {
    for (const Case &c : CASES)
        expectSame(c.expression, c.context);
}

// Whole expressions of arithmetic, comparisons, "and" and "or" over walked paths and literals,
// which the engine evaluates without Xalan: NaN from empty sets and texts that are no numbers,
// division by zero, mod with signs, negative zero, and XPath's conversions between node-sets,
// numbers, strings and booleans in comparisons.
const Case FORMULAS[] = {
    {u"{../item/q} * {../item/amount}", u"total"},
    {u"{q} * {amount}", u"item1"},
    {u"{@id} + {q}", u"item1"},
    {u"{../item/amount} + 1", u"total"},
    {u"{../nosuch} + 1", u"total"},
    {u"{../item[3]/amount} * 2", u"total"},
    {u"{../item[2]/amount} - {../item[2]/amount[2]}", u"total"},
    {u"{../empty} * 1", u"total"},
    {u"{../note} + 0", u"total"},
    {u"{../item/@id} * 10", u"total"},
    {u"{../cdata/v} * 1", u"total"},
    {u"{../item/amount} div 0", u"total"},
    {u"-{../item/amount} div 0", u"total"},
    {u"0 div 0", u"total"},
    {u"{../empty} div {../empty}", u"total"},
    {u"1 div -{../nosuch}", u"total"},
    {u"{../item/q} mod 0", u"total"},
    {u"-7 mod 3", u"total"},
    {u"7 mod -3", u"total"},
    {u"{../numbers/n[2]} mod 1", u"total"},
    {u"5.5 mod {../item/q}", u"total"},
    {u"-{../item/q}", u"total"},
    {u"-(-{../item/q})", u"total"},
    {u"-0 * {../item/q}", u"total"},
    {u"0 - 0", u"total"},
    {u"({../item/q} + 1) * -2", u"total"},
    {u"'3' * {../item/q}", u"total"},
    {u"'x' + 1", u"total"},
    {u"' 4 ' * 2", u"total"},
    {u"sum({../item/amount}) div count({../item/amount})", u"total"},
    {u"sum({../numbers/n}) - count({../numbers/n}) * {../item/q}", u"total"},
    {u"({../item/q})", u"total"},
    {u"{../total}", u"total"},
    {u"{..}", u"total"},
    {u"sum({../numbers})", u"total"},
    {u"count({@*})", u"item1"},
    {u"'text'", u"total"},
    {u"42", u"total"},
    {u"-1.5", u"total"},
    // Node-sets against numbers, strings, node-sets and booleans.
    {u"{../numbers/n} > 2", u"total"},
    {u"2 < {../numbers/n}", u"total"},
    {u"{../numbers/n} = 2.25", u"total"},
    {u"{../numbers/n} != 1", u"total"},
    {u"{../numbers/n} = '1'", u"total"},
    {u"{../numbers/n} = ' -0.5 '", u"total"},
    {u"'4.' = {../numbers/n}", u"total"},
    {u"{../numbers/n} < 'x'", u"total"},
    {u"{../numbers/n} >= '2'", u"total"},
    {u"{../nosuch} = 0", u"total"},
    {u"{../nosuch} != 0", u"total"},
    {u"{../nosuch} != ''", u"total"},
    {u"{../item/amount} = {../numbers/n}", u"total"},
    {u"{../item/amount} != {../item/amount}", u"total"},
    {u"{../item/amount} < {../numbers/n}", u"total"},
    {u"{../nosuch} = {../nosuch}", u"total"},
    {u"{../item/q} = {../item/@id}", u"total"},
    {u"({../item/q} = 2) = {../nosuch}", u"total"},
    {u"{../nosuch} != ({../item/q} = 2)", u"total"},
    {u"({../item/q} > 1) > {../nosuch}", u"total"},
    {u"({../item/q} > 1) = ({../nosuch} > 1)", u"total"},
    {u"({../item/q} > 1) > ({../nosuch} > 1)", u"total"},
    {u"({../item/q} = 2) + 1", u"total"},
    {u"({../item/q} = 2) = 1", u"total"},
    {u"'' = ({../nosuch} = 1)", u"total"},
    {u"({../nosuch} = 1) = 0", u"total"},
    {u"1 = 1.0", u"total"},
    {u"'a' = 'a'", u"total"},
    {u"'a' != 'b'", u"total"},
    {u"'2' = 2", u"total"},
    {u"'abc' < 1", u"total"},
    {u"3 > 2 > 1", u"total"},
    {u"0 div 0 = 0 div 0", u"total"},
    {u"0 div 0 != 0 div 0", u"total"},
    // "and" and "or".
    {u"{../item/q} > 1 and {../nosuch}", u"total"},
    {u"{../nosuch} or {../item/q} = 2", u"total"},
    {u"{../empty} and 'x'", u"total"},
    {u"0 or ''", u"total"},
    {u"0 div 0 or {../item/q} - 2", u"total"},
    {u"{../item[1]/amount} = 10 and {../item[2]/amount} = 3", u"total"},
};

TEST_F(SimplePathTest, FormulasGiveXalansResults) {
    for (const Case &c : FORMULAS) {
        expectSame(c.expression, c.context);
        EXPECT_TRUE(evaluator->isFormula(walkedForm(c.expression))) << narrow(c.expression);
    }
    // Anything else in the expression, and paths from instance(), leave it to Xalan as a whole.
    for (const std::u16string marked :
         {u"{instance('other')/w/v} * 2", u"number({../item/q}) * 2", u"{../item/q} * ../item[boolean(1)]",
          u"{../item/q} | {../item/amount}", u"{../item/q} = true()"}) {
        expectSame(marked, u"total");
        EXPECT_FALSE(evaluator->isFormula(walkedForm(marked))) << narrow(marked);
    }
}

TEST_F(SimplePathTest, KeptNodesFollowEveryChangeOfTheData) {
    const std::u16string sum = u"sum({../item/sub/item/amount})";
    const std::u16string count = u"count({../item/amount/text()})";
    const std::u16string nodes = u"{../item/*/..}";
    const std::u16string second = u"{../item[2]/amount[1]}";
    const std::u16string last = u"sum({../item[last()]/*[last()]})";
    const std::u16string compared = u"{../item[amount > 5]/@id}";
    auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        for (const std::u16string &e : {sum, count, nodes, second, last, compared})
            expectSame(e, u"total");
    };
    check("as loaded");
    DOMDocument *doc = xml.document();
    DOMElement *sub = xml.element(u"sub");
    DOMElement *added = doc->createElement(u"item");
    DOMElement *amount = doc->createElement(u"amount");
    amount->appendChild(doc->createTextNode(u"5"));
    added->appendChild(amount);
    sub->appendChild(added);
    check("item appended");
    static_cast<DOMText *>(amount->getFirstChild())->setData(u"6");
    check("value changed");
    // An empty amount gets its text.
    DOMElement *empty = static_cast<DOMElement *>(xml.element(u"item", 3)->getFirstChild());
    ASSERT_FALSE(empty->hasChildNodes());
    empty->appendChild(doc->createTextNode(u"9"));
    check("text added");
    sub->insertBefore(doc->createElement(u"item"), added);
    check("item inserted");
    // As the engine does, the evaluator forgets a subtree before it is released.
    evaluator->forgetNodes(sub->removeChild(added));
    added->release();
    check("item removed");
    xml.element(u"item", 1)->setTextContent(u"12");
    check("content replaced");
    DOMElement *replacement = doc->createElement(u"amount");
    replacement->appendChild(doc->createTextNode(u"50"));
    DOMNode *nested = xml.element(u"sub")->getFirstChild()->getFirstChild();
    nested->getParentNode()->replaceChild(replacement, nested);
    evaluator->forgetNodes(nested);
    nested->release();
    check("amount replaced");
    DOMNode *item = xml.element(u"item");
    evaluator->forgetNodes(item->getParentNode()->removeChild(item));
    item->release();
    check("first item removed");
}

TEST_F(SimplePathTest, FailuresAreReportedForTheTextAsWritten) {
    // A prefix that does not resolve, a function that does not exist: the walked form never shows.
    for (const char16_t *e :
         {u"sum(../item/zz:amount)", u"nosuch(../item/amount)", u"count(../item/amount) +"}) {
        SCOPED_TRACE(narrow(e));
        const size_t walked = evaluator->getWalkedPathCount();
        try {
            evaluator->evaluate(e, xml.element(u"total"));
            ADD_FAILURE() << "no exception";
        } catch (const XFormsException &ex) {
            EXPECT_EQ(ex.getCode(), 4);
            EXPECT_EQ(ex.getMessage().find(SimplePathEvaluator::PREFIX), std::u16string::npos);
        }
        EXPECT_EQ(evaluator->getWalkedPathCount(), walked);
    }
}

TEST_F(SimplePathTest, PathCallsWithoutAPathFailWithTheUsageText) {
    for (const char16_t *e :
         {u"_tarvXP:sum(99)", u"_tarvXP:path(-1)", u"_tarvXP:count()", u"_tarvXP:path(0, 1)"}) {
        SCOPED_TRACE(narrow(e));
        EXPECT_ANY_THROW(evaluator->evaluate(e, xml.element(u"total")));
    }
}

// A document with a DTD: entity references stay in the tree as nodes of their own.
TEST(SimplePathEntityTest, EntityReferencesReadAsXalanReadsThem) {
    initializeXFormsRuntime();
    MemoryHost host{0};
    ParsedXml xml("<!DOCTYPE d [<!ENTITY e '5'><!ENTITY f '<x>2</x>'>]>"
                  "<d><a>&e;</a><a>1&e;</a><a>&f;</a><b><c>1&e;</c><c>2</c><c>&f;3</c></b><total/></d>");
    XXPathEvaluator evaluator(nullptr, &host);
    evaluator.resetEnvironment(xml.document());
    DOMNode *total = xml.element(u"total");
    for (const std::u16string marked : {u"sum({../a/text()})", u"{../a/node()}",
                                        u"sum({../a/node()})", u"{/d/a}",
                                        u"sum({/d/a})",        u"count({/node()/node()})",
                                        u"{../a/x}",           u"sum({../b/c})",
                                        u"{../b/c/node()}",    u"sum({../b/c/text()})",
                                        u"{../a[. = 5]}",      u"{../a[. = 15]}",
                                        u"{../b/c[. = '15']}", u"{../b/c[. = 1]}",
                                        u"{../a[x = 2]}",      u"{../a[node()][2]}",
                                        u"count({//node()})",  u"{/d//x}",
                                        u"sum({//c})",         u"{../a/following-sibling::node()}"}) {
        SCOPED_TRACE(narrow(marked));
        expectSameResult(*evaluator.evaluate(walkedForm(marked), total),
                         *evaluator.evaluate(xalanForm(marked), total));
    }
}

} // namespace
} // namespace xforms

namespace xforms {
namespace {

// A parent with many children: a name among them is found through an index, which follows every
// insert and removal under the parent.
TEST(SimplePathIndexTest, NamesAmongManyChildrenAreFoundAsXalanFindsThem) {
    initializeXFormsRuntime();
    MemoryHost host{0};
    std::string text = "<d><list>";
    for (int i = 0; i < 200; ++i) {
        const std::string name = "v" + std::to_string(i % 50);
        text += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
    }
    ParsedXml xml(text + "</list><total/></d>");
    XXPathEvaluator evaluator(nullptr, &host);
    evaluator.resetEnvironment(xml.document());
    DOMNode *total = xml.element(u"total");
    auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        for (const std::u16string marked : {u"{../list/v7} + 0", u"{../list/v7} = 157", u"{../list/v49} * 1",
                                            u"{../list/v50} + 0", u"{../list/w} + 0"}) {
            SCOPED_TRACE(narrow(marked));
            expectSameResult(*evaluator.evaluate(walkedForm(marked), total),
                             *evaluator.evaluate(xalanForm(marked), total));
            EXPECT_TRUE(evaluator.isFormula(walkedForm(marked)));
            EXPECT_EQ(evaluator.computeDependentNodeSets(walkedForm(marked), total),
                      evaluator.computeDependentNodeSets(xalanForm(marked), total));
        }
    };
    check("as loaded");
    DOMDocument *doc = xml.document();
    DOMElement *list = xml.element(u"list");
    DOMElement *first = doc->createElement(u"v7");
    first->appendChild(doc->createTextNode(u"-1"));
    list->insertBefore(first, list->getFirstChild());
    DOMElement *added = doc->createElement(u"v50");
    added->appendChild(doc->createTextNode(u"5"));
    list->appendChild(added);
    check("v7 and v50 added");
    evaluator.forgetNodes(list->removeChild(first));
    first->release();
    DOMNode *seventh = xml.element(u"v7");
    evaluator.forgetNodes(list->removeChild(seventh));
    seventh->release();
    check("two v7 removed");
}

} // namespace
} // namespace xforms
