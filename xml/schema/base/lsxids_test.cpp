// The ID set answers as a set of strings does through inserts, take-backs of the latest values and
// clears, over enough values that the table grows and probes run into each other.
#include "xml/schema/base/lsxids.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

TEST(LsxIdSetTest, AnswersAsASetOfStringsThroughInsertsTakeBacksAndClears) {
    LsxIdSet ids;
    std::set<std::string> model;
    std::vector<std::string> order;
    uint64_t seed = 12345;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    auto check = [&](const char *when) {
        ASSERT_EQ(ids.size(), order.size()) << when;
        for (const std::string &v : order)
            ASSERT_TRUE(ids.contains(v)) << when << " " << v;
        for (int k = 0; k < 200; ++k) {
            std::string v = "i" + std::to_string(next() % 60000);
            ASSERT_EQ(ids.contains(v), model.count(v) != 0) << when << " " << v;
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 20000; ++k) {
            // Values of every length from none up, with many repeats.
            std::string v = k % 97 == 0 ? std::string(k % 5, 'x') : "i" + std::to_string(next() % 60000);
            const bool added = model.insert(v).second;
            ASSERT_EQ(ids.insert(v), added) << v;
            if (added)
                order.push_back(v);
            // Now and then the latest few values are taken back, as a failing union member's are.
            if (k % 1000 == 999) {
                const size_t keep = order.size() - std::min<size_t>(order.size(), next() % 40);
                ids.truncate(keep);
                while (order.size() > keep) {
                    model.erase(order.back());
                    order.pop_back();
                }
            }
        }
        check("after the inserts");
        ids.truncate(order.size() / 2);
        while (order.size() > ids.size()) {
            model.erase(order.back());
            order.pop_back();
        }
        check("after half was taken back");
        ids.clear();
        model.clear();
        order.clear();
        check("after clear");
    }
    EXPECT_TRUE(ids.insert(""));
    EXPECT_FALSE(ids.insert(""));
    EXPECT_TRUE(ids.contains(""));
}

// Values taken back before any look-up leave the set as new: the same values go in again and are
// then found, whether or not the set had ever been looked into.
TEST(LsxIdSetTest, ValuesTakenBackBeforeAnyLookUpGoInAgain) {
    for (bool lookedInto : {false, true}) {
        LsxIdSet ids;
        ASSERT_TRUE(ids.insert("a"));
        ASSERT_TRUE(ids.insert("b"));
        if (lookedInto) {
            ASSERT_TRUE(ids.contains("a"));
        }
        ids.truncate(0);
        EXPECT_FALSE(ids.contains("a")) << lookedInto;
        EXPECT_TRUE(ids.insert("a")) << lookedInto;
        EXPECT_TRUE(ids.insert("b")) << lookedInto;
        EXPECT_FALSE(ids.insert("a")) << lookedInto;
        EXPECT_TRUE(ids.contains("b")) << lookedInto;
        EXPECT_EQ(ids.size(), 2u) << lookedInto;
    }
}

} // namespace
