// The formatting of tarv-sprintf apart from XPath: which conversions expand, what they take, and the
// formats it refuses.
#include "xforms/xpath/XPathTarvSprintfFunction.h"

#include <gtest/gtest.h>

namespace xforms {
namespace {

using Value = XPathTarvSprintfFunction::Value;

Value number(double n) {
    return {xalanc::XObject::eTypeNumber, n, {}};
}
Value text(std::u16string s) {
    return {xalanc::XObject::eTypeString, 0, std::move(s)};
}
Value nodes() {
    return {xalanc::XObject::eTypeNodeSet, 0, {}};
}

TEST(XPathTarvSprintfFunctionTest, FormatTable) {
    struct Case {
        const char16_t *format;
        std::vector<Value> values;
        const char16_t *out;
    } cases[] = {
        {u"%.2f USD", {number(12.5)}, u"12.50 USD"},
        {u"%S: %05.1f", {text(u"Total"), number(3.14159)}, u"Total: 003.1"},
        {u"%+.1f|% .0f|%-5.1f|", {number(2), number(3)}, u"+2.0| 3|%-5.1f|"},
        // Only two conversions expand; later ones stay as written.
        {u"%f %f %f", {number(1), number(2), number(3)}, u"1.000000 2.000000 %f"},
        // A missing or mistyped value gives 0 or the empty string.
        {u"[%f][%S]", {}, u"[0.000000][]"},
        {u"[%f][%S]", {nodes(), number(5)}, u"[0.000000][]"},
        // Not conversions of this function: copied, never interpreted.
        {u"%d %s %n %x %p", {number(1)}, u"%d %s %n %x %p"},
        {u"50%", {number(1)}, u"50%"},
        {u"100%%", {}, u"100%"},
        {u"%'.1f", {number(1234.5)}, u"1234.5"},
        {u"%lf", {number(1)}, u"1.000000"},
        // Precision and width count characters, and never split a surrogate pair.
        {u"%.2S|%4S",
         {text(u"\U0001F600\U0001F601x"), text(u"\U0001F600")},
         u"\U0001F600\U0001F601|   \U0001F600"},
        {u"%S", {text(std::u16string(300, u'z'))}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        auto out = XPathTarvSprintfFunction::format(c.format, c.values);
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, c.out ? std::u16string(c.out) : std::u16string(300, u'z'));
    }
}

TEST(XPathTarvSprintfFunctionTest, RefusesMalformedConversions) {
    const char16_t *formats[] = {u"%1001f", u"%.1001f", u"%5-f", u"%1.2.3f", u"%5%f", u"%.99999999999S"};
    for (const char16_t *const &format : formats) {
        SCOPED_TRACE(&format - formats);
        EXPECT_FALSE(XPathTarvSprintfFunction::format(format, {number(1)}));
    }
    // The largest allowed width is formatted in full.
    EXPECT_EQ(XPathTarvSprintfFunction::format(u"%1000.1f", {number(1)})->size(), 1000u);
}

} // namespace
} // namespace xforms
