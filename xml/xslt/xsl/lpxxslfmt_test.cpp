// format-number() and xsl:decimal-format: pictures, rounding half-even on the number's decimal
// value, signs and subpatterns, percent and per-mille, symbols of more than one byte, and refusals.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each table entry becomes a small stylesheet that is run over an empty source document, and the
// text it leaves in the result element r is compared with the expected string. A bare expression
// is first wrapped in a template, while an entry that brings its own template runs as it stands,
// which lets it declare decimal formats. Refusals go through the same comparison, because a failed
// run yields text such as "error 406" in place of a result. A new check therefore needs only a new
// table entry.
struct Case {
    // Becomes the last part of the test's name as well as the label in failure output, so it must
    // be unique in the table and hold only ASCII letters and digits.
    const char *name;
    // A bare expression lands inside a double-quoted select attribute, so its string literals use
    // single quotes and a double quote has to be written as &quot;.
    std::string call; // an expression, or a whole stylesheet body when it holds a template
    // UTF-8 bytes of the content of r, or the whole "error N" text when the run must be refused.
    std::string expected;
};

std::string result(const Case &c) {
    // The search for a template decides the form, so an entry with top-level declarations must
    // also hold a template, even an empty one where only an error is expected. Without it the
    // declarations would be pasted into the select attribute.
    std::string body =
        c.call.find("<xsl:template") != std::string::npos
            ? c.call
            : "<xsl:template match='/'><r><xsl:value-of select=\"" + c.call + "\"/></r></xsl:template>";
    std::string got = xsltest::run(body, "<d/>");
    // Removes the 3 characters of the start tag and the 4 of the end tag: "<r>25%</r>" has 10
    // characters, so 3 are kept from offset 3, giving "25%". Error texts do not start with the tag
    // and pass through whole.
    if (got.rfind("<r>", 0) == 0)
        return got.substr(3, got.size() - 7);
    return got;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class FormatNumberTest : public ::testing::TestWithParam<Case> {};

TEST_P(FormatNumberTest, Result) {
    EXPECT_EQ(GetParam().expected, result(GetParam()));
}

// The digit and pattern separator symbols keep their defaults, which is why pictures using this
// format still contain '#'. Digits count up from the zero digit: U+0660 makes 1 come out as
// U+0661, the bytes d9 a1.
const char *const Arabic =
    "<xsl:decimal-format name='ar' decimal-separator='&#x66b;' grouping-separator='&#x66c;' "
    "zero-digit='&#x660;' per-mille='&#x609;'/>";

const Case Cases[] = {
    {"Grouping", "format-number(1234567.891, '#,##0.00')", "1,234,567.89"},
    {"NoDecimalSeparatorRounds", "format-number(1234567.891, '###0')", "1234568"},
    {"NoIntegerDigit", "format-number(0.5, '#.#')", ".5"},
    {"ZeroAlone", "format-number(0, '#.#')", "0"},
    {"ZeroWithFraction", "format-number(0, '#.00')", ".00"},
    {"CarryIntoIntegers", "format-number(9.999, '0.00')", "10.00"},
    {"OptionalZerosDropped", "format-number(1.5, '0.0##')", "1.5"},
    {"MinimumIntegerDigits", "format-number(87504.4812, '000,000.000000')", "087,504.481200"},
    {"LastGroupSizeCounts", "format-number(987654321, '###,##0,00.00')", "9,87,65,43,21.00"},
    // Half-even on the exact value: 0.125 and 2.5 are ties; 0.15 and 1.005 lie below their halves.
    {"TieToEvenDown", "format-number(0.125, '0.00')", "0.12"},
    {"TieToEvenUp", "format-number(0.375, '0.00')", "0.38"},
    {"IntegerTieToEven", "concat(format-number(2.5, '0'), ' ', format-number(3.5, '0'))", "2 4"},
    {"BelowTheHalf", "concat(format-number(0.15, '0.0'), ' ', format-number(1.005, '0.00'))", "0.1 1.00"},
    {"RoundingAtAndBelowTheFirstDigit",
     "concat(format-number(0.07, '0.0'), ' ', format-number(0.04, '0.0'), ' ', format-number(0.0004, "
     "'0.00'))",
     "0.1 0.0 0.00"},
    // 0.005 is a little above its half as a double, so it rounds up although its digits end in 5.
    {"ShortestDigitsEndingInFive", "concat(format-number(0.005, '0.00'), ' ', format-number(1234.5678, '0'))",
     "0.01 1235"},
    {"ShortestDigitsBeyondPrecision", "format-number(0.1, '0.00000000000000000000')",
     "0.10000000000000000000"},
    {"LargeNumber", "format-number(10000000000000000000000, '#,###')", "10,000,000,000,000,000,000,000"},
    {"Percent", "format-number(0.25, '0%')", "25%"},
    {"PerMille", "format-number(0.4857, '###.###&#x2030;')", "485.7\xe2\x80\xb0"},
    {"NegativeSubpattern", "format-number(-5, '0;(0)')", "(5)"},
    {"MinusSign", "format-number(-5, '0')", "-5"},
    {"SameSubpatternsUseTheMinusSign", "format-number(-5, '0;0')", "-5"},
    {"NegativeZeroIsZero", "format-number(-0, '0.0')", "0.0"},
    {"SmallNegativeKeepsItsSign", "format-number(-0.001, '0')", "-0"},
    {"PositiveInfinity", "format-number(1 div 0, '0')", "Infinity"},
    {"NegativeInfinity", "format-number(-1 div 0, '#')", "-Infinity"},
    {"NotANumber", "format-number('x', '0')", "NaN"},
    {"QuotedPrefix", "format-number(5, &quot;'No. '0&quot;)", "No. 5"},
    {"QuotedPatternCharacters", "format-number(5, &quot;'#'0' %'&quot;)", "#5 %"},
    {"PrefixAndSuffix", "format-number(185.2812, 'PREFIX##00.000###SUFFIX')", "PREFIX185.2812SUFFIX"},
    {"DefaultFormatDeclared",
     "<xsl:decimal-format decimal-separator=',' grouping-separator='.' minus-sign='_' infinity='oo' NaN='?'/>"
     "<xsl:template match='/'><r><xsl:value-of select=\"concat(format-number(-1234.5, '#.##0,00'), ' ', "
     "format-number(-1 div 0, '0'), ' ', format-number('x', '0'))\"/></r></xsl:template>",
     "_1.234,50 _oo ?"},
    {"NamedFormatByExpandedName",
     "<xsl:decimal-format name='p:f' xmlns:p='urn:p' decimal-separator=',' grouping-separator='.'/>"
     "<xsl:template match='/' "
     "xmlns:q='urn:p'><r xsl:exclude-result-prefixes='q'><xsl:value-of select=\"format-number(1.5, '0,0', "
     "'q:f')\"/></r></xsl:template>",
     "1,5"},
    // Symbols are whole characters, not the first byte of their UTF-8 form.
    {"SymbolsOfSeveralBytes",
     std::string(Arabic) + "<xsl:template match='/'><r><xsl:value-of select=\"format-number(1234.5, "
                           "'#&#x66c;##&#x660;&#x66b;&#x660;&#x660;', 'ar')\"/></r></xsl:template>",
     "\xd9\xa1\xd9\xac\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xab\xd9\xa5\xd9\xa0"},
    {"PerMilleOfSeveralBytes",
     std::string(Arabic) + "<xsl:template match='/'><r><xsl:value-of select=\"format-number(0.012, "
                           "'&#x660;&#x609;', 'ar')\"/></r></xsl:template>",
     "\xd9\xa1\xd9\xa2\xd8\x89"},
    {"SameDeclarationTwice",
     "<xsl:decimal-format name='f' NaN='-'/><xsl:decimal-format name='f' NaN='-' digit='#'/>"
     "<xsl:template match='/'><r><xsl:value-of select=\"format-number('x', '0', 'f')\"/></r></xsl:template>",
     "-"},
    {"UndeclaredFormat", "format-number(1, '0', 'nope')", "error 317"},
    {"DifferentDeclarationTwice",
     "<xsl:decimal-format NaN='a'/><xsl:decimal-format NaN='b'/><xsl:template match='/'/>", "error 318"},
    {"UnknownDecimalFormatAttribute", "<xsl:decimal-format colour='red'/><xsl:template match='/'/>",
     "error 303"},
    {"SymbolOfTwoCharacters", "<xsl:decimal-format digit='##'/><xsl:template match='/'/>", "error 303"},
    {"OneCharacterForTwoSymbols",
     "<xsl:decimal-format decimal-separator='!' grouping-separator='!'/><xsl:template match='/'/>",
     "error 303"},
    // The defaults count: a decimal separator "," alone meets the default grouping separator.
    {"SymbolEqualToAnotherDefault", "<xsl:decimal-format decimal-separator=','/><xsl:template match='/'/>",
     "error 303"},
    {"PictureWithoutDigits", "format-number(1, 'abc')", "error 406"},
    {"EmptyNegativeSubpattern", "format-number(1, '#0;')", "error 406"},
    {"TwoPatternSeparators", "format-number(1, '0;0;0')", "error 406"},
    {"TwoDecimalSeparators", "format-number(1, '0.0.0')", "error 406"},
    {"TooManyArguments", "format-number(1, '0', 'f', 'g')", "error 406"},
};

// The generator turns each entry into its own test, such as Cases/FormatNumberTest.Result/Percent,
// so a single case can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, FormatNumberTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
