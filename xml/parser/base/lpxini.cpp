// The life of a parser context: creation (memory manager, language service, encodings, language,
// message file, exception context), cloning, the shared exception context, LpxClean and the end.
#include "quillxml/lpxini.h"
#include "quillxml/lpxenc.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxm.h"
#include "quillxml/lpxmlist.h"
#include "xml/parser/base/lpxctx.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxmem.h"

#include <cstddef>
#include <cstring>

namespace {

// The bytes of a context's record, up to the first blocks of its memory manager.
constexpr size_t kRecord = (sizeof(xmlctx) + 15) & ~static_cast<size_t>(15);

// The language service allocates through the context's memory callbacks.
void *nlsAlloc(void *context, size_t size) {
    auto *ctx = static_cast<xmlctx *>(context);
    return ctx->mem_cb->alloc(ctx->mem_ctx, size);
}

int nlsRelease(void *context, void *block) {
    auto *ctx = static_cast<xmlctx *>(context);
    ctx->mem_cb->free(ctx->mem_ctx, block);
    return 1;
}

void freeObject(xmlctx *ctx, void *object) {
    LpxmemFree(ctx, object);
}

// A node allocated on its own, with the prefix its name was split into when that was copied for it.
void freeLooseNode(xmlctx *ctx, void *object) {
    auto *n = static_cast<xmlnode *>(object);
    if ((n->flags & LPXNODE_OWN_QNAME) && n->prefix)
        LpxmemFree(ctx, const_cast<lpxtext *>(n->prefix));
    LpxmemFree(ctx, n);
}

void freeAttrDeclValues(xmlctx *ctx, void *object) {
    LpxmListFree(ctx, static_cast<lpxeattr *>(object)->values, nullptr);
}

void freeOldDtd(xmlctx *ctx, void *object) {
    LpxmemFreeDTD(ctx, static_cast<lpxold *>(object)->dtd);
}

void freeList(xmlctx *ctx, lpxlist *&list, lpxobjfree objectFree) {
    LpxmListFree(ctx, list, objectFree);
    list = nullptr;
}

void freeTable(lpxhtable *&table, lpxvalfree valueFree) {
    LpxhashFree(table, valueFree);
    table = nullptr;
}

// The documents and per-document state; everything it touches lives in the memory manager.
void clean(xmlctx *ctx) {
    freeTable(ctx->ge_hash, freeObject);
    freeList(ctx, ctx->pending_attrs, freeAttrDeclValues);
    freeList(ctx, ctx->ge_nodes, nullptr);
    freeTable(ctx->name_pool, nullptr);
    if (ctx->sax_buf) {
        LpxmemFree(ctx, ctx->sax_buf);
        freeList(ctx, ctx->sax_buf_old, freeObject);
        ctx->sax_buf = ctx->sax_buf_cur = nullptr;
        ctx->sax_buf_size = ctx->sax_buf_left = 0;
    }
    freeList(ctx, ctx->old_dtds, freeOldDtd);
    freeList(ctx, ctx->spare_chunks8, nullptr);
    freeList(ctx, ctx->spare_chunks16, nullptr);
    LpxOwnListFree(ctx, &ctx->ns_scopes, &ctx->own_ns_scopes_link, nullptr);
    LpxOwnListFree(ctx, &ctx->default_ns, &ctx->own_default_ns_link, nullptr);
    if (!ctx->dtd_shared)
        LpxmemFreeDTD(ctx, ctx->dtd);
    ctx->dtd = nullptr;
    ctx->dtd_shared = 0;
    freeList(ctx, ctx->loose_nodes, freeLooseNode);
    // Node blocks go back whole: the spare SAX attributes in them go too.
    ctx->sax_spare_attrs = nullptr;
    LpxmemRecycleBlocks(ctx);
    if (ctx->str_blocks) {
        LpxOwnListFree(ctx, &ctx->str_blocks, &ctx->own_str_link, freeObject);
        ctx->str_block = ctx->str_cur = nullptr;
        ctx->str_block_size = 0;
        ctx->str_left = 0;
        ctx->mem->open_str = nullptr;
    }
    freeList(ctx, ctx->locations, nullptr);
    ctx->doctype = ctx->document = ctx->root = nullptr;
    ctx->clean = 1;
}

// Releases whatever a context holds, from any state a failed creation can leave it in, and the
// record itself.
void release(xmlctx *ctx) {
    // Everything clean() would free one by one lives in the memory manager, which goes whole.
    if (ctx->mem)
        LpxmemTerminate(ctx);
    if (ctx->msg_handle.glo)
        lmsatrm(&ctx->msg_handle, ctx->nls_ctx);
    ctx->uni_ctx = nullptr;
    if (ctx->own_nls && ctx->nls_ctx) {
        lxlterm(ctx->nls_ctx);
        ctx->nls_ctx = nullptr;
        ctx->own_nls = 0;
    }
    if (ctx->own_leh && ctx->leh_ctx) {
        LehTerminate(ctx->leh_ctx);
        ctx->leh_ctx = nullptr;
        ctx->own_leh = 0;
    }
    if (ctx->err_stream) {
        slfstatus st{};
        SlfFclose(ctx->err_stream, &st, 0);
        ctx->err_stream = nullptr;
    }
    ctx->magic = 0;
    const xmlmemcb *cb = ctx->mem_cb;
    void *memCtx = ctx->mem_ctx;
    cb->free(memCtx, ctx);
}

// Clears a new context's record but for what every creation that succeeds writes whole before
// anything reads it, a third of the record: the class bytes, the syntax characters and the keyword
// table (all set with the data encoding), and the memory manager's record, which LpxmemInit clears
// once it finds the record free. A creation that fails before any of them is set never reads them.
void clearRecord(xmlctx *ctx) {
    static_assert(offsetof(xmlctx, char_class) + sizeof ctx->char_class < offsetof(xmlctx, kw) &&
                  offsetof(xmlctx, ch) == offsetof(xmlctx, kw) + sizeof ctx->kw &&
                  offsetof(xmlctx, ch) + sizeof ctx->ch <= offsetof(xmlctx, own_mem_rec));
    auto *p = reinterpret_cast<uint8_t *>(ctx);
    auto clear = [&](size_t from, size_t to) { std::memset(p + from, 0, to - from); };
    clear(0, offsetof(xmlctx, char_class));
    clear(offsetof(xmlctx, char_class) + sizeof ctx->char_class, offsetof(xmlctx, kw));
    clear(offsetof(xmlctx, ch) + sizeof ctx->ch, offsetof(xmlctx, own_mem_rec));
    clear(offsetof(xmlctx, own_mem_rec) + sizeof ctx->own_mem_rec, sizeof(xmlctx));
    ctx->own_mem_rec.block_size = 0; // free
}

uint32_t lookup(xmlctx *ctx, const char *name, lxhnd *buffer, lxhnd **slot) {
    if (!LpxFindCharset(ctx, name, buffer))
        return LPXERR_BAD_CHARSET;
    *slot = buffer;
    return 0;
}

// Messages go to standard error when the caller takes none.
void openErrStream(xmlctx *ctx) {
    if (!ctx->msg_handler) {
        slfstatus st{};
        ctx->err_stream = SlfFopen(nullptr, nullptr, 1, 0, SLF_STDERR, &st, 0);
    }
}

// The steps of creation after the record and its exception context exist; 0 or the error.
uint32_t setUp(xmlctx *ctx, const char *in_enc_name, const lxhnd *in_cs, const char *out_enc_name,
               const lxhnd *out_cs, lxglo *nls_ctx, const char *lang) {
    LpxmemInit(ctx, 0);
    LpxmemFirstBlocks(ctx, reinterpret_cast<uint8_t *>(ctx) + kRecord);

    ctx->nls_env.hooks = lxuhooks{nlsAlloc, ctx, nlsRelease, ctx};
    ctx->nls_env.owner = ctx;
    if (lxldini(&ctx->nls_env))
        return LPXERR_NLS_INIT;
    if (nls_ctx) {
        ctx->nls_ctx = nls_ctx;
    } else {
        lxglo *glo = &ctx->own_nls_rec;
        ctx->nls_ctx = glo;
        ctx->own_nls = 1;
        if (lxinitown(glo, &ctx->nls_env))
            return LPXERR_NLS_INIT;
    }

    // With the defaults the encodings and the language come out as in every other such context.
    const char *language = lang ? lang : "AMERICAN";
    bool defaults = !nls_ctx && !in_cs && !out_cs &&
                    (!in_enc_name || std::strcmp(in_enc_name, "UTF8") == 0) &&
                    (!out_enc_name || std::strcmp(out_enc_name, "UTF8") == 0) &&
                    (!lang || std::strcmp(lang, "AMERICAN") == 0);
    if (defaults && LpxCopyDefaultSetUp(ctx) == 0) {
        openErrStream(ctx);
        ctx->out_enc_given = out_enc_name != nullptr;
        return 0;
    }

    if (in_cs) {
        ctx->in_cs_buf = *in_cs;
        ctx->in_cs = &ctx->in_cs_buf;
    } else if (uint32_t err = lookup(ctx, in_enc_name ? in_enc_name : "UTF8", &ctx->in_cs_buf, &ctx->in_cs)) {
        return err;
    }
    LpxCharsetName(ctx->in_enc_name, ctx->in_cs, ctx->nls_ctx);
    ctx->doc_cs_buf = *ctx->in_cs;
    ctx->doc_cs = &ctx->doc_cs_buf;

    if (std::strlen(language) >= sizeof ctx->lang_name_buf ||
        !lxhLaToId(language, 0, &ctx->lang_buf, 2, ctx->nls_ctx))
        return LPXERR_BAD_LANGUAGE;
    ctx->lang = &ctx->lang_buf;
    std::memcpy(ctx->lang_name_buf, language, std::strlen(language) + 1);
    ctx->lang_name = ctx->lang_name_buf;

    if (uint32_t err = lookup(ctx, "UTF8", &ctx->utf8_cs_buf, &ctx->utf8_cs))
        return err;
    if (uint32_t err = lookup(ctx, "ISO-8859-1", &ctx->latin1_cs_buf, &ctx->latin1_cs))
        return err;

    openErrStream(ctx);

    int err =
        out_cs ? LpxSetDataCharset(ctx, out_cs) : LpxEncodingSet(ctx, out_enc_name ? out_enc_name : "UTF8");
    if (err)
        return static_cast<uint32_t>(err);
    ctx->out_enc_given = out_enc_name != nullptr;
    if (defaults)
        LpxKeepDefaultSetUp(ctx);
    return 0;
}

} // namespace

extern "C" {

xmlctx *LpxInitEncoded(uint32_t *err, const char *in_enc_name, const lxhnd *in_cs, const char *out_enc_name,
                       const lxhnd *out_cs, lxglo *nls_ctx, xmlmsgcb msg_handler, void *msg_ctx,
                       const xmlsaxcb *sax_cb, void *sax_ctx, const xmlmemcb *mem_cb, void *mem_ctx,
                       const char *lang) {
    if (!err)
        return nullptr;
    if ((in_enc_name && in_cs) || (out_enc_name && out_cs) || ((in_cs || out_cs) && !nls_ctx)) {
        *err = LPXERR_ENC_CONFLICT;
        return nullptr;
    }
    if (!mem_cb) {
        mem_cb = &LpxmemLowCallbacks;
        mem_ctx = nullptr;
    } else if (!mem_cb->alloc || !mem_cb->free) {
        *err = LPXERR_MEMCB;
        return nullptr;
    }
    // The record with the first blocks of its memory manager behind it.
    auto *ctx = static_cast<xmlctx *>(mem_cb->alloc(mem_ctx, kRecord + LpxmemFirstArea()));
    if (!ctx) {
        *err = LPXERR_NO_MEMORY;
        return nullptr;
    }
    clearRecord(ctx);
    ctx->msg_handler = msg_handler;
    ctx->msg_ctx = msg_ctx;
    ctx->sax_cb = sax_cb;
    ctx->sax_ctx = sax_ctx;
    ctx->mem_cb = mem_cb;
    ctx->mem_ctx = mem_ctx;
    ctx->impl = ctx;
    ctx->clean = 1;
    ctx->buf_size = LPX_DEFAULT_BUF_SIZE;

    // The exception context comes first, so that an allocation failing anywhere below unwinds to
    // this frame instead of finding none.
    ctx->leh_ctx = &ctx->own_leh_rec;
    if (LehInitialize(ctx->leh_ctx, nullptr, nullptr, nullptr)) {
        mem_cb->free(mem_ctx, ctx);
        *err = LPXERR_LEH_INIT;
        return nullptr;
    }
    ctx->own_leh = 1;

    uint32_t result = 0;
    if (!quillcore::lehGuard(ctx->leh_ctx, [&] {
            result = setUp(ctx, in_enc_name, in_cs, out_enc_name, out_cs, nls_ctx, lang);
        }))
        result = ctx->errcode ? static_cast<uint32_t>(ctx->errcode) : LPXERR_NO_MEMORY;
    if (result) {
        release(ctx);
        *err = result;
        return nullptr;
    }
    ctx->magic = LPX_CTX_MAGIC;
    *err = 0;
    return ctx;
}

xmlctx *LpxInitialize(uint32_t *err, const char *in_enc_name, const lxhnd *in_cs, lxglo *nls_ctx,
                      xmlmsgcb msg_handler, void *msg_ctx, const xmlsaxcb *sax_cb, void *sax_ctx,
                      const xmlmemcb *mem_cb, void *mem_ctx, const char *lang) {
    return LpxInitEncoded(err, in_enc_name, in_cs, nullptr, nullptr, nls_ctx, msg_handler, msg_ctx, sax_cb,
                          sax_ctx, mem_cb, mem_ctx, lang);
}

xmlctx *LpxCloneContext(xmlctx *ctx) {
    if (!ctx)
        return nullptr;
    uint32_t err = 0;
    xmlctx *clone = LpxInitEncoded(&err, ctx->in_enc_name, nullptr, ctx->data_enc_name, nullptr, ctx->nls_ctx,
                                   ctx->msg_handler, ctx->msg_ctx, ctx->sax_cb, ctx->sax_ctx, ctx->mem_cb,
                                   ctx->mem_ctx, ctx->lang_name);
    if (!clone)
        return nullptr;
    std::memcpy(clone->access, ctx->access, sizeof clone->access);
    clone->xsl_optimized = ctx->xsl_optimized;
    clone->doc_cs_buf = ctx->doc_cs_buf;
    clone->doc_cs = ctx->doc_cs ? &clone->doc_cs_buf : nullptr;
    return clone;
}

void LpxSetLehCtx(xmlctx *ctx, lehctx *leh) {
    if (!ctx || !leh)
        return;
    if (ctx->own_leh && ctx->leh_ctx)
        LehTerminate(ctx->leh_ctx);
    ctx->leh_ctx = leh;
    ctx->own_leh = 0;
}

void LpxClean(xmlctx *ctx) {
    if (!ctx || !ctx->mem)
        return;
    quillcore::lehGuard(ctx->leh_ctx, [&] { clean(ctx); });
}

uint32_t LpxTerminate(xmlctx *ctx) {
    if (!ctx)
        return 1;
    if (ctx->magic != LPX_CTX_MAGIC)
        return 0;
    release(ctx);
    return 0;
}

int LpxRunGuarded(xmlctx *ctx, void (*work)(void *arg), void *arg) {
    if (!ctx || !work)
        return LPXERR_NULL_ARG;
    if (quillcore::lehGuard(ctx->leh_ctx, [&] { work(arg); }))
        return 0;
    return ctx->errcode ? ctx->errcode : LPXERR_INTERNAL;
}

lmshnd *LpxErrMessages(xmlctx *ctx) {
    if (!ctx->msg_handle.glo) {
        // The default place first, then the folder TVX_XML_MESG names. Without a file, messages
        // still come out, with the service's text for a missing message. The file itself is read
        // when the first text is asked for.
        char dir[513];
        slzstate st{};
        const char *places[2] = {nullptr, dir};
        size_t count = slzgetevar(&st, "TVX_XML_MESG", 0, dir, sizeof dir, 0) > 0 ? 2 : 1;
        lmsaidef(&ctx->msg_handle, places, count, "VLT", "LPX", ctx->lang, ctx->nls_ctx);
    }
    return &ctx->msg_handle;
}

int LpxGetSettings(xmlctx *ctx, lpxsettings *out) {
    if (!ctx || !out)
        return LPXERR_NULL_ARG;
    char text[256];
    LpxErrFmtV(ctx, LpxErrMessages(ctx), text, sizeof text, "LPX", LPXERR_NULL_ARG, nullptr, 0);
    *out = lpxsettings{};
    out->data_encoding = ctx->data_enc_name;
    out->input_encoding = ctx->in_enc_name;
    out->language = ctx->lang_name;
    out->data_kind = ctx->wide ? LPX_DATA_UTF16 : ctx->narrow ? LPX_DATA_SINGLE_BYTE : LPX_DATA_MULTIBYTE;
    out->message_file = ctx->msg_handle.status == 0;
    out->clean = ctx->clean;
    out->memory_block_size = ctx->mem ? ctx->mem->block_size : 0;
    out->input_buffer_size = ctx->buf_size;
    out->language_service = ctx->nls_ctx;
    return 0;
}

xmlctx *LpxSetCtxOptimizedForXSL(xmlctx *ctx) {
    if (ctx)
        ctx->xsl_optimized = 1;
    return ctx;
}

} // extern "C"
