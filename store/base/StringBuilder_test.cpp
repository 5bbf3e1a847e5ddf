/*
 * Checks the store's exceptions, text building and tokenizing through their public interfaces.
 * Number formatting runs from a table covering zero and the largest 32-bit value in both bases.
 * Tokenizer cases go through one helper that drains the input and also checks the exhausted state,
 * so each case needs to state only its expected tokens.
 */
#include "store/base/Exception.h"
#include "store/base/StringBuilder.h"
#include "store/base/StringTokenizer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using store::StringBuilder;
using store::StringTokenizer;

TEST(ExceptionTest, CopyAndRethrowKeepsCodeMessageAndClass) {
    try {
        try {
            // Caught by value and thrown again as a copy, so code, message and class must all
            // survive copying. The RegistryException handler stands first to catch a mix-up of the
            // classes.
            throw store::FileStreamException(3, u"Failed to open a file");
        } catch (store::FileStreamException e) {
            throw e;
        }
    } catch (const store::RegistryException &) {
        FAIL() << "caught by the wrong class";
    } catch (const store::FileStreamException &e) {
        EXPECT_EQ(e.getCode(), 3);
        EXPECT_EQ(e.getMessage(), u"Failed to open a file");
    }
}

TEST(StringBuilderTest, NumbersInBothBases) {
    struct Case {
        uint32_t n;
        bool hex;
        const char16_t *text;
    } cases[] = {{255, true, u"ff"},
                 {255, false, u"255"},
                 {0, true, u"0"},
                 {0, false, u"0"},
                 {4294967295u, true, u"ffffffff"},
                 {4294967295u, false, u"4294967295"}};
    for (const auto &c : cases) {
        StringBuilder b(c.hex);
        b << c.n;
        EXPECT_EQ(b.str(), c.text);
    }
}

TEST(StringBuilderTest, ChainsTextNumbersAndBytes) {
    StringBuilder b(u"werc=", false);
    b << 2u << u" " << std::u16string(u"x");
    b.setHex(true);
    b << 26u;
    const char bytes[] = {0x41, 0x00, static_cast<char>(0xE9)};
    b.appendNarrow(bytes, 3);
    // The base switch affects only later numbers: 2 was written in decimal, 26 becomes "1a", and
    // the "A" after it is byte 0x41. The zero is added as a character because a literal would end
    // there.
    EXPECT_EQ(b.str(), std::u16string(u"werc=2 x1aA") + char16_t(0) + char16_t(0xE9));
}

std::vector<std::u16string> tokens(const std::u16string &text, const std::u16string &delims) {
    StringTokenizer t(text, delims);
    std::vector<std::u16string> out;
    // A marker value shows whether a failed call writes to its argument: with no tokens it must
    // remain, otherwise the last token must.
    std::u16string token = u"untouched";
    while (t.nextToken(token))
        out.push_back(token);
    EXPECT_FALSE(t.hasMoreTokens());
    EXPECT_FALSE(t.nextToken(token));
    EXPECT_EQ(token, out.empty() ? u"untouched" : out.back());
    return out;
}

TEST(StringTokenizerTest, SplitsAndSkipsDelimiterRuns) {
    using V = std::vector<std::u16string>;
    EXPECT_EQ(tokens(u",,a,,b,", u","), (V{u"a", u"b"}));
    EXPECT_EQ(tokens(u"", u","), V{});
    EXPECT_EQ(tokens(u",,,", u","), V{});
    EXPECT_EQ(tokens(u"a;b c", u"; "), (V{u"a", u"b", u"c"}));
    EXPECT_EQ(tokens(u"abc", u","), (V{u"abc"}));
}

} // namespace
