/* String-keyed hash tables and the context's name pool. Keys are not copied; a bucket lists its
 * keys newest first. Tables grow once they hold more than two entries per bucket. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillunls.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPXHASH_DEFAULT_SIZE 229u
#define LPXHASH_MIN_SIZE 19u

struct lpxhbucket {
    const void *key; /* bytes, or 16-bit units in the "2" forms; ends at its zero */
    void *value;
    lpxhbucket *next;
    uint32_t length; /* units of the key */
    uint32_t order;  /* when the entry was added: keeps the newest-first order when the table grows */
};

struct lpxhtable {
    xmlctx *ctx;
    uint32_t size; /* buckets */
    uint32_t entries;
    lpxhbucket **buckets;
    uint32_t added; /* entries ever added, the source of their order numbers */
};

typedef void (*lpxvalfree)(xmlctx *ctx, void *value);

/* The bucket of a key: h = (h * 256 + unit) mod size over the key's units. */
LPX_EXPORT uint32_t LpxhashBucket(const lpxhtable *table, const lpxtext *key, size_t length);
LPX_EXPORT uint32_t LpxhashBucket2(const lpxhtable *table, const lxuchar *key, size_t length);

LPX_EXPORT lpxhtable *LpxhashMake(xmlctx *ctx, uint32_t size);
LPX_EXPORT void *LpxhashFind(const lpxhtable *table, const lpxtext *key);
LPX_EXPORT void *LpxhashFind2(const lpxhtable *table, const lxuchar *key);
LPX_EXPORT int LpxhashAdd(lpxhtable *table, const lpxtext *key, void *value);
LPX_EXPORT int LpxhashAdd2(lpxhtable *table, const lxuchar *key, void *value);
LPX_EXPORT int LpxhashDelete(lpxhtable *table, const lpxtext *key);
LPX_EXPORT int LpxhashDelete2(lpxhtable *table, const lxuchar *key);
LPX_EXPORT int LpxhashFree(lpxhtable *table, lpxvalfree value_free);

LPX_EXPORT const lpxtext *LpxhashIntern(xmlctx *ctx, const lpxtext *text);
LPX_EXPORT const lxuchar *LpxhashIntern16(xmlctx *ctx, const lxuchar *text);
LPX_EXPORT const lpxtext *LpxhashInternN(xmlctx *ctx, const lpxtext *text, size_t length);
LPX_EXPORT const lxuchar *LpxhashInternN16(xmlctx *ctx, const lxuchar *text, size_t length);

#ifdef __cplusplus
} /* extern "C" */
#endif
