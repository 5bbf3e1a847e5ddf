// The document model: the node-type and parent/child tables, element creation with namespace
// processing, attribute nodes, element searches, qualified names and numbers.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxmlist.h"
#include "quillxml/lpxparse.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/base/lpxnames.h"
#include "xml/parser/dom/lpxdomint.h"
#include "xml/parser/input/lpxbuf.h"

#include <climits>
#include <cstring>
#include <optional>

using quillxml::dataEmpty;
using quillxml::dataEqual;
using quillxml::kLinearNames;
using quillxml::kw;

namespace {

constexpr int kPrefixLimit = 254;
constexpr const char *kXmlnsUri = "http://www.w3.org/2000/xmlns/";

// Looks a prefix up in a list of declarations (own records and links to inherited ones).
const lpxpfns *findPrefix(const xmlctx *ctx, const lpxlist *decls, const lpxtext *prefix) {
    if (!decls)
        return nullptr;
    for (const lpxlink *i = decls->first; i; i = i->next) {
        auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
        if (dataEqual(ctx, d->prefix, prefix))
            return d;
    }
    return nullptr;
}

const lpxlist *topList(const lpxlist *stack) {
    return stack && stack->last ? static_cast<const lpxlist *>(LpxmListObject(stack->last)) : nullptr;
}

const lpxtext *topUri(const xmlctx *ctx, const lpxlist *stack) {
    if (!stack || !stack->last)
        return nullptr;
    auto *uri = static_cast<const lpxtext *>(LpxmListObject(stack->last));
    return dataEmpty(ctx, uri) ? nullptr : uri;
}

// The reserved namespace names, compared in the data encoding.
bool isXmlUri(const xmlctx *ctx, const lpxtext *uri) {
    return dataEqual(ctx, uri, kw(ctx, LPXKW_XMLNS_URI));
}

bool isXmlnsUri(xmlctx *ctx, const lpxtext *uri) {
    if (!uri)
        return false;
    if (ctx->wide) {
        auto *u = reinterpret_cast<const lxuchar *>(uri);
        size_t i = 0;
        for (; kXmlnsUri[i]; ++i)
            if (u[i] != static_cast<unsigned char>(kXmlnsUri[i]))
                return false;
        return u[i] == 0;
    }
    if (ctx->data_cs->flags & LXHF_ASCII)
        return std::strcmp(reinterpret_cast<const char *>(uri), kXmlnsUri) == 0;
    return false; // no such declaration can be written in another family's bytes
}

// The URI a prefix stands for: declared, or the XML namespace for "xml"; null when undeclared.
const lpxtext *resolve(const xmlctx *ctx, const lpxlist *decls, const lpxtext *prefix) {
    if (const lpxpfns *d = findPrefix(ctx, decls, prefix))
        return d->uri;
    if (dataEqual(ctx, prefix, kw(ctx, LPXKW_XML)))
        return kw(ctx, LPXKW_XMLNS_URI);
    return nullptr;
}

// Scope records. In tree mode they stay with the elements that point to them until LpxClean, so
// they come from the string pool and the list blocks, which LpxClean releases whole; in SAX mode they
// are freed one by one when their element ends.
void *scopeRecord(xmlctx *ctx, uint32_t type, size_t size) {
    if (ctx->sax_cb)
        return LpxmemAlloc(ctx, type, 1, 1);
    return quillxml::poolRecord(ctx, size);
}

lpxpfns *newDecl(xmlctx *ctx, const lpxtext *prefix, const lpxtext *uri) {
    auto *d = static_cast<lpxpfns *>(scopeRecord(ctx, LPXMEM_PFNS, sizeof(lpxpfns)));
    d->prefix = prefix;
    d->uri = uri;
    return d;
}

lpxlist *newScope(xmlctx *ctx) {
    return ctx->sax_cb ? LpxmListMake(ctx) : quillxml::blockList(ctx, nullptr);
}

// Appends a link to a declaration of an enclosing scope.
void linkDecl(xmlctx *ctx, lpxlist *list, lpxpfns *d) {
    auto *link = static_cast<lpxlink *>(scopeRecord(ctx, LPXMEM_LINK, sizeof(lpxlink)));
    link->object = d;
    LpxmListAppend(ctx, list, link);
}

// Frees a scope list of SAX mode with its own records and links.
void freeScope(xmlctx *ctx, lpxlist *list) {
    if (ctx->sax_cb)
        LpxmListFree(ctx, list, nullptr);
}

const lpxtext *emptyText(const xmlctx *ctx) {
    // The empty string of the data encoding: the terminator of any keyword.
    const lpxtext *s = kw(ctx, LPXKW_XML);
    return s + (ctx->wide ? 6 : 3);
}

void collect(xmlctx *ctx, lpxlist *&list, xmlnode *root, const lpxtext *uri, const lpxtext *local,
             const lpxtext *name, bool byNs) {
    bool all = dataEqual(ctx, byNs ? local : name, kw(ctx, LPXKW_STAR));
    quillxml::walkTree(root, [&](xmlnode *n) {
        if (n->type == LPX_ELEMENT_NODE) {
            bool match;
            if (byNs) {
                const lpxtext *own = n->local ? n->local : n->name;
                match = (n->uri ? uri && dataEqual(ctx, n->uri, uri) : !uri) &&
                        (all || dataEqual(ctx, own, local));
            } else {
                match = all || dataEqual(ctx, n->name, name);
            }
            if (match)
                list = LpxmListAppendObject(ctx, list, n);
        }
        // Only elements and documents are searched below.
        return n->type == LPX_ELEMENT_NODE || n->type == LPX_DOCUMENT_NODE;
    });
}

// Enters the value of an ID attribute in the DTD's ID table (a SAX parse reuses the value's text:
// the table keeps a copy). A repeated ID is a validity error: it matters only when validating. A SAX
// parse keeps no elements to find by ID, so without validation it keeps no IDs either, and its
// memory stays flat over a document of many IDs.
int registerId(xmlctx *ctx, xmlnode *a, xmlnode *element) {
    auto *decl = static_cast<lpxeattr *>(a->decl);
    if (!ctx->dtd || !decl || decl->type != 2 || !a->value || (ctx->sax_cb && !ctx->validate))
        return 0;
    lpxhtable *ids = ctx->dtd->ids;
    const void *id = ctx->sax_cb ? quillxml::poolCopy(ctx, a->value) : a->value;
    bool added = ctx->wide ? LpxhashAdd2(ids, static_cast<const lxuchar *>(id), element)
                           : LpxhashAdd(ids, static_cast<const lpxtext *>(id), element);
    if (!added && ctx->validate) {
        int err = LpxErrMsg(ctx, 123, quillxml::DataText{a->value});
        if (ctx->stop_on_warning)
            return err;
    }
    return 0;
}

} // namespace

extern "C" {

const uint8_t LpxNodeTypeFlags[LPX_NODE_TYPES] = {0,    0x13, 0x05, 0x15, 0x15, 0x14, 0x04, 0x15,
                                                  0x15, 0x03, 0x12, 0x03, 0,    0x10, 0x10, 0x10,
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10};

// Only four parent types take children: element, document, document type and fragment.
// clang-format off
#define R(...) {__VA_ARGS__}
const uint8_t LpxChildMatrix[LPX_NODE_TYPES][LPX_NODE_TYPES] = {
    R(0),
    /* element */ R(0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    R(0), R(0), R(0), R(0), R(0), R(0), R(0),
    /* document */ R(0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    /* document type */ R(0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0),
    /* fragment */ R(0, 1, 0, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
    R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)};
#undef R
// clang-format on

int LpxmCreateElement(xmlctx *ctx, const lpxtext *qname, const lpxtext *prefix, const lpxtext *local,
                      lpxlist *attrs, xmlnode **node_out, uint8_t *flags_out) {
    uint8_t flags = 0;
    if (flags_out)
        *flags_out = 0;
    if (node_out)
        *node_out = nullptr;
    bool sax = ctx->sax_cb != nullptr;
    const lpxtext *xmlns = kw(ctx, LPXKW_XMLNS);
    const lpxtext *defaultUri = nullptr;
    bool declaresDefault = false;
    lpxlist *decls = nullptr;

    // Namespace declarations among the attributes.
    if (attrs) {
        for (lpxlink *i = attrs->first; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            const lpxtext *value = static_cast<const lpxtext *>(a->value);
            if (!a->prefix && dataEqual(ctx, a->name, xmlns)) {
                if (isXmlUri(ctx, value) || isXmlnsUri(ctx, value)) {
                    freeScope(ctx, decls);
                    return LpxErrMsg(ctx, LPXERR_XML_PREFIX);
                }
                defaultUri = value;
                declaresDefault = true;
                continue;
            }
            if (!a->prefix || !dataEqual(ctx, a->prefix, xmlns))
                continue;
            const lpxtext *declared = a->local;
            bool xmlPrefix = dataEqual(ctx, declared, kw(ctx, LPXKW_XML));
            // "xml" may be declared only for its own namespace, which no other prefix may take;
            // "xmlns" and its namespace may never be declared.
            if (xmlPrefix != isXmlUri(ctx, value) || dataEqual(ctx, declared, xmlns) ||
                isXmlnsUri(ctx, value)) {
                freeScope(ctx, decls);
                return LpxErrMsg(ctx, LPXERR_XML_PREFIX);
            }
            if (dataEmpty(ctx, value)) {
                freeScope(ctx, decls);
                return LpxErrMsg(ctx, LPXERR_EMPTY_PREFIX_URI, quillxml::DataText{declared});
            }
            if (sax) {
                declared = quillxml::intern(ctx, declared);
                value = quillxml::intern(ctx, value);
            }
            if (!decls)
                decls = newScope(ctx);
            LpxmListAppend(ctx, decls, newDecl(ctx, declared, value));
        }
    }
    if (declaresDefault) {
        if (sax)
            defaultUri = quillxml::intern(ctx, defaultUri);
        if (!decls)
            decls = newScope(ctx);
        LpxmListPrepend(ctx, decls, newDecl(ctx, emptyText(ctx), defaultUri));
    }
    const lpxlist *inherited = topList(ctx->ns_scopes);
    if (decls && inherited) {
        bool many = LpxmListCount(decls) >= kLinearNames && LpxmListCount(inherited) >= kLinearNames;
        quillxml::NameSet own = quillxml::nameSet(ctx);
        for (const lpxlink *i = many ? decls->first : nullptr; i; i = i->next)
            own.insert(static_cast<const lpxpfns *>(LpxmListObject(i))->prefix);
        for (const lpxlink *i = inherited->first; i; i = i->next) {
            auto *d = static_cast<lpxpfns *>(LpxmListObject(i));
            if (many ? !own.count(d->prefix) : !findPrefix(ctx, decls, d->prefix))
                linkDecl(ctx, decls, d);
        }
    }
    const lpxtext *elementDefault;
    if (declaresDefault) {
        LpxOwnAppend(ctx, &ctx->default_ns, &ctx->own_default_ns_rec, &ctx->own_default_ns_link,
                     const_cast<lpxtext *>(defaultUri));
        flags |= LPXM_PUSHED_DEFAULT;
        elementDefault = dataEmpty(ctx, defaultUri) ? nullptr : defaultUri;
    } else {
        elementDefault = topUri(ctx, ctx->default_ns);
    }
    const lpxlist *effective;
    if (decls) {
        LpxOwnAppend(ctx, &ctx->ns_scopes, &ctx->own_ns_scopes_rec, &ctx->own_ns_scopes_link, decls);
        flags |= LPXM_PUSHED_PREFIXES;
        effective = decls;
    } else {
        effective = inherited;
    }
    if (flags_out)
        *flags_out = flags;

    // From here on a failure leaves the scopes pushed; the caller pops them as the flags say.
    const lpxtext *uri = elementDefault;
    if (prefix) {
        uri = resolve(ctx, effective, prefix);
        if (!uri)
            return LpxErrMsg(ctx, LPXERR_UNDECLARED_PREFIX, quillxml::DataText{prefix});
    }
    if (attrs) {
        // Many attributes: the prefixes in scope and the (namespace, local name) pairs seen go
        // into tables instead of being walked for each attribute.
        bool many = LpxmListCount(attrs) >= kLinearNames;
        std::optional<quillxml::NameMap<const lpxtext *>> uris;
        std::optional<quillxml::PairSet> seen;
        if (many) {
            uris.emplace(quillxml::nameMap<const lpxtext *>(ctx));
            seen.emplace(quillxml::pairSet(ctx));
        }
        for (const lpxlink *i = many && effective ? effective->first : nullptr; i; i = i->next) {
            auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
            uris->emplace(d->prefix, d->uri);
        }
        for (lpxlink *i = attrs->first; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            if (!a->prefix || dataEqual(ctx, a->prefix, xmlns))
                continue;
            const lpxtext *auri = nullptr;
            if (!many) {
                auri = resolve(ctx, effective, a->prefix);
            } else if (auto found = uris->find(a->prefix); found != uris->end()) {
                auri = found->second;
            } else if (dataEqual(ctx, a->prefix, kw(ctx, LPXKW_XML))) {
                auri = kw(ctx, LPXKW_XMLNS_URI);
            }
            if (!auri)
                return LpxErrMsg(ctx, LPXERR_UNDECLARED_PREFIX, quillxml::DataText{a->prefix});
            a->uri = auri;
            if (many) {
                if (!seen->insert({auri, a->local}).second)
                    return LpxErrMsg(ctx, LPXERR_DUP_ATTR, quillxml::DataText{a->name});
                continue;
            }
            for (lpxlink *j = attrs->first; j != i; j = j->next) {
                auto *b = static_cast<xmlnode *>(LpxmListObject(j));
                if (b->uri && dataEqual(ctx, b->uri, auri) && dataEqual(ctx, b->local, a->local))
                    return LpxErrMsg(ctx, LPXERR_DUP_ATTR, quillxml::DataText{a->name});
            }
        }
    }

    if (sax) {
        // IDs are registered in a SAX parse too (with the document standing for the element), so
        // that references to them can be checked.
        for (lpxlink *i = attrs ? attrs->first : nullptr; i; i = i->next)
            if (int err = registerId(ctx, static_cast<xmlnode *>(LpxmListObject(i)), ctx->document))
                return err;
        const xmlsaxcb *cb = ctx->sax_cb;
        int r = 0;
        if (cb->startElementNS)
            r = cb->startElementNS(ctx->sax_ctx, qname, local, uri, attrs);
        else if (cb->startElement)
            r = cb->startElement(ctx->sax_ctx, qname, attrs);
        if (r)
            return LpxErrMsg(ctx, LPXERR_SAX);
        return 0;
    }

    xmlnode *e = quillxml::blockNode(ctx, LPX_ELEMENT_NODE);
    e->name = qname;
    e->prefix = prefix;
    e->local = local;
    e->uri = uri;
    e->attrs = attrs;
    e->ns_decls = const_cast<lpxlist *>(effective);
    e->line = ctx->line;
    e->loc = ctx->input ? ctx->input->loc : nullptr;
    if (flags & LPXM_PUSHED_PREFIXES)
        e->flags |= LPXNODE_DECLARES_NS;
    if (attrs) {
        if (!(attrs->count & LPXLIST_MADE) || attrs->owner == ctx) {
            attrs->owner = e;
            attrs->count |= LPXLIST_NODE_OWNER;
        }
        for (lpxlink *i = attrs->first; i; i = i->next) {
            auto *a = static_cast<xmlnode *>(LpxmListObject(i));
            a->parent = e;
            if (ctx->dtd)
                if (int err = registerId(ctx, a, e))
                    return err;
        }
    }
    if (node_out)
        *node_out = e;
    return 0;
}

void LpxmPopScopes(xmlctx *ctx, uint8_t flags) {
    if (!ctx)
        return;
    if ((flags & LPXM_PUSHED_PREFIXES) && ctx->ns_scopes && ctx->ns_scopes->last) {
        auto *list = static_cast<lpxlist *>(ctx->ns_scopes->last->object);
        LpxOwnRemove(ctx, ctx->ns_scopes, ctx->ns_scopes->last, &ctx->own_ns_scopes_link);
        // Tree mode keeps the list: elements point to it. SAX mode frees it with its records.
        if (ctx->sax_cb)
            freeScope(ctx, list);
    }
    if ((flags & LPXM_PUSHED_DEFAULT) && ctx->default_ns && ctx->default_ns->last)
        LpxOwnRemove(ctx, ctx->default_ns, ctx->default_ns->last, &ctx->own_default_ns_link);
}

int LpxmAddAttribute(xmlctx *ctx, lpxlist **list_io, const lpxtext *qname, const lpxtext *prefix,
                     const lpxtext *local, const lpxtext *value, lpxeattr *decl) {
    xmlnode *a = LpxCreateAttribute(ctx, qname, value);
    if (!a)
        return LPXERR_NULL_ARG;
    a->flags &= static_cast<uint16_t>(~(LPXNODE_OWN_NAME | LPXNODE_OWN_QNAME));
    a->name = qname;
    a->prefix = prefix;
    a->local = local;
    a->decl = decl;
    *list_io = LpxmListAppend(ctx, *list_io, a);
    return 0;
}

lpxlist *LpxmGetElements(xmlctx *ctx, lpxlist *list, xmlnode *node, const lpxtext *name) {
    if (!ctx || !node || !name)
        return list;
    collect(ctx, list, node, nullptr, nullptr, name, false);
    return list;
}

lpxlist *LpxmGetElementsNS(xmlctx *ctx, lpxlist *list, xmlnode *node, const lpxtext *uri,
                           const lpxtext *local) {
    if (!ctx || !node || !local)
        return list;
    collect(ctx, list, node, uri, local, nullptr, true);
    return list;
}

int LpxmSplitQName(xmlctx *ctx, const lpxtext *qname, lpxtext **prefix_out, const lpxtext **local_out,
                   uint8_t *has_prefix_out) {
    if (prefix_out)
        *prefix_out = nullptr;
    if (has_prefix_out)
        *has_prefix_out = 0;
    if (local_out)
        *local_out = qname;
    if (!ctx || !qname)
        return LPXERR_NULL_ARG;
    size_t colon = 0;
    bool found = false;
    if (ctx->wide) {
        auto *u = reinterpret_cast<const lxuchar *>(qname);
        for (size_t i = 1; u[0] && u[i]; ++i)
            if (u[i] == ':') {
                colon = i, found = true;
                break;
            }
    } else {
        uint8_t c = ctx->ch[LPXCH_COLON];
        for (size_t i = 1; qname[0] && qname[i]; ++i)
            if (qname[i] == c) {
                colon = i, found = true;
                break;
            }
    }
    if (!found)
        return 0;
    size_t unit = ctx->wide ? 2 : 1;
    const lpxtext *local = qname + (colon + 1) * unit;
    if (prefix_out) {
        *prefix_out = static_cast<lpxtext *>(LpxmemStrDup(ctx, qname, colon));
        if (has_prefix_out)
            *has_prefix_out = 1;
        if (colon >= static_cast<size_t>(kPrefixLimit))
            return quillxml::fatalMsg(ctx, LPXERR_BAD_NAME, "prefix", quillxml::DataText{*prefix_out});
    }
    if (!LpxvIsName(ctx, local))
        return quillxml::fatalMsg(ctx, LPXERR_BAD_NAME, "namespace local part", quillxml::DataText{local});
    if (local_out)
        *local_out = local;
    return 0;
}

int LpxmA2L(const char *text, int32_t *value_out, const char **end_out) {
    if (!text)
        return 0;
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return 0;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1)
            return 0;
    }
    if (*p) {
        if (!end_out)
            return 0;
        *end_out = p;
    } else if (end_out) {
        *end_out = p;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX || v < INT32_MIN)
        return 0;
    if (value_out)
        *value_out = static_cast<int32_t>(v);
    return 1;
}

int LpxmA2UL(const char *text, uint32_t *value_out) {
    if (!text)
        return 0;
    const char *p = text;
    if (*p == '+')
        ++p;
    if (!*p)
        return 0;
    uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        if (v > UINT32_MAX)
            return 0;
    }
    if (value_out)
        *value_out = static_cast<uint32_t>(v);
    return 1;
}

const lxuchar *LpxmStrChr2(const lxuchar *text16, lxuchar unit) {
    if (!text16)
        return nullptr;
    for (; *text16; ++text16)
        if (*text16 == unit)
            return text16;
    return nullptr;
}

} // extern "C"
