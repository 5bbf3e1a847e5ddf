// Helpers the modules of the XML library share and do not export: node and list records from the
// context's blocks, string comparison in the data encoding, and the data encoding's literals.
#pragma once

#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxmem.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

extern "C" {
/* Whether what is read now stands outside the internal subset: in an external subset or in the
 * text of an external parameter entity (where parameter-entity references may stand inside
 * declarations). */
int LpxmDeclaredOutside(const xmlctx *ctx);
}

namespace quillxml {

// What a validity message (100 to 199, already reported) does to the parse: it ends it only when
// the parse stops on them.
inline int validityResult(const xmlctx *ctx, int err) {
    return err && ctx->stop_on_warning ? err : 0;
}

// Reports a message that ends the parse; one of the validity range is then not called a warning.
template <class... Args> inline int fatalMsg(xmlctx *ctx, int number, Args... args) {
    ctx->fatal_msg = 1;
    int err = LpxErrMsg(ctx, number, args...);
    ctx->fatal_msg = 0;
    return err;
}

// Clears a record with plain stores, written out one by one: the compiler makes a clear of this
// size (as a call or as a loop) a string instruction, whose start-up costs more than the stores,
// once for every node a parse makes.
template <class Record> inline void clearRecord(Record *r) {
#if defined(__SSE2__)
    static_assert(sizeof(Record) % 16 == 0);
    auto *out = reinterpret_cast<__m128i *>(static_cast<void *>(r));
    const __m128i zero = _mm_setzero_si128();
    [&]<size_t... I>(std::index_sequence<I...>) {
        (_mm_storeu_si128(out + I, zero), ...);
    }
    (std::make_index_sequence<sizeof(Record) / 16>{});
#else
    std::memset(static_cast<void *>(r), 0, sizeof *r);
#endif
}

// A block record made a zeroed node of the given type, marked as living in a block.
inline xmlnode *initBlockNode(xmlctx *ctx, xmlnode *n, uint8_t type) {
    clearRecord(n);
    n->ctx = ctx;
    n->type = type;
    n->flags = LPXNODE_IN_BLOCK;
    return n;
}

// A zeroed node from the current node block, marked as living there.
inline xmlnode *blockNode(xmlctx *ctx, uint8_t type) {
    if (ctx->nodes_used >= ctx->nodes_cap)
        LpxmemNewNodeBlock(ctx);
    return initBlockNode(ctx, &ctx->node_block[ctx->nodes_used++], type);
}

// A zeroed list record from the current list block, owned by node (or by the context).
inline lpxlist *blockList(xmlctx *ctx, xmlnode *owner) {
    if (ctx->lists_used >= ctx->lists_cap)
        LpxmemNewListBlock(ctx);
    lpxlist *l = &ctx->list_block[ctx->lists_used++];
    std::memset(static_cast<void *>(l), 0, sizeof *l);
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
    // Most strings compared differ in their first byte: no call for those.
    auto *x = static_cast<const char *>(a);
    auto *y = static_cast<const char *>(b);
    return *x == *y && (!*x || std::strcmp(x + 1, y + 1) == 0);
}

inline bool dataEmpty(const xmlctx *ctx, const void *s) {
    if (!s)
        return true;
    return ctx->wide ? *static_cast<const lxuchar *>(s) == 0 : *static_cast<const uint8_t *>(s) == 0;
}

// A copy in the string pool of a string of the data encoding (n units, or up to its end).
inline const lpxtext *poolCopy(xmlctx *ctx, const void *text, size_t n) {
    if (!text)
        return nullptr;
    if (ctx->wide) {
        lxuchar *s = LpxmemStr16(ctx, nullptr, n ? n : 1);
        std::memcpy(s, text, n * sizeof(lxuchar));
        s[n] = 0;
        return reinterpret_cast<const lpxtext *>(s);
    }
    lpxtext *s = LpxmemStr(ctx, nullptr, n ? n : 1);
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}
inline const lpxtext *poolCopy(xmlctx *ctx, const void *text) {
    return poolCopy(ctx, text, dataLength(ctx, text));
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
