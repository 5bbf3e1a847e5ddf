// Growable pointer arrays: at least eight slots, doubled when full, empty slots null.
#include "xml/parser/base/lpxut.h"
#include "quillxml/lpxerr.h"
#include "xml/parser/base/lpxmem.h"

#include <cstring>

extern "C" {

// Stores pointers in a block that starts cleared and grows by doubling, with the header and the
// slots as two allocations of one context. Appending is an insertion at the count, so growth
// happens in one place. The items themselves are never freed here.
lpxarray *LpxutMakeArray(xmlctx *ctx, size_t capacity) {
    if (capacity < LPXARRAY_MIN_CAPACITY)
        capacity = LPXARRAY_MIN_CAPACITY;
    auto *a = static_cast<lpxarray *>(LpxmemAlloc(ctx, LPXMEM_ARRAY, 1, 1));
    a->items = static_cast<void **>(LpxmemAlloc(ctx, LPXMEM_POINTER, capacity, 1));
    a->capacity = capacity;
    return a;
}

int LpxutAppendArray(xmlctx *ctx, lpxarray *array, void *item) {
    return array ? LpxutInsertArray(ctx, array, item, array->count) : 1;
}

int LpxutInsertArray(xmlctx *ctx, lpxarray *array, void *item, size_t index) {
    if (!array || !item)
        return 1;
    if (index > array->count)
        return LPXERR_INTERNAL;
    if (array->count == array->capacity) {
        // Checked before doubling, so that the new size in bytes cannot wrap around.
        if (array->capacity > SIZE_MAX / 2 / sizeof(void *))
            LPX_RAISE(ctx, LPXERR_NO_MEMORY);
        size_t grown = array->capacity * 2;
        array->items = static_cast<void **>(LpxmemRealloc(ctx, array->items, LPXMEM_POINTER, grown));
        // Clears only the added half, slots 8 to 15 when 8 become 16, to keep unused slots null.
        std::memset(array->items + array->capacity, 0, (grown - array->capacity) * sizeof(void *));
        array->capacity = grown;
    }
    // The ranges overlap, hence memmove; at the count it moves nothing.
    std::memmove(array->items + index + 1, array->items + index, (array->count - index) * sizeof(void *));
    array->items[index] = item;
    array->count++;
    return 0;
}

void LpxutDeleteArray(lpxarray *array, size_t index) {
    if (!array || index >= array->count)
        return;
    std::memmove(array->items + index, array->items + index + 1, (array->count - index - 1) * sizeof(void *));
    // After the shift the last slot still repeats its neighbour, so it is cleared as the count
    // drops.
    array->items[--array->count] = nullptr;
}

void LpxutFreeArray(xmlctx *ctx, lpxarray *array) {
    if (!array)
        return;
    LpxmemFree(ctx, array->items);
    LpxmemFree(ctx, array);
}

} // extern "C"
