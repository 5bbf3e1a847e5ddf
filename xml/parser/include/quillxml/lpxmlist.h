/* Doubly linked lists of the XML library. An item is a node record or a link record; both begin
 * with next, previous and an object word, which is null in a node, so nodes stand in child and
 * attribute lists without links. */
#pragma once

#include "quillxml/lpxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of the count word above the 30-bit item count. */
#define LPXLIST_COUNT_MASK 0x3FFFFFFFu
#define LPXLIST_NODE_OWNER 0x40000000u /* the owner is a node; the context is the node's ctx */
#define LPXLIST_MADE 0x80000000u       /* made by LpxmListMake and freed with the list */
#define LPXLIST_FLAGS 0xC0000000u

struct lpxlist {
    lpxlink *first;
    lpxlink *last;
    void *owner; /* a context, or a node with LPXLIST_NODE_OWNER */
    uint32_t count;
};

/* The item view of a list member; a node's first three words have this shape. */
struct lpxlink {
    lpxlink *next;
    lpxlink *prev;
    void *object; /* null in a node: the item is then the object itself */
};

/* The object an item stands for. */
static inline void *LpxmListObject(const lpxlink *item) {
    return item ? (item->object ? item->object : (void *)item) : 0;
}
static inline uint32_t LpxmListCount(const lpxlist *list) {
    return list ? list->count & LPXLIST_COUNT_MASK : 0;
}

typedef void (*lpxobjfree)(xmlctx *ctx, void *object);

LPX_EXPORT lpxlist *LpxmListMake(xmlctx *ctx);
LPX_EXPORT lpxlist *LpxmListAppend(xmlctx *ctx, lpxlist *list, void *item);
LPX_EXPORT lpxlist *LpxmListPrepend(xmlctx *ctx, lpxlist *list, void *item);
LPX_EXPORT lpxlist *LpxmListAppendObject(xmlctx *ctx, lpxlist *list, void *object);
LPX_EXPORT lpxlist *LpxmListCopy(xmlctx *ctx, const lpxlist *list);
LPX_EXPORT void *LpxmListDelete(lpxlist *list, void *item);
LPX_EXPORT int LpxmListJoin(xmlctx *ctx, lpxlist *first, lpxlist *second);
LPX_EXPORT uint32_t LpxmListSplice(lpxlist *list, lpxlist *other, void *before);
LPX_EXPORT void LpxmListReplace(lpxlist *list, void *old_item, void *new_item);
LPX_EXPORT lpxlist *LpxmListUnion(xmlctx *ctx, lpxlist *list, const lpxlist *other);
LPX_EXPORT lpxlist *LpxmListUnionObject(xmlctx *ctx, lpxlist *list, void *object);
LPX_EXPORT void LpxmListFree(xmlctx *ctx, lpxlist *list, lpxobjfree object_free);
LPX_EXPORT void LpxmListFreePtr(lpxlist **list_ptr, lpxobjfree object_free);
LPX_EXPORT xmlnode *LpxmNodeDelete(lpxlist *list, xmlnode *node);
LPX_EXPORT xmlnode *LpxmNodeDeleteIndex(lpxlist *list, uint32_t index);

#ifdef __cplusplus
} /* extern "C" */
#endif
