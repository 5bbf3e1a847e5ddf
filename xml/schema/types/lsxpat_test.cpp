// Pattern facets in a context: texts of 8-bit and UTF-16 contexts matched by characters, compile
// errors recorded as LSX messages, a missing pattern as internal error 1, oversized texts refused.
#include "xml/testing/lsxtestctx.h"

#include "xml/schema/base/lsxerr.h"
#include "xml/schema/types/lsxpat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The parameter is the encoding name given to the context, so each TEST_P body runs once for each
// encoding in the instantiation below.
class PatternFacetTest : public ::testing::TestWithParam<const char *> {};

TEST_P(PatternFacetTest, MatchesByCharactersInEveryEncoding) {
    lsxtest::SchemaContext ctx(GetParam());
    LsxStartOperation(ctx);
    // The two bytes c3 a9 are one character, é, so the matching value has five bytes of UTF-8 but
    // only the four characters the pattern asks for.
    lsxpattern *p = LsxPatternCompile(ctx, ctx.text("[a-z\xc3\xa9]{3}\\p{Lu}"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(LsxPatternMatch(ctx, p, ctx.text("ab\xc3\xa9Z")));
    EXPECT_FALSE(LsxPatternMatch(ctx, p, ctx.text("abcz")));
    // A null value is a plain mismatch that records nothing, hence the 0 below; a null pattern
    // does record an error.
    EXPECT_FALSE(LsxPatternMatch(ctx, p, nullptr));
    EXPECT_EQ(LsxEndOperation(ctx), 0u);
}

TEST_P(PatternFacetTest, CompileErrorsAreRecordedAsMessages) {
    lsxtest::SchemaContext ctx(GetParam());
    LsxStartOperation(ctx);
    EXPECT_EQ(LsxPatternCompile(ctx, ctx.text("(a")), nullptr);
    EXPECT_EQ(LsxEndOperation(ctx), 255u);
    ASSERT_EQ(ctx.messages.got.size(), 1u);
    EXPECT_EQ(ctx.messages.got[0].second, "LSX-00255: the parentheses of the pattern do not balance\n");
    // A new operation starts without the earlier 255, so its end returns only the error of the
    // missing pattern.
    LsxStartOperation(ctx);
    EXPECT_FALSE(LsxPatternMatch(ctx, nullptr, ctx.text("a")));
    EXPECT_EQ(LsxEndOperation(ctx), 1u);
}

// Patterns of the longest length, 65,535 characters, compile whatever their characters and shapes
// (each character one state, or two for an empty branch and its choice); one character more is
// refused.
TEST_P(PatternFacetTest, PatternsOfTheLongestLengthCompile) {
    auto times = [](const std::string &piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const std::string e = "\xc3\xa9";
    struct {
        const char *name;
        std::string pattern, value;
    } cases[] = {
        {"letters", std::string(65535, 'a'), std::string(65535, 'a')},
        {"two-byte characters", times(e, 65535), times(e, 65535)},
        {"empty branches", std::string(65535, '|'), ""},
        {"optional letters", times("a?", 32767) + "b", "b"},
        {"empty groups between branches", times("(|)", 21845), ""},
    };
    for (const auto &c : cases) {
        lsxtest::SchemaContext ctx(GetParam());
        LsxStartOperation(ctx);
        lsxpattern *p = LsxPatternCompile(ctx, ctx.text(c.pattern));
        EXPECT_EQ(LsxEndOperation(ctx), 0u) << c.name;
        ASSERT_NE(p, nullptr) << c.name;
        // The context owns the pattern, so it can still be matched after the operation that
        // compiled it has ended.
        EXPECT_TRUE(LsxPatternMatch(ctx, p, ctx.text(c.value))) << c.name;
        LsxStartOperation(ctx);
        // At 65,536 characters the text passes the quick size check, which allows four units per
        // character, so the refusal comes from the compiler's own count.
        EXPECT_EQ(LsxPatternCompile(ctx, ctx.text(c.pattern + "a")), nullptr) << c.name;
        EXPECT_EQ(LsxEndOperation(ctx), 334u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, PatternFacetTest, ::testing::Values("UTF8", "UTF16", "ISO-8859-1"));

TEST(PatternFacetLimitsTest, NonBmpCharacterIsOneCharacterInUtf16) {
    lsxtest::SchemaContext ctx("UTF16");
    LsxStartOperation(ctx);
    lsxpattern *p = LsxPatternCompile(ctx, ctx.text("a.b"));
    ASSERT_NE(p, nullptr);
    // The middle character takes two UTF-16 units, a surrogate pair, and the dot must consume
    // both. The literal is split because the b would otherwise be read as part of the hex escape.
    EXPECT_TRUE(LsxPatternMatch(ctx, p,
                                ctx.text("a\xf0\x9f\x98\x80"
                                         "b")));
}

TEST(PatternFacetLimitsTest, MegabytePatternIsRefusedAndMegabyteValueMatched) {
    lsxtest::SchemaContext ctx;
    LsxStartOperation(ctx);
    // At 1,048,576 units this exceeds four times the limit, so it is refused before conversion.
    std::string big(1 << 20, 'a');
    EXPECT_EQ(LsxPatternCompile(ctx, ctx.text(big)), nullptr);
    EXPECT_EQ(LsxEndOperation(ctx), 334u);
    LsxStartOperation(ctx);
    // The length limit applies to patterns, not values.
    lsxpattern *p = LsxPatternCompile(ctx, ctx.text("(a|ab)*"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(LsxPatternMatch(ctx, p, ctx.text(big)));
}

} // namespace
