// Character sets of a context: names to handles, the data encoding with its character classes and
// syntax characters, and the default input encoding.
#include "quillxml/lpxenc.h"
#include "quillxml/lpxctx.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxhash.h"
#include "quillxml/lpxmem.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kMaxName = 98;

// The syntax characters of the parser, in the order of the context's ch table.
constexpr char kSyntax[LPX_SYNTAX_CHARS + 1] = "\t\n\r !\"#%&'()*+,-./09:;<=>?AF[]_afx|~";

bool isUtf16(const lxhnd *h) {
    return h->csid == LXH_UTF16_ID;
}

// The class byte of one character of a single-byte data encoding.
uint8_t classOf(lxuchar u) {
    if (u == 0xFFFD || u == 0x0D)
        return 0;
    uint8_t c = 0;
    if (lxu4TstClass(nullptr, u, LXU_CLASS_DIGIT) && u < 0xF900) {
        c = 0x08;
    } else {
        if (lxu4TstClass(nullptr, u, LXU_CLASS_XDIGIT))
            c |= 0x10;
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            c |= 0x02;
        else if (lxu4TstClass(nullptr, u, LXU_CLASS_LETTER))
            c |= 0x04;
        else if (u == ':' || u == '_')
            c |= 0x20;
        else if (lxu4TstClass(nullptr, u, LXU_CLASS_NAMECHAR))
            c |= 0x40;
        if (u <= 'z' && lxu4TstClsXMLPubidChar0(nullptr, u))
            c |= 0x80;
    }
    if (!c && (u == '\t' || u == '\n' || (u >= 0x20 && u <= 0xFFFD)))
        c = 0x01;
    return c;
}

// The class table of a single-byte set, made once per set name and kept in the context's cache.
int classTable(xmlctx *ctx, const lxhnd *cs, const char *name, uint8_t out[256]) {
    if (!ctx->class_cache)
        ctx->class_cache = LpxhashMake(ctx, 0);
    auto *key = reinterpret_cast<const lpxtext *>(name);
    if (const auto *cached = static_cast<const uint8_t *>(LpxhashFind(ctx->class_cache, key))) {
        std::memcpy(out, cached, 256);
        return 0;
    }
    uint8_t bytes[256];
    lxuchar units[256];
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<uint8_t>(b);
    size_t n = lxgt2u(units, 256, bytes, cs, 256, 0, ctx->nls_ctx);
    if (n < 256)
        return LpxErrMsg(ctx, LPXERR_UCS4, name);
    auto *table = static_cast<uint8_t *>(LpxmemAlloc(ctx, LPXMEM_CHAR, 256 + std::strlen(name) + 1, 0));
    for (int b = 0; b < 256; ++b)
        table[b] = classOf(units[b]);
    char *stored = reinterpret_cast<char *>(table + 256);
    std::strcpy(stored, name);
    LpxhashAdd(ctx->class_cache, reinterpret_cast<const lpxtext *>(stored), table);
    std::memcpy(out, table, 256);
    return 0;
}

} // namespace

extern "C" {

lxhnd *LpxFindCharset(xmlctx *ctx, const char *name, lxhnd *buffer) {
    if (!ctx || !name || !buffer || std::strlen(name) > kMaxName)
        return nullptr;
    lxglo *glo = ctx->nls_ctx;
    if (std::strcmp(name, "single") == 0)
        name = "US7ASCII";
    else if (std::strcmp(name, "multi") == 0)
        name = "UTF8";
    else if (const char *service = lxhnamemap(name, 0, glo))
        name = service;
    if (std::strcmp(name, "UTF16") == 0) {
        if (!lxhLaToId(".UTF8", 0, buffer, 2, glo))
            return nullptr;
        return lxhnmod(buffer, LXH_UTF16_ID, 79, 1, glo);
    }
    std::string locale = std::string(".") + name;
    return lxhLaToId(locale.c_str(), 0, buffer, 2, glo);
}

void LpxCharsetName(char *buffer, const lxhnd *handle, lxglo *nls_ctx) {
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (!handle)
        return;
    if (isUtf16(handle)) {
        std::snprintf(buffer, LPX_ENC_NAME, "UTF-16");
        return;
    }
    const char *name = lxhid2name(79, lxhcsn(handle, nls_ctx), nls_ctx);
    if (!name)
        name = lxhname(handle, nls_ctx);
    const char *iana = lxhnamemap(name, 1, nls_ctx);
    std::snprintf(buffer, LPX_ENC_NAME, "%s", iana ? iana : name);
}

int LpxEncodingSet(xmlctx *ctx, const char *name) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    if (!ctx->clean)
        return LpxErrMsg(ctx, LPXERR_ENC_AFTER_PARSE);
    lxhnd handle;
    if (!LpxFindCharset(ctx, name, &handle))
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    return LpxSetDataCharset(ctx, &handle);
}

int LpxSetDataCharset(xmlctx *ctx, const lxhnd *handle) {
    if (!ctx || !handle)
        return LPXERR_NULL_ARG;
    lxglo *glo = ctx->nls_ctx;
    bool newWide = isUtf16(handle);
    if (ctx->data_cs) {
        bool same = newWide ? ctx->wide != 0 : !ctx->wide && lxhcsn(ctx->data_cs, glo) == lxhcsn(handle, glo);
        if (same)
            return 0;
    }
    bool newNarrow = !newWide && (handle->flags & LXHF_SINGLE);
    char name[LPX_ENC_NAME];
    LpxCharsetName(name, handle, glo);
    // Everything that can fail or raise comes before the Unicode context is taken, so that a
    // failure leaves the context as it was and holds nothing.
    uint8_t classes[256] = {};
    if (newNarrow) {
        if (int err = classTable(ctx, handle, name, classes))
            return err;
    }
    uint8_t syntax[LPX_SYNTAX_CHARS] = {};
    if (!newWide) {
        // The syntax characters, written in ISO-8859-1, must each be one byte of the new set.
        size_t n = lxgcnv(syntax, handle, sizeof syntax, kSyntax, ctx->latin1_cs ? ctx->latin1_cs : handle,
                          LPX_SYNTAX_CHARS, glo);
        if (n != LPX_SYNTAX_CHARS || glo->status != LXG_OK)
            return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    }
    const char *service = lxhnamemap(name, 0, glo);
    std::string locale = std::string(".") + (service ? service : name);
    lxuctx *uni = lxuGetCtx(&ctx->nls_env.hooks, locale.c_str());
    if (!uni)
        return LpxErrMsg(ctx, LPXERR_BAD_CHARSET, name);
    if (ctx->uni_ctx)
        lxuFreCtx(ctx->uni_ctx);
    ctx->uni_ctx = uni;
    ctx->data_cs_buf = *handle;
    ctx->data_cs = &ctx->data_cs_buf;
    std::snprintf(ctx->data_enc_name, sizeof ctx->data_enc_name, "%s", name);
    ctx->wide = newWide;
    ctx->narrow = newNarrow;
    std::memcpy(ctx->char_class, classes, sizeof classes);
    std::memcpy(ctx->ch, syntax, sizeof syntax);
    return 0;
}

void LpxSetInputCharset(xmlctx *ctx, const lxhnd *handle) {
    if (!ctx || !handle)
        return;
    ctx->in_cs_buf = *handle;
    ctx->in_cs = &ctx->in_cs_buf;
    LpxCharsetName(ctx->in_enc_name, handle, ctx->nls_ctx);
}

} // extern "C"
