// The memory manager of a parser context. Small records come from five size-class queues carved
// out of chunks, large blocks are reused by best fit, node and list records come from blocks that
// LpxClean recycles whole, and strings are packed into a pool; only a large block that a growing
// buffer outgrew (LpxmemGrow) goes back to the caller's allocator before LpxmemTerminate.
#include "xml/parser/base/lpxmem.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmlist.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxinput.h"
#include "xml/parser/base/lpxut.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr size_t kHeader = sizeof(lpxmemblk);
constexpr size_t kClassSize[LPXMEM_CLASSES] = {16, 32, 64, 128, 256};
// Marks in a header's spare word: a block freed twice is an internal error, not a corrupted list.
constexpr size_t kInUse = 0x1B10C5u;
constexpr size_t kInUseForNodes = 0x1B10C6u; // in use, on the list of strings of nodes
constexpr size_t kFree = 0xF4EE5u;
constexpr size_t kNotYetTaken = 0xF1257u; // a first block (LpxmemFirstBlocks) no request took yet
// No single request may come near the top of the address space.
constexpr size_t kMaxRequest = SIZE_MAX / 4;

lpxmemblk *headerOf(const void *block) {
    return reinterpret_cast<lpxmemblk *>(const_cast<uint8_t *>(static_cast<const uint8_t *>(block)) -
                                         kHeader);
}
void *dataOf(lpxmemblk *h) {
    return reinterpret_cast<uint8_t *>(h) + kHeader;
}

// The block lists link blocks through their headers; a list head's first and last words hold them.
lpxmemblk *&firstOf(lpxlist &l) {
    return reinterpret_cast<lpxmemblk *&>(l.first);
}
lpxmemblk *&lastOf(lpxlist &l) {
    return reinterpret_cast<lpxmemblk *&>(l.last);
}

void pushHead(lpxlist &l, lpxmemblk *b) {
    b->prev = nullptr;
    b->next = firstOf(l);
    if (b->next)
        b->next->prev = b;
    else
        lastOf(l) = b;
    firstOf(l) = b;
    l.count = (l.count & LPXLIST_FLAGS) | ((l.count + 1) & LPXLIST_COUNT_MASK);
}

void unlink(lpxlist &l, lpxmemblk *b) {
    if (b->prev)
        b->prev->next = b->next;
    else
        firstOf(l) = b->next;
    if (b->next)
        b->next->prev = b->prev;
    else
        lastOf(l) = b->prev;
    b->next = b->prev = nullptr;
    l.count = (l.count & LPXLIST_FLAGS) | ((l.count - 1) & LPXLIST_COUNT_MASK);
}

lpxmemblk *takeTail(lpxlist &l) {
    lpxmemblk *b = lastOf(l);
    if (b)
        unlink(l, b);
    return b;
}

// Moves every block of one list to the head of another.
void moveAll(lpxlist &from, lpxlist &to) {
    while (lpxmemblk *b = takeTail(from))
        pushHead(to, b);
}

// A block of the first ones, which lie in the block of the context's record.
bool firstBlock(const lpxmemmgr *m, const lpxmemblk *b);

// Gives the blocks of a list that came from the memory callbacks back to them.
void releaseAll(xmlctx *ctx, lpxlist &l) {
    for (lpxmemblk *b = firstOf(l); b;) {
        lpxmemblk *next = b->next;
        if (!firstBlock(ctx->mem, b)) {
            ctx->mem_cb->free(ctx->mem_ctx, b);
            ctx->mem->callback_blocks--;
        }
        b = next;
    }
}

lpxmemblk *lowAlloc(xmlctx *ctx, size_t usable) {
    auto *h = static_cast<lpxmemblk *>(ctx->mem_cb->alloc(ctx->mem_ctx, usable + kHeader));
    if (!h)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    ctx->mem->callback_blocks++;
    h->next = h->prev = nullptr;
    h->size = usable;
    h->spare = kInUse;
    return h;
}

// The smallest class that holds size bytes (1 to LPXMEM_SMALL_MAX): the classes double from 16.
int classOf(size_t size) {
    return size <= kClassSize[0] ? 0 : 28 - __builtin_clz(static_cast<unsigned>(size - 1));
}
static_assert(LPXMEM_CLASSES == 5 && kClassSize[4] == LPXMEM_SMALL_MAX);

// The bytes count elements of a type take, checked before anything is allocated.
size_t needFor(xmlctx *ctx, uint32_t type, size_t count) {
    if (type >= LPXMEM_NTYPES || LpxmemTypes[type].size == 0)
        LPX_RAISE(ctx, LPXERR_INTERNAL, "memory type");
    size_t bytes;
    if (__builtin_mul_overflow(count, LpxmemTypes[type].size, &bytes) || bytes > kMaxRequest - 3)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    return (bytes + 3) & ~static_cast<size_t>(3);
}

void checkManager(xmlctx *ctx) {
    if (!ctx || !ctx->mem)
        LPX_RAISE(ctx, LPXERR_NULL_ARG);
}

void freeObject(xmlctx *ctx, void *object) {
    LpxmemFree(ctx, object);
}

void freeElementDecl(xmlctx *ctx, void *value) {
    auto *e = static_cast<lpxelem *>(value);
    LpxmListFree(ctx, e->positions, nullptr);
    LpxmListFree(ctx, e->mixed_names, nullptr);
    LpxmListFree(ctx, e->states, nullptr);
    if (e->attr_decls) {
        for (lpxlink *i = e->attr_decls->first; i; i = i->next)
            LpxmListFree(ctx, reinterpret_cast<lpxeattr *>(i)->values, nullptr);
        LpxmListFree(ctx, e->attr_decls, nullptr);
    }
    LpxmemFree(ctx, e);
}

// The list record alone: its items are nodes, owned by their node blocks or the loose-node list.
void dropList(xmlctx *ctx, lpxlist *list) {
    if (list && (list->count & LPXLIST_MADE))
        LpxmemFree(ctx, list);
}

// The size of the next block of a context's growing series, of which count are made already.
size_t grown(const xmlctx *ctx, uint32_t count) {
    size_t size = LPXMEM_FIRST_BLOCK;
    for (uint32_t i = 0; i < count && size < ctx->mem->block_size; ++i)
        size *= 2;
    return size < ctx->mem->block_size ? size : ctx->mem->block_size;
}

// The usual size of the next string block.
size_t poolStep(const xmlctx *ctx) {
    return grown(ctx, ctx->str_blocks ? LpxmListCount(ctx->str_blocks) : 0);
}

// The records of the next node or list block, of which count are in use already.
int32_t recordsFor(uint32_t count, int32_t most) {
    int32_t n = LPXMEM_FIRST_RECORDS;
    for (uint32_t i = 0; i < count && n < most; ++i)
        n *= 2;
    return n < most ? n : most;
}

// The usable bytes of the first chunk, node block and list block, as the growing series starts
// them (every block size of a manager is at least the first chunk's), and of two large blocks: the
// first string block, and one that holds the record of the document's input (last: its size need
// not keep the blocks behind it aligned).
constexpr size_t kFirst = 5;
constexpr size_t kFirstSizes[kFirst] = {LPXMEM_FIRST_BLOCK, sizeof(xmlnode) * LPXMEM_FIRST_RECORDS,
                                        sizeof(lpxlist) * LPXMEM_FIRST_RECORDS, LPXMEM_FIRST_BLOCK,
                                        (sizeof(lpxinput) + 3) & ~static_cast<size_t>(3)};
static_assert(LPXMEM_FIRST_BLOCK <= LPXMEM_MIN_BLOCK && LPXMEM_FIRST_RECORDS <= LPXMEM_LISTS_PER_BLOCK);
static_assert(sizeof(lpxinput) > LPXMEM_SMALL_MAX);
static_assert(kHeader % 16 == 0 && kFirstSizes[0] % 16 == 0 && kFirstSizes[1] % 16 == 0 &&
              kFirstSizes[2] % 16 == 0 && kFirstSizes[3] % 16 == 0);

// The bytes of the first area: the first blocks with their headers.
constexpr size_t firstAreaBytes() {
    size_t bytes = 0;
    for (size_t size : kFirstSizes)
        bytes += kHeader + size;
    return bytes;
}

bool firstBlock(const lpxmemmgr *m, const lpxmemblk *b) {
    auto *p = reinterpret_cast<const uint8_t *>(b);
    return m->first_area && p >= m->first_area && p < m->first_area + firstAreaBytes();
}

// Starts a string block of size bytes (0: the manager's block size).
void strBlock(xmlctx *ctx, size_t size) {
    if (!size)
        size = poolStep(ctx);
    if (size > UINT32_MAX)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    auto *block = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, size, 0));
    ctx->str_block = ctx->str_cur = block;
    ctx->str_block_size = ctx->str_left = static_cast<uint32_t>(size);
    LpxOwnAppend(ctx, &ctx->str_blocks, &ctx->own_str_blocks_rec, &ctx->own_str_link, block);
}

// A new block big enough for need bytes, in steps of the usual size.
size_t poolBlockFor(xmlctx *ctx, size_t need) {
    size_t bs = poolStep(ctx);
    if (need > kMaxRequest / 2)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    return bs * (need / bs + 1);
}

void alignPool(xmlctx *ctx) {
    if (reinterpret_cast<uintptr_t>(ctx->str_cur) & 1) {
        if (ctx->str_left) {
            ctx->str_cur++;
            ctx->str_left--;
        }
    }
}

size_t units16(const lxuchar *s) {
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The list of blocks in use that holds h.
lpxlist &usedList(lpxmemmgr *m, lpxmemblk *h) {
    return h->spare == kInUseForNodes   ? m->node_strings
           : h->size > LPXMEM_SMALL_MAX ? m->big_used
                                        : m->small_used[classOf(h->size)];
}

// Puts a block that left its list of blocks in use on the free list of its size.
void pushFree(lpxmemmgr *m, lpxmemblk *h) {
    h->spare = kFree;
    pushHead(h->size > LPXMEM_SMALL_MAX ? m->big_free : m->small_free[classOf(h->size)], h);
}

// Every block of LpxmemAllocForNodes goes to the free list of its size.
void freeNodeStrings(lpxmemmgr *m) {
    while (lpxmemblk *h = firstOf(m->node_strings)) {
        unlink(m->node_strings, h);
        pushFree(m, h);
    }
}

// A block of count elements holding block's contents: block itself when it is large enough. An
// outgrown block goes to the free blocks, or back to the caller's allocator when release is set
// and it is larger than the largest block of the pool.
void *moveTo(xmlctx *ctx, void *block, uint32_t type, size_t count, bool release) {
    if (!block)
        return LpxmemAlloc(ctx, type, count, 0);
    checkManager(ctx);
    size_t need = needFor(ctx, type, count);
    lpxmemblk *h = headerOf(block);
    if (h->size >= need)
        return block;
    // A large block of the built-in allocator that grows for good moves in the allocator itself,
    // which remaps the pages of one so large instead of copying them: a buffer that doubles never
    // holds its old and new sizes at once.
    if (release && h->size > LPXMEM_MAX_BLOCK && ctx->mem_cb == &LpxmemLowCallbacks &&
        !firstBlock(ctx->mem, h) && (h->spare == kInUse || h->spare == kInUseForNodes)) {
        lpxlist &list = usedList(ctx->mem, h);
        unlink(list, h);
        auto *moved = static_cast<lpxmemblk *>(ss_mem_rlc(h, need + kHeader));
        if (!moved) {
            pushHead(list, h);
            LPX_RAISE(ctx, LPXERR_NO_MEMORY);
        }
        moved->size = need;
        pushHead(usedList(ctx->mem, moved), moved);
        return dataOf(moved);
    }
    void *bigger =
        h->spare == kInUseForNodes ? LpxmemAllocForNodes(ctx, type, count) : LpxmemAlloc(ctx, type, count, 0);
    std::memcpy(bigger, block, h->size);
    if (!release || h->size <= LPXMEM_MAX_BLOCK) {
        LpxmemFree(ctx, block);
    } else {
        if (h->spare != kInUse && h->spare != kInUseForNodes)
            LPX_RAISE(ctx, LPXERR_INTERNAL, "block not in use");
        unlink(usedList(ctx->mem, h), h);
        if (!firstBlock(ctx->mem, h)) {
            ctx->mem_cb->free(ctx->mem_ctx, h);
            ctx->mem->callback_blocks--;
        }
    }
    return bigger;
}

// Clears a small block of class k with stores of the class's constant size rather than a call of
// memset with a size it must examine.
template <size_t Bytes> void clearBytes(void *block) {
    std::memset(block, 0, Bytes);
}
constexpr void (*kClearSmall[LPXMEM_CLASSES])(void *) = {clearBytes<kClassSize[0]>, clearBytes<kClassSize[1]>,
                                                         clearBytes<kClassSize[2]>, clearBytes<kClassSize[3]>,
                                                         clearBytes<kClassSize[4]>};

// A small block of bytes cut from a new current chunk, when the current one has too little left
// (the rest of it is abandoned): a free chunk, or a new one from the memory callbacks.
[[gnu::noinline]] lpxmemblk *carveSmall(xmlctx *ctx, size_t bytes) {
    lpxmemmgr *m = ctx->mem;
    lpxmemblk *chunk = takeTail(m->chunks_free);
    if (!chunk)
        chunk = lowAlloc(ctx, grown(ctx, m->chunks_used.count & LPXLIST_COUNT_MASK));
    pushHead(m->chunks_used, chunk);
    m->chunk_pos = static_cast<uint8_t *>(dataOf(chunk));
    m->chunk_left = static_cast<uint32_t>(chunk->size);
    auto *h = reinterpret_cast<lpxmemblk *>(m->chunk_pos);
    m->chunk_pos += bytes + kHeader;
    m->chunk_left -= static_cast<uint32_t>(bytes + kHeader);
    h->size = bytes;
    return h;
}

// A block of small class k, linked in use: the one of the class freed longest ago, else one cut
// from the current chunk.
inline lpxmemblk *takeSmall(xmlctx *ctx, lpxmemmgr *m, int k) {
    size_t bytes = kClassSize[k];
    lpxmemblk *h = lastOf(m->small_free[k]);
    if (h) {
        unlink(m->small_free[k], h);
    } else if (m->chunk_left >= bytes + kHeader) {
        h = reinterpret_cast<lpxmemblk *>(m->chunk_pos);
        m->chunk_pos += bytes + kHeader;
        m->chunk_left -= static_cast<uint32_t>(bytes + kHeader);
        h->size = bytes;
    } else {
        h = carveSmall(ctx, bytes);
    }
    pushHead(m->small_used[k], h);
    h->spare = kInUse;
    return h;
}

// Every request the small path of LpxmemAlloc does not serve: the checks that raise, counts of more
// than a small record, and the large blocks.
[[gnu::noinline]] void *allocOther(xmlctx *ctx, uint32_t type, size_t count, uint8_t zero) {
    checkManager(ctx);
    lpxmemmgr *m = ctx->mem;
    size_t need = needFor(ctx, type, count);
    lpxmemblk *h;
    if (need <= LPXMEM_SMALL_MAX) {
        int k = classOf(need);
        need = kClassSize[k];
        h = takeSmall(ctx, m, k);
    } else {
        // Best fit: the least surplus wins, an exact fit at once, and the first of equals. A first
        // block (LpxmemFirstBlocks) is first taken by a request of its own size: it is there for
        // the first string block and the input's record, not to give a small request a large block.
        lpxmemblk *best = nullptr;
        for (lpxmemblk *b = firstOf(m->big_free); b; b = b->next) {
            if (b->size < need || (b->size != need && b->spare == kNotYetTaken))
                continue;
            if (!best || b->size < best->size)
                best = b;
            if (b->size == need)
                break;
        }
        if (best) {
            unlink(m->big_free, best);
            h = best;
        } else {
            h = lowAlloc(ctx, need);
        }
        pushHead(m->big_used, h);
    }
    h->spare = kInUse;
    void *block = dataOf(h);
    if (zero)
        std::memset(block, 0, need);
    return block;
}

} // namespace

extern "C" {

const lpxmemtype LpxmemTypes[LPXMEM_NTYPES] = {
    {"char", 1},
    {"lxuchar", sizeof(lxuchar)},
    {"pointer", sizeof(void *)},
    {"lpxdtd", sizeof(lpxdtd)},
    {"lpxeattr", sizeof(lpxeattr)},
    {"lpxelem", sizeof(lpxelem)},
    {"lpxen", sizeof(lpxen)},
    {"lpxlist", sizeof(lpxlist)},
    {"lpxnote", sizeof(lpxnote)},
    {"lpxmemblk", sizeof(lpxmemblk)},
    {"lxstp", 0},
    {"lpxpfns", sizeof(lpxpfns)},
    {"lpxdomimp", sizeof(void *)},
    {"lpxinput", sizeof(lpxinput)},
    {"lpxhtable", sizeof(lpxhtable)},
    {"lpxhbucket", sizeof(lpxhbucket)},
    {"lpxcond", 0},
    {"lpxlink", sizeof(lpxlink)},
    {"lpxold", sizeof(lpxold)},
    {"lpxse", 0},
    {"lpxswc", 0},
    {"lpxxpctx", 0},
    {"lpxndset", 0},
    {"lpxndsetelem", 0},
    {"lpxarray", sizeof(lpxarray)},
    {"lpxobj", 0},
    {"lpxsqn", 0},
    {"lpxskey", 0},
    {"lpxsctx", 0},
    {"lpxsss", 0},
    {"lpxlocpath", 0},
    {"lpxexprnode", 0},
    {"lpxexprnodecont", 0},
    {"lpxpredicate", 0},
    {"lpxfunc", 0},
    {"lpxarglist", 0},
    {"lpxsdf", 0},
    {"lpxstate", sizeof(lpxstate)},
    {"lpxtrans", sizeof(lpxtrans)},
    {"lsx", 0},
    {"lsxelem", 0},
    {"lsxattr", 0},
    {"lsxtype", 0},
    {"lsxfacet", 0},
    {"lsxref", 0},
    {"lsxnote", 0},
    {"lsxenum", 0},
    {"lsxcp", 0},
    {"lsxall", 0},
    {"lsxgrp", 0},
    {"lsxctx", 0},
    {"lsxany", 0},
    {"lsxatgrp", 0},
    {"lpxsoutput", 0},
    {"lpxsdocentry", 0},
    {"lpxnode", sizeof(xmlnode)},
    {"lpxssounit", 0},
    {"lpxiter", 0},
    {"vltdomdoc", 0},
    {"lpxnoproxy", 0},
    {"lpxsvarbindings", 0},
    {"lpxsvarbinding", 0},
    {"lpxvarref", 0},
    {"lpxfragval", 0},
    {"lsxencstrs", 0},
    {"lsxcnstr", 0},
    {"lpxcp", sizeof(lpxcp)},
    {"lpxinloc", sizeof(lpxinloc)},
    {"lsxename", 0},
};

void *LpxmemLowAlloc(void *, size_t size) {
    return ss_mem_alc(size);
}

void LpxmemLowFree(void *, void *block) {
    ss_mem_fre(block);
}

const xmlmemcb LpxmemLowCallbacks = {LpxmemLowAlloc, LpxmemLowFree};

uint32_t LpxmemInit(xmlctx *ctx, uint32_t block_size) {
    if (!ctx || !ctx->mem_cb)
        LPX_RAISE(ctx, LPXERR_NULL_ARG);
    uint32_t bs = block_size == 0                 ? LPXMEM_DEFAULT_BLOCK
                  : block_size < LPXMEM_MIN_BLOCK ? LPXMEM_MIN_BLOCK
                  : block_size > LPXMEM_MAX_BLOCK ? LPXMEM_MAX_BLOCK
                                                  : block_size;
    // The manager's record is the one in the context while that is free (a block size of 0), so
    // that a context takes no block for it.
    lpxmemmgr *mgr = &ctx->own_mem_rec;
    if (mgr->block_size) {
        mgr = static_cast<lpxmemmgr *>(ctx->mem_cb->alloc(ctx->mem_ctx, sizeof(lpxmemmgr)));
        if (!mgr)
            LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    }
    *mgr = lpxmemmgr{};
    mgr->block_size = bs;
    ctx->mem = mgr;
    ctx->spare_nodes = nullptr;
    ctx->nodes_used = ctx->nodes_cap = 0;
    ctx->lists_used = ctx->lists_cap = 0;
    return bs;
}

size_t LpxmemFirstArea(void) {
    return firstAreaBytes();
}

void LpxmemFirstBlocks(xmlctx *ctx, void *area) {
    checkManager(ctx);
    lpxmemmgr *m = ctx->mem;
    lpxlist *lists[kFirst] = {&m->chunks_free, &m->node_blocks_free, &m->list_blocks_free, &m->big_free,
                              &m->big_free};
    auto *at = static_cast<uint8_t *>(area);
    m->first_area = at;
    for (size_t i = 0; i < kFirst; ++i) {
        auto *h = reinterpret_cast<lpxmemblk *>(at);
        h->size = kFirstSizes[i];
        h->spare = kNotYetTaken;
        pushHead(*lists[i], h);
        at += kHeader + kFirstSizes[i];
    }
}

void *LpxmemAlloc(xmlctx *ctx, uint32_t type, size_t count, uint8_t zero) {
    // Most requests are one small record: its class's queue or the current chunk serves it here,
    // and only what needs more work leaves this path.
    if (ctx && ctx->mem && type < LPXMEM_NTYPES && count <= LPXMEM_SMALL_MAX) {
        size_t size = LpxmemTypes[type].size;
        size_t need = (count * size + 3) & ~static_cast<size_t>(3);
        lpxmemmgr *m = ctx->mem;
        if (size && size <= LPXMEM_SMALL_MAX && need <= LPXMEM_SMALL_MAX) {
            int k = classOf(need);
            void *block = dataOf(takeSmall(ctx, m, k));
            if (zero)
                kClearSmall[k](block);
            return block;
        }
    }
    return allocOther(ctx, type, count, zero);
}

void LpxmemFree(xmlctx *ctx, void *block) {
    checkManager(ctx);
    if (!block)
        LPX_RAISE(ctx, LPXERR_NULL_ARG);
    lpxmemblk *h = headerOf(block);
    lpxmemmgr *m = ctx->mem;
    if (h->spare == kInUse && h->size <= LPXMEM_SMALL_MAX) {
        int k = classOf(h->size);
        unlink(m->small_used[k], h);
        h->spare = kFree;
        pushHead(m->small_free[k], h);
        return;
    }
    if (h->spare != kInUse && h->spare != kInUseForNodes)
        LPX_RAISE(ctx, LPXERR_INTERNAL, "block not in use");
    unlink(usedList(m, h), h);
    pushFree(m, h);
}

void *LpxmemAllocForNodes(xmlctx *ctx, uint32_t type, size_t count) {
    void *block = LpxmemAlloc(ctx, type, count, 0);
    lpxmemblk *h = headerOf(block);
    lpxmemmgr *m = ctx->mem;
    unlink(usedList(m, h), h);
    h->spare = kInUseForNodes;
    pushHead(m->node_strings, h);
    return block;
}

void *LpxmemRealloc(xmlctx *ctx, void *block, uint32_t type, size_t count) {
    return moveTo(ctx, block, type, count, false);
}

void *LpxmemGrow(xmlctx *ctx, void *block, uint32_t type, size_t count) {
    return moveTo(ctx, block, type, count, true);
}

size_t LpxmemSize(const void *block) {
    return block ? headerOf(block)->size : 0;
}

void LpxmemNewNodeBlock(xmlctx *ctx) {
    checkManager(ctx);
    lpxmemmgr *m = ctx->mem;
    lpxmemblk *h = takeTail(m->node_blocks_free);
    if (!h)
        h = lowAlloc(ctx, sizeof(xmlnode) *
                              static_cast<size_t>(recordsFor(m->node_blocks_used.count & LPXLIST_COUNT_MASK,
                                                             LPXMEM_NODES_PER_BLOCK)));
    // The records are cleared one by one as they are taken: clearing the whole block here cost a
    // context that reads a small document more than the rest of its parse.
    pushHead(m->node_blocks_used, h);
    ctx->node_block = static_cast<xmlnode *>(dataOf(h));
    ctx->nodes_used = 0;
    ctx->nodes_cap = static_cast<int32_t>(h->size / sizeof(xmlnode));
}

void LpxmemNewListBlock(xmlctx *ctx) {
    checkManager(ctx);
    lpxmemmgr *m = ctx->mem;
    lpxmemblk *h = takeTail(m->list_blocks_free);
    if (!h)
        h = lowAlloc(ctx, sizeof(lpxlist) *
                              static_cast<size_t>(recordsFor(m->list_blocks_used.count & LPXLIST_COUNT_MASK,
                                                             LPXMEM_LISTS_PER_BLOCK)));
    pushHead(m->list_blocks_used, h);
    ctx->list_block = static_cast<lpxlist *>(dataOf(h));
    ctx->lists_used = 0;
    ctx->lists_cap = static_cast<int32_t>(h->size / sizeof(lpxlist));
}

void LpxmemRecycleBlocks(xmlctx *ctx) {
    if (!ctx || !ctx->mem)
        return;
    moveAll(ctx->mem->node_blocks_used, ctx->mem->node_blocks_free);
    moveAll(ctx->mem->list_blocks_used, ctx->mem->list_blocks_free);
    freeNodeStrings(ctx->mem); // the strings of the nodes go with them
    ctx->spare_nodes = nullptr;
    ctx->nodes_used = ctx->nodes_cap = 0;
    ctx->lists_used = ctx->lists_cap = 0;
}

void LpxmemFreeDTD(xmlctx *ctx, lpxdtd *dtd) {
    if (!dtd)
        return;
    LpxhashFree(dtd->elements, freeElementDecl);
    LpxhashFree(dtd->pentities, freeObject);
    LpxhashFree(dtd->notation_table, freeObject);
    LpxhashFree(dtd->ids, nullptr);
    dropList(ctx, dtd->notations);
    LpxmemFree(ctx, dtd);
}

void LpxmemTerminate(xmlctx *ctx) {
    if (!ctx || !ctx->mem)
        return;
    lpxmemmgr *m = ctx->mem;
    freeNodeStrings(m); // a small one lies in a chunk
    // A context that read a small document holds only its first blocks: nothing to walk for.
    for (lpxlist *l : {&m->big_used, &m->big_free, &m->chunks_used, &m->chunks_free, &m->node_blocks_used,
                       &m->node_blocks_free, &m->list_blocks_used, &m->list_blocks_free}) {
        if (m->callback_blocks)
            releaseAll(ctx, *l);
        l->first = l->last = nullptr;
        l->count &= LPXLIST_FLAGS;
    }
    ctx->node_block = nullptr;
    ctx->spare_nodes = nullptr;
    ctx->nodes_used = ctx->nodes_cap = 0;
    ctx->list_block = nullptr;
    ctx->lists_used = ctx->lists_cap = 0;
    ctx->str_block = ctx->str_cur = nullptr;
    ctx->str_block_size = ctx->str_left = 0;
    if (m == &ctx->own_mem_rec)
        m->block_size = 0; // free for the next LpxmemInit, which clears it
    else
        ctx->mem_cb->free(ctx->mem_ctx, m);
    ctx->mem = nullptr;
}

// ---- The string pool ----

void LpxmemStrBlock(xmlctx *ctx, size_t size) {
    checkManager(ctx);
    strBlock(ctx, size);
}

lpxtext *LpxmemStr(xmlctx *ctx, const lpxtext *text, size_t length) {
    checkManager(ctx);
    if (ctx->mem->open_str)
        LPX_RAISE(ctx, LPXERR_INTERNAL, "concurrent open & closed strings");
    if (!length) {
        if (!text)
            return nullptr;
        length = std::strlen(reinterpret_cast<const char *>(text));
    }
    if (length >= kMaxRequest)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    if (ctx->str_left < length + 1)
        strBlock(ctx, poolBlockFor(ctx, length + 1));
    lpxtext *out = ctx->str_cur;
    if (text)
        std::memcpy(out, text, length);
    out[length] = 0;
    ctx->str_cur += length + 1;
    ctx->str_left -= static_cast<uint32_t>(length + 1);
    return out;
}

lxuchar *LpxmemStr16(xmlctx *ctx, const lxuchar *text, size_t length) {
    checkManager(ctx);
    if (ctx->mem->open_str)
        LPX_RAISE(ctx, LPXERR_INTERNAL, "concurrent open & closed strings");
    if (!length) {
        if (!text)
            return nullptr;
        length = lxuStrLen(ctx->uni_ctx, text);
    }
    if (length >= kMaxRequest / 2)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    size_t bytes = 2 * (length + 1);
    alignPool(ctx);
    if (ctx->str_left < bytes)
        strBlock(ctx, 2 * poolBlockFor(ctx, length + 1));
    auto *out = reinterpret_cast<lxuchar *>(ctx->str_cur);
    if (text)
        lxuCpStr(ctx->uni_ctx, out, text, static_cast<ssize_t>(length));
    out[length] = 0;
    ctx->str_cur += bytes;
    ctx->str_left -= static_cast<uint32_t>(bytes);
    return out;
}

void *LpxmemStrDup(xmlctx *ctx, const void *text, size_t length) {
    checkManager(ctx);
    if (!text)
        return nullptr;
    if (ctx->wide) {
        auto *t = static_cast<const lxuchar *>(text);
        if (!length)
            length = units16(t);
        if (length >= kMaxRequest / 2)
            LPX_RAISE(ctx, LPXERR_NO_MEMORY);
        auto *out = static_cast<lxuchar *>(LpxmemAlloc(ctx, LPXMEM_LXUCHAR, length + 1, 0));
        std::memcpy(out, t, length * sizeof(lxuchar));
        out[length] = 0;
        return out;
    }
    auto *t = static_cast<const char *>(text);
    if (!length)
        length = std::strlen(t);
    if (length >= kMaxRequest)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    auto *out = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, length + 1, 0));
    std::memcpy(out, t, length);
    out[length] = 0;
    return out;
}

int LpxmemStrStart(xmlctx *ctx) {
    checkManager(ctx);
    if (ctx->mem->open_str)
        return LpxErrMsg(ctx, LPXERR_INTERNAL, "nested open strings");
    if (ctx->str_left < 2)
        strBlock(ctx, 0);
    ctx->mem->open_str = ctx->str_cur;
    return 0;
}

int LpxmemStrStart16(xmlctx *ctx) {
    checkManager(ctx);
    if (ctx->mem->open_str)
        return LpxErrMsg(ctx, LPXERR_INTERNAL, "nested open strings");
    alignPool(ctx);
    if (ctx->str_left < 4)
        strBlock(ctx, 0);
    ctx->mem->open_str = ctx->str_cur;
    return 0;
}

uint8_t *LpxmemStrNewBlock(xmlctx *ctx, size_t extra, uint8_t copy) {
    checkManager(ctx);
    lpxmemmgr *m = ctx->mem;
    uint8_t *open = m->open_str ? m->open_str : ctx->str_cur;
    size_t len = static_cast<size_t>(ctx->str_cur - open);
    size_t size = ctx->str_block_size;
    size_t newSize;
    bool dropOld = false;
    size_t limit = ctx->wide ? size - 2 : size - 1;
    if (len < limit) {
        newSize = len > size / 2 ? 2 * size : size;
    } else {
        newSize = 2 * len;
        dropOld = len == static_cast<size_t>(ctx->str_cur - ctx->str_block) && open == ctx->str_block;
    }
    if (extra > 0) {
        size_t atLeast = poolBlockFor(ctx, extra);
        if (newSize < atLeast)
            newSize = atLeast;
    }
    if (newSize < poolStep(ctx))
        newSize = poolStep(ctx);
    if (newSize < len + 4) // room for what is moved and a two-byte end
        newSize = len + 4;
    uint8_t *oldBlock = ctx->str_block;
    lpxlist *blocks = ctx->str_blocks;
    lpxlink *oldLink = blocks ? blocks->last : nullptr;
    strBlock(ctx, newSize);
    if (copy && len > 0) {
        std::memcpy(ctx->str_cur, open, len);
        ctx->str_cur[len] = 0;
        ctx->str_cur += len;
        ctx->str_left -= static_cast<uint32_t>(len);
    }
    m->open_str = ctx->str_block;
    // An open string that filled its whole block is the only thing in it: the block can go.
    if (dropOld && oldBlock && oldLink && oldLink->object == oldBlock) {
        LpxOwnRemove(ctx, blocks, oldLink, &ctx->own_str_link);
        LpxmemFree(ctx, oldBlock);
    }
    return ctx->str_block;
}

lpxtext *LpxmemStrEnd(xmlctx *ctx, uint8_t intern) {
    checkManager(ctx);
    if (ctx->str_left < 2)
        LpxmemStrNewBlock(ctx, 0, 1);
    lpxmemmgr *m = ctx->mem;
    lpxtext *s = m->open_str ? m->open_str : ctx->str_cur;
    *ctx->str_cur++ = 0;
    ctx->str_left--;
    m->open_str = nullptr;
    if (intern && ctx->sax_cb)
        return const_cast<lpxtext *>(LpxhashIntern(ctx, s));
    return s;
}

lxuchar *LpxmemStrEnd16(xmlctx *ctx, uint8_t intern) {
    checkManager(ctx);
    if (ctx->str_left < 4)
        LpxmemStrNewBlock(ctx, 0, 1);
    lpxmemmgr *m = ctx->mem;
    auto *s = reinterpret_cast<lxuchar *>(m->open_str ? m->open_str : ctx->str_cur);
    ctx->str_cur[0] = ctx->str_cur[1] = 0;
    ctx->str_cur += 2;
    ctx->str_left -= 2;
    m->open_str = nullptr;
    if (intern && ctx->sax_cb)
        return const_cast<lxuchar *>(LpxhashIntern16(ctx, s));
    return s;
}

uint8_t *LpxmemStrMultiExtend(xmlctx *ctx, uint8_t copy, size_t need, uint32_t *left_out) {
    checkManager(ctx);
    if (!ctx->sax_cb) {
        uint8_t *start = LpxmemStrNewBlock(ctx, need, copy);
        if (left_out)
            *left_out = ctx->str_left;
        return start;
    }
    // In SAX mode the open text lives in the SAX buffer, which grows by doubling.
    size_t len = ctx->sax_buf ? static_cast<size_t>(ctx->sax_buf_cur - ctx->sax_buf) : 0;
    size_t old = ctx->sax_buf_size;
    if (need > kMaxRequest / 4 || old > kMaxRequest / 4)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    size_t cap;
    if (need > 2 * old)
        cap = need;
    else if (2 * old - len < need)
        cap = need + len;
    else
        cap = 2 * old;
    if (cap < len + 2)
        cap = len + 2;
    if (cap > UINT32_MAX)
        LPX_RAISE(ctx, LPXERR_NO_MEMORY);
    auto *buf = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, cap, 0));
    if (copy && len)
        std::memcpy(buf, ctx->sax_buf, len);
    if (ctx->sax_buf)
        ctx->sax_buf_old = LpxmListAppendObject(ctx, ctx->sax_buf_old, ctx->sax_buf);
    ctx->sax_buf = buf;
    ctx->sax_buf_size = static_cast<uint32_t>(cap);
    ctx->sax_buf_cur = buf + (copy ? len : 0);
    ctx->sax_buf_left = static_cast<uint32_t>(cap - (copy ? len : 0));
    if (left_out)
        *left_out = ctx->sax_buf_left;
    return buf;
}

} // extern "C"
