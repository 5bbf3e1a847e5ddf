// The XPath layer end to end: the XForms functions over a small instance, compilation and its cache,
// context lists, prefixes, instance() and index() over a page, and dependency analysis.
#include "xforms/model/XXPathEvaluator.h"

#include "xforms/XFormsDocumentFactory.h"
#include "xforms/common/XFormsException.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"
#include "xforms/host/MemoryHost.h"
#include "xforms/testing/ParsedXml.h"
#include "xforms/xpath/XFormsXPathFunctions.h"
#include "xforms/xpath/XPathTarvSprintfFunction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex>

#include <xalanc/PlatformSupport/XSLException.hpp>
#include <xercesc/dom/DOM.hpp>

namespace xforms {
namespace {

using xercesc::DOMDocument;
using xercesc::DOMElement;
using xercesc::DOMNode;

// Used for trace labels, failure texts and the regex check only, because it loses information:
// each UTF-16 unit above 0x7F becomes one '?', so a character outside the basic plane gives two.
// Two different texts can therefore come out equal, and exact comparisons in the tests stay on the
// u16 strings.
std::string narrow(const std::u16string &s) {
    std::string out;
    for (char16_t c : s)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

using testing::ParsedXml;

// Source, text and level must all match exactly. The search covers everything the host has
// recorded so far and clears nothing, so a record left by an earlier evaluation in the same test
// satisfies it too.
bool logged(MemoryHost &host, const std::u16string &source, const std::u16string &text, int level) {
    for (const auto &r : host.records())
        if (r.source == source && r.message == text && r.level == level)
            return true;
    return false;
}

// White space matters here. The three items touch each other, so the children of <items> are
// exactly three elements and no text nodes. The text of <indented> starts with white space, for
// which min() is expected to give NaN. The item "abc" is no number and the averages skip it: (1 +
// 2) / 2 = 1.5. Of the attributes of <empty>, p="" counts as empty but q=" " does not, so
// count-non-empty gives 2.
const char *const INSTANCE = R"(<data xmlns:xf="http://www.w3.org/2002/xforms">
  <a>3</a><b>4</b>
  <items><item amount="10">1</item><item amount="20">2</item><item amount="30">abc</item></items>
  <empty p="" q=" " r="x"/>
  <indented>
    <n>5</n>
  </indented>
  <d>2002-01-01</d>
  <flag>TRUE</flag>
  <long>0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789</long>
</data>)";

// Declared ahead because the fixture's check() takes it by reference, while the full type follows
// the fixture.
struct Expect;

class XPathTest : public ::testing::Test {
protected:
    void check(const Expect &c);

    // The runtime has to be initialised before the evaluator is made, since the evaluator relies
    // on Xalan's XPath support being up. Binding comes last, and without it evaluate() returns
    // none. The owner is null, so instance() and index() have no page to search: the tables expect
    // an empty node-set and 0 from them.
    XPathTest() : xml(INSTANCE) {
        initializeXFormsRuntime();
        evaluator = std::make_unique<XXPathEvaluator>(nullptr, &host);
        evaluator->resetEnvironment(xml.document());
    }

    // A null context means <a> here, not the document element that the evaluator itself would fall
    // back to. That is why the expressions start with "../"; a test that wants the evaluator's own
    // fallback has to call evaluate() directly.
    std::unique_ptr<XXPathResult> eval(const std::u16string &expression, DOMNode *context = nullptr) {
        return evaluator->evaluate(expression, context ? context : xml.element(u"a"));
    }

    // Attributes are written with their value, such as "@amount=10", so that three attributes of
    // one name can be told apart. Elements give their name alone, so three items read as three
    // equal strings and the tests compare how many there are.
    std::vector<std::u16string> names(const std::vector<DOMNode *> &nodes) {
        std::vector<std::u16string> out;
        for (DOMNode *n : nodes) {
            std::u16string name = n->getNodeName();
            if (n->getNodeType() == DOMNode::ATTRIBUTE_NODE)
                name = u"@" + name + u"=" + std::u16string(n->getNodeValue());
            out.push_back(name);
        }
        return out;
    }

    // The order of these members matters: they are destroyed in reverse, so the evaluator goes
    // first, while the document it views and the host it logs to still exist.
    MemoryHost host;
    ParsedXml xml;
    std::unique_ptr<XXPathEvaluator> evaluator;
};

// One row of a table. The type decides which one of text, number and boolean is compared; the
// other two are filler. The text is a bare pointer, so whatever it points to must outlive the loop
// over the table.
struct Expect {
    const char16_t *expression;
    int type;
    const char16_t *text; // string results
    double number;        // number results; NaN compares as NaN
    bool boolean;
};

// Serves as the expected value for "not a number". It equals nothing, itself included, so check()
// has to test for it with isnan before it compares numbers.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Expect str(const char16_t *e, const char16_t *v) {
    return {e, XXPathResult::TYPE_STRING, v, 0, false};
}
Expect num(const char16_t *e, double v) {
    return {e, XXPathResult::TYPE_NUMBER, nullptr, v, false};
}
Expect boo(const char16_t *e, bool v) {
    return {e, XXPathResult::TYPE_BOOLEAN, nullptr, 0, v};
}

// Evaluates one table row from the <a> element and compares type and value.
void XPathTest::check(const Expect &c) {
    SCOPED_TRACE(narrow(c.expression));
    auto r = eval(c.expression);
    // An ASSERT leaves only this helper, so after a missing result or a wrong type the calling
    // loop still goes on to its next row. The type check must precede the reads below, since each
    // getter is meant for one type of result.
    ASSERT_TRUE(r);
    ASSERT_EQ(r->getType(), c.type);
    if (c.type == XXPathResult::TYPE_STRING)
        EXPECT_EQ(r->getString(), c.text);
    else if (c.type == XXPathResult::TYPE_BOOLEAN)
        EXPECT_EQ(r->getBoolean(), c.boolean);
    else if (std::isnan(c.number))
        EXPECT_TRUE(std::isnan(r->getNumber()));
    else
        EXPECT_NEAR(r->getNumber(), c.number, 1e-9);
}

TEST_F(XPathTest, FunctionTable) {
    // Kept in a named variable because a row below holds its c_str(); a temporary would be gone
    // before the loop reads it.
    const std::u16string long130 = xml.element(u"long")->getTextContent();
    // Worked values: 2002-01-01 is 32 years after 1970, 32 * 365 + 8 leap days = 11688. Midnight
    // at -08:00 is 08:00 UTC, 8 * 3600 = 28800 seconds. In tarv-sprintf, conversions other than
    // %f, %S and %% are copied as written, and so is %S with a small precision. A node-set given
    // to %f prints as zero and a number given to %S as nothing. current() stays the <a> the
    // evaluation started from even inside a predicate, where "." is the item being tested.
    const Expect cases[] = {
        str(u"if(1 = 1, 'a', 'b')", u"a"),
        str(u"if('', 1, 2)", u"2"),
        str(u"if (../b > ../a, ../b, ../a)", u"4"),
        boo(u"boolean-from-string('TRUE')", true),
        boo(u"boolean-from-string('0')", false),
        boo(u"boolean-from-string(../flag)", true),
        num(u"avg(../items/item)", 1.5),
        num(u"avg(../items/item/@amount)", 20),
        num(u"min(../items/item/@amount)", 10),
        num(u"max(../items/item)", 2),
        num(u"max(../nothing)", NaN),
        num(u"min(../indented)", NaN),
        num(u"count-non-empty(../empty/@*)", 2),
        num(u"count-non-empty(../nothing)", 0),
        num(u"days-from-date('2002-01-01')", 11688),
        num(u"days-from-date('1969-12-31')", -1),
        num(u"days-from-date(string(../d))", 11688),
        num(u"seconds('P1D')", 86400),
        num(u"seconds('-PT1.5S')", -1.5),
        num(u"months('P1Y2M')", 14),
        num(u"months('P5D')", 0),
        num(u"seconds-from-dateTime('1970-01-01T00:00:00-08:00')", 28800),
        num(u"seconds-from-dateTime('1969-12-31T23:59:59.5Z')", -0.5),
        num(u"seconds-from-dateTime('2003-10-01')", NaN),
        str(u"property('VERSION')", u"1.0"),
        str(u"property('conformance-level')", u"full"),
        str(u"property('x')", u""),
        str(u"tarv-sprintf('%.2f USD', 12.5)", u"12.50 USD"),
        str(u"tarv-sprintf('%S: %05.1f', 'Total', 3.14159)", u"Total: 003.1"),
        str(u"tarv-sprintf('%d', 5)", u"%d"),
        str(u"tarv-sprintf('100%% %S', 'done')", u"100% done"),
        str(u"tarv-sprintf('%n%s%x', 1)", u"%n%s%x"),
        str(u"tarv-sprintf('%-6S|%6S|%.2S', 'ab', 'cd', 'efgh')", u"ab    |    cd|%.2S"),
        str(u"tarv-sprintf('%f and %S', ../a, 1)", u"0.000000 and "),
        str(u"tarv-sprintf('%S', string(../long))", long130.c_str()),
        str(u"xf:if(true(), 'prefixed', 'no')", u"prefixed"),
        num(u"count(xf:instance('x'))", 0),
        num(u"index('r')", 0),
        str(u"string(current())", u"3"),
        num(u"count(../items/item[. = current()/../items/item[2]])", 1),
    };
    for (const auto &c : cases)
        check(c);
}

TEST_F(XPathTest, DateAndDurationExamplesThroughXPath) {
    // Dates with an offset are moved to UTC before the days are counted. 2003-01-01 is day 33 *
    // 365 + 8 = 12053; at +05:00 its midnight falls on the evening before, giving 12052, while
    // 23:00 at -05:00 is 04:00 on the next day, giving 12054. The differences over the end of
    // February pin the leap rule: 1900 has no 29th, 1972 and 2000 do. A fraction of half a
    // millisecond is dropped, but .789 is kept.
    const Expect cases[] = {
        num(u"seconds('P1Y2M3DT4H5M6.789S')", 3 * 86400 + 4 * 3600 + 5 * 60 + 6.789),
        num(u"seconds('-P3D')", -3 * 86400),
        num(u"seconds('P1Dx')", 86400),
        num(u"seconds('P1DT')", NaN),
        num(u"seconds('PT')", NaN),
        num(u"seconds('P-1D')", NaN),
        num(u"seconds('P1.5D')", NaN),
        num(u"seconds('PT1.5.5S')", NaN),
        num(u"seconds('PT0.0005S')", 0),
        num(u"days-from-date('2003-10-01')", 12326),
        num(u"days-from-date('2003-10-01Z')", 12326),
        num(u"days-from-date('2003-10-01T12:30:00')", 12326),
        num(u"days-from-date('2003-10-01T12:30:00.5-05:00')", 12326),
        num(u"days-from-date('12345-01-01')", 3789391),
        num(u"days-from-date('0000-01-01')", NaN),
        num(u"days-from-date('03-10-01')", NaN),
        num(u"days-from-date('2003-1-01')", NaN),
        num(u"days-from-date('2003-10-01T12:30')", NaN),
        num(u"days-from-date('1970-01-01')", 0),
        num(u"days-from-date('1972-01-01')", 730),
        num(u"days-from-date('1972-03-01') - days-from-date('1972-02-29')", 1),
        num(u"days-from-date('1900-03-01') - days-from-date('1900-02-28')", 1),
        num(u"days-from-date('2000-03-01') - days-from-date('2000-02-29')", 1),
        num(u"days-from-date('2003-01-01+05:00')", 12052),
        num(u"days-from-date('2003-01-01T23:00:00-05:00')", 12054),
        num(u"seconds-from-dateTime('1970-01-01T00:00:00Z')", 0),
    };
    for (const auto &c : cases)
        check(c);
}

// What the functions give for arguments a careless or hostile page passes: dates and times that
// name no moment are NaN, minuses in a row negate as often as they are written.
TEST_F(XPathTest, FunctionResultsOfOddArguments) {
    // The limits are tested on both sides: an offset of 14:00 is taken and 14:01 refused, and
    // 24:00:00 counts as the end of the day (86400) while 24:00:01 is refused. Signs and blanks
    // inside a field are refused as well. For the minuses, 1---1 is 1 - (-(-1)) = 0. Minuses
    // within a literal are left alone, so 'a--b' keeps both, and number('--1') is NaN because its
    // argument is a text and not an expression.
    const Expect cases[] = {
        num(u"days-from-date('2000-02-30')", NaN),
        num(u"days-from-date('2001-02-29')", NaN),
        num(u"days-from-date('2000-02-29')", 11016),
        num(u"days-from-date('2003-01-32')", NaN),
        num(u"days-from-date('2003-13-01')", NaN),
        num(u"days-from-date('2003-00-01')", NaN),
        num(u"days-from-date('2003-01-00')", NaN),
        num(u"days-from-date('2003-+1-01')", NaN),
        num(u"days-from-date('2003- 1-01')", NaN),
        num(u"days-from-date('+2003-01-01')", NaN),
        num(u"days-from-date('2003-01-01+99:99')", NaN),
        num(u"days-from-date('2003-01-01+14:01')", NaN),
        num(u"days-from-date('2003-01-01-05:60')", NaN),
        num(u"days-from-date('2003-01-01+14:00')", 12052),
        num(u"seconds-from-dateTime('2003-01-01T99:00:00Z')", NaN),
        num(u"seconds-from-dateTime('2003-01-01T12:60:00Z')", NaN),
        num(u"seconds-from-dateTime('1970-01-01T00:00:60Z')", NaN),
        num(u"seconds-from-dateTime('1970-01-01T24:00:01Z')", NaN),
        num(u"seconds-from-dateTime('1970-01-01T24:00:00Z')", 86400),
        num(u"seconds-from-dateTime('1970-01-01T00:00:00.+5Z')", NaN),
        num(u"seconds-from-dateTime('1970-01-01T00:00:00+99:99')", NaN),
        num(u"--1", 1),
        num(u"---1", -1),
        num(u"- - 1", 1),
        num(u"1---1", 0),
        num(u"--'5'", 5),
        num(u"--(--2) * 3", 6),
        num(u"-- ../b + 1", 5),
        num(u"2 * --../a", 6),
        str(u"concat('a--b', 'x')", u"a--bx"),
        num(u"number('--1')", NaN),
        num(u"count(instance('nonexistent'))", 0),
    };
    for (const auto &c : cases)
        check(c);
}

// The clock is read on both sides of the evaluation because a second may tick over in between; the
// result has to match one of the two readings. The host's clock is set only at the end, since the
// first comparison relies on the host following the system time.
TEST_F(XPathTest, NowIsTheUtcClockInLexicalForm) {
    std::time_t before = std::time(nullptr);
    auto r = eval(u"now()");
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(r->getType(), XXPathResult::TYPE_STRING);
    EXPECT_TRUE(r->getString() == XPathNowFunction::format(before) ||
                r->getString() == XPathNowFunction::format(after));
    EXPECT_TRUE(std::regex_match(narrow(r->getString()), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // 2003-10-05T04:03:02Z and 2003-03-05...: two-digit fields with leading zeros.
    EXPECT_EQ(XPathNowFunction::format(1065326582), u"2003-10-05T04:03:02Z");
    EXPECT_EQ(XPathNowFunction::format(1046837000), u"2003-03-05T04:03:20Z");
    // The time is the host's.
    host.setClock(1065326582);
    EXPECT_EQ(eval(u"now()")->getString(), u"2003-10-05T04:03:02Z");
}

// The Xalan message of an evaluation that fails, or empty when it succeeds.
std::u16string failure(XPathTest &, XXPathEvaluator &evaluator, const std::u16string &expression,
                       DOMNode *context) {
    // Only Xalan's own exception is turned into a text. An XFormsException, as a syntax error
    // gives, passes through and fails the calling test. The message is copied here because it
    // belongs to the exception, which is gone once the handler ends.
    try {
        evaluator.evaluate(expression, context);
    } catch (const xalanc::XSLException &e) {
        return std::u16string(e.getMessage().c_str(), e.getMessage().length());
    }
    return {};
}

// Covers a wrong number of arguments, a wrong type (seconds() wants a string, so a node-set must
// go through string() first), and formats with too large a width or precision or with a flag after
// the width. A call that is accepted makes failure() return an empty text, which does not contain
// the usage, so it is reported too.
TEST_F(XPathTest, ArgumentChecksEndTheEvaluationWithTheUsageText) {
    struct Case {
        const char16_t *expression;
        const char16_t *usage;
    } cases[] = {
        {u"if(1, 2)", XPathIfFunction::usage()},
        {u"now(1)", XPathNowFunction::usage()},
        {u"seconds(../d)", XPathSecondsFunction::usage()},
        {u"months(3)", XPathMonthsFunction::usage()},
        {u"min('1')", XPathMinFunction::usage()},
        {u"count-non-empty(1)", XPathCountNonEmptyFunction::usage()},
        {u"tarv-sprintf('%f')", XPathTarvSprintfFunction::usage()},
        {u"tarv-sprintf(1, 2)", XPathTarvSprintfFunction::usage()},
        {u"tarv-sprintf('%1001f', 2)", XPathTarvSprintfFunction::usage()},
        {u"tarv-sprintf('%.5000S', 'a')", XPathTarvSprintfFunction::usage()},
        {u"tarv-sprintf('%5-f', 2)", XPathTarvSprintfFunction::usage()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.expression));
        EXPECT_THAT(narrow(failure(*this, *evaluator, c.expression, xml.element(u"a"))),
                    ::testing::HasSubstr(narrow(c.usage)));
    }
}

TEST_F(XPathTest, BooleanFromStringRejectsOtherTexts) {
    // Case is ignored, as 'TRUE' in the function table shows, but blanks are not trimmed, so '
    // true' is refused. This failure is checked through what(), unlike the argument checks, which
    // look for the usage text in Xalan's message.
    for (const char16_t *e : {u"boolean-from-string(' true')", u"boolean-from-string('yes')"}) {
        try {
            eval(e);
            ADD_FAILURE() << "no failure for " << narrow(e);
        } catch (const std::exception &ex) {
            EXPECT_STREQ(ex.what(), "boolean-from-string() takes only 'true', 'false', '1' or '0'");
        }
    }
}

TEST_F(XPathTest, SyntaxErrorGivesCodeFourAndIsNotCached) {
    // The second round shows that a failed compilation leaves nothing behind: the same text has to
    // be compiled, and has to fail, again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            eval(u"1 +");
            FAIL() << "no exception";
        } catch (const XFormsException &e) {
            EXPECT_EQ(e.getCode(), 4);
            EXPECT_THAT(narrow(e.getMessage()), ::testing::StartsWith("Caught exception creating XPath: "));
        }
    }
    EXPECT_EQ(evaluator->getCompiledCount(), 0u);
    // This local hides the function of the same name, which compares whole messages. Here only the
    // start is fixed, because the rest is Xalan's own text; rfind with position 0 is the test for
    // a prefix. The log and the exception word their prefixes differently.
    bool logged = false;
    for (const auto &l : host.records())
        logged |= l.source == u"XXPathEvaluator" && l.level == 0 &&
                  l.message.rfind(u"Caught exception trying to initialize XPath: ", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(XPathTest, SameTextCompilesOnce) {
    // The cache is keyed by the expression text alone. Another context node uses the same compiled
    // expression, while the same formula written without its blanks is a different text and gets a
    // second entry.
    eval(u"../a + ../b");
    eval(u"../a + ../b", xml.element(u"b"));
    EXPECT_EQ(evaluator->getCompiledCount(), 1u);
    eval(u"../a+../b");
    EXPECT_EQ(evaluator->getCompiledCount(), 2u);

    // Rebinding to the same document after an insertion keeps the cache and sees the new node.
    DOMElement *extra = xml.document()->createElement(u"item");
    extra->setAttribute(u"amount", u"40");
    xml.element(u"items")->appendChild(extra);
    evaluator->resetEnvironment(xml.document());
    EXPECT_EQ(evaluator->getCompiledCount(), 2u);
    // The count goes from three to four through an expression bound to the live document, with no
    // rebinding to another document and so no emptied cache.
    EXPECT_EQ(eval(u"count(../items/item)")->getNumber(), 4);

    // The view follows the document: a node added since the binding is a context node at once; one
    // taken out of the document is none, a clear failure rather than a crash.
    DOMElement *late = xml.document()->createElement(u"late");
    xml.element(u"items")->appendChild(late);
    // The node is named <late>, so it is not counted itself: its parent holds the three original
    // items and the one added above, which makes four.
    EXPECT_EQ(evaluator->evaluate(u"count(../item)", late)->getNumber(), 4);
    // Removing a node only detaches it; it is not released, so the pointer may still be passed in
    // below. A node that is to be released has to be announced with forgetNodes() first.
    xml.element(u"items")->removeChild(late);
    try {
        evaluator->evaluate(u"1", late);
        ADD_FAILURE() << "no exception";
    } catch (const XFormsException &e) {
        EXPECT_EQ(e.getCode(), 4);
    }

    // Another document empties the cache, and prefixes resolve against its root.
    ParsedXml other(R"(<r xmlns:p="urn:p"><p:v>7</p:v></r>)");
    evaluator->resetEnvironment(other.document());
    // The compiled expressions have to go because their prefixes were resolved for the old
    // document. In the next call the null context stands for the root element, so "p:v" is looked
    // up as a child of <r>, with p bound there.
    EXPECT_EQ(evaluator->getCompiledCount(), 0u);
    EXPECT_EQ(evaluator->evaluate(u"number(p:v)", nullptr)->getNumber(), 7);
}

TEST_F(XPathTest, ContextNodeListGivesPositionAndLast) {
    std::vector<DOMNode *> list;
    auto *items = xml.element(u"items");
    for (DOMNode *n = items->getFirstChild(); n; n = n->getNextSibling())
        list.push_back(n);
    // Without this check a stray text node between the items would shift the positions, and the
    // expected "2/3" would no longer follow from list[1].
    ASSERT_EQ(list.size(), 3u);
    auto r = evaluator->evaluate(u"concat(position(), '/', last())", list[1], list);
    EXPECT_EQ(r->getString(), u"2/3");
}

// The union names the text node first, yet the result follows the document: amount 10, amount 20,
// the text of the second item, amount 30. An element's attributes come before its children, which
// puts the text at index 2. A path that finds nothing gives a result with an empty list, not a
// null pointer.
TEST_F(XPathTest, NodeSetResultsAreDomNodesInDocumentOrder) {
    auto r = eval(u"../items/item[2]/text() | ../items/item/@amount");
    ASSERT_EQ(r->getType(), XXPathResult::TYPE_NODESET);
    ASSERT_EQ(r->getNodes().size(), 4u);
    EXPECT_EQ(r->getNodes()[0]->getNodeType(), DOMNode::ATTRIBUTE_NODE);
    EXPECT_EQ(r->getNodes()[2]->getNodeType(), DOMNode::TEXT_NODE);
    EXPECT_EQ(r->getNodes()[2]->getParentNode(), xml.element(u"items")->getChildNodes()->item(1));
    EXPECT_EQ(std::u16string(r->getNodes()[3]->getNodeValue()), u"30");
    EXPECT_TRUE(eval(u"../nothing")->getNodes().empty());
}

// Use before binding is answered with a null result or an empty list and a log record at level 0,
// not with an exception, so callers have to test the pointer.
TEST_F(XPathTest, RefusesWorkBeforeBinding) {
    XXPathEvaluator unbound(nullptr, &host);
    EXPECT_EQ(unbound.evaluate(u"1", nullptr), nullptr);
    EXPECT_TRUE(unbound.computeDependentNodeSets(u"../a", nullptr).empty());
    EXPECT_TRUE(logged(host, u"XXPathEvaluator", u"evaluate method called before resetEnvironment()", 0));
    EXPECT_TRUE(logged(host, u"XXPathEvaluator",
                       u"computeDependentNodeSets method called before resetEnvironment()", 0));
}

TEST_F(XPathTest, FunctionsWorkWhateverTheDocumentBinds) {
    // XForms as the default namespace, and XForms not declared at all.
    for (const char *doc :
         {R"(<data xmlns="http://www.w3.org/2002/xforms"><v>2</v></data>)", R"(<data><v>2</v></data>)",
          R"(<data xmlns:xf="urn:not-xforms"><v>2</v></data>)"}) {
        ParsedXml other(doc);
        // A new evaluator for each document, so that no prefix or compiled expression from the
        // previous round can help. The third document binds xf to a foreign namespace, which must
        // not disturb calls written without a prefix.
        XXPathEvaluator e(nullptr, &host);
        e.resetEnvironment(other.document());
        EXPECT_EQ(e.evaluate(u"if(true(), 'yes', 'no')", nullptr)->getString(), u"yes") << doc;
        EXPECT_EQ(e.evaluate(u"seconds('PT1M')", nullptr)->getNumber(), 60) << doc;
    }
    // The host's own prefix names XForms even where the document does not declare it.
    ParsedXml plain("<data/>");
    XXPathEvaluator e(nullptr, &host);
    e.setXFormsPrefix(u"xforms");
    e.resetEnvironment(plain.document());
    EXPECT_EQ(e.evaluate(u"xforms:property('version')", nullptr)->getString(), u"1.0");
}

TEST_F(XPathTest, TheXmlPrefixIsBoundInEveryExpression) {
    // Neither document declares it; the walked path, Xalan's paths and predicates all know it.
    for (const char *doc :
         {R"(<data><b xml:lang="en">x</b></data>)",
          R"(<data xmlns:xf="http://www.w3.org/2002/xforms"><b xml:lang="en">x</b></data>)"}) {
        ParsedXml other(doc);
        XXPathEvaluator e(nullptr, &host);
        e.setXFormsPrefix(u"xforms");
        e.resetEnvironment(other.document());
        auto nodes = e.evaluate(u"b/@xml:lang", nullptr);
        ASSERT_EQ(nodes->getNodes().size(), 1u) << doc;
        EXPECT_EQ(std::u16string(nodes->getNodes()[0]->getNodeValue()), u"en");
        EXPECT_EQ(e.evaluate(u"string(b/@xml:lang)", nullptr)->getString(), u"en") << doc;
        EXPECT_EQ(e.evaluate(u"count(b[@xml:lang = 'en'])", nullptr)->getNumber(), 1) << doc;
    }
}

// Each node is reported once, so ../a + ../a gives one. Steps that are merely passed through are
// not reported: the path ending in @amount lists the attribute and not its item. With [@amount >
// 15] the two selected items are listed, but all three amounts, since each was read to decide. For
// the row starting at <b>, the path in the predicate starts from each item, so ../../a leads to
// <a>.
TEST_F(XPathTest, DependencyAnalysis) {
    struct Case {
        const char16_t *expression;
        const char16_t *context;
        std::vector<std::u16string> nodes;
    } cases[] = {
        {u"../a * ../b", u"a", {u"a", u"b"}},
        {u"../a + ../a", u"a", {u"a"}},
        {u"sum(../items/item/@amount)", u"a", {u"@amount=10", u"@amount=20", u"@amount=30"}},
        {u"1 + 2", u"a", {}},
        {u"now()", u"a", {}},
        // A predicate path reads the nodes its step filters: every amount, not the context's.
        {u"../items/item[@amount > 15]",
         u"a",
         {u"item", u"item", u"@amount=10", u"@amount=20", u"@amount=30"}},
        {u"count(../items/item[. = ../../a])", u"b", {u"item", u"item", u"item", u"a"}},
        {u"../items/item[position() = last()]/@amount", u"a", {u"@amount=30"}},
        {u"if(../a > 1, ../b, 0)", u"a", {u"a", u"b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.expression));
        // Turned into strings at once, because the returned list is valid only until the
        // evaluator's next call. Both sides are then sorted, so the test asks for the right nodes
        // and leaves their order open.
        auto found = names(evaluator->computeDependentNodeSets(c.expression, xml.element(c.context)));
        std::vector<std::u16string> expected = c.nodes;
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    EXPECT_TRUE(logged(host, u"XXPath", u"XXPath found a dependency node called 'amount' with value 10", 4));
    EXPECT_TRUE(logged(host, u"XXPath", u"XXPath found a dependency node called 'a'", 4));
}

// A master document as a model with two instances lays it out: each instance element is the root
// of its own tree to XPath, for the paths the engine walks and for those Xalan evaluates alike.
TEST(XPathInstanceRootTest, SlashIsTheRootOfTheContextNodesInstance) {
    initializeXFormsRuntime();
    ParsedXml xml(
        "<_tarvXC:wrapper xmlns:_tarvXC='urn:tarvex:hlbw-internal:tempvar.1.0'>"
        "<_tarvXC:instance id='cars'><car><make>Acura</make><price>7</price></car></_tarvXC:instance>"
        "<_tarvXC:instance id='other'><x><y>1</y><y>2</y></x></_tarvXC:instance>"
        "</_tarvXC:wrapper>");
    MemoryHost host;
    XXPathEvaluator evaluator(nullptr, &host);
    evaluator.resetEnvironment(xml.document());
    struct Case {
        const char16_t *context;
        const char16_t *expression;
        const char16_t *expected; // string() of the result
    } cases[] = {
        {u"make", u"/car/make", u"Acura"},
        {u"make", u"name(/*)", u"car"},
        {u"make", u"count(/*)", u"1"},
        {u"make", u"count(/..)", u"0"},
        {u"make", u"count(../../..)", u"0"},
        {u"make", u"count(/car/../..)", u"0"},
        {u"make", u"count(ancestor::node())", u"2"},
        {u"make", u"count(/@*)", u"0"},
        {u"make", u"count(/self::*)", u"0"},
        {u"make", u"count(/self::node())", u"1"},
        {u"make", u"count(../parent::*)", u"0"},
        {u"make", u"count(../following-sibling::node())", u"0"},
        {u"make", u"count(//y)", u"0"},
        {u"make", u"count(//*)", u"3"},
        {u"make", u"count(/descendant::node())", u"5"},
        {u"make", u"count(/car/make[/car/price = 7])", u"1"},
        {u"make", u"/car/price * 2", u"14"},
        {u"make", u"sum(/car/*[. > 1])", u"7"},
        {u"y", u"count(/x/y)", u"2"},
        {u"y", u"sum(/x/y)", u"3"},
        {u"y", u"name(/*)", u"x"},
        {u"y", u"count(//make)", u"0"},
        {u"y", u"name(/x/y[2]/preceding::*[1])", u"y"},
        {u"y", u"count(/x/y | //y | ../../..)", u"2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(narrow(c.expression));
        // Wrapping each row in string() lets numbers, names and node-sets share one column of
        // expected texts. It also makes the path an argument, which is why paths standing alone
        // are tried separately below.
        auto result =
            evaluator.evaluate(u"string(" + std::u16string(c.expression) + u")", xml.element(c.context));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getString(), c.expected);
    }
    // Written alone, a path from the root is walked: it selects the same nodes.
    auto make = evaluator.evaluate(u"/car/make", xml.element(u"y"));
    ASSERT_TRUE(make);
    EXPECT_TRUE(make->getNodes().empty()) << "another instance's path finds nothing";
    auto ys = evaluator.evaluate(u"/x/y", xml.element(u"y", 1));
    ASSERT_TRUE(ys);
    EXPECT_EQ(ys->getNodes().size(), 2u);
    auto root = evaluator.evaluate(u"/", xml.element(u"make"));
    ASSERT_TRUE(root);
    // In the DOM the result for "/" is the instance element itself, although within expressions it
    // behaves as a root without name, attributes or parent.
    ASSERT_EQ(root->getNodes().size(), 1u);
    EXPECT_EQ(std::u16string(root->getNodes()[0]->getLocalName()), u"instance");
    // What a path from the root reads is found in the context's instance.
    auto read = evaluator.computeDependentNodeSets(u"/x/y[1] + count(/x/y)", xml.element(u"y"));
    // The first y is read by both operands and still counts once; together with the second y that
    // makes two.
    EXPECT_EQ(read.size(), 2u);
}

} // namespace
} // namespace xforms

namespace xforms {
namespace {

// The xmlns="" on the instance data is needed: without it the elements would fall into the XHTML
// namespace, and unprefixed names such as total or c in the expressions would not match them. The
// text of <ref> is the id of the other instance, for the call that passes a node as the argument.
const char *const PAGE =
    R"(<html xmlns="http://www.w3.org/1999/xhtml" xmlns:xf="http://www.w3.org/2002/xforms">
  <head>
    <xf:model id="m">
      <xf:instance id="data"><data xmlns=""><total>7</total><ref>codes</ref></data></xf:instance>
      <xf:instance id="codes"><codes xmlns=""><c>1</c><c>2</c></codes></xf:instance>
    </xf:model>
  </head>
  <body>
    <xf:repeat id="r" nodeset="c"><xf:output ref="."/></xf:repeat>
    <div id="plain"/>
  </body>
</html>)";

// An evaluator owned by a page document and bound to the page itself, so that the instances'
// inline data is what instance() returns.
class PageXPathTest : public ::testing::Test {
protected:
    // The page must exist before the evaluator that takes it as owner, and the members below are
    // declared in that order, so the evaluator is also destroyed before the page and the page
    // before its document.
    PageXPathTest() : xml(PAGE) {
        initializeXFormsRuntime();
        page = std::make_unique<XFormsDocument>(xml.document(), &host, false, engineElements());
        evaluator = std::make_unique<XXPathEvaluator>(page.get(), &host);
        evaluator->resetEnvironment(xml.document());
        context = xml.element(u"total");
    }

    MemoryHost host;
    ParsedXml xml;
    std::unique_ptr<XFormsDocument> page;
    std::unique_ptr<XXPathEvaluator> evaluator;
    DOMElement *context = nullptr;
};

TEST_F(PageXPathTest, InstanceReturnsTheNamedInstanceRoot) {
    EXPECT_EQ(evaluator->evaluate(u"count(instance('codes')/c)", context)->getNumber(), 2);
    EXPECT_EQ(evaluator->evaluate(u"sum(instance('codes')/c)", context)->getNumber(), 3);
    // The argument is a node-set here: its string value "codes" is taken as the id, and the rest
    // of the path continues from the root of that instance.
    EXPECT_EQ(evaluator->evaluate(u"instance(../ref)/c[2]", context)->getNodes().at(0)->getTextContent(),
              std::u16string(u"2"));
    // Prefixed with the page's own prefix, with another prefix, or written as key(): all the same function.
    EXPECT_EQ(evaluator->evaluate(u"string(xf:instance('data')/total)", context)->getString(), u"7");
    EXPECT_EQ(evaluator->evaluate(u"string(key('data')/total)", context)->getString(), u"7");
    // Comparing a node-set with a number is true as soon as one of its nodes matches. The second c
    // is 2, so the predicate holds for the single total and the count is 1.
    EXPECT_EQ(
        evaluator->evaluate(u"count(instance('data')/total[instance('codes')/c = 2])", context)->getNumber(),
        1);
    // The argument is one id, not a list: 'data codes' finds neither instance, although both ids
    // exist.
    EXPECT_TRUE(evaluator->evaluate(u"instance('')", context)->getNodes().empty());
    EXPECT_TRUE(evaluator->evaluate(u"instance('data codes')", context)->getNodes().empty());
}

TEST_F(PageXPathTest, InstanceWithUnknownIdIsEmpty) {
    // The id 'm' does exist on the page, but it belongs to the model, so finding an element with
    // the id is not enough.
    for (const char16_t *e : {u"instance('nosuch')", u"instance('m')"})
        EXPECT_TRUE(evaluator->evaluate(e, context)->getNodes().empty()) << narrow(e);
    EXPECT_TRUE(host.hasLog(u"instance() function referenced instance not found: nosuch", 1));
}

TEST_F(PageXPathTest, InstanceOfAnotherDocumentIsEmpty) {
    // An evaluator bound to another document (another model's data) gets no foreign nodes.
    ParsedXml master("<data><total>1</total></data>");
    // The owner knows an instance "codes", but its nodes live in the page and not in the bound
    // document. The evaluator has no view of them, so the function returns an empty set.
    XXPathEvaluator other(page.get(), &host);
    other.resetEnvironment(master.document());
    EXPECT_TRUE(other.evaluate(u"instance('codes')", nullptr)->getNodes().empty());
}

// Here the page's own XForms elements carry no prefix, while the instance data leaves that
// namespace through xmlns="". Unprefixed function calls must still be found and unprefixed element
// names must still mean no namespace: v is 2, so the sum is 3.
TEST(PageXPathDefaultNamespaceTest, FunctionsWorkOnAPageWithXFormsAsDefaultNamespace) {
    initializeXFormsRuntime();
    MemoryHost host;
    ParsedXml xml(R"(<h:html xmlns:h="http://www.w3.org/1999/xhtml" xmlns="http://www.w3.org/2002/xforms">
      <h:head><model id="m"><instance id="d"><data xmlns=""><v>2</v></data></instance></model></h:head>
    </h:html>)");
    XFormsDocument page(xml.document(), &host, false, engineElements());
    XXPathEvaluator evaluator(&page, &host);
    evaluator.resetEnvironment(xml.document());
    DOMElement *v = xml.element(u"v");
    EXPECT_EQ(evaluator.evaluate(u"if(. = 2, 'two', 'other')", v)->getString(), u"two");
    EXPECT_EQ(evaluator.evaluate(u"number(instance('d')/v) + 1", v)->getNumber(), 3);
}

TEST_F(PageXPathTest, IndexOfRepeatAndOfUnknownId) {
    // The page was never started, so the repeat has no items yet.
    EXPECT_EQ(evaluator->evaluate(u"index('r')", context)->getNumber(), 0);
    // The id belongs to a plain <div>, so an element that exists but is no repeat gives 0 like an
    // unknown id. An evaluator without an owner gives 0 as well, even for the id of a real repeat.
    EXPECT_EQ(evaluator->evaluate(u"index('plain')", context)->getNumber(), 0);
    XXPathEvaluator ownerless(nullptr, &host);
    ownerless.resetEnvironment(xml.document());
    EXPECT_EQ(ownerless.evaluate(u"index('r')", nullptr)->getNumber(), 0);
}

TEST_F(PageXPathTest, DependenciesThroughInstance) {
    std::vector<std::u16string> found;
    // The predicate reads both c elements to decide and selects the second, which is still listed
    // only once. With total from the other operand that makes three nodes.
    for (DOMNode *n : evaluator->computeDependentNodeSets(u"instance('codes')/c[. > 1] + ../total", context))
        found.push_back(n->getNodeName());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::u16string>{u"c", u"c", u"total"}));
}

} // namespace
} // namespace xforms
