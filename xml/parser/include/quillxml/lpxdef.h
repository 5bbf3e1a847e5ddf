/* Shared definitions of the XML library: the export marker, the record types every module names,
 * the caller's callback types and the access methods that read inputs. The library keeps no global
 * state: everything lives in a parser context (xmlctx). */
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define LPX_EXPORT __attribute__((visibility("default")))
#define LPX_NORETURN __attribute__((noreturn))
#else
#define LPX_EXPORT
#define LPX_NORETURN
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Text in a context's data encoding: bytes, or 16-bit units when the context is wide. */
typedef unsigned char lpxtext;

typedef struct xmlctx xmlctx;
typedef struct xmlnode xmlnode;
typedef struct lpxlist lpxlist;
typedef struct lpxlink lpxlink;
typedef struct lpxhtable lpxhtable;
typedef struct lpxhbucket lpxhbucket;
typedef struct lpxarray lpxarray;
typedef struct lpxmemmgr lpxmemmgr;
typedef struct lpxmemblk lpxmemblk;
typedef struct lpxdtd lpxdtd;
typedef struct lpxelem lpxelem;
typedef struct lpxeattr lpxeattr;
typedef struct lpxen lpxen;
typedef struct lpxold lpxold;
typedef struct lpxinloc lpxinloc;
typedef struct lpxinput lpxinput;
typedef struct lpxaccess lpxaccess;
typedef struct xmlsaxcb xmlsaxcb;
typedef struct vltdomdoc vltdomdoc;
typedef struct lpuparts lpuparts;

/* The caller's memory callbacks: alloc returns a block or null; free releases one. */
typedef struct xmlmemcb {
    void *(*alloc)(void *mem_ctx, size_t size);
    void (*free)(void *mem_ctx, void *block);
} xmlmemcb;

/* The caller's message handler: gets every message with its number; its result is handed back by
 * LpxErrOut. */
typedef int (*xmlmsgcb)(void *msg_ctx, const char *text, int number);

/* An access method: open fills the method's three-word handle; read fills buffer with up to room
 * bytes, sets *got and sets *end when nothing more will come. Both return an error number. A
 * context holds one method per URL scheme number. */
typedef int (*lpxopenfn)(xmlctx *ctx, const lpxtext *name, lpuparts *url, uint32_t *size_hint,
                         void *handle[3]);
typedef void (*lpxclosefn)(xmlctx *ctx, void *handle[3]);
typedef int (*lpxreadfn)(xmlctx *ctx, const lpxtext *name, void *handle[3], uint8_t *buffer, uint32_t room,
                         uint32_t *got, uint8_t *end);

struct lpxaccess {
    lpxopenfn open;
    lpxclosefn close;
    lpxreadfn read;
};

#define LPX_ACCESS_METHODS 8

#ifdef __cplusplus
} /* extern "C" */
#endif
