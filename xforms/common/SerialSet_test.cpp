// The serial set against std::set over the same operations: order, bounds at word edges, erasure,
// swapping; iteration while the walk erases behind it and inserts ahead, as the refresh does.
#include "xforms/common/SerialSet.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace xforms {
namespace {

std::vector<uint32_t> listed(const SerialSet &s) {
    return std::vector<uint32_t>(s.begin(), s.end());
}

// Membership of s and the first serial after it, as the ordered set has them.
void expectAgreesAt(const SerialSet &serials, const std::set<uint32_t> &expected, uint32_t s) {
    EXPECT_EQ(serials.contains(s), expected.count(s) == 1);
    const auto bound = serials.upper_bound(s);
    const auto want = expected.upper_bound(s);
    ASSERT_EQ(bound == serials.end(), want == expected.end());
    if (want != expected.end()) {
        EXPECT_EQ(*bound, *want);
    }
}

TEST(SerialSetTest, FollowsAnOrderedSetOfTheSameSerials) {
    SerialSet serials;
    std::set<uint32_t> expected;
    std::mt19937 random(7);
    // Runs of serials, as wrappers get them, and scattered ones across word edges.
    for (uint32_t s = 1; s < 300; ++s)
        if (random() % 3) {
            EXPECT_EQ(serials.insert(s), expected.insert(s).second);
        }
    for (uint32_t s : {0u, 63u, 64u, 127u, 128u, 4096u, 4095u, 100000u, 4294967295u})
        EXPECT_EQ(serials.insert(s), expected.insert(s).second);
    EXPECT_FALSE(serials.insert(64));
    for (int i = 0; i < 200; ++i) {
        const uint32_t s = random() % 400;
        EXPECT_EQ(serials.erase(s), expected.erase(s));
    }
    EXPECT_EQ(serials.size(), expected.size());
    EXPECT_EQ(listed(serials), std::vector<uint32_t>(expected.begin(), expected.end()));
    for (uint32_t s : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 299u, 300u, 4095u, 4096u, 99999u, 100000u,
                       4294967294u, 4294967295u}) {
        SCOPED_TRACE(s);
        ASSERT_NO_FATAL_FAILURE(expectAgreesAt(serials, expected, s));
    }
    SerialSet other;
    other.insert(5);
    other.swap(serials);
    EXPECT_EQ(listed(serials), std::vector<uint32_t>{5});
    EXPECT_EQ(other.size(), expected.size());
    serials.clear();
    EXPECT_TRUE(serials.empty());
    EXPECT_EQ(serials.begin(), serials.end());
}

// Whole words emptied (left in place, then dropped once they are many), serials added behind the
// last word, and a walk from the front that erases as it goes over thousands of words.
TEST(SerialSetTest, WordsEmptiedByErasureAreSkippedAndDropped) {
    SerialSet serials;
    std::set<uint32_t> expected;
    for (uint32_t s = 0; s < 64 * 200; s += 3) {
        serials.insert(s);
        expected.insert(s);
    }
    std::mt19937 random(11);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t word = round; word < 200; word += 4)
            for (uint32_t s = word * 64; s < word * 64 + 64; ++s)
                EXPECT_EQ(serials.erase(s), expected.erase(s));
        for (int i = 0; i < 50; ++i) {
            const uint32_t s = random() % (64 * 220);
            EXPECT_EQ(serials.insert(s), expected.insert(s).second);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(serials.size(), expected.size());
        ASSERT_EQ(listed(serials), std::vector<uint32_t>(expected.begin(), expected.end()));
        for (uint32_t s = 0; s < 64 * 221; s += 61)
            ASSERT_NO_FATAL_FAILURE(expectAgreesAt(serials, expected, s));
    }
    std::vector<uint32_t> visited;
    for (auto next = serials.begin(); next != serials.end();) {
        const uint32_t serial = *next;
        serials.erase(serial);
        visited.push_back(serial);
        next = serials.upper_bound(serial);
    }
    EXPECT_EQ(visited, std::vector<uint32_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(serials.empty());
    EXPECT_EQ(serials.begin(), serials.end());
    EXPECT_FALSE(serials.contains(0));
}

TEST(SerialSetTest, AWalkSeesWhatIsInsertedAheadOfItAndNotBehind) {
    SerialSet serials;
    for (uint32_t s : {10u, 70u, 200u})
        serials.insert(s);
    std::vector<uint32_t> visited;
    auto next = serials.begin();
    while (next != serials.end()) {
        const uint32_t serial = *next;
        serials.erase(serial);
        visited.push_back(serial);
        if (serial == 10) {
            serials.insert(5);   // behind: waits
            serials.insert(100); // ahead: visited now
        }
        next = serials.upper_bound(serial);
    }
    EXPECT_EQ(visited, (std::vector<uint32_t>{10, 70, 100, 200}));
    EXPECT_EQ(listed(serials), std::vector<uint32_t>{5});
}

} // namespace
} // namespace xforms
