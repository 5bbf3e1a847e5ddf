// The memory manager: size classes, reuse and best fit, reallocation and growth, block sizes, overflow and
// failure of requests, node and list blocks, and the string pool with its open strings.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::raised;
using lpxtest::T;

TEST(LpxmemTest, RequestsTakeTheirSizeClass) {
    Context ctx;
    struct Case {
        size_t bytes;
        size_t usable;
    } cases[] = {{0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 128}, {256, 256}, {257, 260}, {1000, 1000}};
    for (const Case &c : cases) {
        void *b = LpxmemAlloc(ctx, LPXMEM_CHAR, c.bytes, 1);
        EXPECT_EQ(LpxmemSize(b), c.usable) << c.bytes;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << c.bytes;
    }
    // Element counts times the type's size, rounded up to four bytes, on either side of the largest
    // small record and of the largest count a small record can have.
    struct Typed {
        uint32_t type;
        size_t count, usable;
    } typed[] = {{LPXMEM_POINTER, 40, 320},
                 {LPXMEM_POINTER, 32, 256},
                 {LPXMEM_POINTER, 33, 264},
                 {LPXMEM_LXUCHAR, 128, 256},
                 {LPXMEM_LXUCHAR, 129, 260},
                 {LPXMEM_INPUT, 0, 16},
                 {LPXMEM_INPUT, 1, (sizeof(lpxinput) + 3) & ~size_t{3}}};
    for (const Typed &t : typed)
        EXPECT_EQ(LpxmemSize(LpxmemAlloc(ctx, t.type, t.count, 0)), t.usable) << t.type << " x " << t.count;
}

TEST(LpxmemTest, ClearedRequestsAreClearedWholeInEveryClass) {
    Context ctx;
    for (size_t bytes : {16u, 32u, 64u, 128u, 256u, 300u}) {
        auto *dirty = static_cast<unsigned char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, bytes, 0));
        std::memset(dirty, 0x5A, bytes);
        LpxmemFree(ctx, dirty);
        auto *cleared = static_cast<unsigned char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, bytes, 1));
        ASSERT_EQ(cleared, dirty) << bytes;
        EXPECT_EQ(std::count(cleared, cleared + bytes, 0), static_cast<long>(bytes)) << bytes;
    }
}

TEST(LpxmemTest, FreedBlocksAreReusedOldestFirstInTheirClass) {
    Context ctx;
    void *a = LpxmemAlloc(ctx, LPXMEM_CHAR, 20, 0);
    void *b = LpxmemAlloc(ctx, LPXMEM_CHAR, 25, 0);
    LpxmemFree(ctx, a);
    LpxmemFree(ctx, b);
    EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, 30, 0), a); // both class 32; a was freed first
    EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, 17, 0), b);
    void *z = LpxmemAlloc(ctx, LPXMEM_CHAR, 8, 0);
    std::memset(z, 0x5A, 8);
    LpxmemFree(ctx, z);
    auto *cleared = static_cast<unsigned char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 16, 1));
    EXPECT_EQ(cleared, z);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(cleared[i], 0);
}

TEST(LpxmemTest, LargeRequestsTakeTheBestFitAndTheFirstOfEquals) {
    Context ctx;
    void *b300 = LpxmemAlloc(ctx, LPXMEM_CHAR, 300, 0);
    void *b400 = LpxmemAlloc(ctx, LPXMEM_CHAR, 400, 0);
    void *b352 = LpxmemAlloc(ctx, LPXMEM_CHAR, 352, 0);
    void *c352 = LpxmemAlloc(ctx, LPXMEM_CHAR, 352, 0);
    LpxmemFree(ctx, b300);
    LpxmemFree(ctx, b400);
    LpxmemFree(ctx, b352);
    LpxmemFree(ctx, c352); // now nearest the head of the free list
    void *fit = LpxmemAlloc(ctx, LPXMEM_CHAR, 340, 0);
    EXPECT_EQ(fit, c352);
    EXPECT_EQ(LpxmemSize(fit), 352u);                       // keeps its larger size
    EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, 400, 0), b400); // exact fit
    EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, 290, 0), b300);
    EXPECT_NE(LpxmemAlloc(ctx, LPXMEM_CHAR, 500, 0), b352); // nothing fits: a new block
}

TEST(LpxmemTest, ReallocShrinksInPlaceAndGrowsWithItsContents) {
    Context ctx;
    auto *p = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 600, 0));
    std::strcpy(p, "contents");
    EXPECT_EQ(LpxmemRealloc(ctx, p, LPXMEM_CHAR, 100), p);
    auto *q = static_cast<char *>(LpxmemRealloc(ctx, p, LPXMEM_CHAR, 5000));
    EXPECT_NE(q, p);
    EXPECT_STREQ(q, "contents");
    EXPECT_EQ(LpxmemSize(LpxmemRealloc(ctx, nullptr, LPXMEM_CHAR, 40)), 64u);
}

// Growing keeps the contents like a reallocation; a large outgrown block goes back to the caller's
// allocator at once, a small one to the free blocks, where the next request of its size finds it.
TEST(LpxmemTest, GrowingGivesLargeOutgrownBlocksBack) {
    lpxtest::CountingAllocator alloc;
    Context ctx(nullptr, false, &alloc);
    auto *big = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 300000, 0));
    std::strcpy(big, "contents");
    EXPECT_EQ(LpxmemGrow(ctx, big, LPXMEM_CHAR, 1000), big);
    long live = alloc.live;
    auto *bigger = static_cast<char *>(LpxmemGrow(ctx, big, LPXMEM_CHAR, 600000));
    EXPECT_STREQ(bigger, "contents");
    EXPECT_EQ(alloc.live, live);

    auto *small = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 1000, 0));
    std::strcpy(small, "small");
    EXPECT_STREQ(static_cast<char *>(LpxmemGrow(ctx, small, LPXMEM_CHAR, 5000)), "small");
    EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, 1000, 0), small);
}

// With the built-in allocator a large block grows in the allocator itself: its contents, its size
// and the manager's count of blocks stay right however often it moves, for blocks of strings of
// nodes as for others, and LpxClean and the end of the context give every one back (the leak checker
// of the sanitizer build looks).
TEST(LpxmemTest, LargeBlocksOfTheBuiltInAllocatorGrowInIt) {
    Context ctx;
    ASSERT_EQ(ctx->mem_cb, &LpxmemLowCallbacks);
    for (const bool forNodes : {false, true}) {
        SCOPED_TRACE(forNodes);
        const uint32_t before = ctx->mem->callback_blocks;
        size_t size = 300000;
        auto *block = static_cast<char *>(forNodes ? LpxmemAllocForNodes(ctx, LPXMEM_CHAR, size)
                                                   : LpxmemAlloc(ctx, LPXMEM_CHAR, size, 0));
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<char>('a' + i % 26);
        for (int round = 0; round < 5; ++round) {
            size *= 3;
            block = static_cast<char *>(LpxmemGrow(ctx, block, LPXMEM_CHAR, size));
            EXPECT_GE(LpxmemSize(block), size);
            EXPECT_EQ(ctx->mem->callback_blocks, before + 1);
            bool kept = true;
            for (size_t i = 0; i < size / 3; ++i)
                kept = kept && block[i] == static_cast<char>('a' + i % 26);
            EXPECT_TRUE(kept) << round;
            for (size_t i = size / 3; i < size; ++i)
                block[i] = static_cast<char>('a' + i % 26);
        }
        if (!forNodes) {
            LpxmemFree(ctx, block);
            // A freed block of its size is the next one a request of that size takes.
            EXPECT_EQ(LpxmemAlloc(ctx, LPXMEM_CHAR, size, 0), block);
        }
    }
    LpxClean(ctx);
}

TEST(LpxmemTest, BlockSizesAreClamped) {
    Context ctx;
    lpxmemmgr *own = ctx->mem;
    struct Case {
        uint32_t asked, got;
    } cases[] = {{0, 65536}, {1, 16384}, {20000, 20000}, {1000000, 262144}};
    for (const Case &c : cases) {
        ctx->mem = nullptr;
        EXPECT_EQ(LpxmemInit(ctx, c.asked), c.got);
        EXPECT_EQ(ctx->mem->block_size, c.got);
        LpxmemTerminate(ctx);
    }
    ctx->mem = own;
}

TEST(LpxmemTest, OverflowingAndFailingRequestsRaiseOutOfMemory) {
    lpxtest::CountingAllocator alloc;
    {
        Context ctx(nullptr, false, &alloc);
        // count x size wraps around: never a short block
        EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_POINTER, SIZE_MAX / 4, 0); }), 2);
        EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_CHAR, SIZE_MAX - 1, 0); }), 2);
        EXPECT_EQ(ctx.messages.last(), "LPX-00002: out of memory");
        alloc.failAbove = 1 << 20;
        EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_CHAR, 2 << 20, 0); }), 2);
        EXPECT_EQ(raised(ctx, [&] { LpxhashMake(ctx, 1u << 30); }), 2);
        EXPECT_EQ(raised(ctx, [&] { LpxutMakeArray(ctx, SIZE_MAX / 2); }), 2);
        alloc.failAbove = SIZE_MAX;
        EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_CHAR, 10, 0); }), 0);
    }
    EXPECT_EQ(alloc.live, 0);
}

TEST(LpxmemTest, MisuseIsAnInternalError) {
    Context ctx;
    EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_NTYPES, 1, 0); }), 4);
    EXPECT_EQ(raised(ctx, [&] { LpxmemAlloc(ctx, LPXMEM_LSXALL, 1, 0); }), 4); // no record of that type yet
    EXPECT_EQ(ctx.messages.last(), "LPX-00004: internal error: memory type");
    void *b = LpxmemAlloc(ctx, LPXMEM_CHAR, 10, 0);
    LpxmemFree(ctx, b);
    EXPECT_EQ(raised(ctx, [&] { LpxmemFree(ctx, b); }), 4);
    EXPECT_EQ(raised(ctx, [&] { LpxmemFree(ctx, nullptr); }), 1);
}

TEST(LpxmemTest, NodeAndListRecordsComeFromBlocks) {
    Context ctx;
    EXPECT_EQ(ctx->nodes_used, ctx->nodes_cap);
    // A context's first blocks are small; each later one holds twice as many records, up to the
    // most a block holds.
    std::vector<int32_t> nodeCaps, listCaps;
    for (int i = 0; i < 7; ++i) {
        LpxmemNewNodeBlock(ctx);
        EXPECT_EQ(ctx->nodes_used, 0);
        nodeCaps.push_back(ctx->nodes_cap);
        ctx->node_block[ctx->nodes_cap - 1].type = 1; // the whole block is the context's
        LpxmemNewListBlock(ctx);
        EXPECT_EQ(ctx->lists_used, 0);
        listCaps.push_back(ctx->lists_cap);
        ctx->list_block[ctx->lists_cap - 1].count = 7;
    }
    EXPECT_EQ(nodeCaps, (std::vector<int32_t>{32, 64, 128, 256, 512, 1000, 1000}));
    EXPECT_EQ(listCaps, (std::vector<int32_t>{32, 64, 128, 256, 500, 500, 500}));
    // The records are cleared as they are taken, not with the block: a parse into blocks whose
    // memory holds anything builds the same tree.
    LpxmemNewNodeBlock(ctx);
    LpxmemNewListBlock(ctx);
    std::memset(static_cast<void *>(ctx->node_block), 0xA5, sizeof(xmlnode) * ctx->nodes_cap);
    std::memset(static_cast<void *>(ctx->list_block), 0xA5, sizeof(lpxlist) * ctx->lists_cap);
    EXPECT_EQ(lpxtest::canonical(ctx, "<r a='1'><e/>t</r>"), "<r a=\"1\"><e></e>t</r>");
    xmlnode *r = LpxGetDocumentElement(ctx);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & LPXNODE_IN_BLOCK);
    EXPECT_EQ(LpxGetParentNode(LpxGetOwnerDocument(r)), nullptr);
    EXPECT_EQ(LpxGetNextSibling(r), nullptr);
}

TEST(LpxmemTest, StringPool) {
    Context ctx;
    const lpxtext *a = LpxmemStr(ctx, T("alpha"), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(a), "alpha");
    EXPECT_EQ(LpxmemStr(ctx, nullptr, 0), nullptr);
    lpxtext *reserved = LpxmemStr(ctx, nullptr, 3);
    EXPECT_EQ(reserved[3], 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(LpxmemStr(ctx, T("abcdef"), 3)), "abc");

    // A string of exactly the room left, less its terminator, stays in the block.
    uint8_t *block = ctx->str_block;
    std::string fill(ctx->str_left - 1, 'x');
    LpxmemStr(ctx, T(fill.c_str()), 0);
    EXPECT_EQ(ctx->str_block, block);
    EXPECT_EQ(ctx->str_left, 0u);
    LpxmemStr(ctx, T("y"), 0);
    EXPECT_NE(ctx->str_block, block);

    std::string big(200000, 'b');
    const lpxtext *longOne = LpxmemStr(ctx, T(big.c_str()), 0);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(longOne)), big.size());

    lxuchar wide[] = {'w', 0x3042, 0};
    LpxmemStr(ctx, T("odd"), 0); // leaves the pool at an odd place
    lxuchar *w = LpxmemStr16(ctx, wide, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 2, 0u);
    EXPECT_EQ(w[1], 0x3042);
    EXPECT_EQ(w[2], 0);

    auto *dup = static_cast<char *>(LpxmemStrDup(ctx, "prefix:name", 6));
    EXPECT_STREQ(dup, "prefix");
    LpxmemFree(ctx, dup);
}

TEST(LpxmemTest, OpenStrings) {
    Context ctx;
    ASSERT_EQ(LpxmemStrStart(ctx), 0);
    uint8_t *open = ctx->mem->open_str;
    const char *text = "abc";
    for (const char *c = text; *c; ++c) {
        *ctx->str_cur++ = static_cast<uint8_t>(*c);
        ctx->str_left--;
    }
    EXPECT_EQ(LpxmemStrStart(ctx), 4); // nested: refused, the first string stays open
    EXPECT_EQ(ctx.messages.last(), "LPX-00004: internal error: nested open strings");
    EXPECT_EQ(ctx->mem->open_str, open);
    EXPECT_EQ(raised(ctx, [&] { LpxmemStr(ctx, T("closed"), 0); }), 4);
    EXPECT_EQ(ctx.messages.last(), "LPX-00004: internal error: concurrent open & closed strings");

    // Moving the open string to a new block keeps what was written.
    uint8_t *moved = LpxmemStrNewBlock(ctx, 100000, 1);
    EXPECT_NE(moved, open);
    EXPECT_GE(ctx->str_block_size, 100000u);
    *ctx->str_cur++ = 'd';
    ctx->str_left--;
    EXPECT_STREQ(reinterpret_cast<const char *>(LpxmemStrEnd(ctx, 0)), "abcd");
    EXPECT_EQ(ctx->mem->open_str, nullptr);

    ASSERT_EQ(LpxmemStrStart16(ctx), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx->str_cur) % 2, 0u);
    ctx->str_cur[0] = 'z', ctx->str_cur[1] = 0;
    ctx->str_cur += 2, ctx->str_left -= 2;
    lxuchar *w = LpxmemStrEnd16(ctx, 0);
    EXPECT_EQ(w[0], 'z');
    EXPECT_EQ(w[1], 0);
}

// Whether the full block is the pool's first (whose link is the context's own) or a later one, it
// goes, and the pool starts again after LpxClean.
TEST(LpxmemTest, AnOpenStringThatFillsItsBlockMovesAndFreesIt) {
    Context ctx;
    for (bool first : {true, false, true}) {
        if (!first)
            LpxmemStr(ctx, T("before"), 0);
        LpxmemStrBlock(ctx, 16384);
        ASSERT_EQ(LpxmemStrStart(ctx), 0);
        uint8_t *old = ctx->str_block;
        while (ctx->str_left > 0) {
            *ctx->str_cur++ = 'q';
            ctx->str_left--;
        }
        uint32_t blocks = LpxmListCount(ctx->str_blocks);
        uint32_t left = 0;
        uint8_t *start = LpxmemStrMultiExtend(ctx, 1, 0, &left);
        EXPECT_NE(start, old);
        EXPECT_EQ(ctx->str_block_size, 2u * 16384);
        EXPECT_EQ(left, ctx->str_left);
        EXPECT_EQ(LpxmListCount(ctx->str_blocks), blocks); // the full block went
        const lpxtext *s = LpxmemStrEnd(ctx, 0);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(s)), 16384u);
        EXPECT_STREQ(reinterpret_cast<const char *>(LpxmemStr(ctx, T("after"), 0)), "after");
        LpxClean(ctx);
        EXPECT_EQ(ctx->str_blocks, nullptr);
    }
}

} // namespace
