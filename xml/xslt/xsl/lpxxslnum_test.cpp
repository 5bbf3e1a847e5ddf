// xsl:number: the three levels with count and from, the value attribute with numbers that are not
// positive, format tokens and separators, grouping, attribute value templates, and its refusals.
#include "xml/testing/xsltest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const Book = "<book><ch><s><t/></s><s><t/><t/></s></ch><ch><s><t/></s></ch></book>";

struct Case {
    const char *name;
    std::string body; // of the template for "t" unless it holds a template of its own
    std::string expected;
    const char *source = Book;
};

std::string sheet(const Case &c) {
    if (c.body.find("<xsl:template") != std::string::npos)
        return c.body;
    return "<xsl:template match='/'><r><xsl:apply-templates select='//t'/></r></xsl:template>"
           "<xsl:template match='t'>" +
           c.body + "<xsl:text> </xsl:text></xsl:template>";
}

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class XslNumberTest : public ::testing::TestWithParam<Case> {};

TEST_P(XslNumberTest, Result) {
    EXPECT_EQ(GetParam().expected, xsltest::run(sheet(GetParam()), GetParam().source));
}

std::string value(const std::string &v, const std::string &more = {}) {
    return "<xsl:template match='/'><r><xsl:number value='" + v + "' " + more + "/></r></xsl:template>";
}

const Case Cases[] = {
    {"SingleCountsSiblingsOfTheSameName", "<xsl:number/>", "<r>1 1 2 1 </r>"},
    {"SingleClimbsToTheCountedAncestor", "<xsl:number count='s'/>", "<r>1 2 2 1 </r>"},
    {"SingleStopsAtFromButCountsIt", "<xsl:number count='ch|s' from='s'/>", "<r>1 2 2 1 </r>"},
    {"MultipleWithSeparators", "<xsl:number level='multiple' count='ch|s|t' format='1.a-i'/>",
     "<r>1.a-i 1.b-i 1.b-ii 2.a-i </r>"},
    // One token over three numbers is used again after "."; the trailing separator is the suffix.
    {"OneTokenOverThreeNumbers", "<xsl:number level='multiple' count='ch|s|t' format='(1)'/>",
     "<r>(1.1.1) (1.2.1) (1.2.2) (2.1.1) </r>"},
    {"MultipleFromLeavesOutTheFromNode", "<xsl:number level='multiple' count='ch|s|t' from='ch'/>",
     "<r>1.1 2.1 2.2 1.1 </r>"},
    {"AnyCountsAcrossTheDocument", "<xsl:number level='any'/>", "<r>1 2 3 4 </r>"},
    {"AnyFromRestartsPerChapter", "<xsl:number level='any' from='ch'/>", "<r>1 2 3 1 </r>"},
    {"AnyCountsAncestorsAndPreceding", "<xsl:number level='any' count='ch|s|t'/>", "<r>3 5 6 9 </r>"},
    {"AnyWithAVariableInItsPattern",
     "<xsl:variable name='k' select=\"'t'\"/><xsl:number level='any' count='*[name()=$k]'/>",
     "<r>1 2 3 4 </r>"},
    // Each name is counted apart even when one instruction numbers them in turn.
    {"AnyDefaultRuleFollowsTheNode",
     "<xsl:template match='/'><r><xsl:for-each select='//*'><xsl:number level='any'/></xsl:for-each></r>"
     "</xsl:template>",
     "<r>1112</r>", "<d><a/><b/><a/></d>"},
    {"FormatIsATemplate", "<xsl:variable name='f' select=\"'A'\"/><xsl:number format='{$f}.'/>",
     "<r>A. A. B. A. </r>"},
    {"GroupingSizeIsATemplate", value("1234567", "grouping-separator=',' grouping-size='{1+2}'"),
     "<r>1,234,567</r>"},
    {"GroupingSizeWithoutSeparator", value("1234567", "grouping-size='3'"), "<r>1234567</r>"},
    {"PaddingCountsInGroups", value("7", "format='0001' grouping-separator=' ' grouping-size='2'"),
     "<r>00 07</r>"},
    {"ValueIsRounded", value("2.5"), "<r>3</r>"},
    // A value below 0.5, NaN or infinite is its number's string alone, without the format.
    {"ZeroValueIsItsString", value("0", "format='(i)'"), "<r>0</r>"},
    {"NegativeValueIsItsString", value("-1", "format='[1]'"), "<r>-1</r>"},
    {"SmallValueIsNotRounded", value("0.4", "format='[1]'"), "<r>0.4</r>"},
    {"NotANumberIsNaN", value("\"x1\"", "format='(1)'"), "<r>NaN</r>"},
    {"InfinityIsWritten", value("1 div 0"), "<r>Infinity</r>"},
    {"LowerRoman", value("1999", "format='i'"), "<r>mcmxcix</r>"},
    {"UpperRoman", value("4", "format='I'"), "<r>IV</r>"},
    {"LargeRoman", value("4000", "format='i'"), "<r>m(v)</r>"},
    {"HugeRomanInDigits", value("2000000000", "format='i'"), "<r>2000000000</r>"},
    {"BijectiveLetters", value("28", "format='(a)'"), "<r>(ab)</r>"},
    // Numbers beyond 2^53 are counted exactly: the double's own integer, a start added to it, its
    // letters and its digits.
    {"LettersBeyondDoublePrecision", value("9007199254740992", "format='a'"), "<r>bktxhsoghkkf</r>"},
    {"LettersOfAHugeNumber", value("9007199254740992 * 9007199254740992", "format='A'"),
     "<r>EZOBTSDLBZATHVLXPEDIXCJ</r>"},
    {"DigitsAreTheExactInteger", value("1152921504606846976"), "<r>1152921504606846976</r>"},
    {"StartAddedExactly", value("9007199254740992", "format='5'"), "<r>9007199254740996</r>"},
    {"LargeOddValueIsNotRoundedAway", value("4503599627370497"), "<r>4503599627370497</r>"},
    {"BijectiveLettersAtTheTurn", value("52", "format='A'"), "<r>AZ</r>"},
    {"LettersAfterZ", value("53", "format='a'"), "<r>ba</r>"},
    {"GreekLetters", value("2", "format='&#x3b1;'"), "<r>\xce\xb2</r>"},
    {"AlphabeticI", value("2", "format='i' letter-value='alphabetic'"), "<r>j</r>"},
    {"ZeroPadding", value("7", "format='001'"), "<r>007</r>"},
    {"OtherDigitFamilies", value("12", "format='&#x661;'"), "<r>\xd9\xa1\xd9\xa2</r>"},
    {"PrefixAndSuffix", value("3", "format='[1]'"), "<r>[3]</r>"},
    {"LaterTokensNeedMoreNumbers", value("3", "format='1.a'"), "<r>3</r>"},
    {"NoTokenMeansDecimal", value("3", "format='--'"), "<r>--3</r>"},
    {"NothingCountedWritesNothing", "<xsl:number count='x' format='(1)'/>", "<r>    </r>"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XslNumberTest, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(XslNumberErrors, Refusals) {
    const Case cases[] = {
        {"UnknownAttribute", "<xsl:number colour='red'/>", "error 303"},
        {"UnknownLevel", "<xsl:number level='singlegroupe'/>", "error 316"},
        {"EmptyCount", "<xsl:number count=''/>", "error 400"},
        {"BadLetterValue", "<xsl:number letter-value='alphabetics'/>", "error 303"},
        {"LongGroupingSeparator", "<xsl:number grouping-separator='toobig' grouping-size='2'/>", "error 303"},
    };
    for (const Case &c : cases) {
        std::string got = xsltest::run(sheet(c), c.source);
        EXPECT_EQ(c.expected.substr(0, 6), got.substr(0, 6)) << c.name << ": " << got;
        if (c.expected != "error 400") {
            EXPECT_EQ(c.expected, got) << c.name;
        }
    }
}

// A million siblings: level any walks back over all of them without recursion.
TEST(XslNumberLarge, FlatDocumentOfAMillionSiblings) {
    std::string doc = "<d>";
    for (int i = 0; i < 1000000; ++i)
        doc += "<e/>";
    doc += "</d>";
    EXPECT_EQ(
        "<r>1000000 1000000</r>",
        xsltest::run("<xsl:template match='/'><r><xsl:for-each select='d/e[last()]'><xsl:number "
                     "level='any'/><xsl:text> </xsl:text><xsl:number/></xsl:for-each></r></xsl:template>",
                     doc));
}

// Numbering nodes one after another starts each count from the one before; a pattern with a
// variable, which may change between executions, counts afresh. Both give the same numbers.
TEST(XslNumberLarge, RememberedCountsAgreeWithFreshOnes) {
    std::string doc = "<d>";
    for (int i = 0; i < 60; ++i)
        doc += i % 3 ? "<e><f/></e>" : "<g/><e/>";
    doc += "</d>";
    auto numbers = [&](const std::string &count) {
        return xsltest::run("<xsl:variable name='v' select='1'/><xsl:template match='/'><r><xsl:for-each "
                            "select='//e|//f'><xsl:number level='any' count='" +
                                count + "'/>,<xsl:number level='multiple' count='" + count +
                                "'/>;</xsl:for-each></r></xsl:template>",
                            doc);
    };
    std::string remembered = numbers("e|f"), fresh = numbers("*[$v = 1][self::e or self::f]");
    EXPECT_EQ(fresh, remembered);
    EXPECT_NE(std::string::npos, remembered.find(";100,60.1;</r>"))
        << remembered.substr(remembered.size() - 40);
}

} // namespace
