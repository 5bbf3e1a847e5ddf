#include "platform/Text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::u16string wide;
    std::string narrow;
};

TEST(TextTest, RoundTripsEveryPlane) {
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(platform::toUtf8(c.wide), c.narrow);
        EXPECT_EQ(platform::toUtf16(c.narrow), c.wide);
    }
}

TEST(TextTest, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(platform::toUtf16("a\xff"
                                "b"),
              u"a\ufffdb");
    EXPECT_EQ(platform::toUtf16("\xc3"), u"\ufffd");                     // truncated sequence
    EXPECT_EQ(platform::toUtf16("\xc0\xaf"), u"\ufffd\ufffd");           // overlong form
    EXPECT_EQ(platform::toUtf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd"); // encoded surrogate
    EXPECT_EQ(platform::toUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(TextTest, AsciiCaseFoldsOnlyTheTwentySixLetters) {
    EXPECT_TRUE(platform::equalsAsciiNoCase(u"Http-Equiv", u"http-EQUIV"));
    EXPECT_TRUE(platform::equalsAsciiNoCase(u"", u""));
    EXPECT_FALSE(platform::equalsAsciiNoCase(u"sync", u"syncs"));
    // Letters beyond ASCII keep their case: markup and protocol names fold only A-Z.
    EXPECT_FALSE(platform::equalsAsciiNoCase(u"\u00C9t\u00E9", u"\u00E9t\u00E9"));
    // '@' and '[' sit just outside A-Z and must not fold onto '`' and '{'.
    EXPECT_FALSE(platform::equalsAsciiNoCase(u"@[", u"`{"));
}

} // namespace
