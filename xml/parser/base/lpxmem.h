/* The memory manager of a parser context: typed records from size-class queues carved out of
 * chunks, large blocks by best fit, node and list records from blocks of 1000 and 500, and the
 * string pool. Allocation failure never returns to the caller: it reports error 2 and raises. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"

#include "quillunls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Memory types: indices into LpxmemTypes, shared with the schema processor. */
enum {
    LPXMEM_CHAR = 0,
    LPXMEM_LXUCHAR = 1,
    LPXMEM_POINTER = 2,
    LPXMEM_DTD = 3,
    LPXMEM_EATTR = 4,
    LPXMEM_ELEM = 5,
    LPXMEM_EN = 6,
    LPXMEM_LIST = 7,
    LPXMEM_NOTE = 8,
    LPXMEM_MEMBLK = 9,
    LPXMEM_LXSTP = 10,
    LPXMEM_PFNS = 11,
    LPXMEM_DOMIMP = 12,
    LPXMEM_INPUT = 13,
    LPXMEM_HTABLE = 14,
    LPXMEM_HBUCKET = 15,
    LPXMEM_COND = 16,
    LPXMEM_LINK = 17,
    LPXMEM_OLD = 18,
    LPXMEM_SE = 19,
    LPXMEM_SWC = 20,
    LPXMEM_XPCTX = 21,
    LPXMEM_NDSET = 22,
    LPXMEM_NDSETELEM = 23,
    LPXMEM_ARRAY = 24,
    LPXMEM_OBJ = 25,
    LPXMEM_SQN = 26,
    LPXMEM_SKEY = 27,
    LPXMEM_SCTX = 28,
    LPXMEM_SSS = 29,
    LPXMEM_LOCPATH = 30,
    LPXMEM_EXPRNODE = 31,
    LPXMEM_EXPRNODECONT = 32,
    LPXMEM_PREDICATE = 33,
    LPXMEM_FUNC = 34,
    LPXMEM_ARGLIST = 35,
    LPXMEM_SDF = 36,
    LPXMEM_STATE = 37,
    LPXMEM_TRANS = 38,
    LPXMEM_LSX = 39,
    LPXMEM_LSXELEM = 40,
    LPXMEM_LSXATTR = 41,
    LPXMEM_LSXTYPE = 42,
    LPXMEM_LSXFACET = 43,
    LPXMEM_LSXREF = 44,
    LPXMEM_LSXNOTE = 45,
    LPXMEM_LSXENUM = 46,
    LPXMEM_LSXCP = 47,
    LPXMEM_LSXALL = 48,
    LPXMEM_LSXGRP = 49,
    LPXMEM_LSXCTX = 50,
    LPXMEM_LSXANY = 51,
    LPXMEM_LSXATGRP = 52,
    LPXMEM_SOUTPUT = 53,
    LPXMEM_SDOCENTRY = 54,
    LPXMEM_NODE = 55,
    LPXMEM_SSOUNIT = 56,
    LPXMEM_ITER = 57,
    LPXMEM_VLTDOMDOC = 58,
    LPXMEM_NOPROXY = 59,
    LPXMEM_SVARBINDINGS = 60,
    LPXMEM_SVARBINDING = 61,
    LPXMEM_VARREF = 62,
    LPXMEM_FRAGVAL = 63,
    LPXMEM_LSXENCSTRS = 64,
    LPXMEM_LSXCNSTR = 65,
    LPXMEM_CP = 66,
    LPXMEM_INLOC = 67,
    LPXMEM_LSXENAME = 68,
    LPXMEM_NTYPES = 69
};

/* One entry of the type table. A size of 0 marks a record whose module is not part of this build
 * yet, or one of a higher floor (no-proxy entries, iterators, VltDom documents), whose module states
 * its size with LpxmemAllocRecord; allocating such a type by number is refused as an internal error
 * rather than handing out a block of no size. */
typedef struct lpxmemtype {
    const char *name;
    size_t size;
} lpxmemtype;

LPX_EXPORT extern const lpxmemtype LpxmemTypes[LPXMEM_NTYPES];

/* The header in front of every block, chunk, node block and list block. */
struct lpxmemblk {
    lpxmemblk *next;
    lpxmemblk *prev;
    size_t size; /* usable bytes behind the header */
    size_t spare;
};

#define LPXMEM_CLASSES 5 /* small size classes of 16, 32, 64, 128 and 256 bytes */
#define LPXMEM_SMALL_MAX 256u
#define LPXMEM_NODES_PER_BLOCK 1000 /* the most node records of a block */
#define LPXMEM_LISTS_PER_BLOCK 500  /* the most list records of a block */
/* A context starts small and grows: its first chunk of small records and its first string block
 * take LPXMEM_FIRST_BLOCK bytes and each later one twice the one before, up to the block size; its
 * first node and list blocks hold LPXMEM_FIRST_RECORDS records and each later one twice as many,
 * up to the most above. A context that reads one small document takes a few kilobytes, which
 * the C allocator hands out and takes back without going to the system. */
#define LPXMEM_FIRST_BLOCK 0x400u
#define LPXMEM_FIRST_RECORDS 32
#define LPXMEM_DEFAULT_BLOCK 0x10000u
#define LPXMEM_MIN_BLOCK 0x4000u
#define LPXMEM_MAX_BLOCK 0x40000u

/* Every list here holds blocks linked through their headers. */
struct lpxmemmgr {
    uint32_t block_size;
    lpxlist big_used, big_free;
    lpxlist chunks_used, chunks_free;
    uint8_t *chunk_pos;
    uint32_t chunk_left;
    lpxlist node_blocks_used, node_blocks_free;
    lpxlist list_blocks_used, list_blocks_free;
    lpxlist small_used[LPXMEM_CLASSES], small_free[LPXMEM_CLASSES];
    uint8_t *open_str;
    lpxlist node_strings;   /* blocks of LpxmemAllocForNodes in use */
    uint8_t *first_area;    /* the first blocks (LpxmemFirstBlocks), or null */
    size_t callback_blocks; /* blocks held from the memory callbacks (the manager's record aside) */
};

LPX_EXPORT uint32_t LpxmemInit(xmlctx *ctx, uint32_t block_size);
/* The first chunk of small records, node block, list block and string block of a context, and a
 * large block that holds the record of an input, come in the block of the context's own record:
 * LpxmemFirstArea bytes behind it, which LpxmemFirstBlocks hands to the manager LpxmemInit made. The
 * manager takes them before any block of those kinds that it would allocate (the two large ones,
 * until they are first taken, only for a request of their size), recycles and reuses them as it
 * does those, and never gives them to the caller's allocator: they go with the context's record.
 * A context that reads a small document thus takes two blocks of the caller's allocator (its
 * record and its first chunk of text) where it would take eight. */
LPX_EXPORT size_t LpxmemFirstArea(void);
LPX_EXPORT void LpxmemFirstBlocks(xmlctx *ctx, void *area);
LPX_EXPORT void *LpxmemAlloc(xmlctx *ctx, uint32_t type, size_t count, uint8_t zero);
LPX_EXPORT void LpxmemFree(xmlctx *ctx, void *block);
LPX_EXPORT void *LpxmemRealloc(xmlctx *ctx, void *block, uint32_t type, size_t count);
/* As LpxmemRealloc, but an outgrown block larger than LPXMEM_MAX_BLOCK goes back to the caller's
 * allocator at once instead of to the free blocks: a buffer that doubles as it grows would keep
 * every size it passed through, as much memory again as its last. */
LPX_EXPORT void *LpxmemGrow(xmlctx *ctx, void *block, uint32_t type, size_t count);
/* A block for a string that hangs off a node: it goes back at LpxClean with the nodes, if it is not
 * freed before (LpxmemFree and LpxmemGrow take it like any block, and a grown one stays such). */
LPX_EXPORT void *LpxmemAllocForNodes(xmlctx *ctx, uint32_t type, size_t count);
/* A block for one record of size bytes, which its own module states (zeroed when zero is set). */
static inline void *LpxmemAllocRecord(xmlctx *ctx, size_t size, uint8_t zero) {
    return LpxmemAlloc(ctx, LPXMEM_CHAR, size, zero);
}
/* A fresh block of node (list) records becomes current, with nodes_used (lists_used) 0 and nodes_cap
 * (lists_cap) its records. Its records are not cleared: whoever takes one from the block clears it
 * first. */
LPX_EXPORT void LpxmemNewNodeBlock(xmlctx *ctx);
LPX_EXPORT void LpxmemNewListBlock(xmlctx *ctx);
/* Moves every node block and list block in use, and every block of LpxmemAllocForNodes, to the free
 * blocks (LpxClean). */
LPX_EXPORT void LpxmemRecycleBlocks(xmlctx *ctx);
LPX_EXPORT void LpxmemFreeDTD(xmlctx *ctx, lpxdtd *dtd);
LPX_EXPORT void LpxmemTerminate(xmlctx *ctx);
/* The usable size of a block of this manager. */
LPX_EXPORT size_t LpxmemSize(const void *block);

/* The string pool. LpxmemStrBlock starts a block of size bytes (0: the block size). */
LPX_EXPORT void LpxmemStrBlock(xmlctx *ctx, size_t size);
LPX_EXPORT lpxtext *LpxmemStr(xmlctx *ctx, const lpxtext *text, size_t length);
LPX_EXPORT lxuchar *LpxmemStr16(xmlctx *ctx, const lxuchar *text, size_t length);
LPX_EXPORT void *LpxmemStrDup(xmlctx *ctx, const void *text, size_t length);
LPX_EXPORT int LpxmemStrStart(xmlctx *ctx);
LPX_EXPORT int LpxmemStrStart16(xmlctx *ctx);
LPX_EXPORT lpxtext *LpxmemStrEnd(xmlctx *ctx, uint8_t intern);
LPX_EXPORT lxuchar *LpxmemStrEnd16(xmlctx *ctx, uint8_t intern);
LPX_EXPORT uint8_t *LpxmemStrNewBlock(xmlctx *ctx, size_t extra, uint8_t copy);
LPX_EXPORT uint8_t *LpxmemStrMultiExtend(xmlctx *ctx, uint8_t copy, size_t need, uint32_t *left_out);

/* The built-in memory callbacks over the core allocator. */
LPX_EXPORT void *LpxmemLowAlloc(void *context, size_t size);
LPX_EXPORT void LpxmemLowFree(void *context, void *block);
LPX_EXPORT extern const xmlmemcb LpxmemLowCallbacks;

#ifdef __cplusplus
} /* extern "C" */
#endif
