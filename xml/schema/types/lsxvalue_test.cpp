// Values of the built-in types as tables of valid and invalid lexical forms with their error numbers
// and canonical forms, in 8-bit and UTF-16 contexts alike; lengths in characters; the facets of
// derived types, patterns of one step as alternatives and of several steps all applying.
#include "xml/parser/base/lpxctx.h"
#include "xml/testing/lsxtestctx.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/types/lsxbuilt.h"
#include "xml/schema/types/lsxfacet.h"
#include "xml/schema/types/lsxvalue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the table below. The type name is converted to the context's text before the lookup,
// while the value goes to the validator as UTF-8 bytes in every encoding. As a plain C string the
// value ends at its first NUL, so a row cannot hold one.
struct ValueCase {
    const char *type, *value;
    // The code depends on the type as well as on the fault: "abc" gives 234 for integer but 230
    // for int, and "1x" gives 232 for unsignedLong. A new row needs the code of its own type.
    uint32_t code;         // 0: valid
    const char *canonical; // for valid values; null to skip
};

// Some rows sit on an edge. 18446744073709551617 is 2^64 + 1 and would pass as 1 if it wrapped in
// 64 bits. 3.4e39 is past the largest float and becomes INF, and -1e-400 underflows to a negative
// zero that keeps its sign. In QR== the R stands for 010001, whose last four bits should be
// padding and are not zero, hence 274. Literals such as "a\xFF" "b" are split because a hex escape
// takes in all the hex digits after it, and b is one.
const ValueCase kValues[] = {
    // Decimals: a strict grammar; -0 is 0.
    {"decimal", "1.50", 0, "1.5"},
    {"decimal", "-0", 0, "0.0"},
    {"decimal", " +007 ", 0, "7.0"},
    {"decimal", "", 234, nullptr},
    {"decimal", "+", 234, nullptr},
    {"decimal", ".", 234, nullptr},
    {"decimal", "1e3", 234, nullptr},
    // Integers by exact bounds, without wrap-around.
    {"integer", "-000123", 0, "-123"},
    {"integer", "1.5", 230, nullptr},
    {"integer", "1.0", 230, nullptr},
    {"integer", "abc", 234, nullptr},
    {"int", "abc", 230, nullptr},
    {"long", "9223372036854775807", 0, "9223372036854775807"},
    {"long", "-9223372036854775808", 0, nullptr},
    {"long", "9223372036854775808", 210, nullptr},
    {"long", "18446744073709551617", 210, nullptr},
    {"unsignedLong", "18446744073709551615", 0, nullptr},
    {"unsignedLong", "18446744073709551616", 210, nullptr},
    {"unsignedLong", "-1", 210, nullptr},
    {"unsignedLong", "-0", 0, "0"},
    {"unsignedLong", "1x", 232, nullptr},
    {"int", " 42 ", 0, "42"},
    {"int", "2147483648", 210, nullptr},
    {"short", "-32769", 210, nullptr},
    {"byte", "127", 0, nullptr},
    {"byte", "128", 210, nullptr},
    {"unsignedByte", "256", 210, nullptr},
    {"unsignedInt", "+4294967295", 0, "4294967295"},
    {"unsignedShort", "1.0", 231, nullptr},
    {"positiveInteger", "0", 210, nullptr},
    {"negativeInteger", "-1", 0, nullptr},
    {"nonNegativeInteger", "-0", 0, "0"},
    {"nonPositiveInteger", "1", 210, nullptr},
    // Both edges of each range, and the first value past them.
    {"byte", "-128", 0, nullptr},
    {"byte", "-129", 210, nullptr},
    {"short", "32767", 0, nullptr},
    {"int", "-2147483648", 0, nullptr},
    {"int", "-2147483649", 210, nullptr},
    {"long", "-9223372036854775809", 210, nullptr},
    {"unsignedByte", "0", 0, nullptr},
    {"unsignedShort", "65536", 210, nullptr},
    {"unsignedInt", "4294967296", 210, nullptr},
    {"positiveInteger", "1", 0, nullptr},
    {"positiveInteger", "-0", 210, nullptr},
    {"negativeInteger", "0", 210, nullptr},
    {"negativeInteger", "-0", 210, nullptr},
    {"nonNegativeInteger", "-1", 210, nullptr},
    {"nonPositiveInteger", "-0", 0, "0"},
    {"nonPositiveInteger", "-2", 0, nullptr},
    // Floating point.
    {"double", "1.5", 0, "1.5E0"},
    {"double", "-INF", 0, "-INF"},
    {"double", "inf", 241, nullptr},
    {"double", "0x10", 241, nullptr},
    {"float", "1e", 240, nullptr},
    {"float", "3.4e39", 0, "INF"},
    {"double", "-1e-400", 0, "-0.0E0"},
    {"float", "1.e2", 0, "1.0E2"},
    {"double", ".5e-3", 0, "5.0E-4"},
    {"double", "-.E1", 241, nullptr},
    {"double", "+INF", 241, nullptr},
    {"double", "-NaN", 241, nullptr},
    // White space anywhere in a value longer than a word, and bytes beyond ASCII.
    {"double", "12345678.25E1\t", 0, "1.234567825E8"},
    {"double", "12345678 9", 241, nullptr},
    {"decimal", "  1234567.5  ", 0, "1234567.5"},
    {"decimal", "1234567.5\n\r", 0, "1234567.5"},
    {"decimal", "12345678\xc3\xa9", 234, nullptr},
    // Booleans.
    {"boolean", "1", 0, "true"},
    {"boolean", " false ", 0, "false"},
    {"boolean", "yes", 242, nullptr},
    // Durations, dates and times.
    {"duration", "P1D", 0, nullptr},
    {"duration", "P", 248, nullptr},
    {"duration", "P1D2H", 248, nullptr},
    {"duration", "PT1.5xyz", 248, nullptr},
    {"dateTime", "2003-05-01T10:20:30Z", 0, nullptr},
    {"date", "2003-02-31", 249, nullptr},
    {"gMonth", "--05", 0, nullptr},
    {"gMonth", "--05--", 249, nullptr},
    {"gMonthDay", "--05-15", 0, nullptr},
    {"gDay", "---15", 0, nullptr},
    {"gDay", "15", 249, nullptr},
    // Names and languages.
    {"language", "he", 0, nullptr},
    {"language", "es-419", 0, nullptr},
    {"language", "en-US", 0, nullptr},
    {"language", "i-klingon", 0, nullptr},
    {"language", "e1", 247, nullptr},
    {"language", "en-", 247, nullptr},
    {"language", "toolonglang", 247, nullptr},
    {"NCName", "a:b", 244, nullptr},
    {"Name", "a:b", 0, nullptr},
    {"Name", "1a", 237, nullptr},
    {"NMTOKEN", "1a", 0, nullptr},
    {"NMTOKENS", "a  b", 0, "a b"},
    {"NMTOKENS", "a ?", 238, nullptr},
    {"QName", "p:q:r", 246, nullptr},
    {"ID", "x y", 245, nullptr},
    {"token", "  a \t b  ", 0, "a b"},
    {"normalizedString", "a\tb", 0, "a b"},
    {"string", " a\t", 0, " a\t"},
    {"anyURI", "http://example.org/a b", 0, nullptr},
    {"anyURI", "a%2Fb", 0, nullptr},
    {"anyURI", "foo<bar", 0, nullptr}, // escaped before it is read as a URI
    {"anyURI", "%", 235, nullptr},     // an escape without its digits
    {"anyURI", "a%2", 235, nullptr},
    {"anyURI", "a\\b", 235, nullptr}, // unwise characters stay refused
    {"anyURI", "a^b", 235, nullptr},
    {"anyURI", ":a", 235, nullptr}, // an empty scheme
    {"anyURI", "a\x01b", 235, nullptr},
    // Binary.
    {"hexBinary", "0fA1", 0, "0FA1"},
    {"hexBinary", "abc", 270, nullptr},
    {"hexBinary", "zz", 271, nullptr},
    {"base64Binary", "QQ==", 0, nullptr},
    {"base64Binary", "QQ=", 272, nullptr},
    {"base64Binary", "Q=Q=", 274, nullptr},
    {"base64Binary", "QQ#=", 273, nullptr},
    // Padding stands for zero bits: the character before it carries only the bits left.
    {"base64Binary", "MS0yLTM=", 0, nullptr},
    {"base64Binary", "M0SyLMT=", 274, nullptr},
    {"base64Binary", "QR==", 274, nullptr},
    {"anyType", "<anything>", 0, nullptr},
    // Values are characters of XML: no other controls, surrogates, U+FFFE or U+FFFF, or bytes that
    // are not UTF-8, also where the grammar takes any text.
    {"string", "a\tb\r\n", 0, nullptr},
    {"string", "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xEF\xBF\xBD", 0, nullptr},
    {"string",
     "a\xFF"
     "b",
     360, nullptr},
    {"string",
     "a\xED\xA0\x80"
     "b",
     360, nullptr}, // a lone surrogate
    {"string",
     "a\x01"
     "b",
     360, nullptr},
    {"string",
     "a\xEF\xBF\xBE"
     "b",
     360, nullptr},
    {"string", "\xEF\xBF\xBF", 360, nullptr},
    {"string", "\xC0\x80", 360, nullptr}, // an overlong form
    {"normalizedString", "a\x7F\x1F", 360, nullptr},
    {"token", " \xF4\x90\x80\x80 ", 360, nullptr}, // past U+10FFFF
    {"anyURI", "a\xEF\xBF\xBE", 360, nullptr},
    {"anyType", "\x02", 360, nullptr},
};

// The parameter is the name of the encoding the schema context is made with.
class ValueTest : public ::testing::TestWithParam<const char *> {};

// Runs each row twice, with and without a string for the canonical form, because asking for that
// form must not change the verdict or the recorded error. The node is null throughout, so errors
// must be recordable without one.
TEST_P(ValueTest, BuiltinTypesTakeTheirLexicalForms) {
    // One context serves the whole table, so every row has to clear what the row before it left
    // behind.
    lsxtest::SchemaContext ctx(GetParam());
    for (const ValueCase &c : kValues) {
        lsxtype *type = LsxBuiltinType(ctx, LsxBuiltinId(ctx, ctx.text(c.type)));
        // An unknown type name ends the test for this encoding, since the rest of the row would
        // use the null pointer.
        ASSERT_NE(type, nullptr) << c.type;
        // LsxFirstError below must report this row's error and not an earlier one, so each
        // validation begins its own operation.
        LsxStartOperation(ctx);
        // Declared inside the loop so that a form left by an earlier row can't satisfy the
        // comparison.
        std::string canonical;
        uint32_t code = LsxValidateSimple(ctx, type, nullptr, c.value, &canonical);
        EXPECT_EQ(code, c.code) << c.type << " \"" << c.value << "\"";
        // The canonical form is only promised on success, so it is not looked at after a failure.
        if (!code && c.canonical) {
            EXPECT_EQ(canonical, c.canonical) << c.type << " \"" << c.value << "\"";
        }
        if (c.code) {
            EXPECT_EQ(LsxFirstError(ctx), c.code) << c.type << " \"" << c.value << "\" records its error";
        }
        // Without the canonical form asked for, the same verdict and error.
        LsxStartOperation(ctx);
        EXPECT_EQ(LsxValidateSimple(ctx, type, nullptr, c.value), c.code)
            << c.type << " \"" << c.value << "\"";
        if (c.code) {
            EXPECT_EQ(LsxFirstError(ctx), c.code) << c.type << " \"" << c.value << "\"";
        }
        ctx->errorCount = 0;
    }
}

// Each encoding becomes a test of its own with a fresh context, and all three must give the same
// codes and canonical forms.
INSTANTIATE_TEST_SUITE_P(Encodings, ValueTest, ::testing::Values("UTF8", "UTF16", "ISO-8859-1"));

// A restriction of base whose facets are read from the facet elements of a restriction in markup.
class DerivedTypeTest : public ::testing::Test {
protected:
    // Builds the type by hand: parses the facets inside a restriction element, fills in a simple
    // type derived from base, then passes each child element to LsxFacet. The wrapper declares the
    // xs prefix, so the facets may use it without declaring it. The result of the last facet read
    // is left in last for the caller.
    lsxtype *restrict(lsxtype *base, const std::string &facets) {
        std::string doc =
            "<xs:restriction xmlns:xs='http://www.w3.org/2001/XMLSchema'>" + facets + "</xs:restriction>";
        xmlctx *x = LpxCloneContext(ctx->xctx);
        ctx->released.push_back(x); // ended with the context's next operation end
        kept.push_back(x);
        // A check that does not stop the function, because the fatal ASSERT macros can only be
        // used where the return type is void.
        EXPECT_EQ(LpxBufferParse(x, reinterpret_cast<const uint8_t *>(doc.data()), doc.size(), nullptr,
                                 nullptr, nullptr, 0),
                  0u);
        // Callers hold on to the returned pointer while more types are added: ab is still in use
        // after two has been made from it. The store must therefore keep its elements in place as
        // it grows.
        lsxtype &t = ctx->typeStore.emplace_back();
        t.variety = LSX_VARIETY_SIMPLE;
        t.method = 1;
        t.baseType = base;
        // The derived type checks values with its base's validator; its own facets come on top of
        // that.
        t.validator = base->validator;
        // Only element nodes (type 1) are facets. The first non-zero result ends the reading, and
        // facets already read stay on the type.
        for (xmlnode *c = LpxGetFirstChild(x->root); c; c = LpxGetNextSibling(c))
            if (LpxGetNodeType(c) == 1 && (last = LsxFacet(ctx, &t, c)) != 0)
                break;
        // The length facets are checked against each other once all are read, as they may come in
        // any order. What this check returns is not kept in last.
        if (!last)
            LsxFacetLengthCheck(ctx, &t);
        return &t;
    }
    lsxtype *builtin(const char *name) { return LsxBuiltinType(ctx, LsxBuiltinId(ctx, ctx.text(name))); }
    // Validates in a new operation, so the error counts a test reads afterwards belong to this
    // value alone.
    uint32_t check(lsxtype *t, const std::string &value) {
        LsxStartOperation(ctx);
        return LsxValidateSimple(ctx, t, nullptr, value);
    }
    // Runs before the fixture's members are destroyed. The context's list is emptied first, so
    // that it no longer refers to the parsers when they are terminated here, each of them once.
    void TearDown() override {
        ctx->released.clear();
        for (xmlctx *x : kept)
            LpxTerminate(x);
    }

    lsxtest::SchemaContext ctx;
    // Every parser context restrict has made, held until TearDown because the types' facets were
    // read from their trees.
    std::vector<xmlctx *> kept;
    // What LsxFacet returned for the facet read last: 0, or the code that stopped the reading.
    uint32_t last = 0;
};

TEST_F(DerivedTypeTest, PatternsOfOneStepAreAlternativesAndStepsAllApply) {
    lsxtype *ab = restrict(builtin("string"), "<xs:pattern value='a+'/><xs:pattern value='b+'/>");
    ASSERT_EQ(ab->facets.patterns.size(), 2u);
    EXPECT_EQ(check(ab, "aaa"), 0u);
    EXPECT_EQ(check(ab, "bb"), 0u);
    // A pattern has to match the whole value: a+ and b+ each match only a part of "ab".
    EXPECT_EQ(check(ab, "ab"), 333u);
    lsxtype *two = restrict(ab, "<xs:pattern value='.{2}'/>");
    EXPECT_EQ(check(two, "aa"), 0u);
    EXPECT_EQ(check(two, "aaa"), 333u); // the base's step still applies below this one
    // Two characters satisfy .{2}, so it is the base's step that refuses this value.
    EXPECT_EQ(check(two, "ab"), 333u);
    // An empty pattern is still a pattern, and it matches only the empty value.
    lsxtype *empty = restrict(builtin("string"), "<xs:pattern value=''/>");
    EXPECT_EQ(check(empty, ""), 0u);
    EXPECT_EQ(check(empty, "a"), 333u);
}

TEST_F(DerivedTypeTest, LengthsCountCharactersNotBytes) {
    lsxtype *three = restrict(builtin("string"), "<xs:length value='3'/>");
    // Three characters in five bytes.
    EXPECT_EQ(check(three, "h\xc3\xa9\xc3\xa9"), 0u);
    // Three characters in seven bytes. The middle one would also take two units in UTF-16, so
    // neither bytes nor UTF-16 units give the right count.
    EXPECT_EQ(check(three, "h\xf0\x9f\x98\x80\xc3\xa9"), 0u);
    EXPECT_EQ(check(three, "hello"), 220u);
    lsxtype *range = restrict(builtin("string"), "<xs:minLength value='2'/><xs:maxLength value='3'/>");
    EXPECT_EQ(check(range, "a"), 221u);
    EXPECT_EQ(check(range, "abcd"), 222u);
    // For hexBinary the length is in octets, so the four digits of 0A0B count as 2.
    lsxtype *bytes = restrict(builtin("hexBinary"), "<xs:length value='2'/>");
    EXPECT_EQ(check(bytes, "0A0B"), 0u);
    EXPECT_EQ(check(bytes, "0A"), 220u);
}

TEST_F(DerivedTypeTest, BoundsEnumerationsAndDigitsByValue) {
    lsxtype *t = restrict(builtin("decimal"), "<xs:minInclusive value='-1.5'/><xs:maxExclusive value='10'/>"
                                              "<xs:totalDigits value='3'/><xs:fractionDigits value='1'/>");
    // Equal to the inclusive bound. The trailing zero is not counted, or the value would have two
    // fraction digits where one is allowed.
    EXPECT_EQ(check(t, "-1.50"), 0u);
    EXPECT_EQ(check(t, "-1.6"), 291u);
    // Equal to the exclusive bound and so outside it. Code 291 means too low and 292 too high, for
    // inclusive and exclusive bounds alike.
    EXPECT_EQ(check(t, "10.0"), 292u);
    // Three digits are within totalDigits; the second fraction digit is what fails.
    EXPECT_EQ(check(t, "1.25"), 211u);
    lsxtype *e = restrict(builtin("decimal"), "<xs:enumeration value='1.0'/><xs:enumeration value='2'/>");
    EXPECT_EQ(check(e, "1"), 0u);
    EXPECT_EQ(check(e, "02.00"), 0u);
    EXPECT_EQ(check(e, "3"), 290u);
    lsxtype *s = restrict(builtin("string"), "<xs:enumeration value='a'/>");
    // A string keeps its white space, so the trailing space makes this a different value.
    EXPECT_EQ(check(s, "a "), 290u);
    // A bound written with white space around it compares as its value; a decimal value is read
    // once for all its bounds.
    lsxtype *n = restrict(builtin("int"), "<xs:minInclusive value=' 1 '/><xs:maxInclusive value='\n1000 '/>");
    EXPECT_EQ(check(n, "+001"), 0u);
    EXPECT_EQ(check(n, "1000"), 0u);
    EXPECT_EQ(check(n, "0"), 291u);
    EXPECT_EQ(check(n, "1001"), 292u);
    lsxtype *d = restrict(builtin("double"), "<xs:maxInclusive value='1e3'/>");
    EXPECT_EQ(check(d, "999.5"), 0u);
    EXPECT_EQ(check(d, "1000.5"), 292u);
}

// Recording an error and returning it are separate things. A facet may record a code and still
// return 0, in which case reading goes on; only a returned code stops it.
TEST_F(DerivedTypeTest, FacetReadingErrors) {
    struct Case {
        const char *facets;
        uint32_t first;  // the first code recorded
        uint32_t result; // what reading returned
    } cases[] = {
        {"<xs:length value='1'/><xs:length value='2'/>", 112, 112},
        {"<xs:minLength value='5'/><xs:maxLength value='3'/>", 117, 0},
        {"<xs:length value='-1'/>", 113, 0},
        {"<xs:totalDigits value='0'><xs:annotation/></xs:totalDigits>", 113, 113},
        {"<xs:maxLength value='3' fixed='yes'/>", 242, 0},
        {"<xs:maxLength value='3' xs:bogus='1'/>", 3, 0},
        {"<xs:maxLength value='3' other='1'/>", 0, 0},
        {"<xs:pattern value='[z-a]'/>", 336, 0},
        {"<xs:pattern value='a' fixed='true'/>", 0, 0},
        {"<xs:minLength value='1'><xs:documentation/></xs:minLength>", 147, 0},
        {"<facet xmlns='urn:other' value='1'/>", 114, 114},
    };
    for (const Case &c : cases) {
        // restrict does not begin an operation itself, so it is done here to keep an earlier
        // case's error from being reported as the first.
        LsxStartOperation(ctx);
        restrict(builtin("string"), c.facets);
        EXPECT_EQ(LsxFirstError(ctx), c.first) << c.facets;
        EXPECT_EQ(last, c.result) << c.facets;
    }
    LsxStartOperation(ctx);
    lsxtype *both = restrict(builtin("string"),
                             "<xs:length value='2'/><xs:minLength value='1'/><xs:maxLength value='3'/>");
    EXPECT_EQ(ctx->errorCount, 1u); // the second 116 repeats the first and is dropped from the report
    // raised counts both errors, including the one the report drops.
    EXPECT_EQ(ctx->raised, 2u);
    lsxtype *ws = restrict(builtin("string"), "<xs:whiteSpace value='trim'/>");
    EXPECT_EQ(ws->facets.whiteSpace, 0u);
    (void)both;
}

TEST_F(DerivedTypeTest, BoundEquality) {
    lsxtype *dec = restrict(builtin("decimal"), "");
    lsxtype *str = restrict(builtin("string"), "");
    // The first member is the text as written, the second a normalised form. c and d differ only
    // in the first, which shows that strings are compared by the written text, while decimals
    // compare by value.
    lsxbound a{ctx.text("1.50"), "1.50"}, b{ctx.text("1.5"), "1.5"}, c{ctx.text("a"), "a"},
        d{ctx.text("a "), "a"};
    EXPECT_TRUE(LsxBoundEqual(ctx, dec, a, b));
    EXPECT_FALSE(LsxBoundEqual(ctx, str, a, b));
    EXPECT_FALSE(LsxBoundEqual(ctx, str, c, d));
}

TEST_F(DerivedTypeTest, UnionsTryMembersWithoutTraceAndListsCountItems) {
    // A union made by hand, with neither base nor validator: the members alone decide.
    lsxtype &u = ctx->typeStore.emplace_back();
    u.variety = LSX_VARIETY_SIMPLE;
    u.members = {builtin("int"), builtin("date")};
    // int is tried first and refuses the value, then date accepts it. The count of 0 below shows
    // that the failed attempt leaves no error behind.
    EXPECT_EQ(check(&u, "2002-04-28"), 0u);
    EXPECT_EQ(ctx->errorCount, 0u);
    // When no member accepts the value, the union's own code is returned, not that of int or date.
    EXPECT_EQ(check(&u, "abc"), 252u);
    lsxtype *three = restrict(builtin("int"), "<xs:length value='3'/>");
    // A list of int as the loader records one: the item type as its base, no restriction method.
    three->flags |= LSX_TYPE_LIST;
    three->method = 0;
    // The length facet now counts items, and the double space does not add an empty one.
    EXPECT_EQ(check(three, "1  2 3"), 0u);
    EXPECT_EQ(check(three, "1 2"), 220u);
    // Three items satisfy the length, so the code is the one int gives for x.
    EXPECT_EQ(check(three, "1 x 3"), 230u);
}

} // namespace
