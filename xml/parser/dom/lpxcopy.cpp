// Node copying: clones inside a context, and import from any context into another with every
// string converted to the target's data encoding. Subtrees are walked through their links, not by
// recursion, so that depth costs no stack.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxnode.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/dom/lpxdomint.h"

using quillxml::dataLength;

namespace {

// A type outside the flag table counts as having no value, so the bound has to be tested before
// the type is used as an index.
bool hasValue(const xmlnode *n) {
    return n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_VALUE);
}

// The nodes whose children a deep copy takes along.
bool copiesChildren(const xmlnode *n) {
    return n->type == LPX_ELEMENT_NODE || n->type == LPX_FRAGMENT_NODE;
}

// Links a copy as the last child of parent, whose value slot holds the child list and gets one
// with the first child. The checks of appendChild (child matrix, cycles, old parent) are left out,
// because the child is a fresh copy of a node that stood in the same place in the source. Setting
// child->parent matters beyond the tree itself: copyTree climbs by it.
void appendCopy(xmlctx *ctx, xmlnode *parent, xmlnode *child) {
    if (!parent->value)
        parent->value = quillxml::blockList(ctx, parent);
    quillxml::appendNode(static_cast<lpxlist *>(parent->value), child);
    child->parent = parent;
}

// Copies src with its subtree: copy(node, copied parent or null) makes one node (null ends the
// copy), attach links a copy below its copied parent (false ends it).
template <class Copy, class Attach> xmlnode *copyTree(xmlnode *src, bool deep, Copy copy, Attach attach) {
    // The top copy gets a null parent and is not attached, so the result comes back detached from
    // any tree.
    xmlnode *top = copy(src, nullptr);
    if (!top || !deep || !copiesChildren(src))
        return top;
    // s walks the source while c stands at the copy of s. For <a><b><x/></b><d/></a>, b is copied
    // under the copy of a and x under the copy of b. As x has no sibling, both climb one level,
    // and d is then copied under c->parent, the copy of a.
    xmlnode *s = src, *c = top;
    for (;;) {
        lpxlist *l = copiesChildren(s) ? quillxml::childList(s) : nullptr;
        xmlnode *next, *under;
        if (l && l->first) {
            next = reinterpret_cast<xmlnode *>(l->first);
            under = c;
        } else {
            // Stopping at src keeps the siblings of the copied node out of the result. Both
            // pointers must climb together, which needs attach to have set the parent of each
            // copy.
            while (s != src && !s->next) {
                s = s->parent;
                c = c->parent;
            }
            if (s == src)
                break;
            next = s->next;
            under = c->parent;
        }
        // A failure gives up the whole copy. The nodes made so far are not released here.
        xmlnode *made = copy(next, under);
        if (!made || !attach(under, made))
            return nullptr;
        s = next;
        c = made;
    }
    return top;
}

// ---- Clone ----

void *ownCopy(xmlctx *ctx, const void *text) {
    return text ? LpxmemStrDup(ctx, text, 0) : nullptr;
}

// Where local stands in the source's name, it stands in the copy's; elsewhere it is shared.
const lpxtext *localIn(const xmlnode *src, const lpxtext *copiedName) {
    // For "p:b" with local pointing two bytes into the name, the result points two bytes into the
    // copied name. A local that is a string of its own is returned unchanged.
    const lpxtext *local = src->local;
    if (!local || !src->name || !copiedName)
        return local;
    // dataLength counts characters of the data encoding's unit, while the range test and the
    // offset work in bytes, hence the factor of 2 for a wide context.
    size_t bytes = dataLength(src->ctx, src->name) * (src->ctx->wide ? 2 : 1);
    if (local < src->name || local > src->name + bytes)
        return local;
    return copiedName + (local - src->name);
}

// Copies one node without its children. Value, name and prefix are duplicated, each marked by its
// own flag as belonging to the node, while uri and decl are shared pointers whose targets must
// live as long as the copy.
xmlnode *cloneOne(xmlctx *ctx, const xmlnode *n) {
    xmlnode *c = quillxml::looseNode(ctx, n->type);
    if (hasValue(n) && n->value) {
        c->value = ownCopy(ctx, n->value);
        c->flags |= LPXNODE_OWN_VALUE;
    }
    if (n->name) {
        c->name = static_cast<lpxtext *>(ownCopy(ctx, n->name));
        c->flags |= LPXNODE_OWN_NAME;
    }
    // This has to follow the copying of the name, because the new local may point into it.
    c->local = localIn(n, c->name);
    if (n->prefix) {
        c->prefix = static_cast<lpxtext *>(ownCopy(ctx, n->prefix));
        c->flags |= LPXNODE_OWN_QNAME;
    }
    c->uri = n->uri;
    c->flags |= n->flags & (LPXNODE_WHITESPACE | LPXNODE_SPECIFIED | LPXNODE_PRESERVE);
    switch (n->type) {
    case LPX_ELEMENT_NODE:
        c->decl = n->decl;
        // The declarations in scope are records of the same context: the copy shares them.
        if (ctx == n->ctx)
            c->ns_decls = n->ns_decls;
        // Attributes hang off attrs and not off the child list, so copyTree does not reach them.
        // The recursion is one level deep, since the attribute case below copies no attrs.
        if (n->attrs) {
            c->attrs = quillxml::blockList(ctx, c);
            for (lpxlink *i = n->attrs->first; i; i = i->next) {
                xmlnode *a = cloneOne(ctx, static_cast<xmlnode *>(LpxmListObject(i)));
                quillxml::appendNode(c->attrs, a);
                a->parent = c;
            }
        }
        break;
    case LPX_ATTRIBUTE_NODE:
        // A cloned attribute counts as specified even when its source was a DTD default, so a
        // later import of the clone takes it along.
        c->flags |= LPXNODE_SPECIFIED;
        c->decl = n->decl;
        break;
    case LPX_ENTITY_NODE:
        c->decl = n->decl;
        c->flags |= n->flags & (LPXNODE_GENERAL_ENTITY | LPXNODE_PARAM_ENTITY);
        break;
    case LPX_DOCTYPE_NODE:
    case LPX_NOTATION_NODE:
        c->decl = n->decl;
        // For these types attrs is not walked as a list: LpxCreateDocumentType, for one, stores
        // the system id in it. The pointer is therefore shared as it is.
        c->attrs = n->attrs;
        break;
    default:
        break;
    }
    return c;
}

// ---- Import ----

struct Importer {
    xmlctx *to;
    const xmlctx *from;
    // Set by one() or by the attach step of LpxImportNode, and read once copyTree has returned
    // null.
    int err = 0;

    // A string of the source's data encoding in the target's string pool, converted when the two
    // encodings differ.
    const lpxtext *string(const void *s) {
        if (!s)
            return nullptr;
        // The length is counted in the source's units: bytes, or 16-bit units when the source is
        // wide. An empty string asks the pool for 1 unit instead of 0 and still ends up as a lone
        // terminator.
        size_t n = dataLength(from, s);
        if (from->wide && to->wide) {
            lxuchar *t = LpxmemStr16(to, nullptr, n ? n : 1);
            std::memcpy(t, s, n * sizeof(lxuchar));
            t[n] = 0;
            return reinterpret_cast<const lpxtext *>(t);
        }
        // Two byte encodings with the same character set id need no conversion, so the bytes are
        // copied as they stand.
        if (!from->wide && !to->wide &&
            lxhcsn(from->data_cs, from->nls_ctx) == lxhcsn(to->data_cs, to->nls_ctx)) {
            lpxtext *t = LpxmemStr(to, nullptr, n ? n : 1);
            std::memcpy(t, s, n);
            t[n] = 0;
            return t;
        }
        // All other pairs go through UTF-16. A wide source already is that, so u can point
        // straight at it; a byte source is first converted into temp.
        const lxuchar *u = static_cast<const lxuchar *>(s);
        lxuchar *temp = nullptr;
        size_t units = n;
        if (!from->wide) {
            // The first call has no output buffer and yields the size, the second one fills the
            // buffer. One unit more is allocated for the terminator.
            units = lxgt2u(nullptr, 0, s, from->data_cs, n, 0, to->nls_ctx);
            temp = static_cast<lxuchar *>(LpxmemAlloc(to, LPXMEM_LXUCHAR, units + 1, 0));
            units = lxgt2u(temp, units + 1, s, from->data_cs, n, 0, to->nls_ctx);
            temp[units] = 0;
            u = temp;
        }
        const lpxtext *out;
        if (to->wide) {
            lxuchar *t = LpxmemStr16(to, nullptr, units ? units : 1);
            std::memcpy(t, u, units * sizeof(lxuchar));
            t[units] = 0;
            out = reinterpret_cast<const lpxtext *>(t);
        } else {
            // Measured first and converted second as above, because the byte count can differ from
            // the unit count: a single é takes two bytes in UTF-8.
            size_t bytes = lxgu2t(nullptr, to->data_cs, 0, u, units, 0, to->nls_ctx);
            lpxtext *t = LpxmemStr(to, nullptr, bytes ? bytes : 1);
            bytes = lxgu2t(t, to->data_cs, bytes + 1, u, units, 0, to->nls_ctx);
            t[bytes] = 0;
            out = t;
        }
        if (temp)
            LpxmemFree(to, temp);
        return out;
    }

    // Prefix, local name and namespace of an element or attribute.
    void names(xmlnode *c, const xmlnode *n) {
        // c->name must be set already, since a local that is the source's whole name becomes the
        // copied name itself. For "p:b" the local "b" becomes a separate string instead.
        c->prefix = string(n->prefix);
        c->local = !n->local || n->local == n->name ? (n->local ? c->name : nullptr) : string(n->local);
        c->uri = string(n->uri);
    }

    // The declarations in scope of an element: shared with its copied parent when the source shares
    // them, else copied.
    void scope(xmlnode *c, const xmlnode *n, const xmlnode *copiedParent) {
        // Shared lists are recognised by pointer. The top node has no copied parent, so it gets a
        // full copy of its list, including declarations made further up in the source, and
        // prefixes still resolve in the detached copy.
        if (!n->ns_decls)
            return;
        if (copiedParent && n->parent && n->parent->ns_decls == n->ns_decls) {
            c->ns_decls = copiedParent->ns_decls;
            return;
        }
        c->ns_decls = quillxml::blockList(to, c);
        for (const lpxlink *i = n->ns_decls->first; i; i = i->next) {
            auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
            auto *copy = static_cast<lpxpfns *>(quillxml::poolRecord(to, sizeof(lpxpfns)));
            copy->prefix = string(d->prefix);
            copy->uri = string(d->uri);
            quillxml::appendNode(c->ns_decls, reinterpret_cast<xmlnode *>(copy));
        }
    }

    xmlnode *one(const xmlnode *n, const xmlnode *copiedParent) {
        // Refusing these types here covers the top node as well as every descendant that copyTree
        // reaches.
        if (n->type == LPX_DOCUMENT_NODE || n->type == LPX_DOCTYPE_NODE) {
            err = LpxErrMsg(to, 274);
            return nullptr;
        }
        if (n->type >= LPX_ELEMDECL_NODE || n->type == 0) {
            err = LpxErrMsg(to, LPXERR_INTERNAL, "node type");
            return nullptr;
        }
        xmlnode *c = quillxml::treeNode(to, n->type);
        c->name = string(n->name);
        if (hasValue(n))
            c->value = const_cast<lpxtext *>(string(n->value));
        c->flags |= n->flags & (LPXNODE_WHITESPACE | LPXNODE_PRESERVE);
        switch (n->type) {
        case LPX_ELEMENT_NODE:
            names(c, n);
            scope(c, n, copiedParent);
            // Attributes that came from DTD defaults stay behind: the target's own DTD, if any,
            // supplies its defaults.
            for (const lpxlink *i = n->attrs ? n->attrs->first : nullptr; i; i = i->next) {
                auto *a = static_cast<const xmlnode *>(LpxmListObject(i));
                if (!(a->flags & LPXNODE_SPECIFIED))
                    continue;
                // The list is made with the first specified attribute, so an element that had
                // defaults only ends up with null attrs.
                if (!c->attrs)
                    c->attrs = quillxml::blockList(to, c);
                xmlnode *copy = quillxml::treeNode(to, LPX_ATTRIBUTE_NODE);
                copy->name = string(a->name);
                copy->value = const_cast<lpxtext *>(string(a->value));
                names(copy, a);
                copy->flags |= LPXNODE_SPECIFIED;
                quillxml::appendNode(c->attrs, copy);
                copy->parent = c;
            }
            break;
        case LPX_ATTRIBUTE_NODE:
            names(c, n);
            c->flags |= LPXNODE_SPECIFIED;
            break;
        case LPX_ENTITY_NODE: {
            // The entity record is made even when the source has none, so the decl of an imported
            // entity is not null.
            auto *en = static_cast<lpxen *>(LpxmemAlloc(to, LPXMEM_EN, 1, 1));
            if (auto *old = static_cast<const lpxen *>(n->decl)) {
                en->public_id = string(old->public_id);
                en->system_id = string(old->system_id);
                en->notation = string(old->notation);
            }
            c->decl = en;
            c->flags |= n->flags & (LPXNODE_GENERAL_ENTITY | LPXNODE_PARAM_ENTITY);
            break;
        }
        case LPX_NOTATION_NODE:
            c->decl = const_cast<lpxtext *>(string(n->decl));
            // A notation's attrs is handled as a string here, not as a list, and is converted like
            // its public id in decl.
            c->attrs = reinterpret_cast<lpxlist *>(const_cast<lpxtext *>(string(n->attrs)));
            break;
        default:
            break;
        }
        return c;
    }
};

} // namespace

extern "C" {

// Returns null for null arguments and when a raise lands in the guard, even if part of the subtree
// was already copied.
xmlnode *LpxCloneNode(xmlctx *ctx, xmlnode *node, int deep) {
    if (!ctx || !node)
        return nullptr;
    xmlnode *copy = nullptr;
    bool done = quillcore::lehGuard(ctx->leh_ctx, [&] {
        copy = copyTree(
            node, deep != 0, [&](const xmlnode *n, xmlnode *) { return cloneOne(ctx, n); },
            [&](xmlnode *parent, xmlnode *child) {
                appendCopy(ctx, parent, child);
                return true;
            });
    });
    return done ? copy : nullptr;
}

// Returns 0 and the detached copy, or an error code with *copy_out left null. Without a target
// context there is nowhere to record an error, so that case returns the bare code.
int LpxImportNode(xmlctx *ctx, xmlnode *node, int deep, xmlnode **copy_out) {
    if (copy_out)
        *copy_out = nullptr;
    if (!ctx)
        return LPXERR_NULL_ARG;
    if (!node || !node->ctx)
        return LpxErrMsg(ctx, LPXERR_NULL_ARG);
    Importer im{ctx, node->ctx};
    xmlnode *copy = nullptr;
    bool done = quillcore::lehGuard(ctx->leh_ctx, [&] {
        copy = copyTree(
            node, deep != 0, [&](const xmlnode *n, const xmlnode *parent) { return im.one(n, parent); },
            [&](xmlnode *parent, xmlnode *child) {
                // Unlike a clone, an import passes the checks of LpxAppendChild. The error is kept
                // in im, since copyTree itself just returns null.
                im.err = LpxAppendChild(ctx, parent, child);
                return im.err == 0;
            });
    });
    // A raise skips the rest of copyTree, so the code comes from the context and not from im.err.
    if (!done)
        return ctx->errcode ? ctx->errcode : LPXERR_NO_MEMORY;
    if (!copy)
        return im.err ? im.err : LPXERR_INTERNAL;
    if (copy_out)
        *copy_out = copy;
    return 0;
}

} // extern "C"
