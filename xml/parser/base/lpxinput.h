/* The record of one input on a context's input stack: a document, an external subset or an entity
 * being read. The input floor pushes, reads and pops them; the messages' location lines and the
 * detection of an input's encoding read them as well. */
#pragma once

#include "quillxml/lpxdef.h"
#include "quillxml/lpxmlist.h"

#include "quillcore.h"
#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Units of look-behind in front of every chunk's text: a copy of the last units read before it, so
 * that the scanner can step back over a keyword that crossed a chunk boundary. */
#define LPXBUF_BEHIND 16

/* A converted chunk: a list item, then LPXBUF_BEHIND units of look-behind, then the text and a zero
 * unit. Units are bytes on the byte path and UTF-16 units on the UTF-16 path. */
typedef struct lpxchunk {
    struct lpxchunk *next;
    struct lpxchunk *prev;
    void *object; /* null */
    uint32_t units;
    uint32_t unit_size;
} lpxchunk;

/* The text of a chunk. */
#define LPXBUF_TEXT(chunk) ((uint8_t *)((chunk) + 1) + LPXBUF_BEHIND * (chunk)->unit_size)

struct lpxinput {
    lpxinput *next; /* towards the top of the stack */
    lpxinput *prev;
    lpxinloc *loc;
    uint8_t *buffer; /* read buffer, or the caller's text */
    uint8_t *utf16_src;
    uint32_t size;
    uint32_t bytes;
    uint8_t *end;
    uint32_t carry_len;
    uint8_t carry[8];
    lpxlist *chunks8; /* byte chunks, newest first */
    uint8_t *saved_cur8, *saved_end8;
    uint8_t behind8[LPXBUF_BEHIND];
    lpxlist *chunks16; /* UTF-16 chunks, newest first */
    lxuchar *text16;
    lxuchar *saved_cur16, *saved_end16;
    lxuchar behind16[LPXBUF_BEHIND];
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
    char enc_name[100]; /* the name of cs, empty until LpxInputEncName works it out */
    uint8_t open, borrowed, first, ended, single, utf16, le, pad, ext_dtd, net, from_base, own_name;
    int32_t saved_line;
    /* Where the current chunk's text starts, counted in units from the start of the input (the
     * look-behind in front of it holds the units just before, as far as there were any). */
    uint8_t *text8;
    uint64_t text_pos;
    uint8_t cr_pending; /* the last chunk ended with a carriage return: a line feed opening the next is
                           part of it */
    uint8_t pad_done;   /* the leading blank of a padded input was written */
    uint32_t serial;    /* tells inputs apart even when one takes the memory of another */
    uint8_t keep_cr;    /* the text of an internal entity: its line ends were normalised when it
                           was declared, and a carriage return in it came from a reference */
    uint8_t bom;        /* the input began with a byte-order mark: 8 for UTF-8, 16 for UTF-16 */
    lxgcvps conv;       /* streaming conversion of a multibyte input to UTF-16 */
    lxuchar *work16;    /* conversion area of one chunk in UTF-16 */
    size_t work16_size; /* units */
    uint8_t *url_buf;   /* the parsed URL's strings */
    uint8_t first_read; /* an external entity read for the first time: its bytes are the document's own */
    /* The records of chunks8 and chunks16, which point here once a chunk is made: when the input
     * ends, their chunks join the context's kept chunks. */
    lpxlist chunks8_rec, chunks16_rec;
};

/* The name of an input's encoding. Only messages and callers that ask show it: it is worked out
 * the first time it is asked for, and kept in enc_name. */
LPX_EXPORT const char *LpxInputEncName(xmlctx *ctx, lpxinput *in);

#ifdef __cplusplus
} /* extern "C" */
#endif
