/* The parser context: the record every operation of the XML library names. It owns the memory
 * manager, the character sets and tables of the data encoding, the message file, the input stack,
 * the documents and DTDs it built, and the exception context its public entry points arm frames on. */
#pragma once

#include "quillxml/lpxdef.h"
#include "xml/parser/base/lpxmem.h"

#include "quillcore.h"
#include "quillnls.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LPX_CTX_MAGIC 0x4C505850u
#define LPX_DEFAULT_BUF_SIZE 0x40000u
#define LPX_KEYWORDS 131
#define LPX_SYNTAX_CHARS 36
#define LPX_ENC_NAME 100

struct xmlctx {
    uint32_t magic;
    lehctx *leh_ctx;
    lmshnd msg_handle;
    lxuctx *uni_ctx;
    lpxmemmgr *mem;
    xmlmsgcb msg_handler;
    void *msg_ctx;
    SlfFile *err_stream;
    const xmlmemcb *mem_cb;
    void *mem_ctx;
    uint8_t char_class[256];
    lpxlist *old_dtds;
    uint32_t buf_size;
    lpuparts base_url;
    uint32_t base_url_set;
    uint8_t clean;
    lpxlist *locations;
    const xmlsaxcb *sax_cb;
    void *sax_ctx;
    uint8_t *sax_buf;
    uint32_t sax_buf_size;
    uint8_t *sax_buf_cur;
    uint32_t sax_buf_left;
    lpxlist *sax_buf_old;
    lxglo *nls_ctx;
    char data_enc_name[LPX_ENC_NAME];
    lxlenv nls_env;
    lxhnd *data_cs;
    lxhnd data_cs_buf;
    char in_enc_name[LPX_ENC_NAME];
    lxhnd *in_cs;
    lxhnd in_cs_buf;
    lxhnd *doc_cs;
    lxhnd doc_cs_buf;
    const char *lang_name;
    char lang_name_buf[32];
    lxhnd *lang;
    lxhnd lang_buf;
    lxhnd *utf8_cs;
    lxhnd utf8_cs_buf;
    lxhnd *latin1_cs;
    lxhnd latin1_cs_buf;
    lxhnd *ebcdic_cs;
    lxhnd ebcdic_cs_buf;
    lpxaccess access[LPX_ACCESS_METHODS];
    lpxtext *proxy_host;
    uint16_t proxy_port;
    lpxlist *no_proxy_list;
    int32_t errcode;
    void *impl; /* the DOM implementation record: one word holding the context itself */
    xmlnode *document;
    lpxdtd *dtd;
    xmlnode *doctype;
    xmlnode *root;
    lpxlist *default_ns;
    lpxlist *ns_scopes;
    lpxlist *ge_nodes;
    lpxlist *pending_attrs;
    lpxlist *loose_nodes; /* links to nodes allocated singly */
    lpxlist *str_blocks;  /* links to the blocks of the string pool */
    lpxhtable *ge_hash;
    lpxhtable *name_pool;
    uint16_t next_elem_id;
    lpxlist *cond_stack;
    uint8_t *str_block;
    uint32_t str_block_size;
    uint8_t *str_cur;
    uint32_t str_left;
    lpxinput *input;
    lpxinput *input_first;
    lpxinput *input_last;
    lpxlist *spare_chunks8;
    lpxlist *spare_chunks16;
    uint8_t *http_buf; /* body bytes an HTTP open read with the response header */
    int32_t http_len;
    char http_charset[40];   /* the charset of the last HTTP response's Content-Type, or empty */
    uint32_t net_timeout_ms; /* how long a network input waits for its peer */
    char *ftp_password;      /* the password of anonymous FTP logins */
    uint8_t net_read;        /* the network settings were read from the environment */
    uint8_t *cur8, *end8;
    lxuchar *cur16, *end16;
    int32_t line;
    int32_t nodes_used, nodes_cap; /* records taken from the current node block, and its records */
    xmlnode *node_block;
    xmlnode *spare_nodes; /* block records VltDomFreeNode gave back, linked through next */
    int32_t lists_used, lists_cap;
    lpxlist *list_block;
    uint8_t narrow, wide, own_nls, own_leh, validate, stop_on_warning, warn_dup_entity, standalone,
        ext_pe_seen, keep_space, in_dtd, tcp_ready, out_enc_given, kw_out_alloc, kw_in_alloc, xsl_optimized,
        proxy_read, dtd_shared, no_sniff, enc_decided;
    uint8_t utf8;             /* the data encoding is UTF-8: the parser works on its bytes */
    uint32_t max_depth;       /* deepest element nesting a parse accepts */
    uint32_t max_text;        /* longest text or CDATA node a tree parse builds, in units */
    xmlnode *sax_spare_attrs; /* SAX mode: attribute nodes of earlier start tags, for reuse */
    uint32_t input_serial;    /* inputs pushed so far */
    lpxlist *idrefs;          /* a validating parse: IDREF values, checked at the end of the document */
    uint64_t ent_count;       /* entity references expanded in this parse */
    uint64_t ent_units;       /* units of replacement text they pushed, with a charge per push */
    uint64_t src_units;       /* bytes read from the document and its external subset */
    uint8_t in_attr;          /* an attribute value is being read */
    uint8_t ext_refused;      /* external entities and the external subset are not read */
    uint8_t net_allowed;      /* external entities and subsets may come over the network */
    uint8_t read_subset;      /* the external subset is read without validation */
    uint8_t markup_first;     /* a parse is running: its document (1) or DTD (2) read from a file,
                               * URL or stream, and each external subset, must begin with markup */
    uint8_t subset_unread;    /* the external subset named could not be read: an entity only it could
                               * declare is an error, not a reference left unexpanded */
    uint8_t fatal_msg;        /* the message being reported ends the parse, whatever its number */
    char last_input[256];     /* the document's name when its input was closed, for later messages */
    int32_t last_line;        /* and its last line */
    uint8_t defer_idrefs;     /* IDREF values are collected for the end of the document */
    uint8_t drop_beside;      /* parse option: white space beside child elements is dropped */
    uint8_t general_only;     /* the parser's quick readers of the common case are not tried (tests
                               * compare the trees of both) */
    vltdomdoc *vltdom;
    /* Document order: the document LpxSetDocOrder numbered last (null once a node was added to a
     * tree of this context since), the number it started from and the one after its last node. */
    xmlnode *order_doc;
    uint32_t order_first, order_next;
    /* Services of higher floors that lower ones run, set by the floor that provides them: the
     * grammar's reader of a text declaration, run on an external entity or subset just pushed (set
     * by every parse); the DTD floor's maker of the predefined entities, run again when the data
     * encoding changes after it made the entity table. */
    int (*read_text_decl)(xmlctx *ctx, int document);
    int (*remake_entities)(xmlctx *ctx);
    void *kw[LPX_KEYWORDS];
    uint8_t ch[LPX_SYNTAX_CHARS];
    /* The records of the memory manager, the exception context, the language service and the
     * Unicode context when they are the context's own (mem, leh_ctx, nls_ctx and uni_ctx point here
     * then): they live and go with the context instead of each taking a block of their own. */
    lpxmemmgr own_mem_rec;
    lehctx own_leh_rec;
    lxglo own_nls_rec;
    lxuctx own_uni_rec;
    /* The records of the lists every parse makes (the scope stacks, the string pool's blocks, the
     * inputs' locations, the chunks of ended inputs): LpxOwnList hands them out, and freeing such a
     * list keeps the record. */
    lpxlist own_default_ns_rec, own_ns_scopes_rec, own_str_blocks_rec, own_locations_rec, own_spare8_rec,
        own_spare16_rec;
    /* The first links of the scope stacks and of the string pool's blocks (LpxOwnAppend): the
     * document element's declarations, pushed by nearly every document that declares a namespace,
     * and a document's first string block take no block for their links. */
    lpxlink own_default_ns_link, own_ns_scopes_link, own_str_link;
};

/* The list *list, or when there is none, the context's own record own, made an empty list of the
 * context and stored in *list: a list that a parse makes once takes no block of its own. The record
 * does not carry the mark of LpxmListMake, so LpxmListFree empties it and leaves it. */
static inline lpxlist *LpxOwnList(xmlctx *ctx, lpxlist **list, lpxlist *own) {
    if (!*list) {
        own->first = own->last = 0;
        own->owner = ctx;
        own->count = 0;
        *list = own;
    }
    return *list;
}

/* Appends object to the list *list of the context (made in own_list while there is none) in a
 * link: own_link when the list is empty, else a block. own_link can be in the list only as its
 * first item, since it is taken only by an empty list; it is free again once unlinked. */
static inline void LpxOwnAppend(xmlctx *ctx, lpxlist **list, lpxlist *own_list, lpxlink *own_link,
                                void *object) {
    lpxlist *l = LpxOwnList(ctx, list, own_list);
    lpxlink *link = l->first ? (lpxlink *)LpxmemAlloc(ctx, LPXMEM_LINK, 1, 1) : own_link;
    link->object = object;
    LpxmListAppend(ctx, l, link);
}

/* Unlinks link from the list of LpxOwnAppend that holds it; the link's block goes back unless it is
 * own_link, which is then free to be taken again. */
static inline void LpxOwnRemove(xmlctx *ctx, lpxlist *list, lpxlink *link, lpxlink *own_link) {
    LpxmListDelete(list, link);
    if (link != own_link)
        LpxmemFree(ctx, link);
}

/* Frees the list *list of LpxOwnAppend as LpxmListFree does (object_free, when given, for each
 * object in order), but for own_link, which is unlinked; *list becomes null. */
static inline void LpxOwnListFree(xmlctx *ctx, lpxlist **list, lpxlink *own_link, lpxobjfree object_free) {
    if (*list && (*list)->first == own_link) {
        LpxmListDelete(*list, own_link);
        if (object_free)
            object_free(ctx, own_link->object);
    }
    LpxmListFree(ctx, *list, object_free);
    *list = 0;
}

/* The encodings and language of a context made with the defaults (UTF-8 input and data, the
 * default language, its own language service) come out the same in every such context:
 * LpxKeepDefaultSetUp keeps those of one such context for the process, once; LpxCopyDefaultSetUp
 * gives them to a new context instead of looking each up again (0), or gives 1 while none is kept
 * or the Unicode context cannot be made, and the context is then set up the full way. */
LPX_EXPORT void LpxKeepDefaultSetUp(const xmlctx *ctx);
LPX_EXPORT int LpxCopyDefaultSetUp(xmlctx *ctx);

/* The context's message file, defined on first use: most contexts never report a message, and
 * where the file is looked for is worked out only when one does. */
LPX_EXPORT lmshnd *LpxErrMessages(xmlctx *ctx);

#ifdef __cplusplus
} /* extern "C" */
#endif
