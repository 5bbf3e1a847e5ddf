/* Growable pointer arrays in a context's memory. */
#pragma once

#include "quillxml/lpxdef.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPXARRAY_MIN_CAPACITY 8u

struct lpxarray {
    size_t capacity;
    size_t count;
    void **items;
};

LPX_EXPORT lpxarray *LpxutMakeArray(xmlctx *ctx, size_t capacity);
LPX_EXPORT int LpxutAppendArray(xmlctx *ctx, lpxarray *array, void *item);
/* 0; 1 for a null array or item; 4 when index is beyond count. */
LPX_EXPORT int LpxutInsertArray(xmlctx *ctx, lpxarray *array, void *item, size_t index);
LPX_EXPORT void LpxutDeleteArray(lpxarray *array, size_t index);
LPX_EXPORT void LpxutFreeArray(xmlctx *ctx, lpxarray *array);

#ifdef __cplusplus
} /* extern "C" */
#endif
