// The DTD model: the DTD record, element declarations with their content models, attribute-list
// declarations (waiting for their element when they come first), general and parameter entities
// with the five predefined ones, notations, entity references pushed as inputs within the bounds of
// entity expansion, default attributes, and the end of a DTD and of a validated document.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"
#include "quillxml/lpxprint.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/base/lpxnames.h"
#include "xml/parser/input/lpxbuf.h"

using quillxml::dataEqual;
using quillxml::dataLength;
using quillxml::DataText;
using quillxml::kw;
using quillxml::poolCopy;
using quillxml::validityResult;

namespace {

// Bounds of entity expansion. Entities may nest this deep; each push of replacement text is charged
// for the input it opens, on top of its units, against the budget LpxmEntityBudget keeps. The
// charge per push is small enough that many references to short entities pass.
constexpr int kMaxEntityDepth = 64;
constexpr uint64_t kPushCharge = 20;

// Room for the text a SAX declaration callback receives.
constexpr size_t kDeclText = 512;

void freeObject(xmlctx *ctx, void *object) {
    LpxmemFree(ctx, object);
}

void *find(const xmlctx *ctx, lpxhtable *table, const lpxtext *name) {
    if (!table)
        return nullptr;
    return ctx->wide ? LpxhashFind2(table, reinterpret_cast<const lxuchar *>(name))
                     : LpxhashFind(table, name);
}

int add(const xmlctx *ctx, lpxhtable *table, const lpxtext *name, void *value) {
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

// A declaration node of the document type, from the node block.
xmlnode *declNode(xmlctx *ctx, uint8_t type, const lpxtext *name, void *decl) {
    xmlnode *n = quillxml::blockNode(ctx, type);
    n->name = name;
    n->decl = decl;
    n->line = ctx->line;
    n->loc = ctx->input ? ctx->input->loc : nullptr;
    if (ctx->doctype)
        LpxAppendChild(ctx, ctx->doctype, n);
    return n;
}

// Before an entity's text is pushed: no input on the stack may expand it already, entities may not
// nest too deep, and the expansion must stay within the parse's bounds.
int enterEntity(xmlctx *ctx, lpxen *en, size_t units) {
    int depth = 0;
    for (lpxinput *in = ctx->input_first; in; in = in->next) {
        if (!in->entity)
            continue;
        if (in->entity == en)
            return LpxErrMsg(ctx, LPXERR_RECURSIVE_ENTITY, DataText{en->name});
        ++depth;
    }
    if (depth >= kMaxEntityDepth)
        return LpxErrMsg(ctx, LPXERR_ENTITY_LIMIT, "depth");
    ctx->ent_count++;
    ctx->ent_units += units + kPushCharge;
    return LpxmEntityBudget(ctx);
}

// Pushes the text of an internal entity, or opens an external one.
int pushEntity(xmlctx *ctx, lpxen *en, bool padded) {
    if (!(en->flags & LPXEN_INTERNAL)) {
        if (int err = enterEntity(ctx, en, 0))
            return err;
        int err = LpxbufPushEntity(ctx, en, padded);
        if (err == LPXERR_EMPTY_INPUT && !padded)
            return 0;
        if (err && err != LPXERR_EMPTY_INPUT)
            return err;
        if (!padded)
            return 0;
        // The blank in front of an external entity's text, on top of it (its text declaration was
        // read when it was opened); an empty entity read in a declaration still stands apart.
        const lpxtext *blank = kw(ctx, LPXKW_BLANK);
        return ctx->wide ? LpxbufPushString16(ctx, reinterpret_cast<const lxuchar *>(blank), 1, en)
                         : LpxbufPushString(ctx, blank, 1, en, &ctx->data_cs_buf, nullptr);
    }
    bool raw = padded && (en->flags & LPXEN_PARAMETER);
    const lpxtext *text = raw ? en->raw : en->value;
    size_t n = raw ? en->raw_len : en->value_len;
    if (int err = enterEntity(ctx, en, n))
        return err;
    if (!text || !n)
        return 0;
    if (ctx->wide)
        return LpxbufPushString16(ctx, reinterpret_cast<const lxuchar *>(text), n, en);
    return LpxbufPushString(ctx, text, n, en, en->cs, nullptr);
}

// An attribute declaration list's context: the declarations it holds are its items.
xmlctx *listContext(const lpxlist *list) {
    if (!list)
        return nullptr;
    if (list->count & LPXLIST_NODE_OWNER)
        return static_cast<const xmlnode *>(list->owner)->ctx;
    return static_cast<xmlctx *>(list->owner);
}

// Moves the attribute declarations that waited for element name onto its declaration.
void takePending(xmlctx *ctx, lpxelem *e) {
    lpxlist *pending = ctx->pending_attrs;
    if (!pending)
        return;
    for (lpxlink *i = pending->first; i;) {
        lpxlink *next = i->next;
        auto *a = reinterpret_cast<lpxeattr *>(i);
        if (dataEqual(ctx, a->element, e->name)) {
            LpxmListDelete(pending, a);
            e->attr_decls = LpxmListAppend(ctx, e->attr_decls, a);
        }
        i = next;
    }
}

// The text SAX declaration callbacks receive, printed into a buffer of the callback's size.
struct DeclText {
    uint8_t buf[kDeclText];
    lpxdstream s;
    explicit DeclText(xmlctx *ctx) : buf{}, s{ctx, nullptr, buf, kDeclText - 2} {}
    const lpxtext *text() {
        s.position[0] = 0;
        s.position[1] = 0;
        return buf;
    }
};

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
    // The tables that are only looked up in start small and grow with what they hold: most
    // documents declare no parameter entity or notation and hold few IDs.
    dtd->elements = LpxhashMake(ctx, 0);
    dtd->pentities = LpxhashMake(ctx, LPXHASH_MIN_SIZE);
    dtd->notation_table = LpxhashMake(ctx, LPXHASH_MIN_SIZE);
    dtd->ids = LpxhashMake(ctx, LPXHASH_MIN_SIZE);
    dtd->ctx = ctx;
    ctx->dtd = dtd;
    return 0;
}

void LpxmDTDEnd(xmlctx *ctx) {
    if (!ctx)
        return;
    if (ctx->validate && ctx->dtd) {
        // The checks on the whole DTD report validity messages; they end the parse only when
        // validity messages stop it.
        int err = LpxvAttrID(ctx);
        if (int e = LpxvAttrDefault(ctx); !err)
            err = e;
        if (int e = LpxvNotations(ctx); !err)
            err = e;
        if (validityResult(ctx, err)) {
            ctx->errcode = err;
            LpxErrThrow(ctx, "lpxdtd", __LINE__);
        }
    }
    // Attribute declarations of element types that were never declared still give documents their
    // defaults and the normalisation of their types: they are kept on a record that declares no
    // element (number 0).
    lpxlist *pending = ctx->pending_attrs;
    ctx->pending_attrs = nullptr;
    if (pending && ctx->dtd) {
        while (pending->first) {
            auto *a = reinterpret_cast<lpxeattr *>(pending->first);
            auto *holder = static_cast<lpxelem *>(find(ctx, ctx->dtd->elements, a->element));
            if (!holder) {
                holder = static_cast<lpxelem *>(LpxmemAlloc(ctx, LPXMEM_ELEM, 1, 1));
                holder->name = a->element;
                holder->content = LPXELEM_ANY;
                add(ctx, ctx->dtd->elements, holder->name, holder);
            }
            LpxmListDelete(pending, a);
            holder->attr_decls = LpxmListAppend(ctx, holder->attr_decls, a);
        }
    }
    LpxmListFree(ctx, pending,
                 [](xmlctx *c, void *o) { LpxmListFree(c, static_cast<lpxeattr *>(o)->values, nullptr); });
}

int LpxmAddElement(xmlctx *ctx, const lpxtext *name, uint32_t content, xmlnode *model) {
    if (!ctx || !name || !ctx->dtd)
        return LPXERR_NULL_ARG;
    if (find(ctx, ctx->dtd->elements, name)) {
        // The first declaration holds; a second one is a validity error.
        if (!ctx->validate)
            return 0;
        return validityResult(ctx, LpxErrMsg(ctx, 107, DataText{name}));
    }
    auto *e = static_cast<lpxelem *>(LpxmemAlloc(ctx, LPXMEM_ELEM, 1, 1));
    e->number = ++ctx->next_elem_id;
    e->name = poolCopy(ctx, name);
    e->content = content;
    e->model = model;
    e->outside = static_cast<uint8_t>(LpxmDeclaredOutside(ctx));
    add(ctx, ctx->dtd->elements, e->name, e);
    if (model && ctx->validate) {
        LpxvInitDFA(ctx, e);
        if (content == LPXELEM_MIXED)
            if (int err = validityResult(ctx, LpxvNoDuplicate(ctx, e, model)))
                return err;
    }
    takePending(ctx, e);
    declNode(ctx, LPX_ELEMDECL_NODE, e->name, e);
    if (ctx->sax_cb && ctx->sax_cb->elementDecl) {
        DeclText t(ctx);
        lpxdcont(&t.s, e);
        if (ctx->sax_cb->elementDecl(ctx->sax_ctx, e->name, t.buf))
            return LpxErrMsg(ctx, LPXERR_SAX);
    }
    return 0;
}

int LpxmAddAttrDecl(xmlctx *ctx, lpxlist **list_io, const lpxtext *element, const lpxtext *name,
                    uint32_t type, lpxlist *values, uint32_t default_kind, const lpxtext *default_value) {
    if (!ctx || !list_io || !element || !name)
        return LPXERR_NULL_ARG;
    // The first declaration of an attribute of an element holds.
    if (*list_io)
        for (lpxlink *i = (*list_io)->first; i; i = i->next) {
            auto *a = reinterpret_cast<lpxeattr *>(i);
            if (dataEqual(ctx, a->name, name) && dataEqual(ctx, a->element, element)) {
                LpxmListFree(ctx, values, nullptr);
                return 0;
            }
        }
    // xml:space is an enumeration of "default", "preserve" or both.
    if (dataEqual(ctx, name, kw(ctx, LPXKW_XMLSPACE))) {
        bool ok = type == 1 && values && LpxmListCount(values) >= 1 && LpxmListCount(values) <= 2;
        for (lpxlink *i = ok ? values->first : nullptr; i && ok; i = i->next) {
            auto *v = static_cast<const lpxtext *>(LpxmListObject(i));
            ok = dataEqual(ctx, v, kw(ctx, LPXKW_DEFAULT)) || dataEqual(ctx, v, kw(ctx, LPXKW_PRESERVE));
        }
        if (ok && LpxmListCount(values) == 2)
            ok = !dataEqual(ctx, LpxmListObject(values->first), LpxmListObject(values->last));
        if (!ok)
            return LpxErrMsg(ctx, 260);
    }
    lpxtext *prefix = nullptr;
    const lpxtext *local = name;
    uint8_t hasPrefix = 0;
    if (int err = LpxmSplitQName(ctx, name, &prefix, &local, &hasPrefix))
        return err;
    auto *a = static_cast<lpxeattr *>(LpxmemAlloc(ctx, LPXMEM_EATTR, 1, 1));
    a->name = name;
    a->prefix = prefix;
    a->local = local;
    a->type = type;
    a->default_kind = default_kind;
    a->default_value = default_value;
    a->values = values;
    a->element = element;
    a->outside = static_cast<uint8_t>(LpxmDeclaredOutside(ctx));
    *list_io = LpxmListAppend(ctx, *list_io, a);
    declNode(ctx, LPX_ATTRDECL_NODE, name, a);
    if (ctx->sax_cb && ctx->sax_cb->attributeDecl) {
        DeclText t(ctx);
        lpxdattrdecl(&t.s, a);
        if (ctx->sax_cb->attributeDecl(ctx->sax_ctx, element, name, t.text()))
            return LpxErrMsg(ctx, LPXERR_SAX);
    }
    return 0;
}

int LpxmDupElemAttr(lpxlist *list, const lpxtext *name) {
    xmlctx *ctx = listContext(list);
    if (!ctx || !name)
        return 0;
    for (lpxlink *i = list->first; i; i = i->next)
        if (dataEqual(ctx, reinterpret_cast<lpxeattr *>(i)->name, name))
            return 1;
    return 0;
}

int LpxmAddNotation(xmlctx *ctx, const lpxtext *name, const lpxtext *public_id, const lpxtext *system_id) {
    if (!ctx || !name || !ctx->dtd)
        return LPXERR_NULL_ARG;
    if (find(ctx, ctx->dtd->notation_table, name)) {
        if (!ctx->validate)
            return 0;
        return validityResult(ctx, LpxErrMsg(ctx, 128, DataText{name}));
    }
    auto *note = static_cast<lpxnote *>(LpxmemAlloc(ctx, LPXMEM_NOTE, 1, 1));
    note->name = poolCopy(ctx, name);
    note->public_id = poolCopy(ctx, public_id);
    note->system_id = poolCopy(ctx, system_id);
    add(ctx, ctx->dtd->notation_table, note->name, note);
    if (ctx->sax_cb && ctx->sax_cb->notationDecl &&
        ctx->sax_cb->notationDecl(ctx->sax_ctx, note->name, note->public_id, note->system_id))
        return LpxErrMsg(ctx, LPXERR_SAX);
    // A notation node keeps its public identifier in decl and its system identifier in attrs.
    xmlnode *n = declNode(ctx, LPX_NOTATION_NODE, note->name, const_cast<lpxtext *>(note->public_id));
    n->attrs = reinterpret_cast<lpxlist *>(const_cast<lpxtext *>(note->system_id));
    ctx->dtd->notations = LpxmListAppendObject(ctx, ctx->dtd->notations, n);
    return 0;
}

int LpxmAddEntity(xmlctx *ctx, const lpxtext *name, uint32_t flags, const lpxtext *value,
                  const lpxtext *system_id, const lpxtext *public_id, const lpxtext *notation,
                  const lxhnd *cs) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    bool parameter = (flags & LPXEN_PARAMETER) != 0;
    lpxhtable *table = parameter ? (ctx->dtd ? ctx->dtd->pentities : nullptr) : ctx->ge_hash;
    if (!table) {
        if (parameter)
            return LpxErrMsg(ctx, LPXERR_INTERNAL, "no DTD");
        // The predefined five come first: a declaration of one of them does not replace it.
        if (!(flags & LPXEN_PREDEFINED)) {
            if (int err = LpxmPredefinedEntities(ctx))
                return err;
            table = ctx->ge_hash;
        } else {
            table = ctx->ge_hash = LpxhashMake(ctx, LPXHASH_MIN_SIZE);
            ctx->remake_entities = LpxmPredefinedEntities;
        }
    }
    if (find(ctx, table, name)) {
        // The first declaration holds.
        if (ctx->warn_dup_entity)
            LpxErrMsg(ctx, 125, DataText{name});
        return 0;
    }
    auto *en = static_cast<lpxen *>(LpxmemAlloc(ctx, LPXMEM_EN, 1, 1));
    en->cs = const_cast<lxhnd *>(cs);
    en->flags = flags | (notation ? LPXEN_UNPARSED : LPXEN_PARSED);
    if (LpxmDeclaredOutside(ctx))
        en->flags |= LPXEN_DECLARED_OUTSIDE;
    en->name = poolCopy(ctx, name);
    en->system_id = poolCopy(ctx, system_id);
    en->public_id = poolCopy(ctx, public_id);
    en->notation = poolCopy(ctx, notation);
    if (system_id && !(flags & LPXEN_PREDEFINED))
        en->base = LpxbufBase(ctx);
    if (value) {
        size_t n = dataLength(ctx, value);
        if (parameter) {
            en->raw = poolCopy(ctx, value, n);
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
    if (!add(ctx, table, en->name, en)) {
        dropLooseNode(ctx, node);
        LpxmemFree(ctx, en);
        return 0;
    }
    if (!parameter && !(flags & LPXEN_PREDEFINED))
        ctx->ge_nodes = LpxmListAppendObject(ctx, ctx->ge_nodes, node);
    // The predefined five belong to no document type, even when they are made while one is read.
    if (ctx->doctype && !(flags & LPXEN_PREDEFINED)) {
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
    ctx->ge_hash = LpxhashMake(ctx, LPXHASH_MIN_SIZE);
    ctx->remake_entities = LpxmPredefinedEntities;
    for (int i = 0; i < 5; ++i) {
        if (int err =
                LpxmAddEntity(ctx, kw(ctx, LPXKW_LT + i), LPXEN_INTERNAL | LPXEN_GENERAL | LPXEN_PREDEFINED,
                              kw(ctx, LPXKW_LT_TEXT + i), nullptr, nullptr, nullptr, &ctx->data_cs_buf))
            return err;
    }
    return 0;
}

int LpxmDeclaredOutside(const xmlctx *ctx) {
    if (ctx->in_dtd)
        return 1;
    for (const lpxinput *in = ctx->input; in; in = in->prev)
        if (in->entity && (in->entity->flags & LPXEN_PARAMETER) && !(in->entity->flags & LPXEN_INTERNAL))
            return 1;
    return 0;
}

int LpxmGERefToText(xmlctx *ctx, const lpxtext *name) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    if (!ctx->ge_hash)
        if (int err = LpxmPredefinedEntities(ctx))
            return err;
    auto *en = static_cast<lpxen *>(find(ctx, ctx->ge_hash, name));
    if (!en) {
        // The external subset was named but could not be read: it may have declared the entity,
        // whose text would be lost unseen.
        if (ctx->subset_unread)
            return LpxErrMsg(ctx, LPXERR_SUBSET_ENTITY, DataText{name});
        if (!ctx->dtd || ctx->standalone || !ctx->ext_pe_seen)
            return LpxErrMsg(ctx, LPXERR_UNDECLARED_ENTITY, DataText{name});
        // Declarations that were not read may hold it: the reference stays unexpanded, and a
        // validating parse reports it; any other parse says that the text is left out, rather than
        // lose it unseen.
        if (ctx->validate)
            return validityResult(ctx, LpxErrMsg(ctx, 118, DataText{name}));
        LpxErrMsg(ctx, LPXERR_ENTITY_LEFT_OUT, DataText{name});
        return 0;
    }
    // A standalone document may not depend on declarations outside its internal subset.
    if (ctx->standalone && (en->flags & LPXEN_DECLARED_OUTSIDE))
        return LpxErrMsg(ctx, LPXERR_UNDECLARED_ENTITY, DataText{name});
    if (en->flags & LPXEN_UNPARSED)
        return LpxErrMsg(ctx, LPXERR_UNPARSED_ENTITY, DataText{name});
    if (ctx->in_attr && !(en->flags & LPXEN_INTERNAL))
        return LpxErrMsg(ctx, LPXERR_EXTERNAL_IN_ATTR, DataText{name});
    return pushEntity(ctx, en, false);
}

int LpxmPERefToText(xmlctx *ctx, const lpxtext *name, uint8_t pad) {
    if (!ctx || !name)
        return LPXERR_NULL_ARG;
    auto *en = static_cast<lpxen *>(ctx->dtd ? find(ctx, ctx->dtd->pentities, name) : nullptr);
    if (!en) {
        // After declarations that were not read, an undeclared parameter entity may be one of
        // theirs: skipped, and reported by a validating parse.
        if (ctx->ext_pe_seen && !ctx->standalone) {
            if (ctx->validate)
                return validityResult(ctx, LpxErrMsg(ctx, 118, DataText{name}));
            return 0;
        }
        return LpxErrMsg(ctx, LPXERR_UNDECLARED_ENTITY, DataText{name});
    }
    // After any parameter-entity reference, declarations may have gone unread (by a parser that
    // reads no external entities): an undeclared general entity is then only a validity error.
    ctx->ext_pe_seen = 1;
    return pushEntity(ctx, en, pad != 0);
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
    if (!ctx)
        return attrs;
    auto loose = [](void *arg, const lpxeattr *d) {
        return LpxCreateAttribute(static_cast<xmlctx *>(arg), d->name, d->default_value);
    };
    return quillxml::addDefaults(ctx, element_decl, attrs, nullptr, loose, ctx);
}

int LpxmSetDTD(xmlctx *ctx, xmlnode *doctype) {
    if (!ctx || !doctype)
        return LPXERR_NULL_ARG;
    if (doctype->type != LPX_DOCTYPE_NODE || !doctype->ctx || !doctype->ctx->dtd)
        return LpxErrMsg(ctx, 13);
    if (!ctx->clean || ctx->input)
        return LpxErrMsg(ctx, 14);
    // What validation adds to the DTD lives with the context that owns it: the automata are built
    // there now, and the IDs of an earlier document are dropped.
    xmlctx *owner = doctype->ctx;
    lpxdtd *dtd = owner->dtd;
    int built = 0;
    quillcore::lehGuard(owner->leh_ctx, [&] {
        for (uint32_t b = 0; b < dtd->elements->size; ++b)
            for (lpxhbucket *i = dtd->elements->buckets[b]; i; i = i->next) {
                auto *e = static_cast<lpxelem *>(i->value);
                if (e->model && !e->states)
                    LpxvInitDFA(owner, e);
            }
        LpxhashFree(dtd->ids, nullptr);
        dtd->ids = LpxhashMake(owner, LPXHASH_MIN_SIZE);
        built = 1;
    });
    if (!built)
        return LpxErrMsg(ctx, owner->errcode ? owner->errcode : LPXERR_INTERNAL);
    if (!ctx->dtd_shared)
        LpxmemFreeDTD(ctx, ctx->dtd);
    ctx->doctype = doctype;
    ctx->dtd = doctype->ctx->dtd;
    ctx->dtd_shared = 1;
    return 0;
}

int LpxmValidateDocument(xmlctx *ctx) {
    if (!ctx)
        return LPXERR_NULL_ARG;
    int first = 0;
    if (int err = LpxvStandalone(ctx, ctx->dtd))
        first = LpxErrMsg(ctx, err);
    // IDREFs name IDs anywhere in the document, before or after them.
    lpxlist *refs = ctx->idrefs;
    ctx->idrefs = nullptr;
    ctx->defer_idrefs = 0;
    if (refs && ctx->dtd) {
        for (lpxlink *i = refs->first; i; i = i->next) {
            auto *value = static_cast<const lpxtext *>(LpxmListObject(i));
            if (!find(ctx, ctx->dtd->ids, value)) {
                int err = LpxErrMsg(ctx, 122, DataText{value});
                if (!first)
                    first = err;
            }
        }
    }
    LpxmListFree(ctx, refs, nullptr);
    return validityResult(ctx, first);
}

} // extern "C"

lpxlist *quillxml::addDefaults(xmlctx *ctx, lpxelem *element_decl, lpxlist *attrs, const NameSet *given,
                               xmlnode *(*make)(void *arg, const lpxeattr *decl), void *arg) {
    if (!element_decl || !element_decl->attr_decls)
        return attrs;
    for (lpxlink *i = element_decl->attr_decls->first; i; i = i->next) {
        auto *d = reinterpret_cast<lpxeattr *>(i);
        if ((d->default_kind != 0 && d->default_kind != 3) || !d->default_value)
            continue;
        bool found = given && given->count(d->name) != 0;
        for (lpxlink *j = attrs && !given ? attrs->first : nullptr; j && !found; j = j->next)
            found = dataEqual(ctx, static_cast<xmlnode *>(LpxmListObject(j))->name, d->name);
        if (found)
            continue;
        xmlnode *a = make(arg, d);
        a->name = d->name;
        a->value = const_cast<lpxtext *>(d->default_value);
        a->flags &= static_cast<uint16_t>(~(LPXNODE_SPECIFIED | LPXNODE_OWN_QNAME));
        a->prefix = d->prefix;
        a->local = d->local ? d->local : d->name;
        a->decl = d;
        attrs = LpxmListAppend(ctx, attrs, a);
    }
    return attrs;
}
