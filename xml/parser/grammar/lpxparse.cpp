// The parse entry points and the driver behind them: per-document state, the source opened as an
// input, the data path chosen, the document grammar run inside an exception frame, SAX start and end
// of the document, and every input closed before the error number goes back.
#include "xml/parser/grammar/lpxparser.h"

#include "quillxml/lpxdom.h"
#include "quillxml/lpxini.h"

namespace quillxml {

template <class U> int Parser<U>::document() {
    if (int err = prolog())
        return err;
    if (int err = rootElement())
        return err;
    if (ctx_->validate && ctx_->dtd && rootName_ && !dataEqual(ctx_, rootName_, ctx_->dtd->name)) {
        int err = LpxErrMsg(ctx_, 100, DataText{rootName_}, DataText{ctx_->dtd->name});
        if (ctx_->stop_on_warning)
            return err;
    }
    if (int err = misc(ctx_->document))
        return err;
    if (skipSpace() != 0)
        return LpxErrMsg(ctx_, 245);
    if (ctx_->validate)
        return LpxmValidateDocument(ctx_);
    return 0;
}

template int Parser<uint8_t>::document();
template int Parser<lxuchar>::document();

} // namespace quillxml

namespace {

using quillxml::Parser;

void freeAttrDeclValues(xmlctx *ctx, void *object) {
    LpxmListFree(ctx, static_cast<lpxeattr *>(object)->values, nullptr);
}

bool bytePath(const xmlctx *ctx) {
    return ctx->narrow || ctx->utf8;
}

int openSource(xmlctx *ctx, int kind, const void *source, size_t length, const lxhnd *cs, lxglo *env) {
    switch (kind) {
    case LPX_SOURCE_FILE:
        return LpxbufPushFile(ctx, static_cast<const char *>(source), nullptr, cs, env, 0, 0);
    case LPX_SOURCE_URI:
        return LpxbufPushURL(ctx, static_cast<const lpxtext *>(source), nullptr, cs, env, 0, 0);
    case LPX_SOURCE_BUFFER:
        return LpxbufPushString(ctx, static_cast<const uint8_t *>(source), length, nullptr, cs, env);
    case LPX_SOURCE_STREAM:
        return LpxbufPushStream(ctx, const_cast<void *>(source), nullptr, cs, env, 0, 0);
    default:
        return LpxErrMsg(ctx, LPXERR_INTERNAL, "parse type");
    }
}

template <class U> int runDocument(xmlctx *ctx) {
    Parser<U> p(ctx);
    return p.document();
}

template <class U> int runDtd(xmlctx *ctx) {
    Parser<U> p(ctx);
    return p.externalSubset();
}

int parse(xmlctx *ctx, int kind, const void *source, size_t length, const lxhnd *cs, lxglo *env,
          uint32_t flags) {
    const xmlsaxcb *sax = ctx->sax_cb;
    if (int err = openSource(ctx, kind, source, length, cs, env)) {
        if (err == LPXERR_EMPTY_INPUT && ctx->errcode != LPXERR_EMPTY_INPUT)
            LpxErrMsg(ctx, LPXERR_EMPTY_INPUT);
        return err;
    }
    // An input pushed with nothing in it leaves no input to read.
    if (!ctx->input)
        return LpxErrMsg(ctx, LPXERR_EMPTY_INPUT);
    // External entities and subsets are not read when the caller says so, nor by default for a
    // document that came over the network or for text that has no place of its own (a buffer
    // without a base URL, a caller's stream): what such text names is not the caller's to trust.
    bool placeless = kind == LPX_SOURCE_STREAM || (kind == LPX_SOURCE_BUFFER && !ctx->base_url_set);
    ctx->net_allowed = (flags & LPX_PARSE_EXTERNAL) != 0;
    ctx->ext_refused =
        (flags & LPX_PARSE_NO_EXTERNAL) || ((ctx->input->net || placeless) && !(flags & LPX_PARSE_EXTERNAL));
    if (sax) {
        if (!ctx->sax_buf) {
            ctx->sax_buf = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 4096, 0));
            ctx->sax_buf_size = 4096;
        }
        ctx->sax_buf_cur = ctx->sax_buf;
        ctx->sax_buf_left = ctx->sax_buf_size;
        LpxmListFree(ctx, ctx->sax_buf_old, [](xmlctx *c, void *o) { LpxmemFree(c, o); });
        ctx->sax_buf_old = nullptr;
        LpxbufTrim(ctx);
    }
    ctx->document = LpxCreateDocument(ctx);
    if (!ctx->document)
        return ctx->errcode ? ctx->errcode : LPXERR_NO_MEMORY;
    if (flags & LPX_PARSE_DTD_ONLY) {
        if (int err = LpxmDTDInit(ctx, nullptr, quillxml::kw(ctx, LPXKW_DTD)))
            return err;
        ctx->in_dtd = 1;
        int err = bytePath(ctx) ? runDtd<uint8_t>(ctx) : runDtd<lxuchar>(ctx);
        ctx->in_dtd = 0;
        if (err)
            return err;
        LpxmDTDEnd(ctx);
        ctx->dtd->name = quillxml::kw(ctx, LPXKW_DTD);
        if (ctx->doctype) {
            ctx->doctype->name = ctx->dtd->name;
            ctx->doctype->flags &= static_cast<uint16_t>(~LPXNODE_OWN_NAME);
        }
        return 0;
    }
    if (sax && sax->startDocument && sax->startDocument(ctx->sax_ctx))
        return LpxErrMsg(ctx, LPXERR_SAX);
    if (int err = bytePath(ctx) ? runDocument<uint8_t>(ctx) : runDocument<lxuchar>(ctx))
        return err;
    if (sax && sax->endDocument && sax->endDocument(ctx->sax_ctx))
        return LpxErrMsg(ctx, LPXERR_SAX);
    return 0;
}

} // namespace

extern "C" {

uint32_t LpxParse(xmlctx *ctx, int kind, const void *source, size_t length, const char *encoding,
                  const lxhnd *cs, lxglo *env, uint32_t flags) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (!source)
        return static_cast<uint32_t>(LpxErrMsg(ctx, LPXERR_NULL_ARG));
    if ((cs && encoding) || (cs && !env))
        return static_cast<uint32_t>(LpxErrMsg(ctx, LPXERR_ENC_CONFLICT));
    // The input floor reads the text declaration of every external entity and subset it opens.
    ctx->read_text_decl = LpxParseExternalDecl;
    lxhnd looked; // filled by the lookup when an encoding is named, read only then
    if (encoding) {
        env = ctx->nls_ctx;
        if (!LpxFindCharset(ctx, encoding, &looked))
            return static_cast<uint32_t>(LpxErrMsg(ctx, LPXERR_BAD_CHARSET, encoding));
        cs = &looked;
    }
    lxhnd savedIn = ctx->in_cs_buf;
    lxhnd *savedInPtr = ctx->in_cs;
    char savedName[LPX_ENC_NAME];
    std::memcpy(savedName, ctx->in_enc_name, sizeof savedName);
    if (cs) {
        LpxSetInputCharset(ctx, cs);
        ctx->doc_cs_buf = *cs;
        ctx->doc_cs = &ctx->doc_cs_buf;
    }
    ctx->validate = (flags & LPX_PARSE_VALIDATE) != 0;
    ctx->read_subset = (flags & LPX_PARSE_READ_SUBSET) != 0;
    ctx->keep_space = !(flags & LPX_PARSE_DROP_SPACE);
    ctx->drop_beside = (flags & LPX_PARSE_DROP_ELEMENT_SPACE) != 0;
    ctx->stop_on_warning = (flags & LPX_PARSE_STOP_ON_WARNING) != 0;
    ctx->warn_dup_entity = (flags & LPX_PARSE_WARN_REDEFINED) != 0;
    ctx->no_sniff = (flags & LPX_PARSE_FIXED_ENCODING) != 0;
    ctx->standalone = ctx->ext_pe_seen = 0;
    ctx->ent_count = ctx->ent_units = ctx->src_units = 0;
    ctx->in_attr = ctx->ext_refused = ctx->net_allowed = ctx->subset_unread = 0;
    ctx->last_input[0] = 0;
    ctx->idrefs = nullptr;
    ctx->defer_idrefs = ctx->validate;

    int result = 0;
    bool completed = quillcore::lehGuard(ctx->leh_ctx, [&] {
        if (!ctx->clean) {
            // The earlier document keeps its DTD until LpxClean.
            auto *old = static_cast<lpxold *>(LpxmemAlloc(ctx, LPXMEM_OLD, 1, 1));
            old->dtd = ctx->dtd_shared ? nullptr : ctx->dtd;
            if (!ctx->dtd_shared)
                ctx->dtd = nullptr;
            ctx->dtd_shared = 0;
            ctx->old_dtds = LpxmListAppend(ctx, ctx->old_dtds, old);
        }
        ctx->line = 1;
        ctx->errcode = 0;
        ctx->next_elem_id = 0;
        ctx->document = ctx->root = ctx->doctype = nullptr;
        LpxmListFree(ctx, ctx->pending_attrs, freeAttrDeclValues);
        ctx->pending_attrs = nullptr;
        LpxmListFree(ctx, ctx->cond_stack, nullptr);
        ctx->cond_stack = nullptr;
        if (!ctx->dtd_shared) {
            LpxmemFreeDTD(ctx, ctx->dtd);
            ctx->dtd = nullptr;
        }
        ctx->mem->open_str = nullptr;
        // The general entities start again from the predefined five, made when something first
        // asks for the table (a declaration, a reference the parser does not resolve itself); a
        // context that read no declaration of its own keeps what it holds.
        bool predefinedOnly = !ctx->ge_hash || (ctx->ge_hash->entries == 5 && !ctx->ge_nodes);
        if (!predefinedOnly && (result = LpxmPredefinedEntities(ctx)))
            return;
        ctx->markup_first = flags & LPX_PARSE_DTD_ONLY ? 2 : 1;
        result = parse(ctx, kind, source, length, cs, env, flags);
    });
    ctx->markup_first = 0;
    if (!completed)
        result = ctx->errcode ? ctx->errcode : LPXERR_INTERNAL;
    // Clean-up on every way out: the input encoding of before, no input left open.
    ctx->in_cs_buf = savedIn;
    ctx->in_cs = savedInPtr;
    std::memcpy(ctx->in_enc_name, savedName, sizeof savedName);
    quillcore::lehGuard(ctx->leh_ctx, [&] { LpxbufCloseAll(ctx); });
    ctx->last_input[0] = 0;
    // The scope stacks of a failed document go (the scopes themselves stay with its elements).
    quillcore::lehGuard(ctx->leh_ctx, [&] {
        LpxOwnListFree(ctx, &ctx->ns_scopes, &ctx->own_ns_scopes_link, nullptr);
        LpxOwnListFree(ctx, &ctx->default_ns, &ctx->own_default_ns_link, nullptr);
    });
    ctx->ns_scopes = nullptr;
    ctx->default_ns = nullptr;
    ctx->clean = 0;
    return static_cast<uint32_t>(result);
}

uint32_t LpxFileParse(xmlctx *ctx, const char *path, const char *encoding, const lxhnd *cs, lxglo *env,
                      uint32_t flags) {
    return LpxParse(ctx, LPX_SOURCE_FILE, path, 0, encoding, cs, env, flags);
}

uint32_t LpxURIParse(xmlctx *ctx, const lpxtext *uri, const char *encoding, const lxhnd *cs, lxglo *env,
                     uint32_t flags) {
    return LpxParse(ctx, LPX_SOURCE_URI, uri, 0, encoding, cs, env, flags);
}

uint32_t LpxBufferParse(xmlctx *ctx, const uint8_t *buffer, size_t length, const char *encoding,
                        const lxhnd *cs, lxglo *env, uint32_t flags) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (buffer && length == 0)
        return static_cast<uint32_t>(LpxErrMsg(ctx, LPXERR_EMPTY_INPUT));
    return LpxParse(ctx, LPX_SOURCE_BUFFER, buffer, length, encoding, cs, env, flags);
}

uint32_t LpxStreamParse(xmlctx *ctx, void *stream, const char *encoding, const lxhnd *cs, lxglo *env,
                        uint32_t flags) {
    return LpxParse(ctx, LPX_SOURCE_STREAM, stream, 0, encoding, cs, env, flags);
}

uint32_t LpxDTDParse(xmlctx *ctx, const uint8_t *source, size_t length, const char *encoding,
                     const lpxtext *name, const lxhnd *cs, lxglo *env, uint32_t flags) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    flags |= LPX_PARSE_DTD_ONLY;
    uint32_t err = length ? LpxBufferParse(ctx, source, length, encoding, cs, env, flags)
                          : LpxURIParse(ctx, source, encoding, cs, env, flags);
    if (err)
        return err;
    if (ctx->dtd)
        ctx->dtd->name = name;
    if (ctx->doctype) {
        ctx->doctype->name = name;
        ctx->doctype->flags &= static_cast<uint16_t>(~LPXNODE_OWN_NAME);
    }
    return 0;
}

int LpxParseExternalDecl(xmlctx *ctx, int document) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (!ctx->input)
        return LpxErrMsg(ctx, LPXERR_END_OF_INPUT);
    if (bytePath(ctx)) {
        Parser<uint8_t> p(ctx);
        return p.externalDecl(document);
    }
    Parser<lxuchar> p(ctx);
    return p.externalDecl(document);
}

void LpxSetMaxDepth(xmlctx *ctx, uint32_t depth) {
    if (ctx)
        ctx->max_depth = depth;
}

void LpxSetMaxTextSize(xmlctx *ctx, uint32_t units) {
    if (ctx)
        ctx->max_text = units;
}

} // extern "C"
