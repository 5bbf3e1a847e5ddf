// Helpers the modules of the XML library share and do not export: node and list records from the
// context's blocks, string comparison in the data encoding, and the data encoding's literals.
#pragma once

#include "quillxml/lpxctx.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxhash.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmem.h"

#include <cstring>

namespace quillxml {

// A zeroed node from the current node block, marked as living there.
inline xmlnode *blockNode(xmlctx *ctx, uint8_t type) {
    if (ctx->nodes_used >= LPXMEM_NODES_PER_BLOCK)
        LpxmemNewNodeBlock(ctx);
    xmlnode *n = &ctx->node_block[ctx->nodes_used++];
    n->ctx = ctx;
    n->type = type;
    n->flags = LPXNODE_IN_BLOCK;
    return n;
}

// A zeroed list record from the current list block, owned by node (or by the context).
inline lpxlist *blockList(xmlctx *ctx, xmlnode *owner) {
    if (ctx->lists_used >= LPXMEM_LISTS_PER_BLOCK)
        LpxmemNewListBlock(ctx);
    lpxlist *l = &ctx->list_block[ctx->lists_used++];
    l->owner = owner ? static_cast<void *>(owner) : static_cast<void *>(ctx);
    l->count = owner ? LPXLIST_NODE_OWNER : 0;
    return l;
}

// Appends a node to a list whose items are nodes.
inline void appendNode(lpxlist *list, xmlnode *node) {
    auto *item = reinterpret_cast<lpxlink *>(node);
    item->next = nullptr;
    item->prev = list->last;
    if (list->last)
        list->last->next = item;
    else
        list->first = item;
    list->last = item;
    list->count = (list->count & LPXLIST_FLAGS) | ((list->count + 1) & LPXLIST_COUNT_MASK);
}

// A zeroed node allocated on its own and recorded in the context's loose nodes (freed by LpxClean),
// with the line and location of the input being read.
xmlnode *looseNode(xmlctx *ctx, uint8_t type);

inline const lpxtext *kw(const xmlctx *ctx, int index) {
    return static_cast<const lpxtext *>(ctx->kw[index]);
}

// Strings of the data encoding: 16-bit units in a wide context, bytes otherwise.
inline size_t dataLength(const xmlctx *ctx, const void *s) {
    if (!s)
        return 0;
    if (ctx->wide) {
        auto *u = static_cast<const lxuchar *>(s);
        size_t n = 0;
        while (u[n])
            ++n;
        return n;
    }
    return std::strlen(static_cast<const char *>(s));
}

inline bool dataEqual(const xmlctx *ctx, const void *a, const void *b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    if (ctx->wide) {
        auto *x = static_cast<const lxuchar *>(a);
        auto *y = static_cast<const lxuchar *>(b);
        while (*x && *x == *y)
            ++x, ++y;
        return *x == *y;
    }
    return std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b)) == 0;
}

inline bool dataEmpty(const xmlctx *ctx, const void *s) {
    if (!s)
        return true;
    return ctx->wide ? *static_cast<const lxuchar *>(s) == 0 : *static_cast<const uint8_t *>(s) == 0;
}

// Interns a string of the data encoding in the name pool.
inline const lpxtext *intern(xmlctx *ctx, const lpxtext *s) {
    if (!s)
        return nullptr;
    if (ctx->wide)
        return reinterpret_cast<const lpxtext *>(LpxhashIntern16(ctx, reinterpret_cast<const lxuchar *>(s)));
    return LpxhashIntern(ctx, s);
}

// The child list of a node whose type has one.
inline lpxlist *childList(const xmlnode *n) {
    return n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_CHILDREN)
               ? static_cast<lpxlist *>(n->value)
               : nullptr;
}

// Visits the subtree of root in document order through the child, sibling and parent links, so
// that depth costs no stack. visit(node) returns whether to go below the node.
template <class Visit> void walkTree(xmlnode *root, Visit visit) {
    xmlnode *n = root;
    while (n) {
        lpxlist *l = visit(n) ? childList(n) : nullptr;
        if (l && l->first) {
            n = reinterpret_cast<xmlnode *>(l->first);
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
}

} // namespace quillxml
