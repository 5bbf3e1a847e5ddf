// Form encoding of wide text and its reverse.
#include "admin/base/FormEncoding.h"

#include <gtest/gtest.h>

using namespace admin;

// Each row is checked in both directions. No row holds a blank, because that would not come back:
// it is encoded as "+", which decoding leaves as "+".
TEST(FormEncodingTest, EncodesAndDecodesBackTheSameText) {
    const struct {
        std::u16string text, encoded;
    } cases[] = {
        {u"Order42", u"Order42"},
        {u"a+b=c&d", u"a%2Bb%3Dc%26d"},
        {u"caf\u00e9", u"caf%C3%A9"},
        {u"\U0001F600", u"%F0%9F%98%80"},
        {u"", u""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formEncode(c.text), c.encoded);
        EXPECT_EQ(formDecode(c.encoded), c.text);
    }
}

TEST(FormEncodingTest, DecodingCopiesWhatIsNotAnEscape) {
    EXPECT_EQ(formEncode(u"Order 42"), u"Order+42");
    EXPECT_EQ(formDecode(u"Order+42%20x"), u"Order+42 x") << "only an escaped blank decodes to a blank";
    // The second "%" is at index 3 of 5, so index 5 for its second digit is already outside the
    // text.
    EXPECT_EQ(formDecode(u"%41%4"), u"A%4") << "a cut-off escape is copied";
    EXPECT_EQ(formDecode(u"%zz%2f"), u"%zz/");
    EXPECT_EQ(formDecode(u"%FF"), u"\uFFFD") << "a byte that is not UTF-8 is marked, not dropped";
}
