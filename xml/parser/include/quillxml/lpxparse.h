/* Parsing: the entry points that read one document or DTD from a file, URL, buffer or caller's
 * stream into a parser context, the parse flags, and the SAX callback table of contexts that report
 * documents instead of building trees. */
#pragma once

#include "quillxml/lpxdef.h"

#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Parse flags. */
#define LPX_PARSE_VALIDATE 0x01
#define LPX_PARSE_DROP_SPACE 0x02      /* white-space-only text in element content is dropped */
#define LPX_PARSE_DTD_ONLY 0x04        /* the source is an external DTD */
#define LPX_PARSE_STOP_ON_WARNING 0x08 /* a validity message (100 to 199) ends the parse */
#define LPX_PARSE_WARN_REDEFINED 0x10  /* an entity declared twice is reported (125) */
#define LPX_PARSE_FIXED_ENCODING 0x20  /* inputs are read in the given encoding without detection */
#define LPX_PARSE_NO_EXTERNAL 0x40     /* external entities and the external DTD subset are refused */
#define LPX_PARSE_EXTERNAL 0x80        /* a document read over the network may read them too */
/* The external DTD subset is read without validating, for its entities, attribute defaults and ID
 * types. One that cannot be read (missing, refused, a server that fails) is named in a warning
 * (126, 127) and the parse goes on; a reference to an entity that only it could have declared is
 * then an error (297). */
#define LPX_PARSE_READ_SUBSET 0x100
/* White-space-only text beside a child element (after one, or just before one's start tag) is
 * dropped; the text of an element without element children stays as it is. */
#define LPX_PARSE_DROP_ELEMENT_SPACE 0x200

/* Source kinds of LpxParse. */
#define LPX_SOURCE_FILE 0
#define LPX_SOURCE_URI 1
#define LPX_SOURCE_BUFFER 2
#define LPX_SOURCE_STREAM 3

/* Elements may nest this deep unless LpxSetMaxDepth says otherwise. */
#define LPX_DEFAULT_MAX_DEPTH 10000
/* A parse that builds a tree makes no text or CDATA node longer than this many units of the data
 * encoding unless LpxSetMaxTextSize says otherwise. A SAX parse has no such bound: it reports long
 * text in pieces. */
#define LPX_DEFAULT_MAX_TEXT 10000000u

/* The SAX callbacks: every slot is optional, each gets the context's SAX context first, and a
 * nonzero result ends the parse with error 222. Strings are in the data encoding; text is valid
 * until the callback returns, names until LpxClean. Lengths count units of the data encoding. */
struct xmlsaxcb {
    int (*startDocument)(void *sax_ctx);
    int (*endDocument)(void *sax_ctx);
    int (*startElement)(void *sax_ctx, const lpxtext *name, const lpxlist *attrs);
    int (*endElement)(void *sax_ctx, const lpxtext *name);
    int (*characters)(void *sax_ctx, const lpxtext *text, size_t length);
    int (*whitespace)(void *sax_ctx, const lpxtext *text, size_t length);
    int (*processingInstruction)(void *sax_ctx, const lpxtext *target, const lpxtext *data);
    int (*notationDecl)(void *sax_ctx, const lpxtext *name, const lpxtext *public_id,
                        const lpxtext *system_id);
    int (*unparsedEntityDecl)(void *sax_ctx, const lpxtext *name, const lpxtext *public_id,
                              const lpxtext *system_id, const lpxtext *notation);
    int (*startElementNS)(void *sax_ctx, const lpxtext *qname, const lpxtext *local, const lpxtext *uri,
                          const lpxlist *attrs);
    int (*comment)(void *sax_ctx, const lpxtext *text);
    int (*elementDecl)(void *sax_ctx, const lpxtext *name, const lpxtext *content);
    int (*attributeDecl)(void *sax_ctx, const lpxtext *element, const lpxtext *attribute,
                         const lpxtext *body);
    int (*xmlDecl)(void *sax_ctx, const lpxtext *version, int encoding);
};

/* Each returns 0 or the error number; every input is closed before it returns. encoding names an
 * input encoding, cs is a handle of one (never both; a handle needs env). */
LPX_EXPORT uint32_t LpxFileParse(xmlctx *ctx, const char *path, const char *encoding, const lxhnd *cs,
                                 lxglo *env, uint32_t flags);
LPX_EXPORT uint32_t LpxURIParse(xmlctx *ctx, const lpxtext *uri, const char *encoding, const lxhnd *cs,
                                lxglo *env, uint32_t flags);
/* A length of 0 is error 229: there is no document in an empty buffer. */
LPX_EXPORT uint32_t LpxBufferParse(xmlctx *ctx, const uint8_t *buffer, size_t length, const char *encoding,
                                   const lxhnd *cs, lxglo *env, uint32_t flags);
LPX_EXPORT uint32_t LpxStreamParse(xmlctx *ctx, void *stream, const char *encoding, const lxhnd *cs,
                                   lxglo *env, uint32_t flags);
LPX_EXPORT uint32_t LpxDTDParse(xmlctx *ctx, const uint8_t *source, size_t length, const char *encoding,
                                const lpxtext *name, const lxhnd *cs, lxglo *env, uint32_t flags);
LPX_EXPORT uint32_t LpxParse(xmlctx *ctx, int kind, const void *source, size_t length, const char *encoding,
                             const lxhnd *cs, lxglo *env, uint32_t flags);
/* Reads an XML declaration (document 1) or a text declaration (0) at the current position; 0 when
 * there is none. */
LPX_EXPORT int LpxParseExternalDecl(xmlctx *ctx, int document);
/* How deep elements may nest (0 restores the default); deeper input fails with error 284. */
LPX_EXPORT void LpxSetMaxDepth(xmlctx *ctx, uint32_t depth);
/* How long one text or CDATA node of a tree may be, in units (0 restores the default); longer text
 * fails with error 292. */
LPX_EXPORT void LpxSetMaxTextSize(xmlctx *ctx, uint32_t units);
/* Registers a caller's access method for a scheme number 0 to 7: 268 out of range, 269 a missing
 * function. */
LPX_EXPORT int LpxAccess(xmlctx *ctx, uint32_t method, lpxopenfn open, lpxclosefn close, lpxreadfn read);
/* The built-in access method of a scheme number (2 files, 3 HTTP, 4 FTP), for a caller's
 * method that checks an open and then hands it on: 0, or 262 when the scheme has none (nothing is
 * reported: there is no context). */
LPX_EXPORT int LpxBuiltInAccess(uint32_t method, lpxopenfn *open, lpxclosefn *close, lpxreadfn *read);
/* What keeps an open file from being read as a document, an entity or a DTD: null for a regular
 * local file, else what it is ("a named pipe", "a character device", "a block device", "a socket",
 * "a folder", "a file of /proc", "a file of /sys"). Standard input named as a file (/dev/stdin)
 * is what it is opened from: a pipe, a terminal. A file opened without blocking (O_NONBLOCK) can be
 * asked before anything is read from it, so that a pipe without a writer never holds the caller up. */
LPX_EXPORT const char *LpxFileNotRegular(int fd);
/* The same for the file at path, which is opened without blocking and closed again; a socket, which
 * cannot be opened, is "a socket". Null for a regular local file and for a path that cannot be
 * opened at all (missing, no permission), which the caller's own open then reports. */
LPX_EXPORT const char *LpxPathNotRegular(const char *path);
/* The native path of the local file a reference names: a plain path, a reference without a
 * scheme, or a file URL, of no host or "localhost"; its path with every %XX escape decoded (a query
 * or fragment is no part of it). Every reference that becomes a file name becomes one here. Writes
 * the path to path (size bytes) and returns 0; 1, with nothing reported, when the reference names no
 * local file (another scheme, another host: "file://h/x" or "//h/x"); else the error, reported on ctx
 * when it is not null: LPXERR_FILE_NAME when an escape decodes to a character no file name holds
 * (a zero byte, which would end the name early), naming written (the reference as its document
 * wrote it; null: reference itself), 261 for no URL, 5 for a path longer than size. */
LPX_EXPORT int LpxFilePath(xmlctx *ctx, const char *reference, const char *written, char *path, size_t size);
/* How many inputs the context is reading: 0 while an access method opens the document itself, more
 * while it opens an external entity or the external DTD subset the document names. */
LPX_EXPORT uint32_t LpxInputDepth(const xmlctx *ctx);

/* Receives one chunk of an input as the parser reads it, converted: units bytes, or UTF-16 units
 * when wide is set. */
typedef void (*lpxchunkfn)(void *arg, const void *text, size_t units, int wide);
/* Reads a file through the input stack as a parse reads a document, without parsing it: chunk gets
 * each chunk in turn; the input's encoding is written to encoding (size bytes) and *little_endian
 * tells the byte order of a UTF-16 input. Returns 0 or the error number (reported); the input is
 * closed before it returns. */
LPX_EXPORT int LpxReadFile(xmlctx *ctx, const char *path, lpxchunkfn chunk, void *arg, char *encoding,
                           size_t size, int *little_endian);

#ifdef __cplusplus
} /* extern "C" */
#endif
