// Unicode services: the name classes agree with the category rule the scanner uses, and strings
// copy, append, compare and search as units.
#include "quillunls.h"

#include "tests/support/MallocHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Checks single-unit classes and string calls through a context that each test makes and releases
// itself. The main test walks all 65,536 units and compares two routes to the same answer: the
// helper functions combine lxu4Property with the compatibility test, while lxu4TstClass reads the
// XML tables. The other tests use known units and short strings. The hooks are a namespace
// constant because every context keeps a pointer to them.
const lxuhooks kHooks = {testsupport::mallocHook, nullptr, testsupport::freeHook, nullptr};

// Releases the context when the test ends, also after a failed ASSERT. lxuFreCtx accepts null, so
// a failed creation needs no check here. A copy would release the same context twice.
struct Uni {
    lxuctx *u = lxuGetCtx(&kHooks, ".UTF8");
    ~Uni() { lxuFreCtx(u); }
};

// The name rule written in terms of categories and compatibility characters, as the parser's
// scanner states it.
bool letterByCategory(const lxuctx *u, lxuchar c) {
    uint8_t cat = lxu4Property(u, c) & 0x3F;
    // Units from 0xF900 up are ruled out as names apart from 0xFFFF, which then fails on its
    // category.
    return (c < 0xA0 || !lxu4TstClsIsCompatibleChar(u, c)) && (c < 0xF900 || c == 0xFFFF) &&
           (cat == LXU_NL || cat == LXU_LU || cat == LXU_LL || cat == LXU_LT || cat == LXU_LO);
}
bool startByCategory(const lxuctx *u, lxuchar c) {
    // The units listed by number are modifier letters in Unicode, a category the letter rule does
    // not include.
    return letterByCategory(u, c) || (c >= 0x2BB && c <= 0x2C1) || c == ':' || c == '_' || c == 0x559 ||
           c == 0x6E5 || c == 0x6E6;
}
bool continueByCategory(const lxuctx *u, lxuchar c) {
    uint8_t cat = lxu4Property(u, c) & 0x3F;
    // The extenders are listed because their categories do not tell them apart: U+00B7 is
    // punctuation, U+3005 a modifier letter.
    bool ext = c == 0xB7 || c == 0x2D0 || c == 0x2D1 || c == 0x387 || c == 0x640 || c == 0xE46 ||
               c == 0xEC6 || c == 0x3005 || (c >= 0x3031 && c <= 0x3035) || c == 0x309D || c == 0x309E ||
               (c >= 0x30FC && c <= 0x30FE);
    // The range test relies on the mark and digit categories having consecutive values from LXU_MN
    // to LXU_ND.
    return startByCategory(u, c) || c == '.' || c == '-' ||
           ((c < 0xF900 || c == 0xFFFF) && cat >= LXU_MN && cat <= LXU_ND) || ext;
}

TEST(LxuTest, CategoryRuleEqualsTheXmlTablesForEveryUnit) {
    Uni uni;
    ASSERT_NE(uni.u, nullptr);
    std::vector<unsigned> startDiff, nameDiff;
    // The counter is wider than a unit, as a 16-bit one would wrap at 0xFFFF and loop for ever.
    for (unsigned c = 0; c <= 0xFFFF; ++c) {
        lxuchar u = static_cast<lxuchar>(c);
        if (startByCategory(uni.u, u) != (lxu4TstClass(uni.u, u, LXU_CLASS_NAMESTART) != 0))
            startDiff.push_back(c);
        if (continueByCategory(uni.u, u) != (lxu4TstClass(uni.u, u, LXU_CLASS_NAMECHAR) != 0))
            nameDiff.push_back(c);
    }
    // The message is evaluated only on failure, so element 0 is read only when there is one.
    EXPECT_TRUE(startDiff.empty()) << "first: " << std::hex << startDiff[0];
    EXPECT_TRUE(nameDiff.empty()) << "first: " << std::hex << nameDiff[0];
}

TEST(LxuTest, ClassesOfKnownUnits) {
    Uni uni;
    // Pairs near a boundary: U+0220 is a letter that the XML tables lack, U+00D7 sits between two
    // letter ranges, and '-' may continue a name but not start one.
    struct Case {
        lxuchar unit;
        int cls;
        bool in;
    } cases[] = {
        {'A', LXU_CLASS_LETTER, true},      {0x4E00, LXU_CLASS_LETTER, true},
        {0x0220, LXU_CLASS_LETTER, false},  {'a', LXU_CLASS_LOWER, true},
        {'A', LXU_CLASS_LOWER, false},      {0x0661, LXU_CLASS_DIGIT, true},
        {0x0661, LXU_CLASS_ALNUM, true},    {'f', LXU_CLASS_XDIGIT, true},
        {'g', LXU_CLASS_XDIGIT, false},     {'_', LXU_CLASS_NAMESTART, true},
        {'-', LXU_CLASS_NAMESTART, false},  {0x0300, LXU_CLASS_NAMECHAR, true},
        {0x00B7, LXU_CLASS_NAMECHAR, true}, {0x00D7, LXU_CLASS_NAMECHAR, false},
        {'1', LXU_CLASS_NAMESTART, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lxu4TstClass(uni.u, c.unit, c.cls) != 0, c.in) << std::hex << c.unit << " class " << c.cls;
    EXPECT_EQ(lxu4Property(uni.u, 'A') & 0x3F, LXU_LU);
    EXPECT_EQ(lxu4Property(uni.u, 'a') & 0x3F, LXU_LL);
    EXPECT_EQ(lxu4Property(uni.u, '7') & 0x3F, LXU_ND);
    EXPECT_EQ(lxu4Property(uni.u, ' ') & 0x3F, LXU_ZS);
    EXPECT_EQ(lxu4Property(uni.u, '$') & 0x3F, LXU_SC);
    EXPECT_TRUE(lxu4TstClsIsCompatibleChar(uni.u, 0xFF21)); // fullwidth A
    EXPECT_FALSE(lxu4TstClsIsCompatibleChar(uni.u, 'A'));
    EXPECT_TRUE(lxu4TstClsXMLPubidChar0(uni.u, '%'));
    EXPECT_FALSE(lxu4TstClsXMLPubidChar0(uni.u, '"'));
    EXPECT_FALSE(lxu4TstClsXMLPubidChar0(uni.u, '\t'));
}

TEST(LxuTest, StringsCopyAppendCompareSearch) {
    Uni uni;
    lxuchar a[16], b[16];
    EXPECT_EQ(lxuCpCplrStr(uni.u, a, "Hello"), 5u);
    EXPECT_EQ(lxuStrLen(uni.u, a), 5u);
    EXPECT_EQ(lxuCpStr(uni.u, b, a, -1), 5u);
    EXPECT_EQ(lxuCmpBinStr(uni.u, a, b, -1, LXU_CMP_BINARY), 0);
    b[0] = 'h';
    // 'H' is 0x48 and 'h' is 0x68, so the first string is lower until case is ignored. With a
    // count of 0 nothing is compared and the result is equal.
    EXPECT_EQ(lxuCmpBinStr(uni.u, a, b, -1, LXU_CMP_BINARY), -1);
    EXPECT_EQ(lxuCmpBinStr(uni.u, a, b, -1, LXU_CMP_NOCASE), 0);
    EXPECT_EQ(lxuCmpBinStr(uni.u, a, b, 0, LXU_CMP_BINARY), 0);
    lxuchar w[8];
    lxuCpCplrStr(uni.u, w, " world");
    EXPECT_EQ(lxuAddToStr(uni.u, a, w, -1, 8), 7u); // cut to 7 units and the terminator
    lxuchar pat[4];
    lxuCpCplrStr(uni.u, pat, "lo ");
    // The pattern spans the point where the two strings were joined, so it also shows that the old
    // terminator was overwritten.
    EXPECT_EQ(lxuSchPattern(uni.u, a, -1, pat, -1), a + 3);
    lxuCpCplrStr(uni.u, pat, "xyz");
    EXPECT_EQ(lxuSchPattern(uni.u, a, -1, pat, -1), nullptr);
    EXPECT_EQ(lxu4CnvCase(uni.u, 0x00C9, LXU_LOWER), 0x00E9);
    EXPECT_EQ(lxu4CnvCase(uni.u, 'q', LXU_UPPER), 'Q');
    // Without the leading dot the locale is refused and no context is made.
    EXPECT_EQ(lxuGetCtx(&kHooks, "UTF8"), nullptr);
}

} // namespace
