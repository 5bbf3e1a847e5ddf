/* The document printer: a node and everything below it written back as markup, in the context's
 * data encoding, to a C stream or a caller's buffer, or only measured. */
#pragma once

#include "quillxml/lpxdef.h"

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The print stream: file mode when file is set, buffer mode when position is set (count is the
 * room left), size mode otherwise (count is the bytes counted). */
typedef struct lpxdstream {
    xmlctx *ctx;
    FILE *file;
    uint8_t *position;
    uint32_t count;
} lpxdstream;

/* A step that prints every node exactly as it stands: no indentation and no added line ends (and
 * white-space-only text printed), so that the output parses back into the same tree. */
#define LPX_PRINT_EXACT (-1)

LPX_EXPORT void LpxPrintStream(FILE *file, xmlnode *node, int step, int level);
/* Prints into size - 2 bytes and writes two zero bytes after the text; returns their position. */
LPX_EXPORT uint8_t *LpxPrintBuffer(uint8_t *buffer, size_t size, xmlnode *node, int step, int level);
LPX_EXPORT uint32_t LpxPrintSize(xmlnode *node, int step, int level);
LPX_EXPORT void lpxdnode(lpxdstream *stream, xmlnode *node, int step, int level);
LPX_EXPORT const char *lpxdntype(uint32_t type);
LPX_EXPORT const char *lpxdeatype(uint32_t type);

#ifdef __cplusplus
} /* extern "C" */
#endif
