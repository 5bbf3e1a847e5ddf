// The wrapper table against an ordered map of the same wrappers: lookups, taking wrappers out (with
// the compactions that follows), order, the last serial, and wrappers added out of order.
#include "xforms/model/WrapperTable.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace xforms {
namespace {

std::vector<InstanceNode *> listed(const WrapperTable &table) {
    std::vector<InstanceNode *> out;
    table.forEach([&out](InstanceNode *n) { out.push_back(n); });
    return out;
}

TEST(WrapperTableTest, FollowsAnOrderedMapThroughAdditionsAndRemovals) {
    WrapperTable table;
    std::map<uint32_t, InstanceNode *> expected;
    std::vector<std::unique_ptr<InstanceNode>> taken;
    std::mt19937 random(11);
    auto make = [&] {
        auto node = std::make_unique<InstanceNode>(nullptr, nullptr, nullptr);
        expected[node->getSerialNumber()] = node.get();
        table.add(std::move(node));
    };
    std::vector<uint32_t> serials;
    for (int i = 0; i < 400; ++i)
        make();
    for (auto &[s, n] : expected)
        serials.push_back(s);
    // Removals in random order, enough to compact several times, with new wrappers in between.
    std::shuffle(serials.begin(), serials.end(), random);
    for (size_t i = 0; i < 350; ++i) {
        const uint32_t s = serials[i];
        std::unique_ptr<InstanceNode> node = table.take(s);
        ASSERT_EQ(node.get(), expected[s]);
        expected.erase(s);
        EXPECT_EQ(table.take(s), nullptr);
        EXPECT_EQ(table.find(s), nullptr);
        taken.push_back(std::move(node));
        if (i % 50 == 0)
            make();
        ASSERT_EQ(table.size(), expected.size());
    }
    for (auto &[s, n] : expected)
        EXPECT_EQ(table.find(s), n);
    std::vector<InstanceNode *> inOrder;
    for (auto &[s, n] : expected)
        inOrder.push_back(n);
    EXPECT_EQ(listed(table), inOrder);
    EXPECT_EQ(table.lastSerial(), expected.rbegin()->first);

    // A taken wrapper put back goes to its place among the later ones.
    InstanceNode *back = taken.front().get();
    table.add(std::move(taken.front()));
    expected[back->getSerialNumber()] = back;
    inOrder.clear();
    for (auto &[s, n] : expected)
        inOrder.push_back(n);
    EXPECT_EQ(listed(table), inOrder);
    EXPECT_EQ(table.find(back->getSerialNumber()), back);

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.lastSerial(), 0u);
    EXPECT_TRUE(listed(table).empty());
}

} // namespace
} // namespace xforms
