// Environment lookup, bounded printing, case-blind comparison, stable sorting and binary search.
#include "quillcore.h"

#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(LstTest, EnvironmentValueOnlyWhenItFits) {
    testsupport::ScopedEnv set("QUILLCORE_TEST_VAR", "/opt/mesg");
    testsupport::ScopedEnv unset("QUILLCORE_TEST_UNSET", nullptr);
    char buf[16];
    EXPECT_EQ(slzgetevar(nullptr, "QUILLCORE_TEST_VAR", 0, buf, sizeof buf, 0), 9);
    EXPECT_STREQ(buf, "/opt/mesg");
    // The first 18 characters of this longer name spell QUILLCORE_TEST_VAR, so the length must cut
    // the lookup there.
    EXPECT_EQ(slzgetevar(nullptr, "QUILLCORE_TEST_VARIABLE", 18, buf, sizeof buf, 0), 9);
    EXPECT_LE(slzgetevar(nullptr, "QUILLCORE_TEST_UNSET", 0, buf, sizeof buf, 0), 0);
    char tiny[9]; // one byte short for the terminator
    EXPECT_LE(slzgetevar(nullptr, "QUILLCORE_TEST_VAR", 0, tiny, sizeof tiny, 0), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(LstTest, PrintingIsBoundedAndComparisonIgnoresCase) {
    char buf[8];
    // The full text has 14 characters, and that is returned although only 7 and the terminator
    // fit.
    EXPECT_EQ(lstprintf(buf, sizeof buf, "USER %s", "anonymous"), 14);
    EXPECT_STREQ(buf, "USER an");
    EXPECT_EQ(lstclo("Content-Type", "content-type"), 0);
    EXPECT_NE(lstclo("abc", "abd"), 0);
    EXPECT_NE(lstclo("abc", "ab"), 0);
}

// Compares the first int only, so pairs with the same key count as equal and their second int
// shows whether the sort kept their order.
int byKey(void *, const void *a, const void *b) {
    int x = static_cast<const int *>(a)[0], y = static_cast<const int *>(b)[0];
    return x < y ? -1 : x > y;
}

TEST(LstTest, SortIsStableAndSearchFinds) {
    // pairs of {key, original position}
    std::vector<int> v = {3, 0, 1, 1, 3, 2, 2, 3, 1, 4, 0, 5, 2, 6};
    lsrsrx(v.data(), v.size() / 2, 2 * sizeof(int), byKey, nullptr);
    std::vector<int> want = {0, 5, 1, 1, 1, 4, 2, 3, 2, 6, 3, 0, 3, 2};
    EXPECT_EQ(v, want);
    int key = 2;
    // A lone int serves as the key because byKey reads nothing past it. The first probe, index 3
    // of 7, is already {2, 3}; only the key is checked, as {2, 6} would match as well.
    const int *hit =
        static_cast<const int *>(lsrbsx(&key, v.data(), v.size() / 2, 2 * sizeof(int), byKey, nullptr));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit[0], 2);
    // Larger than every key, so lo climbs through 4 and 6 to 7 and the range runs empty.
    key = 7;
    EXPECT_EQ(lsrbsx(&key, v.data(), v.size() / 2, 2 * sizeof(int), byKey, nullptr), nullptr);
}

} // namespace
