// String-keyed hash tables and the name pool. Lookups walk a bucket from its head, where new
// entries go, so a bucket lists its keys newest first. A table that holds more than two entries per
// bucket grows to a prime about twice its size, keeping that order, so that crafted input cannot turn
// lookups into long list walks.
#include "xml/parser/base/lpxhash.h"
#include "quillxml/lpxerr.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxmem.h"

#include <cstring>

namespace {

// Growth stops here, which keeps the doubled size and the 2 * size limit in add within 32 bits.
constexpr uint32_t kMaxBuckets = 1u << 28;

size_t length8(const lpxtext *k) {
    return std::strlen(reinterpret_cast<const char *>(k));
}
size_t length16(const lxuchar *k) {
    size_t n = 0;
    while (k[n])
        ++n;
    return n;
}

// The remainder is taken after each unit, so h stays below size, which must not be 0. With 229
// buckets, "ab" gives 97, then (97 * 256 + 98) % 229 = 198. An empty key lands in bucket 0.
template <class Unit> uint32_t bucketOf(uint32_t size, const Unit *key, size_t length) {
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i)
        h = (h * 256u + key[i]) % size;
    return h;
}

// Lengths are compared first, so the content comparison covers the same number of units on both
// sides. The entry does not record its unit width; its key is read in the caller's.
template <class Unit> bool sameKey(const lpxhtable *t, const lpxhbucket *e, const Unit *key, size_t length) {
    if (e->length != length)
        return false;
    if constexpr (sizeof(Unit) == 1)
        return std::memcmp(e->key, key, length) == 0;
    else
        return lxuCmpBinStr(t->ctx->uni_ctx, static_cast<const lxuchar *>(e->key), key,
                            static_cast<ssize_t>(length), LXU_CMP_BINARY) == 0;
}

// Returns the address of the pointer that leads to the entry, either the bucket head or the
// previous entry's next, so remove can unlink it without tracking a predecessor.
template <class Unit> lpxhbucket **findSlot(const lpxhtable *t, const Unit *key, size_t length) {
    lpxhbucket **slot = &t->buckets[bucketOf(t->size, key, length)];
    for (; *slot; slot = &(*slot)->next)
        if (sameKey(t, *slot, key, length))
            return slot;
    return nullptr;
}

bool isPrime(uint32_t n) {
    if (n < 2)
        return false;
    // Dividing instead of testing d * d <= n avoids overflow for large n.
    for (uint32_t d = 2; d <= n / d; ++d)
        if (n % d == 0)
            return false;
    return true;
}

template <class Unit> uint32_t entryBucket(uint32_t size, const lpxhbucket *e) {
    return bucketOf(size, static_cast<const Unit *>(e->key), e->length);
}

// Rehashes into about twice the buckets. Entries meeting in a new bucket are kept newest first by
// the order number each got when it was added.
template <class Unit> void grow(lpxhtable *t) {
    // At the limit the table keeps working, but its buckets get longer.
    if (t->size >= kMaxBuckets)
        return;
    // The start is odd, so steps of 2 skip even numbers: 19 gives 39, which 3 divides, then 41.
    uint32_t size = t->size * 2 + 1;
    while (!isPrime(size))
        size += 2;
    xmlctx *ctx = t->ctx;
    // Allocated before any entry moves, so a failure that unwinds from here leaves the old chains
    // whole. The walks below end at null, so the array has to start out zeroed.
    auto **buckets = static_cast<lpxhbucket **>(LpxmemAlloc(ctx, LPXMEM_POINTER, size, 1));
    for (uint32_t b = 0; b < t->size; ++b) {
        for (lpxhbucket *e = t->buckets[b]; e;) {
            // Read first, because linking e into its new bucket overwrites e->next.
            lpxhbucket *next = e->next;
            lpxhbucket **slot = &buckets[entryBucket<Unit>(size, e)];
            // Skips newer entries: order 4 arriving at a bucket of 5, 3 goes between them. Entries
            // are relinked, not copied, so their addresses survive growth.
            while (*slot && (*slot)->order > e->order)
                slot = &(*slot)->next;
            e->next = *slot;
            *slot = e;
            e = next;
        }
    }
    LpxmemFree(ctx, t->buckets);
    t->buckets = buckets;
    t->size = size;
}

// Returns 1 if the entry was added and 0 for a null table or a key already present, whose first
// value stays. A null key raises an error. The key must outlive its entry, since only the pointer
// is kept.
template <class Unit> int add(lpxhtable *t, const Unit *key, size_t length, void *value) {
    if (!t)
        return 0;
    if (!key)
        LPX_RAISE(t->ctx, LPXERR_NULL_ARG);
    if (findSlot(t, key, length))
        return 0;
    auto *e = static_cast<lpxhbucket *>(LpxmemAlloc(t->ctx, LPXMEM_HBUCKET, 1, 0));
    uint32_t b = bucketOf(t->size, key, length);
    e->key = key;
    e->value = value;
    e->length = static_cast<uint32_t>(length);
    // Taken from added, not entries: entries drops on deletion, and a reused number would break
    // the order grow relies on.
    e->order = t->added++;
    e->next = t->buckets[b];
    t->buckets[b] = e;
    t->entries++;
    // With 19 buckets, the 39th entry triggers growth to 41.
    if (t->entries > 2 * t->size)
        grow<Unit>(t);
    return 1;
}

// Frees only the entry; the key and value stay with the caller. The table never shrinks.
template <class Unit> int remove(lpxhtable *t, const Unit *key, size_t length) {
    if (!t)
        return 0;
    if (!key)
        LPX_RAISE(t->ctx, LPXERR_NULL_ARG);
    lpxhbucket **slot = findSlot(t, key, length);
    if (!slot)
        return 0;
    lpxhbucket *e = *slot;
    *slot = e->next;
    t->entries--;
    LpxmemFree(t->ctx, e);
    return 1;
}

// Equal texts of one width give the same pointer. The stored key is the result and the value is
// null, so this looks at the slot itself: LpxhashFind would return null for a hit and a miss
// alike.
template <class Unit> const Unit *intern(xmlctx *ctx, const Unit *text, size_t length) {
    if (!ctx || !text)
        LPX_RAISE(ctx, LPXERR_NULL_ARG);
    // Made on first use; clean() frees the pool and resets the pointer, so the next call starts a
    // new one.
    if (!ctx->name_pool)
        ctx->name_pool = LpxhashMake(ctx, 0);
    if (lpxhbucket **slot = findSlot(ctx->name_pool, text, length))
        return static_cast<const Unit *>((*slot)->key);
    const Unit *copy;
    if constexpr (sizeof(Unit) == 1) {
        // An empty text still needs a copy of its own: the pool's length 0 means "measure it".
        copy =
            length ? LpxmemStr(ctx, text, length) : LpxmemStr(ctx, reinterpret_cast<const lpxtext *>(""), 0);
    } else {
        copy = LpxmemStr16(ctx, nullptr, length ? length : 1);
        lxuCpStr(ctx->uni_ctx, const_cast<lxuchar *>(copy), text, static_cast<ssize_t>(length));
        // The source may run on past length, so the copy needs its own end mark.
        const_cast<lxuchar *>(copy)[length] = 0;
    }
    // The pool gets the copy, because the caller's buffer may not last.
    add(ctx->name_pool, copy, length, nullptr);
    return copy;
}

} // namespace

extern "C" {

// A null argument gives 0, which is also a real bucket number.
uint32_t LpxhashBucket(const lpxhtable *table, const lpxtext *key, size_t length) {
    return table && key ? bucketOf(table->size, key, length) : 0;
}

uint32_t LpxhashBucket2(const lpxhtable *table, const lxuchar *key, size_t length) {
    return table && key ? bucketOf(table->size, key, length) : 0;
}

// Sizes from 19 up are used as given, prime or not; only growth looks for primes.
lpxhtable *LpxhashMake(xmlctx *ctx, uint32_t size) {
    if (size == 0)
        size = LPXHASH_DEFAULT_SIZE;
    else if (size < LPXHASH_MIN_SIZE)
        size = LPXHASH_MIN_SIZE;
    // The entry counters are not set below, so they rely on a zeroed record.
    auto *t = static_cast<lpxhtable *>(LpxmemAlloc(ctx, LPXMEM_HTABLE, 1, 1));
    t->buckets = static_cast<lpxhbucket **>(LpxmemAlloc(ctx, LPXMEM_POINTER, size, 1));
    t->ctx = ctx;
    t->size = size;
    return t;
}

// A stored null value looks the same as a missing key.
void *LpxhashFind(const lpxhtable *table, const lpxtext *key) {
    if (!table || !key)
        return nullptr;
    lpxhbucket **slot = findSlot(table, key, length8(key));
    return slot ? (*slot)->value : nullptr;
}

void *LpxhashFind2(const lpxhtable *table, const lxuchar *key) {
    if (!table || !key)
        return nullptr;
    lpxhbucket **slot = findSlot(table, key, length16(key));
    return slot ? (*slot)->value : nullptr;
}

// A null key is passed on unmeasured, so that add can raise the error.
int LpxhashAdd(lpxhtable *table, const lpxtext *key, void *value) {
    return add(table, key, key ? length8(key) : 0, value);
}

int LpxhashAdd2(lpxhtable *table, const lxuchar *key, void *value) {
    return add(table, key, key ? length16(key) : 0, value);
}

int LpxhashDelete(lpxhtable *table, const lpxtext *key) {
    return remove(table, key, key ? length8(key) : 0);
}

int LpxhashDelete2(lpxhtable *table, const lxuchar *key) {
    return remove(table, key, key ? length16(key) : 0);
}

// Returns 1 for a null table, otherwise 0. The callback also receives null values; keys are not
// freed.
int LpxhashFree(lpxhtable *table, lpxvalfree value_free) {
    if (!table)
        return 1;
    xmlctx *ctx = table->ctx;
    // The walk ends with the last entry: a table of a few entries is freed without visiting every
    // bucket.
    uint32_t left = table->entries;
    for (uint32_t b = 0; b < table->size && left; ++b) {
        for (lpxhbucket *e = table->buckets[b]; e; --left) {
            lpxhbucket *next = e->next;
            if (value_free)
                value_free(ctx, e->value);
            LpxmemFree(ctx, e);
            e = next;
        }
    }
    LpxmemFree(ctx, table->buckets);
    LpxmemFree(ctx, table);
    return 0;
}

const lpxtext *LpxhashIntern(xmlctx *ctx, const lpxtext *text) {
    return intern(ctx, text, text ? length8(text) : 0);
}

const lxuchar *LpxhashIntern16(xmlctx *ctx, const lxuchar *text) {
    return intern(ctx, text, text ? length16(text) : 0);
}

const lpxtext *LpxhashInternN(xmlctx *ctx, const lpxtext *text, size_t length) {
    return intern(ctx, text, length);
}

const lxuchar *LpxhashInternN16(xmlctx *ctx, const lxuchar *text, size_t length) {
    return intern(ctx, text, length);
}

} // extern "C"
