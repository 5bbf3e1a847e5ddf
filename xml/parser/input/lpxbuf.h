/* Inputs of a parse: the stack of documents, external subsets and entities being read, pushed,
 * read chunk by chunk and popped through the access methods of their URL schemes. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"
#include "xml/parser/base/lpxinput.h"

#include "quillcore.h"
#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pushes an input on the context's input stack and reads its first chunk. cs and nls (optional)
 * give its starting encoding; ext_dtd makes it an external DTD subset; pad wraps its text in blanks. */
LPX_EXPORT int LpxbufPushURL(xmlctx *ctx, const lpxtext *url, lpxen *entity, const lxhnd *cs, lxglo *nls,
                             uint8_t ext_dtd, uint8_t pad);
LPX_EXPORT int LpxbufPushURL16(xmlctx *ctx, const lpxtext *url, lpxen *entity, const lxhnd *cs, lxglo *nls,
                               uint8_t ext_dtd, uint8_t pad);
LPX_EXPORT int LpxbufPushFile(xmlctx *ctx, const char *path, lpxen *entity, const lxhnd *cs, lxglo *nls,
                              uint8_t ext_dtd, uint8_t pad);
LPX_EXPORT int LpxbufPushStream(xmlctx *ctx, void *stream, lpxen *entity, const lxhnd *cs, lxglo *nls,
                                uint8_t ext_dtd, uint8_t pad);
/* Pushes a caller's text (borrowed, converted at once): 1 for null arguments, 0 and nothing pushed
 * for an empty text. */
LPX_EXPORT int LpxbufPushString(xmlctx *ctx, const uint8_t *text, size_t length, lpxen *entity,
                                const lxhnd *cs, lxglo *nls);
LPX_EXPORT int LpxbufPushString16(xmlctx *ctx, const lxuchar *text, size_t length, lpxen *entity);
/* Reads and converts the next chunk of the current input: 0, 7 at its end, 229 when it was empty
 * from the start, or an error. */
LPX_EXPORT int LpxbufRead(xmlctx *ctx);
/* 1 when the parser can go on (a new chunk, or the input below), 0 when the stack is empty. */
LPX_EXPORT int LpxbufNext(xmlctx *ctx);
/* Pops the top input; 1 when an input remains below. */
LPX_EXPORT int LpxbufPop(xmlctx *ctx);
LPX_EXPORT void LpxbufCloseAll(xmlctx *ctx);
/* Frees the chunks of the current input except the newest (SAX mode, between events). */
LPX_EXPORT void LpxbufTrim(xmlctx *ctx);
/* The URL of the input being read (for the text of an internal entity, of the input holding it),
 * copied into the string pool; null when it has none. */
const char *LpxbufBase(xmlctx *ctx);
/* Opens an external entity: its system identifier resolved against the URL of the entity that
 * declared it, refused (290) when the parse reads no external entities or when a document read over
 * the network names a local file. An empty entity (229) leaves nothing on the stack. */
int LpxbufPushEntity(xmlctx *ctx, lpxen *entity, uint8_t pad);
/* Checks what entity expansion has cost so far against its bounds: 0, or 288 reported. */
int LpxmEntityBudget(xmlctx *ctx);

#ifdef __cplusplus
} /* extern "C" */
#endif
