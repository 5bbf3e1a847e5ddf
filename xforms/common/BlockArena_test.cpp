// The arena keeps each block's bytes until the block is freed, hands a freed block out again for
// the next of its size, and gives large blocks back to the C library when they are freed; the
// document's arena does the same for blocks freed without their size. Under the address sanitizer
// a read of a freed block or past a block is still reported.
#include "xforms/common/BlockArena.h"

#include "xforms/common/DocumentArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include <xercesc/util/PlatformUtils.hpp>

using namespace xforms;

namespace {

struct Block {
    unsigned char *bytes;
    size_t size;
    unsigned char fill;
};

bool intact(const Block &b) {
    for (size_t i = 0; i < b.size; ++i)
        if (b.bytes[i] != b.fill)
            return false;
    return true;
}

TEST(BlockArenaTest, BlocksKeepTheirBytesAndFreedOnesServeTheNextOfTheirSize) {
    BlockArena arena;
    std::mt19937 random(11);
    std::vector<Block> blocks;
    // Sizes on both sides of the small limit and of each 16-byte class, zero included.
    for (int i = 0; i < 3000; ++i) {
        const size_t size = i % 50 == 0 ? BlockArena::SMALL_LIMIT + random() % 5000 : random() % 300;
        auto *bytes = static_cast<unsigned char *>(arena.allocate(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
        const auto fill = static_cast<unsigned char>(i);
        std::memset(bytes, fill, size);
        blocks.push_back({bytes, size, fill});
    }
    const size_t reserved = arena.reservedBytes();
    std::set<unsigned char *> freedSmall;
    std::vector<Block> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 2) {
            kept.push_back(blocks[i]);
            continue;
        }
        if (blocks[i].size <= BlockArena::SMALL_LIMIT)
            freedSmall.insert(blocks[i].bytes);
        arena.deallocate(blocks[i].bytes, blocks[i].size);
    }
    // The large blocks went back; the small ones wait in the arena.
    EXPECT_LT(arena.reservedBytes(), reserved);
    for (const Block &b : kept)
        EXPECT_TRUE(intact(b));
    // Small blocks of the freed sizes come from the freed ones.
    size_t reused = 0;
    for (size_t i = 0; i < blocks.size(); i += 2)
        if (blocks[i].size <= BlockArena::SMALL_LIMIT) {
            auto *bytes = static_cast<unsigned char *>(arena.allocate(blocks[i].size));
            reused += freedSmall.count(bytes);
            std::memset(bytes, 0xee, blocks[i].size);
        }
    EXPECT_EQ(reused, freedSmall.size());
    for (const Block &b : kept)
        EXPECT_TRUE(intact(b));
    arena.deallocate(nullptr, 0);
}

TEST(BlockArenaTest, TheDocumentsArenaFreesBlocksByTheSizeItKeptForThem) {
    DocumentArena arena;
    std::vector<Block> blocks;
    for (size_t size : {0, 1, 100, 240, 241, 256, 4000, 70000}) {
        auto *bytes = static_cast<unsigned char *>(arena.allocate(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(bytes) % 16, 0u);
        std::memset(bytes, int(size % 251), size);
        blocks.push_back({bytes, size, static_cast<unsigned char>(size % 251)});
    }
    const size_t reserved = arena.reservedBytes();
    arena.deallocate(blocks.back().bytes);
    EXPECT_LE(arena.reservedBytes() + 70000, reserved);
    blocks.pop_back();
    for (const Block &b : blocks)
        EXPECT_TRUE(intact(b));
    // A small block freed serves the next block of its size.
    unsigned char *freed = blocks[2].bytes;
    arena.deallocate(freed);
    EXPECT_EQ(arena.allocate(100), freed);
    arena.deallocate(nullptr);
    EXPECT_EQ(arena.getExceptionMemoryManager(), xercesc::XMLPlatformUtils::fgMemoryManager);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build sees into the arena as into the C library's blocks: a read of a freed block,
// past a block's end (into the next block's place or the unused rest of a chunk) is reported.
TEST(BlockArenaDeathTest, TheSanitizerReportsReadsOfFreedBlocksAndPastABlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto readAfterFree = [] {
        BlockArena arena;
        auto *bytes = static_cast<volatile char *>(arena.allocate(40));
        arena.deallocate(const_cast<char *>(bytes), 40);
        return bytes[0];
    };
    EXPECT_DEATH(readAfterFree(), "use-after-poison");
    const auto readPastTheEnd = [] {
        BlockArena arena;
        auto *bytes = static_cast<volatile char *>(arena.allocate(48));
        arena.allocate(48);
        return bytes[48];
    };
    EXPECT_DEATH(readPastTheEnd(), "use-after-poison");
    const auto readPastTheLast = [] {
        BlockArena arena;
        auto *bytes = static_cast<volatile char *>(arena.allocate(32));
        return bytes[100];
    };
    EXPECT_DEATH(readPastTheLast(), "use-after-poison");
    const auto readOfAFreedLargeBlock = [] {
        BlockArena arena;
        auto *bytes = static_cast<volatile char *>(arena.allocate(BlockArena::SMALL_LIMIT + 100));
        arena.deallocate(const_cast<char *>(bytes), BlockArena::SMALL_LIMIT + 100);
        return bytes[0];
    };
    EXPECT_DEATH(readOfAFreedLargeBlock(), "heap-use-after-free");
}
#endif

} // namespace
