// Lists of nodes and links: appending, copying, joining, splicing, unions and freeing, with the
// item count and the two flag bits in one word.
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxmem.h"

namespace {

// Keeps doubly linked lists whose items are either separate links pointing to an object or nodes
// that carry the chain fields themselves, so the same pointer steps serve both. Appending,
// prepending and the unions make a missing list on first use and return it, so callers must keep
// the returned pointer. One word holds the item count and the flags, and a change of the count has
// to leave the flags alone: they decide how the owner is read and whether freeing also releases
// the header.
lpxlink *item(void *p) {
    return static_cast<lpxlink *>(p);
}

// Adds under the count mask alone, so a made list of 3 items that gains 2 becomes LPXLIST_MADE
// with 5.
void addCount(lpxlist *l, uint32_t n) {
    l->count = (l->count & LPXLIST_FLAGS) | ((l->count + n) & LPXLIST_COUNT_MASK);
}

// The owner field has two readings: with LPXLIST_NODE_OWNER set it is a node, whose own context is
// taken; otherwise it is the context itself.
xmlctx *contextOf(const lpxlist *l) {
    if (!l->owner)
        return nullptr;
    if (l->count & LPXLIST_NODE_OWNER)
        return static_cast<const xmlnode *>(l->owner)->ctx;
    return static_cast<xmlctx *>(l->owner);
}

// Compares addresses, not contents, and walks the list from the start; a null list holds nothing.
bool holds(const lpxlist *l, const void *object) {
    for (lpxlink *i = l ? l->first : nullptr; i; i = i->next)
        if (LpxmListObject(i) == object)
            return true;
    return false;
}

} // namespace

extern "C" {

lpxlist *LpxmListMake(xmlctx *ctx) {
    auto *l = static_cast<lpxlist *>(LpxmemAlloc(ctx, LPXMEM_LIST, 1, 1));
    l->owner = ctx;
    // Marks the header as allocated here, so that LpxmListFree releases it; a header without the
    // flag is only emptied.
    l->count = LPXLIST_MADE;
    return l;
}

// Links p itself and overwrites its next and prev, so p must not stand in another list. A null p
// adds nothing, yet a null list still comes back as a new empty one.
lpxlist *LpxmListAppend(xmlctx *ctx, lpxlist *list, void *p) {
    if (!list)
        list = LpxmListMake(ctx);
    if (!p)
        return list;
    lpxlink *i = item(p);
    i->next = nullptr;
    i->prev = list->last;
    if (list->last)
        list->last->next = i;
    else
        list->first = i;
    list->last = i;
    addCount(list, 1);
    return list;
}

lpxlist *LpxmListPrepend(xmlctx *ctx, lpxlist *list, void *p) {
    if (!list)
        list = LpxmListMake(ctx);
    if (!p)
        return list;
    lpxlink *i = item(p);
    i->prev = nullptr;
    i->next = list->first;
    if (list->first)
        list->first->prev = i;
    else
        list->last = i;
    list->first = i;
    addCount(list, 1);
    return list;
}

// A fresh link for each call lets one object stand in several lists, which an item linked directly
// cannot.
lpxlist *LpxmListAppendObject(xmlctx *ctx, lpxlist *list, void *object) {
    if (!list)
        list = LpxmListMake(ctx);
    auto *link = static_cast<lpxlink *>(LpxmemAlloc(ctx, LPXMEM_LINK, 1, 1));
    link->object = object;
    return LpxmListAppend(ctx, list, link);
}

// Copies the links but shares the objects. A list of nodes becomes a list of links to those nodes.
lpxlist *LpxmListCopy(xmlctx *ctx, const lpxlist *list) {
    if (!list || !list->first)
        return nullptr;
    lpxlist *copy = LpxmListMake(ctx);
    for (lpxlink *i = list->first; i; i = i->next)
        LpxmListAppendObject(ctx, copy, LpxmListObject(i));
    return copy;
}

// Unlinks p without freeing it and returns the item after it, so a walk can go on. The count drops
// unconditionally, so p must be in this list.
void *LpxmListDelete(lpxlist *list, void *p) {
    if (!list || !p)
        return nullptr;
    lpxlink *i = item(p);
    lpxlink *next = i->next;
    if (i->prev)
        i->prev->next = i->next;
    else
        list->first = i->next;
    if (i->next)
        i->next->prev = i->prev;
    else
        list->last = i->prev;
    list->count = (list->count & LPXLIST_FLAGS) | ((list->count - 1) & LPXLIST_COUNT_MASK);
    return next;
}

// The first list keeps its own owner and flags and gains only the number of items; the second is
// zeroed whole, owner and flags included, even when it was empty.
int LpxmListJoin(xmlctx *, lpxlist *first, lpxlist *second) {
    if (!first || !second)
        return 1;
    if (second->first) {
        if (first->last) {
            first->last->next = second->first;
            second->first->prev = first->last;
        } else {
            first->first = second->first;
        }
        first->last = second->last;
        addCount(first, second->count & LPXLIST_COUNT_MASK);
    }
    *second = lpxlist{};
    return 0;
}

// Moves the items of other in front of before, or to the end when before is null. For 1, 2 and 3,
// 4 with before at 2, the result is 1, 3, 4, 2. The flags of other stay with it and are returned.
uint32_t LpxmListSplice(lpxlist *list, lpxlist *other, void *before) {
    if (!list || !other)
        return 0;
    uint32_t flags = other->count & LPXLIST_FLAGS;
    if (!other->first)
        return flags;
    // An empty list also takes over the owner and the flags, since the owner can only be read with
    // its flag; before is not looked at.
    if (!list->first) {
        list->first = other->first;
        list->last = other->last;
        list->owner = other->owner;
        list->count = other->count;
    } else {
        lpxlink *b = item(before);
        if (!b) {
            list->last->next = other->first;
            other->first->prev = list->last;
            list->last = other->last;
        } else {
            // The old b->prev is needed here and in the test below, so it is overwritten last.
            other->first->prev = b->prev;
            other->last->next = b;
            if (b->prev)
                b->prev->next = other->first;
            else
                list->first = other->first;
            b->prev = other->last;
        }
        addCount(list, other->count & LPXLIST_COUNT_MASK);
    }
    other->first = other->last = nullptr;
    other->count = flags;
    return flags;
}

// The count stays as it is, one item standing in for another. The old item is not freed and keeps
// its own next and prev.
void LpxmListReplace(lpxlist *list, void *old_item, void *new_item) {
    if (!list || !old_item || !new_item)
        return;
    lpxlink *o = item(old_item), *n = item(new_item);
    n->prev = o->prev;
    n->next = o->next;
    if (o->prev)
        o->prev->next = n;
    else
        list->first = n;
    if (o->next)
        o->next->prev = n;
    else
        list->last = n;
}

lpxlist *LpxmListUnion(xmlctx *ctx, lpxlist *list, const lpxlist *other) {
    if (!list)
        list = LpxmListMake(ctx);
    // Objects just appended are seen by the later checks, so a duplicate within other is added
    // once.
    for (lpxlink *i = other ? other->first : nullptr; i; i = i->next) {
        void *object = LpxmListObject(i);
        if (!holds(list, object))
            LpxmListAppendObject(ctx, list, object);
    }
    return list;
}

lpxlist *LpxmListUnionObject(xmlctx *ctx, lpxlist *list, void *object) {
    if (!list)
        list = LpxmListMake(ctx);
    if (!holds(list, object))
        LpxmListAppendObject(ctx, list, object);
    return list;
}

void LpxmListFree(xmlctx *ctx, lpxlist *list, lpxobjfree object_free) {
    if (!list)
        return;
    if (contextOf(list) != ctx)
        LPX_RAISE(ctx, LPXERR_INTERNAL, "ListFree ctx mismatch");
    for (lpxlink *i = list->first; i;) {
        // Read before the link is freed, as the link cannot be read afterwards.
        lpxlink *next = i->next;
        if (object_free)
            object_free(ctx, LpxmListObject(i));
        LpxmemFree(ctx, i);
        i = next;
    }
    list->first = list->last = nullptr;
    list->count &= LPXLIST_FLAGS;
    if (list->count & LPXLIST_MADE)
        LpxmemFree(ctx, list);
}

void LpxmListFreePtr(lpxlist **list_ptr, lpxobjfree object_free) {
    if (!list_ptr || !*list_ptr)
        return;
    lpxlist *list = *list_ptr;
    xmlctx *ctx = contextOf(list);
    if (!ctx)
        return;
    // The caller's pointer is cleared only when the header itself is about to be freed; any other
    // header stays valid as an empty list.
    if (list->count & LPXLIST_MADE)
        *list_ptr = nullptr;
    LpxmListFree(ctx, list, object_free);
}

// Detaches the node from its siblings and parent but does not free it. The following node is
// fetched before the node's own links are cleared.
xmlnode *LpxmNodeDelete(lpxlist *list, xmlnode *node) {
    if (!list || !node)
        return nullptr;
    auto *next = static_cast<xmlnode *>(LpxmListDelete(list, node));
    node->next = node->prev = nullptr;
    node->link_obj = nullptr;
    node->parent = nullptr;
    return next;
}

// Counts from zero and returns null past the end. The cast holds only for lists whose items are
// nodes, not links.
xmlnode *LpxmNodeDeleteIndex(lpxlist *list, uint32_t index) {
    if (!list)
        return nullptr;
    lpxlink *i = list->first;
    for (uint32_t k = 0; i && k < index; ++k)
        i = i->next;
    return i ? LpxmNodeDelete(list, reinterpret_cast<xmlnode *>(i)) : nullptr;
}

} // extern "C"
