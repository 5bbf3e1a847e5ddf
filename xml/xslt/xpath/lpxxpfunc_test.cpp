// The core function library (numbers as strings, substring, number(), the string and node-set
// functions) and extension functions registered on a context.
#include "xml/testing/xptest.h"

#include <cmath>

namespace {

using namespace quillxml::xpath;

// Runs XPath expressions against small documents and compares each result as one string, made of a
// kind word and a value, or "error" and a number. The first test walks a table of core-library
// calls over this document, once per encoding. The later tests register one callback under several
// namespaces and evaluate calls to it. The callback records what it received in a global record
// and takes its null switch from there, so a test must read that record before the next evaluation
// overwrites it.
const char *const Doc = "<!DOCTYPE r [<!ATTLIST a id ID #IMPLIED>]>"
                        "<r xml:lang='EN-us'><a id='x1'>  one  two </a><a id='x2'>3</a>"
                        "<a id='x3' xml:lang='english'>4.5</a><?t data?><!--c--></r>";

struct Case {
    // Characters beyond ASCII are written as UTF-8 bytes, whatever encoding the document is in.
    const char *expr;
    // Booleans stand bare, without a kind word. An empty string leaves "string " with its trailing
    // space, and a node set lists only node names, so "nodes a a" does not tell which two elements
    // were found.
    const char *want;
    // Path of the node the expression starts from. Left empty, current() has the text of the whole
    // document, as the string(current()) row shows.
    const char *at = "";
};

// The parameter is an encoding name; the document is built in the test body, so the fixture holds
// no state.
class XPathFunctionTest : public ::testing::TestWithParam<const char *> {};

TEST_P(XPathFunctionTest, FunctionsGiveTheirXPathValues) {
    // Some rows need working out. substring('12345', 1.5, 2.6) rounds to start 2 and length 3,
    // keeping positions 2 to 4. From -Infinity with infinite length the end is NaN, so nothing is
    // kept. 9007199254740993 lies halfway between two doubles and goes to the even one, ending in
    // 2. Zero prints without its sign, so dividing 1 by it is what reveals a negative zero. Adding
    // 0.5 to 0.49999999999999994 and taking the floor would give 1, not 0. lang('en') accepts
    // EN-us because a hyphen follows the match, but not english.
    const Case cases[] = {
        // Numbers as strings: the infinities spelt out, the shortest digits, no exponent.
        {"string(1 div 0)", "string Infinity"},
        {"string(-1 div 0)", "string -Infinity"},
        {"string(0 div 0)", "string NaN"},
        {"string(-0)", "string 0"},
        {"string(3000000000)", "string 3000000000"},
        {"string(-2.25)", "string -2.25"},
        {"string(1.0625)", "string 1.0625"},
        {"string(0.1 + 0.2)", "string 0.30000000000000004"},
        {"string(1 div 3)", "string 0.3333333333333333"},
        {"string(1e0)", "error 409"},
        {"string(100000000000000000000000)", "string 100000000000000000000000"},
        {"string(0.0000001)", "string 0.0000001"},
        // number() by the XPath Number grammar.
        {"number(' 42 ')", "number 42"},
        {"number('-0')", "number 0"},
        {"1 div number('-0')", "number -Infinity"},
        {"number('')", "number NaN"},
        {"number('  ')", "number NaN"},
        {"number('1x')", "number NaN"},
        {"number('1.2.3')", "number NaN"},
        {"number('- 5')", "number NaN"},
        {"number('-.5')", "number -0.5"},
        // Whole numbers, read digit by digit up to 15 digits and past that by the general reader.
        {"number(' -007 ')", "number -7"},
        {"number('999999999999999')", "number 999999999999999"},
        {"number('9007199254740993')", "number 9007199254740992"},
        {"number('-12345678901234567890')", "number -12345678901234567000"},
        {"number('+5')", "number NaN"},
        {"number('1e3')", "number NaN"},
        {"number('\xd9\xa3')", "number NaN"},
        {"number('0.') + number('.1')", "number 0.1"},
        {"number(concat('0.', substring('0000000000', 1), '1'))", "number 0.00000000001"},
        {"number('1e-400')", "number NaN"},
        {"number('0.0000000000000000000000000000000000000000')", "number 0"},
        {"number(true())", "number 1"},
        {"number(a[2])", "number 3", "/r"},
        // substring() with XPath rounding, NaN, the infinities and negative lengths.
        {"substring('12345', 1.5, 2.6)", "string 234"},
        {"substring('12345', 0, 3)", "string 12"},
        {"substring('12345', -1)", "string 12345"},
        {"substring('12345', 2, -1)", "string "},
        {"substring('12345', 0 div 0, 3)", "string "},
        {"substring('12345', 1, 0 div 0)", "string "},
        {"substring('12345', -42, 1 div 0)", "string 12345"},
        {"substring('12345', -1 div 0, 1 div 0)", "string "},
        {"substring('12345', 2)", "string 2345"},
        {"substring('\xc3\xa9t\xc3\xa9', 2, 1)", "string t"},
        {"string-length('\xc3\xa9t\xc3\xa9')", "number 3"},
        {"string-length('\xf0\x9f\x98\x80')", "number 1"},
        // The other string functions.
        {"starts-with('ab', 'abc')", "false"},
        {"starts-with('abc', '')", "true"},
        {"contains('abc', '')", "true"},
        {"contains('abc', 'bc')", "true"},
        {"substring-before('a/b/c', '/')", "string a"},
        {"substring-after('a/b/c', '/')", "string b/c"},
        {"substring-after('abc', '')", "string abc"},
        {"substring-before('abc', 'x')", "string "},
        {"translate('abc', 'b', '')", "string ac"},
        {"translate('aba', 'aa', 'xy')", "string xbx"},
        {"translate('\xc3\xa9t\xc3\xa9', '\xc3\xa9', 'e')", "string ete"},
        {"normalize-space(a[1])", "string one two", "/r"},
        {"normalize-space()", "string one two", "/r/a[1]"},
        {"concat('a', 1, true())", "string a1true"},
        {"concat('a')", "error 406"},
        {"string-length()", "number 1", "/r/a[2]"},
        // Node sets and the context.
        {"count(//a)", "number 3"},
        {"count('a')", "error 406"},
        {"sum(//a[position() > 1])", "number 7.5"},
        {"sum(//a)", "number NaN"},
        {"floor(-1.5)", "number -2"},
        {"ceiling(-1.5)", "number -1"},
        {"round(2.5)", "number 3"},
        {"round(-0.5)", "number 0"},
        {"1 div round(-0.5)", "number -Infinity"},
        {"round(0.49999999999999994)", "number 0"},
        {"round(0 div 0)", "number NaN"},
        {"last()", "number 1"},
        {"position()", "number 1"},
        {"//a[position() = last()]/@id", "nodes @id"},
        {"string(//a[last()]/@id)", "string x3"},
        {"name(//@id)", "string id"},
        {"local-name(//processing-instruction())", "string t"},
        {"name(//comment())", "string "},
        {"namespace-uri(//@xml:lang)", "string http://www.w3.org/XML/1998/namespace"},
        {"name(1)", "error 406"},
        {"string(//processing-instruction('t'))", "string data"},
        {"id('x3 x1')", "nodes a a"},
        {"string(id(//a[2]/@id))", "string 3"},
        {"count(id('none'))", "number 0"},
        {"lang('en')", "true", "/r/a[1]"},
        {"lang('EN-US')", "true", "/r/a[1]"},
        {"lang('en')", "false", "/r/a[3]"},
        {"lang('english')", "true", "/r/a[3]"},
        {"boolean(//a)", "true"},
        {"not(0)", "true"},
        {"boolean('')", "false"},
        {"string(current())", "string   one  two 34.5"},
        {"key('k', 'v')", "error 411"},
        {"document('x')", "error 411"},
        {"p:count(//a)", "error 404"},
    };
    // One document and context serve the whole table, so a row that ends in an error must leave
    // them usable for the rows after it.
    xptest::Doc d(Doc, GetParam());
    // Stops here if the document did not parse in this encoding, since each row would then fail
    // for the same reason.
    ASSERT_EQ(d.parseError(), 0u);
    for (const Case &c : cases)
        EXPECT_EQ(d.eval(c.expr, c.at), c.want) << c.expr << " at " << c.at;
}

// The expected strings are the same for each encoding, so a row that fails under only one of them
// points at text conversion.
INSTANTIATE_TEST_SUITE_P(Encodings, XPathFunctionTest, ::testing::ValuesIn(xptest::Encodings));

// Extension functions: what the callback saw and gave.
struct Seen {
    // Copies of the namespace and local name, so that they can be compared after the call has
    // returned.
    std::string ns, name;
    uint32_t argc = 0;
    double number = 0;
    // Set by a test, not by the callback; it stays on until a test clears it.
    bool nullResult = false;
};
// Global because the callback's parameters have no place for a caller's own pointer.
Seen seen;
// The callback returns this variable's address, so it must outlive the call; a local would dangle.
double answer;

// The result is an untyped pointer, read by the type the signature declares: a double for number,
// text for string, a node set handle for nodeset. Each branch must therefore match the signature
// registered for its name.
void *callback(const lpxtext *ns, uint32_t nsLen, const lpxtext *name, uint32_t nameLen, uint32_t argc,
               void **argv) {
    seen.ns.assign(reinterpret_cast<const char *>(ns), nsLen);
    seen.name.assign(reinterpret_cast<const char *>(name), nameLen);
    seen.argc = argc;
    // Tested after the recording, so a call that answers null still leaves its name and count
    // behind.
    if (seen.nullResult)
        return nullptr;
    if (seen.name == "max") {
        // Reading a double without a check relies on the signature: max needs at least one
        // argument, and its arguments are declared as numbers.
        double a = *static_cast<double *>(argv[0]);
        // The second argument is optional, so argv[1] may be read only when argc says it is there.
        answer = argc > 1 ? std::max(a, *static_cast<double *>(argv[1])) : a;
        return &answer;
    }
    if (seen.name == "first") // the node set handed in is handed back
        return argv[0];
    if (seen.name == "count")
        return const_cast<char *>("text");
    answer = 0;
    return &answer;
}

TEST(XPathExtensionTest, RegisteredFunctionsAreCalledWithinTheirArgumentCounts) {
    xptest::Doc d("<r xmlns:m='urn:m' xmlns:o='urn:other'><a>1</a><a>2</a></r>");
    // The question mark makes an argument optional: max takes one or two, first exactly one, count
    // exactly two.
    const char *signatures[] = {"number max(number, number?)", "nodeset first(nodeset)",
                                "string count(string, string)"};
    ASSERT_EQ(
        LpxXPathSetNSFunction(d.xp(), reinterpret_cast<const lpxtext *>("urn:m"), callback, 3, signatures),
        0u);
    EXPECT_EQ(d.eval("m:max(3, 7)"), "number 7");
    EXPECT_EQ(seen.ns, "urn:m");
    EXPECT_EQ(seen.name, "max");
    EXPECT_EQ(seen.argc, 2u);
    // The string '4' reaches the callback as the number 4, converted to the declared argument
    // type.
    EXPECT_EQ(d.eval("m:max('4')"), "number 4");
    EXPECT_EQ(d.eval("m:first(//a)"), "nodes a a");
    // Two arguments fit the registered count, so it is called ahead of the built-in of the same
    // name.
    EXPECT_EQ(d.eval("m:count('x', 'y')"), "string text");
    // Outside the counts, or not registered, the call is the built-in of that local name, whose own
    // count then holds.
    EXPECT_EQ(d.eval("m:count(//a)"), "number 2");
    // Three arguments fit neither the extension, which takes two, nor the built-in, which takes
    // one.
    EXPECT_EQ(d.eval("m:count(//a, 1, 2)"), "error 406");
    // Outside its counts, with no built-in of its name, the call is refused.
    EXPECT_EQ(d.eval("m:max()"), "error 406");
    // The count is right here, but a string cannot become a node set.
    EXPECT_EQ(d.eval("m:first('x')"), "error 406");
    // A callback that answers nothing is an error, not a crash.
    seen.nullResult = true;
    // One argument is valid for max, so the callback is reached and the error comes from its null
    // answer.
    EXPECT_EQ(d.eval("m:max(1)"), "error 406");
    seen.nullResult = false;
    // An unbound prefix that names an extension namespace stands for it.
    ASSERT_EQ(LpxXPathSetNSFunction(d.xp(), reinterpret_cast<const lpxtext *>("mx"), callback, 1, signatures),
              0u);
    // The root element declares no prefix mx, so the callback receives the prefix itself as the
    // namespace. Only the first signature, max, was registered under it.
    EXPECT_EQ(d.eval("mx:max(2)"), "number 2");
    EXPECT_EQ(seen.ns, "mx");
}

TEST(XPathExtensionTest, SixthNamespaceAndUnknownTypesAreRefused) {
    xptest::Doc d("<r/>");
    const char *good[] = {"boolean yes()"};
    const char *bad[] = {"integer n()"};
    // Five different namespaces fill the context up to MaxExtNamespaces.
    for (int i = 0; i < 5; ++i) {
        std::string uri = "urn:" + std::to_string(i);
        EXPECT_EQ(
            LpxXPathSetNSFunction(d.xp(), reinterpret_cast<const lpxtext *>(uri.c_str()), callback, 1, good),
            0u);
    }
    // The signature is one accepted five times above, so only the number of namespaces can cause
    // this refusal.
    EXPECT_EQ(LpxXPathSetNSFunction(d.xp(), reinterpret_cast<const lpxtext *>("urn:5"), callback, 1, good),
              314u);
    // A fresh context, because the full one would refuse any new namespace and hide the reason
    // tested here.
    xptest::Doc e("<r/>");
    EXPECT_EQ(LpxXPathSetNSFunction(e.xp(), reinterpret_cast<const lpxtext *>("urn:x"), callback, 1, bad),
              314u);
    // A long signature is read whole, without a fixed buffer.
    std::string longName(1000, 'n');
    std::string sig = "number " + longName + "(number)";
    const char *sigs[] = {sig.c_str()};
    xptest::Doc f("<r xmlns:x='urn:x'/>");
    ASSERT_EQ(LpxXPathSetNSFunction(f.xp(), reinterpret_cast<const lpxtext *>("urn:x"), callback, 1, sigs),
              0u);
    // Cleared so that the comparison below can only be met by this call.
    seen.name.clear();
    // The result is not compared; the name the callback recorded shows that all 1000 characters
    // came through both the signature and the expression.
    f.eval("x:" + longName + "(1)");
    EXPECT_EQ(seen.name, longName);
}

} // namespace
