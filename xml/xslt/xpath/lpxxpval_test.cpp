// The room of node lists that evaluation is done with: which room a list is given back, and which
// room stays.
#include "xml/xslt/xpath/lpxxpint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using quillxml::xpath::NodeVec;
using quillxml::xpath::SpareLists;

NodeVec withRoom(size_t n) {
    NodeVec v;
    v.reserve(n);
    v.push_back(nullptr);
    return v;
}

TEST(SpareListsTest, AListOfAKnownLengthTakesTheLeastLongRoomThatHoldsIt) {
    SpareLists spare;
    NodeVec small = withRoom(10), shorter = withRoom(3000), longer = withRoom(9000);
    const void *smallRoom = small.data(), *shorterRoom = shorter.data(), *longerRoom = longer.data();
    spare.give(std::move(longer));
    spare.give(std::move(shorter));
    spare.give(std::move(small));

    NodeVec got = spare.take(2500);
    EXPECT_EQ(got.data(), shorterRoom);
    EXPECT_TRUE(got.empty());
    // Beyond every room kept: room of its own, exactly as long.
    NodeVec beyond = spare.take(20000);
    EXPECT_EQ(beyond.capacity(), 20000u);
    EXPECT_TRUE(beyond.empty());
    // A list of unknown length takes a small room first, then a long one.
    EXPECT_EQ(spare.take().data(), smallRoom);
    EXPECT_EQ(spare.take().data(), longerRoom);
    EXPECT_EQ(spare.take().capacity(), 0u);
}

TEST(SpareListsTest, OnlyTheLargestLongRoomsStay) {
    SpareLists spare;
    // Six long rooms given back: the two shortest go.
    for (size_t n : {5000, 2000, 7000, 3000, 6000, 4000})
        spare.give(withRoom(n));
    std::vector<size_t> kept;
    for (NodeVec v = spare.take(); v.capacity() != 0; v = spare.take())
        kept.push_back(v.capacity());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<size_t>{4000, 5000, 6000, 7000}));
}

} // namespace
