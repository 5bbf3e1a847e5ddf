/* The life of a parser context: creation with its encodings, language, message handler, SAX and
 * memory callbacks, cloning, the shared exception context, discarding documents and the end. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillcore.h"
#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a context. *err receives 0 or the error; null is returned on failure. The input and the
 * data (output) encoding come by name or by handle, never both; a handle needs nls_ctx. Null
 * arguments take the defaults: UTF-8 in and out, the language "AMERICAN", messages to standard
 * error, the built-in allocator. */
LPX_EXPORT xmlctx *LpxInitEncoded(uint32_t *err, const char *in_enc_name, const lxhnd *in_cs,
                                  const char *out_enc_name, const lxhnd *out_cs, lxglo *nls_ctx,
                                  xmlmsgcb msg_handler, void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx,
                                  const xmlmemcb *mem_cb, void *mem_ctx, const char *lang);
LPX_EXPORT xmlctx *LpxInitialize(uint32_t *err, const char *in_enc_name, const lxhnd *in_cs, lxglo *nls_ctx,
                                 xmlmsgcb msg_handler, void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx,
                                 const xmlmemcb *mem_cb, void *mem_ctx, const char *lang);
/* A new context with the settings of ctx, sharing its language-service context. */
LPX_EXPORT xmlctx *LpxCloneContext(xmlctx *ctx);
LPX_EXPORT void LpxSetLehCtx(xmlctx *ctx, lehctx *leh);
/* Discards every document, DTD and per-document state; the context stays usable. */
LPX_EXPORT void LpxClean(xmlctx *ctx);
/* Ends a context: 1 for null, else 0. The record is freed, so the pointer is dead afterwards; a
 * record whose magic word is wrong is left alone (a debugging aid, not a licence to call twice). */
LPX_EXPORT uint32_t LpxTerminate(xmlctx *ctx);
LPX_EXPORT xmlctx *LpxSetCtxOptimizedForXSL(xmlctx *ctx);
/* Runs work (arg) inside an exception frame of ctx, for callers of functions that raise (memory,
 * tables, inputs): 0 when it completed, else the number the raise left in the context. */
LPX_EXPORT int LpxRunGuarded(xmlctx *ctx, void (*work)(void *arg), void *arg);

/* Kinds of a data encoding. */
#define LPX_DATA_MULTIBYTE 0
#define LPX_DATA_SINGLE_BYTE 1
#define LPX_DATA_UTF16 2

/* A context's settings, as a developer's tool shows them. The names stay the context's. */
typedef struct lpxsettings {
    const char *data_encoding;
    const char *input_encoding;
    const char *language;
    int data_kind;              /* LPX_DATA_... */
    int message_file;           /* the message file was found */
    int clean;                  /* no document, DTD or per-document state is held */
    uint32_t memory_block_size; /* 0 without a memory manager */
    uint32_t input_buffer_size;
    const void *language_service; /* the same for contexts that share their language service */
} lpxsettings;

/* Fills *out with the settings of ctx: 0, or 1 for a null argument. The message file is read when
 * the first message is formatted; this formats one when none was, to know whether it is there. */
LPX_EXPORT int LpxGetSettings(xmlctx *ctx, lpxsettings *out);

#ifdef __cplusplus
} /* extern "C" */
#endif
