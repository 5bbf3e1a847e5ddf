/* Character sets of a context: lookup by name, the data encoding every stored string is in, and
 * the default input encoding. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The handle of a set by name into buffer, or null. "single" stands for US7ASCII, "multi" for UTF8,
 * IANA names map to the service's names, and "UTF16" is UTF-8's handle turned into UTF-16. */
LPX_EXPORT lxhnd *LpxFindCharset(xmlctx *ctx, const char *name, lxhnd *buffer);
/* Writes the name of a set (at most LPX_ENC_NAME bytes with its zero): "UTF-16" for UTF-16, else
 * the service's name in its IANA form where it has one. */
LPX_EXPORT void LpxCharsetName(char *buffer, const lxhnd *handle, lxglo *nls_ctx);
/* Sets the data encoding by name: 1 for null arguments, 275 after a parse before LpxClean, 201 for
 * an unknown name. */
LPX_EXPORT int LpxEncodingSet(xmlctx *ctx, const char *name);
LPX_EXPORT int LpxSetDataCharset(xmlctx *ctx, const lxhnd *handle);
LPX_EXPORT void LpxSetInputCharset(xmlctx *ctx, const lxhnd *handle);

#ifdef __cplusplus
} /* extern "C" */
#endif
