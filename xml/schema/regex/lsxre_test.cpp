// Pattern automata: matches that a greedy matcher without backtracking gets wrong, empty loops that
// must end, classes with ranges, negation and subtraction, escapes and categories, characters outside
// the BMP, the compile errors and the limits.
#include "xml/schema/regex/lsxre.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillxsd::Pattern;

std::u32string cps(const std::string &utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = utf8[i];
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; k < len; ++k)
            c = (c << 6) | (utf8[i + k] & 0x3F);
        out += c;
        i += len;
    }
    return out;
}

uint32_t compileError(const std::string &re) {
    uint32_t error = 0;
    auto p = Pattern::compile(cps(re), &error);
    return p ? 0 : error;
}

struct MatchCase {
    const char *pattern, *value;
    bool matches;
};

void PrintTo(const MatchCase &c, std::ostream *os) {
    *os << ::testing::PrintToString(c.pattern) << (c.matches ? " matches " : " does not match ")
        << ::testing::PrintToString(c.value);
}

class PatternMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatchTest, WholeValueMatchesAsTheSchemaDialectSays) {
    const MatchCase &c = GetParam();
    uint32_t error = 99;
    auto p = Pattern::compile(cps(c.pattern), &error);
    ASSERT_TRUE(p) << c.pattern << " error " << error;
    EXPECT_EQ(p->matchUtf8(c.value), c.matches) << c.pattern << " against " << c.value;
    EXPECT_EQ(p->match(cps(c.value)), c.matches) << c.pattern << " against " << c.value << " (code points)";
    std::u32string v32 = cps(c.value);
    std::u16string v16;
    for (char32_t ch : v32) {
        if (ch >= 0x10000) {
            v16 += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            v16 += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            v16 += static_cast<char16_t>(ch);
        }
    }
    EXPECT_EQ(p->matchUtf16(v16), c.matches) << c.pattern << " against " << c.value << " (UTF-16)";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMatchTest,
    ::testing::Values(
        // What needs giving back or a second branch.
        MatchCase{"a*a", "aa", true}, MatchCase{"a*a", "", false}, MatchCase{"a|ab", "ab", true},
        MatchCase{".*@.*", "me@example.org", true}, MatchCase{".*@.*", "nobody", false},
        MatchCase{"(ab)*", "aba", false}, MatchCase{"(ab)*", "abab", true}, MatchCase{"(ab)*", "", true},
        MatchCase{"a(b?)", "a", true}, MatchCase{"^a$", "^a$", true}, MatchCase{"^a$", "a", false},
        // The empty pattern and empty loops.
        MatchCase{"", "", true}, MatchCase{"", "a", false}, MatchCase{"(a?)*b", "aaab", true},
        MatchCase{"(a?)*b", "aaa", false}, MatchCase{"((a?)*)*", "aaaa", true},
        MatchCase{"((a?)*)*b", "ab", true}, MatchCase{"()", "", true}, MatchCase{"a|", "", true},
        // An empty branch may stand anywhere.
        MatchCase{"|a", "", true}, MatchCase{"|a", "a", true}, MatchCase{"|a", "b", false},
        MatchCase{"a||b", "", true}, MatchCase{"a||b", "b", true}, MatchCase{"(|a)b", "b", true},
        MatchCase{"(|a)b", "ab", true},
        // Counted repetition.
        MatchCase{"a{2,}", "aaa", true}, MatchCase{"a{2,}", "a", false}, MatchCase{"a{2,3}", "aaaa", false},
        MatchCase{"[A-Z]{2}[0-9]{6}", "AB123456", true}, MatchCase{"[A-Z]{2}[0-9]{6}", "AB12345", false},
        MatchCase{"(ab){0}c", "c", true}, MatchCase{"x{0,2}", "xx", true},
        // Classes.
        MatchCase{"[a-z-[aeiou]]+", "xyz", true}, MatchCase{"[a-z-[aeiou]]+", "xaz", false},
        MatchCase{"[-a]+", "-a", true}, MatchCase{"[a-]+", "a-", true}, MatchCase{"[^a]", "\n", true},
        MatchCase{"[^a]", "a", false}, MatchCase{"[a\\d-z]+", "m5", true}, MatchCase{"[\\s]", "\t", true},
        MatchCase{"[\\s]", "a", false}, MatchCase{"[^a-z-[xy]]", "x", false},
        MatchCase{"[^a-z-[xy]]", "A", true},
        // "^" is a character of a class but right after its "[".
        MatchCase{"[a-z^]", "^", true}, MatchCase{"[a-z^]", "q", true}, MatchCase{"[a-z^]", "A", false},
        MatchCase{"[^a-z^]", "^", false}, MatchCase{"[^a-z^]", "A", true}, MatchCase{"[^^]", "^", false},
        // Escapes and categories.
        MatchCase{"\\w+", "abc\xc3\xa9", true}, MatchCase{"\\w", "!", false}, MatchCase{"\\W", "!", true},
        MatchCase{"\\W", "a", false}, MatchCase{"\\p{Pi}", "\xc2\xab", true},
        MatchCase{"\\p{Pi}", "a", false}, MatchCase{"\\p{Pf}", "\xc2\xbb", true},
        MatchCase{"\\p{Lu}", "A", true}, MatchCase{"\\P{Lu}", "A", false},
        MatchCase{"\\p{IsBasicLatin}+", "abc", true}, MatchCase{"\\p{IsBasicLatin}", "\xc3\xa9", false},
        MatchCase{"\\p{IsGreek}", "\xce\xb1", true}, MatchCase{"\\d", "\xd9\xa3", true},
        MatchCase{"\\d", "a", false}, MatchCase{".", "\n", false}, MatchCase{".", "\r", false},
        MatchCase{"\\i\\c*", "_a-1", true}, MatchCase{"\\i", "1", false},
        MatchCase{"\\n\\t\\\\", "\n\t\\", true},
        // A character outside the BMP is one character.
        MatchCase{".", "\xf0\x9f\x98\x80", true}, MatchCase{"..", "\xf0\x9f\x98\x80", false},
        MatchCase{"[\xf0\x9f\x98\x80-\xf0\x9f\x98\x8f]", "\xf0\x9f\x98\x85", true}));

// Categories follow the Unicode data of ICU, also where it differs from Unicode 3.1, which the schema
// datatypes name: characters assigned since are in their categories, and a character's category is
// today's. Blocks of the schema's block list have that list's bounds where later Unicode moved them;
// later block names have today's bounds.
INSTANTIATE_TEST_SUITE_P(
    UnicodeVersions, PatternMatchTest,
    ::testing::Values(
        // U+1D7A8 Lu and U+1D7CE Nd since 3.1; U+1D800 unassigned in 3.1, So since 8.0; U+1D7CD
        // unassigned.
        MatchCase{"\\p{Lu}", "\xf0\x9d\x9e\xa8", true}, MatchCase{"\\d", "\xf0\x9d\x9f\x8e", true},
        MatchCase{"\\p{So}", "\xf0\x9d\xa0\x80", true}, MatchCase{"\\D", "\xf0\x9d\xa0\x80", true},
        MatchCase{"\\p{Cn}", "\xf0\x9d\x9f\x8d", true},
        // U+0BE6 and U+023F assigned after 3.1; U+1369 Nd in 3.1 and No now.
        MatchCase{"\\d", "\xe0\xaf\xa6", true}, MatchCase{"\\w", "\xc8\xbf", true},
        MatchCase{"\\d", "\xe1\x8d\xa9", false}, MatchCase{"\\p{No}", "\xe1\x8d\xa9", true},
        // Private Use: three ranges, up to U+FFFFD and U+10FFFD; the later Private Use Area is the
        // BMP's alone.
        MatchCase{"\\p{IsPrivateUse}", "\xee\x80\x80", true},
        MatchCase{"\\p{IsPrivateUse}", "\xf3\xb0\x80\x80", true},
        MatchCase{"\\p{IsPrivateUse}", "\xf4\x8f\xbf\xbd", true},
        MatchCase{"\\p{IsPrivateUse}", "\xf3\xbf\xbf\xbe", false},
        MatchCase{"\\p{IsPrivateUseArea}", "\xf3\xb0\x80\x80", false},
        // U+FEFF is a Special there, not an Arabic presentation form.
        MatchCase{"\\p{IsSpecials}", "\xef\xbb\xbf", true},
        MatchCase{"\\p{IsArabicPresentationForms-B}", "\xef\xbb\xbf", false},
        // Blocks that end at their last character of 3.1.
        MatchCase{"\\p{IsHangulSyllables}", "\xed\x9e\xa3", true},
        MatchCase{"\\p{IsHangulSyllables}", "\xed\x9e\xa4", false},
        MatchCase{"\\p{IsCJKUnifiedIdeographsExtensionA}", "\xe4\xb6\xb6", false},
        MatchCase{"\\p{IsCJKUnifiedIdeographsExtensionB}", "\xf0\xaa\x9b\x96", true},
        MatchCase{"\\P{IsCJKUnifiedIdeographsExtensionB}", "\xf0\xaa\x9b\x97", true},
        // A renamed block under both names, and a later block.
        MatchCase{"\\p{IsGreek}", "\xcf\xa2", true}, MatchCase{"\\p{IsGreekandCoptic}", "\xcf\xa2", true},
        MatchCase{"\\p{IsCyrillicSupplement}", "\xd4\x80", true}));

// A counted repetition of a counted repetition is its body counted by the products, where the
// ranges leave no gap; where they do, it stays nested.
INSTANTIATE_TEST_SUITE_P(
    NestedCounts, PatternMatchTest,
    ::testing::Values(MatchCase{"(a{2}){2}", "aaaa", true}, MatchCase{"(a{2}){2}", "aaa", false},
                      MatchCase{"(a{3}){1,2}", "aaa", true}, MatchCase{"(a{3}){1,2}", "aaaaaa", true},
                      MatchCase{"(a{3}){1,2}", "aaaa", false}, MatchCase{"(a{2,3}){2}", "aaaaa", true},
                      MatchCase{"(a{2,3}){2}", "aaa", false}, MatchCase{"(a{2,3}){2}", "aaaaaaa", false},
                      MatchCase{"((ab){1,3}){2,}", "ab", false},
                      MatchCase{"((ab){1,3}){2,}", "ababababab", true}, MatchCase{"(a{0,2}){3}", "", true},
                      MatchCase{"(a{0,2}){3}", "aaaaaaa", false},
                      MatchCase{"((a|bc){1,2}){1,2}", "abcabc", true},
                      MatchCase{"((a|bc){1,2}){1,2}", "aaaaa", false}, MatchCase{"(a{2}){0,2}", "", true},
                      MatchCase{"(a{2}){0,2}", "a", false}));

// Nested counts over a long value: the form the merge gives matches in one pass.
TEST(PatternLimitsTest, NestedCountsOverALongValue) {
    uint32_t error = 0;
    auto p = Pattern::compile(U"(a{1,150}){1,150}", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->matchUtf8(std::string(22500, 'a')));
    EXPECT_FALSE(p->matchUtf8(std::string(22501, 'a')));
    EXPECT_FALSE(p->matchUtf8(std::string(11250, 'a') + "b"));
}

struct ErrorCase {
    const char *pattern;
    uint32_t error;
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << ::testing::PrintToString(c.pattern) << " error " << c.error;
}

class PatternErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PatternErrorTest, RefusedWithItsNumber) {
    EXPECT_EQ(compileError(GetParam().pattern), GetParam().error) << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternErrorTest,
    ::testing::Values(ErrorCase{"[z-a]", 336}, ErrorCase{"a{3,2}", 136}, ErrorCase{"a{,2}", 332},
                      ErrorCase{"{2}", 257}, ErrorCase{"*a", 257}, ErrorCase{"a**", 257},
                      ErrorCase{"(a", 255}, ErrorCase{"a)", 255}, ErrorCase{"[]", 256}, ErrorCase{"[a", 260},
                      ErrorCase{"[", 260}, ErrorCase{"a\\", 260}, ErrorCase{"[a]b]", 259},
                      ErrorCase{"a}", 259}, ErrorCase{"[a--]", 259}, ErrorCase{"[\\d-z]", 330},
                      ErrorCase{"\\q", 258}, ErrorCase{"\\p{Foo}", 258}, ErrorCase{"\\p{Lu", 258},
                      ErrorCase{"\\pL", 261}, ErrorCase{"a{2", 331}, ErrorCase{"a{2x}", 331},
                      ErrorCase{"a{2,", 260}, ErrorCase{"a{2,3", 259}, ErrorCase{"[a[b]", 259},
                      ErrorCase{"a{70000}", 334}, ErrorCase{"(a{1000}){1000}", 334}));

TEST(PatternLimitsTest, NestingUpToFifteenGroupsAndNoFurther) {
    std::string fifteen = std::string(15, '(') + "a" + std::string(15, ')');
    std::string sixteen = "(" + fifteen + ")";
    EXPECT_EQ(compileError(fifteen), 0u);
    EXPECT_EQ(compileError(sixteen), 335u);
}

TEST(PatternLimitsTest, LargeBoundsWithinTheCapMatch) {
    uint32_t error = 0;
    auto p = Pattern::compile(U"a{60000}", &error);
    ASSERT_TRUE(p) << error;
    EXPECT_TRUE(p->matchUtf8(std::string(60000, 'a')));
    EXPECT_FALSE(p->matchUtf8(std::string(59999, 'a')));
}

TEST(PatternLimitsTest, MegabyteInputsAreBounded) {
    // A pattern of a megabyte is refused at once; a value of a megabyte is matched in one pass.
    EXPECT_EQ(compileError(std::string(1 << 20, 'a')), 334u);
    uint32_t error = 0;
    auto p = Pattern::compile(U"(a|b|ab)*c", &error);
    ASSERT_TRUE(p);
    std::string value(1 << 20, 'a');
    EXPECT_FALSE(p->matchUtf8(value));
    value.back() = 'c';
    EXPECT_TRUE(p->matchUtf8(value));
}

TEST(PatternLimitsTest, ManyDistinctStatesStillMatchCorrectly) {
    // (a|b)*a(a|b){12} makes more deterministic states than the cache keeps: it is rebuilt as it goes.
    uint32_t error = 0;
    auto p = Pattern::compile(U"(a|b)*a(a|b){12}", &error);
    ASSERT_TRUE(p);
    std::string v;
    for (int i = 0; i < 20000; ++i)
        v += (i * 7919 % 13) % 2 ? 'a' : 'b';
    bool expect = v[v.size() - 13] == 'a';
    EXPECT_EQ(p->matchUtf8(v), expect);
    EXPECT_EQ(p->matchUtf8(v + "a" + std::string(12, 'b')), true);
}

TEST(PatternValueTest, BytesThatAreNotUtf8NeverMatch) {
    uint32_t error = 0;
    auto p = Pattern::compile(U".*", &error);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->matchUtf8("\xff"));
    EXPECT_FALSE(p->matchUtf8("\xc0\x80")); // an overlong form
    EXPECT_FALSE(p->matchUtf16(u"\xd800"));
}

} // namespace
