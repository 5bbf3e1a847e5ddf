// Hash tables and the name pool: sizes, buckets newest first (also after growing), duplicates,
// deletion, the UTF-16 forms and interning.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::raised;
using lpxtest::T;

// The cases sit on both sides of the minimum: 18 is raised to 19, while 19 and 20 stay.
TEST(LpxhashTest, SizesAndBuckets) {
    Context ctx;
    struct Case {
        uint32_t asked, size;
    } cases[] = {{0, 229}, {1, 19}, {5, 19}, {18, 19}, {19, 19}, {20, 20}, {1000, 1000}};
    for (const Case &c : cases) {
        lpxhtable *t = LpxhashMake(ctx, c.asked);
        EXPECT_EQ(t->size, c.size) << c.asked;
        LpxhashFree(t, nullptr);
    }
    lpxhtable *t = LpxhashMake(ctx, 0);
    EXPECT_EQ(LpxhashBucket(t, T(""), 0), 0u);
    EXPECT_EQ(LpxhashBucket(t, T("a"), 1), 97u);
    EXPECT_EQ(LpxhashBucket(t, T("ab"), 2), (97u * 256 + 98) % 229);
    lxuchar a16[] = {0x3042, 0};
    // One 16-bit unit is one hashing step: 12354 % 229 = 217.
    EXPECT_EQ(LpxhashBucket2(t, a16, 1), 0x3042u % 229);
    int value;
    EXPECT_EQ(LpxhashAdd(t, T(""), &value), 1);
    // An empty key takes no hashing step, so it has to sit in bucket 0. Only the address of value
    // matters; its content is never read.
    EXPECT_EQ(t->buckets[0]->value, &value);
    EXPECT_EQ(LpxhashFind(t, T("")), &value);
}

TEST(LpxhashTest, AddFindDelete) {
    Context ctx;
    lpxhtable *t = LpxhashMake(ctx, 0);
    int one = 1, two = 2;
    EXPECT_EQ(LpxhashAdd(t, T("key"), &one), 1);
    EXPECT_EQ(LpxhashAdd(t, T("key"), &two), 0); // the first value stays
    EXPECT_EQ(LpxhashFind(t, T("key")), &one);
    // A prefix of a stored key must not match.
    EXPECT_EQ(LpxhashFind(t, T("ke")), nullptr);
    EXPECT_EQ(t->entries, 1u);
    EXPECT_EQ(LpxhashDelete(t, T("key")), 1);
    EXPECT_EQ(LpxhashDelete(t, T("key")), 0);
    EXPECT_EQ(LpxhashFind(t, T("key")), nullptr);
    EXPECT_EQ(LpxhashAdd(nullptr, T("key"), &one), 0);
    EXPECT_EQ(LpxhashFind(nullptr, T("key")), nullptr);
    // A null key raises an error, unlike the null table above, which just returns 0.
    EXPECT_EQ(raised(ctx, [&] { LpxhashAdd(t, nullptr, &one); }), 1);
    EXPECT_EQ(raised(ctx, [&] { LpxhashDelete(t, nullptr); }), 1);

    // The two keys differ only in the case of their second letter, and lookups must keep them
    // apart.
    lxuchar k16[] = {'k', 0x00E9, 0}, other[] = {'k', 0x00C9, 0};
    EXPECT_EQ(LpxhashAdd2(t, k16, &two), 1);
    EXPECT_EQ(LpxhashFind2(t, k16), &two);
    EXPECT_EQ(LpxhashFind2(t, other), nullptr);
    EXPECT_EQ(LpxhashDelete2(t, k16), 1);

    int freed = 0;
    LpxhashAdd(t, T("a"), &one);
    LpxhashAdd(t, T("b"), &two);
    // The callback is a plain function pointer, so its lambda cannot capture freed and reaches it
    // through a static pointer.
    static int *counter;
    counter = &freed;
    EXPECT_EQ(LpxhashFree(t, [](xmlctx *, void *) { ++*counter; }), 0);
    // The earlier keys were deleted, so only "a" and "b" are left to free.
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(LpxhashFree(nullptr, nullptr), 1);
}

// Every bucket lists its keys newest first.
void expectNewestFirst(const lpxhtable *t) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    for (uint32_t b = 0; b < t->size; ++b)
        for (const lpxhbucket *e = t->buckets[b]; e && e->next; e = e->next)
            ASSERT_GT(e->order, e->next->order) << "bucket " << b;
}

TEST(LpxhashTest, GrowsPastItsFirstSizeKeepingTheBucketOrder) {
    Context ctx;
    lpxhtable *t = LpxhashMake(ctx, 19);
    // All strings are built before the first is added: the table keeps their c_str() pointers and
    // the address of each element, and a vector that grew later would move them.
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back("k" + std::to_string(i * 7919));
    // Keys that share a bucket of the first size come in before it grows.
    const lpxtext *first = T("a");
    const lpxtext *second = T("\x01\x0c"); // (1 * 256 + 12) % 19 = 97 % 19: the bucket of "a"
    ASSERT_EQ(LpxhashBucket(t, first, 1), LpxhashBucket(t, second, 2));
    LpxhashAdd(t, first, nullptr);
    LpxhashAdd(t, second, nullptr);
    // The later key is at the head. Comparing pointers works because the table stores the caller's
    // pointer.
    EXPECT_EQ(t->buckets[LpxhashBucket(t, first, 1)]->key, second);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(LpxhashAdd(t, T(keys[i].c_str()), &keys[i]), 1);
    // The 5002 entries take the size through 19, 41, 83, 167, 337, 677, 1361 and 2729.
    EXPECT_GT(t->size, 19u);
    EXPECT_LE(t->entries, 2 * t->size);
    expectNewestFirst(t);
    for (size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(LpxhashFind(t, T(keys[i].c_str())), &keys[i]);
    uint32_t longest = 0;
    for (uint32_t b = 0; b < t->size; ++b) {
        uint32_t n = 0;
        for (const lpxhbucket *e = t->buckets[b]; e; e = e->next)
            ++n;
        longest = std::max(longest, n);
    }
    // The average is below two per bucket, so 16 is a loose bound that fails only when keys
    // cluster badly.
    EXPECT_LT(longest, 16u);
}

TEST(LpxhashTest, InternKeepsOneCopyPerText) {
    Context ctx;
    const lpxtext *a = LpxhashIntern(ctx, T("name"));
    EXPECT_EQ(LpxhashIntern(ctx, T("name")), a);
    EXPECT_NE(a, T("name"));
    // Only the first four units count, so this is "name" again and returns the same copy.
    EXPECT_EQ(LpxhashInternN(ctx, T("names"), 4), a);
    const lpxtext *n3 = LpxhashInternN(ctx, T("name"), 3);
    EXPECT_STREQ(reinterpret_cast<const char *>(n3), "nam");
    EXPECT_NE(n3, a);
    const lpxtext *empty = LpxhashIntern(ctx, T(""));
    EXPECT_STREQ(reinterpret_cast<const char *>(empty), "");
    // With length 0 the "x" is ignored, and the pooled empty text comes back.
    EXPECT_EQ(LpxhashInternN(ctx, T("x"), 0), empty);
    lxuchar w[] = {'n', 0x3042, 'x', 0};
    const lxuchar *w1 = LpxhashIntern16(ctx, w);
    EXPECT_EQ(LpxhashInternN16(ctx, w, 3), w1);
    const lxuchar *w2 = LpxhashInternN16(ctx, w, 2);
    EXPECT_NE(w2, w1);
    // The source has 'x' at this index, so the zero must have been written by the pool.
    EXPECT_EQ(w2[2], 0);
    EXPECT_EQ(raised(ctx, [&] { LpxhashIntern(ctx, nullptr); }), 1);
}

} // namespace
