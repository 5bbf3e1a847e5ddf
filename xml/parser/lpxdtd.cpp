// The DTD model as far as documents need it: the DTD record, general and parameter entities with
// the five predefined ones, entity references pushed as inputs, and attribute declarations with
// their defaults. Declarations themselves are read by the DTD subset parser.
#include "lpxint.h"
#include "quillxml/lpxdom.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxhash.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"

using quillxml::dataEqual;
using quillxml::dataLength;
using quillxml::DataText;
using quillxml::kw;

namespace {

void freeObject(xmlctx *ctx, void *object) {
    LpxmemFree(ctx, object);
}

// A copy in the string pool of a string of the data encoding (n units).
const lpxtext *poolCopy(xmlctx *ctx, const void *text, size_t n) {
    if (!text)
        return nullptr;
    if (ctx->wide) {
        lxuchar *s = LpxmemStr16(ctx, nullptr, n ? n : 1);
        std::memcpy(s, text, n * sizeof(lxuchar));
        s[n] = 0;
        return reinterpret_cast<const lpxtext *>(s);
    }
    lpxtext *s = LpxmemStr(ctx, nullptr, n ? n : 1);
    std::memcpy(s, text, n);
    s[n] = 0;
    return s;
}

const lpxtext *poolCopy(xmlctx *ctx, const void *text) {
    return poolCopy(ctx, text, dataLength(ctx, text));
}

void *find(xmlctx *ctx, lpxhtable *table, const lpxtext *name) {
    return ctx->wide ? LpxhashFind2(table, reinterpret_cast<const lxuchar *>(name))
                     : LpxhashFind(table, name);
}

int add(xmlctx *ctx, lpxhtable *table, const lpxtext *name, void *value) {
    return ctx->wide ? LpxhashAdd2(table, reinterpret_cast<const lxuchar *>(name), value)
                     : LpxhashAdd(table, name, value);
}

// Takes the node just recorded in loose_nodes back out and frees it.
void dropLooseNode(xmlctx *ctx, xmlnode *node) {
    lpxlist *l = ctx->loose_nodes;
    if (l && l->last && l->last->object == node) {
        lpxlink *link = l->last;
        LpxmListDelete(l, link);
        LpxmemFree(ctx, link);
        LpxmemFree(ctx, node);
    }
}

} // namespace

extern "C" {

int LpxmDTDInit(xmlctx *ctx, const lpxtext *prefix, const lpxtext *name) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    auto *dtd = static_cast<lpxdtd *>(LpxmemAlloc(ctx, LPXMEM_DTD, 1, 1));
    size_t n = dataLength(ctx, name);
    if (prefix) {
        size_t p = dataLength(ctx, prefix);
        size_t unit = ctx->wide ? 2 : 1;
        auto *joined = static_cast<lpxtext *>(LpxmemAlloc(ctx, LPXMEM_CHAR, (p + 1 + n + 1) * unit, 0));
        std::memcpy(joined, prefix, p * unit);
        if (ctx->wide)
            reinterpret_cast<lxuchar *>(joined)[p] = ':';
        else
            joined[p] = ctx->ch[LPXCH_COLON];
        std::memcpy(joined + (p + 1) * unit, name, (n + 1) * unit);
        dtd->name = poolCopy(ctx, joined);
        LpxmemFree(ctx, joined);
    } else {
        dtd->name = poolCopy(ctx, name, n);
    }
    dtd->elements = LpxhashMake(ctx, 0);
    dtd->pentities = LpxhashMake(ctx, 0);
    dtd->notation_table = LpxhashMake(ctx, 0);
    dtd->ids = LpxhashMake(ctx, 0);
    dtd->ctx = ctx;
    ctx->dtd = dtd;
    return 0;
}

void LpxmDTDEnd(xmlctx *ctx) {
    if (!ctx)
        return;
    // The checks of a validating parse on the whole DTD come here (ID attributes, defaults).
    LpxmListFree(ctx, ctx->pending_attrs,
                 [](xmlctx *c, void *o) { LpxmListFree(c, static_cast<lpxeattr *>(o)->values, nullptr); });
    ctx->pending_attrs = nullptr;
}

int LpxmAddEntity(xmlctx *ctx, const lpxtext *name, uint32_t flags, const lpxtext *value,
                  const lpxtext *system_id, const lpxtext *public_id, const lpxtext *notation,
                  const lxhnd *cs) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    auto *en = static_cast<lpxen *>(LpxmemAlloc(ctx, LPXMEM_EN, 1, 1));
    en->cs = const_cast<lxhnd *>(cs);
    en->flags = flags | (notation ? LPXEN_UNPARSED : LPXEN_PARSED);
    en->name = poolCopy(ctx, name);
    en->system_id = poolCopy(ctx, system_id);
    en->public_id = poolCopy(ctx, public_id);
    en->notation = poolCopy(ctx, notation);
    bool parameter = (flags & LPXEN_PARAMETER) != 0;
    if (value) {
        size_t n = dataLength(ctx, value);
        if (parameter) {
            en->raw = value;
            en->raw_len = static_cast<uint32_t>(n);
            size_t unit = ctx->wide ? 2 : 1;
            en->value = n >= 2 ? poolCopy(ctx, value + unit, n - 2) : poolCopy(ctx, value, 0);
            en->value_len = static_cast<uint32_t>(n >= 2 ? n - 2 : 0);
        } else {
            en->value = poolCopy(ctx, value, n);
            en->value_len = static_cast<uint32_t>(n);
        }
    }
    xmlnode *node = quillxml::looseNode(ctx, LPX_ENTITY_NODE);
    node->name = en->name;
    node->value = const_cast<lpxtext *>(en->value);
    node->decl = en;
    node->flags |= parameter ? LPXNODE_PARAM_ENTITY : LPXNODE_GENERAL_ENTITY;
    en->node = node;
    lpxhtable *table = parameter ? (ctx->dtd ? ctx->dtd->pentities : nullptr) : ctx->ge_hash;
    if (!table) {
        if (parameter)
            return LpxErrMsg(ctx, LPXERR_INTERNAL, "no DTD");
        table = ctx->ge_hash = LpxhashMake(ctx, 0);
    }
    if (!add(ctx, table, en->name, en)) {
        // The first declaration holds.
        dropLooseNode(ctx, node);
        LpxmemFree(ctx, en);
        if (ctx->warn_dup_entity)
            LpxErrMsg(ctx, 125, DataText{name});
        return 0;
    }
    if (!parameter && !(flags & LPXEN_PREDEFINED))
        ctx->ge_nodes = LpxmListAppendObject(ctx, ctx->ge_nodes, node);
    if (ctx->doctype) {
        if (int err = LpxAppendChild(ctx, ctx->doctype, node))
            return err;
    }
    if (notation && ctx->sax_cb && ctx->sax_cb->unparsedEntityDecl &&
        ctx->sax_cb->unparsedEntityDecl(ctx->sax_ctx, en->name, en->public_id, en->system_id, en->notation))
        return LpxErrMsg(ctx, LPXERR_SAX);
    return 0;
}

int LpxmPredefinedEntities(xmlctx *ctx) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    LpxhashFree(ctx->ge_hash, freeObject);
    ctx->ge_hash = nullptr;
    LpxmListFree(ctx, ctx->ge_nodes, nullptr);
    ctx->ge_nodes = nullptr;
    ctx->ge_hash = LpxhashMake(ctx, 0);
    for (int i = 0; i < 5; ++i) {
        if (int err =
                LpxmAddEntity(ctx, kw(ctx, LPXKW_LT + i), LPXEN_INTERNAL | LPXEN_GENERAL | LPXEN_PREDEFINED,
                              kw(ctx, LPXKW_LT_TEXT + i), nullptr, nullptr, nullptr, &ctx->data_cs_buf))
            return err;
    }
    return 0;
}

int LpxmGERefToText(xmlctx *ctx, const lpxtext *name) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    auto *en = static_cast<lpxen *>(find(ctx, ctx->ge_hash, name));
    if (!en) {
        if (!ctx->dtd || ctx->standalone || !ctx->ext_pe_seen)
            return LpxErrMsg(ctx, LPXERR_UNDECLARED_ENTITY, DataText{name});
        if (ctx->validate)
            return LpxErrMsg(ctx, 118, DataText{name});
        // Declarations that were not read may hold it: the reference stays unexpanded.
        return 0;
    }
    if (en->flags & LPXEN_UNPARSED)
        return LpxErrMsg(ctx, LPXERR_UNPARSED_ENTITY, DataText{name});
    for (lpxinput *in = ctx->input_first; in; in = in->next)
        if (in->entity && dataEqual(ctx, in->entity->name, en->name))
            return LpxErrMsg(ctx, LPXERR_RECURSIVE_ENTITY, DataText{name});
    if (en->system_id && !(en->flags & LPXEN_INTERNAL)) {
        int err = LpxbufPushURL16(ctx, en->system_id, en, nullptr, nullptr, 0, 0);
        return err == LPXERR_EMPTY_INPUT ? 0 : err;
    }
    if (!en->value || !en->value_len)
        return 0;
    if (ctx->wide)
        return LpxbufPushString16(ctx, reinterpret_cast<const lxuchar *>(en->value), en->value_len, en);
    return LpxbufPushString(ctx, en->value, en->value_len, en, en->cs, nullptr);
}

lpxeattr *LpxmAttrFind(xmlctx *ctx, lpxelem *element_decl, const lpxtext *name) {
    if (!ctx || !element_decl || !element_decl->attr_decls || !name)
        return nullptr;
    for (lpxlink *i = element_decl->attr_decls->first; i; i = i->next) {
        auto *a = reinterpret_cast<lpxeattr *>(i);
        if (dataEqual(ctx, a->name, name))
            return a;
    }
    return nullptr;
}

int LpxmDupAttr(xmlctx *ctx, lpxlist *attrs, const lpxtext *name) {
    if (!ctx || !attrs || !name)
        return 0;
    for (lpxlink *i = attrs->first; i; i = i->next) {
        auto *a = static_cast<xmlnode *>(LpxmListObject(i));
        if (dataEqual(ctx, a->name, name))
            return LpxErrMsg(ctx, LPXERR_DUP_ATTR, DataText{name});
    }
    return 0;
}

lpxlist *LpxmDefAttr(xmlctx *ctx, lpxelem *element_decl, lpxlist *attrs) {
    if (!ctx || !element_decl || !element_decl->attr_decls)
        return attrs;
    for (lpxlink *i = element_decl->attr_decls->first; i; i = i->next) {
        auto *d = reinterpret_cast<lpxeattr *>(i);
        if ((d->default_kind != 0 && d->default_kind != 3) || !d->default_value)
            continue;
        bool given = false;
        for (lpxlink *j = attrs ? attrs->first : nullptr; j && !given; j = j->next)
            given = dataEqual(ctx, static_cast<xmlnode *>(LpxmListObject(j))->name, d->name);
        if (given)
            continue;
        xmlnode *a = LpxCreateAttribute(ctx, d->name, d->default_value);
        a->flags &= static_cast<uint16_t>(~(LPXNODE_SPECIFIED | LPXNODE_OWN_QNAME));
        a->prefix = d->prefix;
        a->local = d->local ? d->local : d->name;
        a->decl = d;
        attrs = LpxmListAppend(ctx, attrs, a);
    }
    return attrs;
}

int LpxmValidateDocument(xmlctx *ctx) {
    return ctx ? 0 : LPXERR_NULL_ARG;
}

} // extern "C"
