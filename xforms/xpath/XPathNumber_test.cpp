// Number text by the XPath rule.
#include "xforms/xpath/XPathNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace xforms;

// Runs formatXPathNumber over a table of values and compares the text exactly, covering both
// zeros, integers, fractions, large and small exponents, infinities and NaN.
TEST(XPathNumberTest, FormatsByTheXPathRule) {
    struct Case {
        double value;
        const char16_t *text;
    } cases[] = {
        {0, u"0"},
        {-0.0, u"0"},
        {3, u"3"},
        {-17, u"-17"},
        {1234567, u"1234567"},
        {2.5, u"2.5"},
        {0.1 + 0.2, u"0.30000000000000004"},
        {1e21, u"1000000000000000000000"},
        {1.5e-7, u"0.00000015"},
        {-0.001, u"-0.001"},
        {123.456, u"123.456"},
        {std::numeric_limits<double>::infinity(), u"Infinity"},
        {-std::numeric_limits<double>::infinity(), u"-Infinity"},
        {std::nan(""), u"NaN"},
    };
    // The value is streamed into the failure message, because all cases share this one assertion.
    for (const Case &c : cases)
        EXPECT_EQ(formatXPathNumber(c.value), c.text) << c.value;
}
