// The index against std::unordered_map over the same addresses: what is found, what an emplace of a
// known key answers, what forEach visits, across the growths of the table.
#include "xforms/common/PointerIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace xforms;

namespace {

TEST(PointerIndexTest, FindsWhatAMapOfTheSameAddressesFinds) {
    // Addresses as a heap hands them out, neighbours 48 bytes apart, and a few scattered ones.
    std::vector<char> storage(48 * 5000);
    std::vector<char *> keys;
    for (size_t i = 0; i < 5000; ++i)
        keys.push_back(&storage[i * 48]);
    std::mt19937 random(5);
    std::shuffle(keys.begin() + 4000, keys.end(), random);
    for (const bool reserved : {false, true}) {
        SCOPED_TRACE(reserved);
        PointerIndex<char> index;
        std::map<char *, uint32_t> expected;
        if (reserved)
            index.reserve(4000);
        EXPECT_EQ(index.find(keys[0]), nullptr);
        for (size_t i = 0; i < 4000; ++i) {
            auto [value, added] = index.emplace(keys[i], uint32_t(i));
            EXPECT_TRUE(added);
            EXPECT_EQ(*value, i);
            expected[keys[i]] = uint32_t(i);
        }
        // A known key keeps its number, which the caller may change through the answer.
        auto [value, added] = index.emplace(keys[7], 99);
        EXPECT_FALSE(added);
        EXPECT_EQ(*value, 7u);
        *value = 70;
        expected[keys[7]] = 70;
        EXPECT_EQ(index.size(), expected.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            const uint32_t *found = index.find(keys[i]);
            auto it = expected.find(keys[i]);
            ASSERT_EQ(found != nullptr, it != expected.end()) << i;
            if (found) {
                EXPECT_EQ(*found, it->second);
            }
        }
        std::map<char *, uint32_t> visited;
        index.forEach([&](char *key, uint32_t n) { EXPECT_TRUE(visited.emplace(key, n).second); });
        EXPECT_EQ(visited, expected);
    }
}

} // namespace
