/* Inputs of a parse: the stack of documents, external subsets and entities being read, and the
 * access methods that open, read and close them by URL scheme. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"

#include "quillcore.h"
#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An access method: open fills the method's three-word handle; read fills buffer with up to room
 * bytes, sets *got and sets *end when nothing more will come. Both return an error number. */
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

struct lpxinput {
    lpxinput *next; /* towards the top of the stack */
    lpxinput *prev;
    lpxinloc *loc;
    uint8_t *buffer;
    uint8_t *utf16_src;
    uint32_t size;
    uint32_t bytes;
    uint8_t *end;
    uint32_t carry_len;
    uint8_t carry[8];
    lpxlist *chunks8;
    uint8_t *saved_cur8, *saved_end8;
    uint8_t behind8[8];
    lpxlist *chunks16;
    lxuchar *text16;
    lxuchar *saved_cur16, *saved_end16;
    lxuchar behind16[8];
    const lpxaccess *method;
    lpxen *entity;
    const lpxtext *name;
    uint32_t size_hint;
    void *handle[3];
    char *url_text;
    lpuparts url;
    lxhnd *cs;
    lxhnd cs_buf;
    lxglo *nls;
    char enc_name[100];
    uint8_t open, borrowed, first, ended, single, utf16, le, pad, ext_dtd, net, from_base, own_name;
    int32_t saved_line;
};

#ifdef __cplusplus
} /* extern "C" */
#endif
