// Lists and arrays: appending, joining and splicing with their counts and owners, copies, unions,
// deleting and freeing; arrays that insert, grow and delete.
#include "quillxml/lpx.h"
#include "xml/testing/testctx.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lpxtest::Context;
using lpxtest::raised;

// Checks lists by flattening them to the object addresses they hold and comparing these with the
// expected order, so both contents and sequence are covered. The flattening walk also checks the
// backward chain, so each comparison tests the links in both directions. Most lists hold links to
// integers in a local vector, while one test puts nodes in a list directly. The array test follows
// one array from its smallest capacity through a doubling to its deletions.
std::vector<void *> objects(const lpxlist *l) {
    std::vector<void *> out;
    for (lpxlink *i = l ? l->first : nullptr; i; i = i->next) {
        // The next item must point back to this one, and the final item must be the list's last.
        EXPECT_EQ(i->next ? i->next->prev : l->last, i);
        out.push_back(LpxmListObject(i));
    }
    return out;
}

// The links point into values, which must therefore outlive the list and not be resized. An empty
// vector gives a null list.
lpxlist *listOf(xmlctx *ctx, std::vector<int> &values) {
    lpxlist *l = nullptr;
    for (int &v : values)
        l = LpxmListAppendObject(ctx, l, &v);
    return l;
}

TEST(LpxmlistTest, JoinMovesEverythingAndZeroesTheSecond) {
    Context ctx;
    std::vector<int> a = {1, 2, 3}, b = {4, 5};
    lpxlist *first = listOf(ctx, a), *second = listOf(ctx, b);
    EXPECT_EQ(LpxmListJoin(ctx, first, second), 0);
    EXPECT_EQ(LpxmListCount(first), 5u);
    EXPECT_EQ(first->count & LPXLIST_MADE, LPXLIST_MADE);
    EXPECT_EQ(objects(first), (std::vector<void *>{&a[0], &a[1], &a[2], &b[0], &b[1]}));
    // The second header is emptied in full, unlike after a splice, where its flags remain.
    EXPECT_EQ(second->first, nullptr);
    EXPECT_EQ(second->owner, nullptr);
    EXPECT_EQ(second->count, 0u);
    EXPECT_EQ(LpxmListJoin(ctx, first, nullptr), 1);
}

TEST(LpxmlistTest, SpliceInsertsBeforeAnItemOrTakesOverAnEmptyList) {
    Context ctx;
    std::vector<int> a = {1, 2}, b = {3, 4};
    lpxlist *list = listOf(ctx, a), *other = listOf(ctx, b);
    // The return value is the flag part of other, which holds no node owner flag here.
    EXPECT_EQ(LpxmListSplice(list, other, list->last), LPXLIST_MADE);
    EXPECT_EQ(objects(list), (std::vector<void *>{&a[0], &b[0], &b[1], &a[1]}));
    EXPECT_EQ(LpxmListCount(list), 4u);
    EXPECT_EQ(other->first, nullptr);
    EXPECT_EQ(other->count, LPXLIST_MADE);

    xmlnode owner{};
    owner.ctx = ctx;
    std::vector<int> c = {5, 6, 7};
    lpxlist *source = listOf(ctx, c);
    // The list is turned by hand into one owned by a node, to show that the owner and its flag
    // move together.
    source->owner = &owner;
    source->count |= LPXLIST_NODE_OWNER;
    lpxlist empty{};
    LpxmListSplice(&empty, source, nullptr);
    EXPECT_EQ(empty.owner, &owner);
    EXPECT_EQ(LpxmListCount(&empty), 3u);
    EXPECT_EQ(empty.count & LPXLIST_NODE_OWNER, LPXLIST_NODE_OWNER);
    EXPECT_EQ(objects(&empty), (std::vector<void *>{&c[0], &c[1], &c[2]}));
}

TEST(LpxmlistTest, CopyUnionReplaceDelete) {
    Context ctx;
    std::vector<int> a = {1, 2, 3};
    lpxlist *list = listOf(ctx, a);
    EXPECT_EQ(LpxmListCopy(ctx, nullptr), nullptr);
    lpxlist empty{};
    EXPECT_EQ(LpxmListCopy(ctx, &empty), nullptr);
    lpxlist *copy = LpxmListCopy(ctx, list);
    EXPECT_EQ(objects(copy), objects(list));
    // Equal objects but different links: the copy can be changed without touching the original.
    EXPECT_NE(copy->first, list->first);

    int extra = 9;
    lpxlist *other = LpxmListAppendObject(ctx, nullptr, &a[1]);
    LpxmListAppendObject(ctx, other, &extra);
    // The second element is in both lists and is not added again, so 3 and 2 items give 4.
    LpxmListUnion(ctx, copy, other);
    EXPECT_EQ(objects(copy), (std::vector<void *>{&a[0], &a[1], &a[2], &extra}));
    LpxmListUnionObject(ctx, copy, &a[0]);
    EXPECT_EQ(LpxmListCount(copy), 4u);

    auto *link = static_cast<lpxlink *>(LpxmemAlloc(ctx, LPXMEM_LINK, 1, 1));
    link->object = &extra;
    lpxlink *middle = list->first->next;
    LpxmListReplace(list, middle, link);
    EXPECT_EQ(objects(list), (std::vector<void *>{&a[0], &extra, &a[2]}));
    EXPECT_EQ(LpxmListCount(list), 3u);
    // The link stood between two items, so the one after it is the last. Deleting does not free
    // the link, which is why it can be prepended to another list below.
    EXPECT_EQ(LpxmListDelete(list, link), list->last);
    EXPECT_EQ(LpxmListCount(list), 2u);
    EXPECT_EQ(LpxmListDelete(list, nullptr), nullptr);
    lpxlist *pre = LpxmListPrepend(ctx, nullptr, link);
    EXPECT_EQ(pre->first, link);
    EXPECT_EQ(LpxmListAppend(ctx, pre, nullptr), pre);
    EXPECT_EQ(LpxmListCount(pre), 1u);
}

TEST(LpxmlistTest, NodesStandInListsWithoutLinks) {
    Context ctx;
    xmlnode parent{}, nodes[3]{};
    lpxlist children{};
    children.owner = ctx;
    // The nodes are chained through their own fields, and the header is a local without
    // LPXLIST_MADE.
    for (xmlnode &n : nodes) {
        n.parent = &parent;
        LpxmListAppend(ctx, &children, &n);
    }
    EXPECT_EQ(LpxmListObject(children.first), &nodes[0]);
    // Removing index 1 of three returns the node that was at index 2.
    EXPECT_EQ(LpxmNodeDeleteIndex(&children, 1), &nodes[2]);
    EXPECT_EQ(nodes[1].next, nullptr);
    EXPECT_EQ(nodes[1].parent, nullptr);
    EXPECT_EQ(LpxmListCount(&children), 2u);
    EXPECT_EQ(LpxmNodeDeleteIndex(&children, 5), nullptr);
    // The node removed is the last one, so there is no next node to return.
    EXPECT_EQ(LpxmNodeDelete(&children, &nodes[2]), nullptr);
    EXPECT_EQ(children.last, reinterpret_cast<lpxlink *>(&nodes[0]));
}

TEST(LpxmlistTest, FreeChecksTheContextAndFreesLinks) {
    Context a, b;
    std::vector<int> v = {1, 2, 3};
    lpxlist *list = listOf(a, v);
    // The context is compared before anything is freed, so the list is still whole for the second
    // attempt below.
    EXPECT_EQ(raised(b, [&] { LpxmListFree(b, list, nullptr); }), 4);
    EXPECT_EQ(b.messages.last(), "LPX-00004: internal error: ListFree ctx mismatch");
    // Static because the callback captures nothing and so can convert to a plain function pointer;
    // it is set separately so that a repeated run starts from zero.
    static int seen;
    seen = 0;
    lpxlist *ptr = list;
    // No context is passed: it comes from the list's owner.
    LpxmListFreePtr(&ptr, [](xmlctx *, void *) { ++seen; });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(ptr, nullptr);
}

TEST(LpxutTest, ArraysInsertGrowAndDelete) {
    Context ctx;
    lpxarray *arr = LpxutMakeArray(ctx, 0);
    // A request for 0 slots is raised to the minimum.
    EXPECT_EQ(arr->capacity, 8u);
    int v[10];
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(LpxutAppendArray(ctx, arr, &v[i]), 0);
    EXPECT_EQ(arr->capacity, 8u);
    EXPECT_EQ(LpxutInsertArray(ctx, arr, &v[8], 0), 0); // the ninth item doubles the capacity
    EXPECT_EQ(arr->capacity, 16u);
    EXPECT_EQ(arr->items[0], &v[8]);
    // The insertion at the front moved the eight earlier items up by one, the last from slot 7 to
    // slot 8.
    EXPECT_EQ(arr->items[8], &v[7]);
    EXPECT_EQ(arr->items[9], nullptr);
    EXPECT_EQ(LpxutInsertArray(ctx, arr, &v[9], arr->count), 0); // at count: appends
    EXPECT_EQ(arr->items[9], &v[9]);
    // One past the count would leave a gap, so it is refused.
    EXPECT_EQ(LpxutInsertArray(ctx, arr, &v[9], arr->count + 1), 4);
    EXPECT_EQ(LpxutInsertArray(ctx, arr, nullptr, 0), 1);
    EXPECT_EQ(LpxutAppendArray(ctx, nullptr, &v[0]), 1);
    LpxutDeleteArray(arr, 0);
    EXPECT_EQ(arr->items[0], &v[0]);
    EXPECT_EQ(arr->count, 9u);
    // Ten items became nine, and the slot given up at the end is null again.
    EXPECT_EQ(arr->items[9], nullptr);
    // An index beyond the count changes nothing.
    LpxutDeleteArray(arr, 50);
    EXPECT_EQ(arr->count, 9u);
    LpxutFreeArray(ctx, arr);
}

} // namespace
