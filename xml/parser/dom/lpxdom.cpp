// The document object model in C: node creation, reading, tree edits, text merging, element
// lookups, document-order numbering and the context settings that travel with the DOM.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxerr.h"
#include "quillxml/lpxmlist.h"
#include "xml/parser/base/lpxhash.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/dom/lpxdomint.h"
#include "xml/parser/input/lpxbuf.h"

using quillxml::dataEqual;
using quillxml::dataLength;
using quillxml::kw;

namespace quillxml {

// Allocates a node on its own instead of from a block, and enters it in the context's loose_nodes
// list. Clones are made this way. Line and location are those of the input being read, if one is
// open.
xmlnode *looseNode(xmlctx *ctx, uint8_t type) {
    auto *n = static_cast<xmlnode *>(LpxmemAlloc(ctx, LPXMEM_NODE, 1, 1));
    n->ctx = ctx;
    n->type = type;
    n->line = ctx->line;
    n->loc = ctx->input ? ctx->input->loc : nullptr;
    ctx->loose_nodes = LpxmListAppendObject(ctx, ctx->loose_nodes, n);
    return n;
}

xmlnode *treeNode(xmlctx *ctx, uint8_t type) {
    // A record given back singly is taken again before the block grows.
    xmlnode *n = ctx->spare_nodes;
    if (n) {
        // The spare records are chained through next, so the chain has to move on before
        // initBlockNode sets the record up anew.
        ctx->spare_nodes = n->next;
        initBlockNode(ctx, n, type);
    } else {
        n = blockNode(ctx, type);
    }
    n->line = ctx->line;
    n->loc = ctx->input ? ctx->input->loc : nullptr;
    return n;
}

// Dropping order_doc makes the next LpxSetDocOrder number the tree again, since null cannot match
// a document. Code that adds or moves a node in a tree has to call this.
void orderChanged(xmlctx *ctx) {
    if (ctx)
        ctx->order_doc = nullptr;
}

} // namespace quillxml

namespace {

using quillxml::treeNode;

// Runs work inside a frame of the context, so that an allocation failure in a DOM call comes back
// as a failed call instead of finding no frame. Returns false when a raise landed.
template <class Work> bool guarded(xmlctx *ctx, Work &&work) {
    return quillcore::lehGuard(ctx->leh_ctx, work);
}

// In this and the next three tests the type is compared with LPX_NODE_TYPES before it indexes a
// table, so a type outside the tables simply fails the test.
bool hasChildren(const xmlnode *n) {
    return n && n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_CHILDREN);
}
bool hasValue(const xmlnode *n) {
    return n && n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_VALUE);
}
bool keepsParent(const xmlnode *n) {
    return n && n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_PARENT);
}
// The matrix is indexed by parent first and child second.
bool accepts(const xmlnode *parent, const xmlnode *child) {
    return parent->type < LPX_NODE_TYPES && child->type < LPX_NODE_TYPES &&
           LpxChildMatrix[parent->type][child->type];
}

lpxlist *children(const xmlnode *n) {
    return n ? quillxml::childList(n) : nullptr;
}

// True when node is parent itself or one of its ancestors: linking it below parent would close a
// cycle that every walk of the tree would follow forever.
bool wouldCycle(const xmlnode *parent, const xmlnode *node) {
    for (const xmlnode *n = parent; n; n = n->parent) {
        if (n == node)
            return true;
        // For types without the parent flag the parent field is not followed as a tree link, so
        // the climb ends there. The node itself has been compared by then.
        if (!keepsParent(n))
            break;
    }
    return false;
}

// The parent pointer alone does not prove membership: attributes point to their element, and a
// document type to its document, without being linked in the child list. insertOne works on the
// links of ref directly, so the list is searched as well.
bool isChildOf(const xmlnode *node, const xmlnode *parent) {
    lpxlist *l = children(parent);
    if (!l || node->parent != parent)
        return false;
    for (lpxlink *i = l->first; i; i = i->next)
        if (reinterpret_cast<xmlnode *>(i) == node)
            return true;
    return false;
}

// The value slot of a parent holds its child list, which is created when the first child arrives.
// Call it inside guarded, as the allocation can raise.
lpxlist *ensureChildren(xmlctx *ctx, xmlnode *parent) {
    if (!parent->value)
        parent->value = quillxml::blockList(ctx, parent);
    return static_cast<lpxlist *>(parent->value);
}

void unlinkFrom(lpxlist *list, xmlnode *node) {
    LpxmListDelete(list, node);
    // Stale links would let a walk starting from the removed node run on into the old siblings.
    node->next = node->prev = nullptr;
}

// Splits an NS creator's qualified name; false when it does not split. The prefix is copied to the
// string pool, which LpxClean releases with the node's block.
bool splitName(xmlctx *ctx, xmlnode *n, const lpxtext *qname) {
    lpxtext *prefix = nullptr;
    const lpxtext *local = nullptr;
    int err = LpxmSplitQName(ctx, qname, &prefix, &local, nullptr);
    // The prefix comes back as an allocation of its own. It is copied to the pool on success only,
    // but released in both cases.
    if (prefix) {
        if (!err)
            n->prefix = ctx->wide ? reinterpret_cast<lpxtext *>(
                                        LpxmemStr16(ctx, reinterpret_cast<const lxuchar *>(prefix), 0))
                                  : LpxmemStr(ctx, prefix, 0);
        LpxmemFree(ctx, prefix);
    }
    if (err)
        return false;
    n->local = local;
    return true;
}

// Name and value are stored as pointers, not copied, so the caller's strings must outlive the
// node. LpxSaveString gives a copy that lives in the context's pool.
xmlnode *make(xmlctx *ctx, uint8_t type, const lpxtext *name, const void *value) {
    xmlnode *n = nullptr;
    if (!guarded(ctx, [&] { n = treeNode(ctx, type); }))
        return nullptr;
    n->name = name;
    n->value = const_cast<void *>(value);
    return n;
}

// Makes a node whose qualified name is split: "p:b" gives prefix "p" and local "b". Returns null
// both for a raise and for a name that does not split. The name and uri pointers are stored
// uncopied, as in make.
xmlnode *makeNS(xmlctx *ctx, uint8_t type, const lpxtext *uri, const lpxtext *qname, const lpxtext *value) {
    xmlnode *n = nullptr;
    bool ok = false;
    if (!guarded(ctx,
                 [&] {
                     n = treeNode(ctx, type);
                     ok = splitName(ctx, n, qname);
                 }) ||
        !ok)
        return nullptr;
    n->name = qname;
    n->uri = uri;
    if (value) {
        n->value = const_cast<lpxtext *>(value);
        // Having a value marks an attribute as specified, which decides whether LpxImportNode
        // takes it along.
        if (type == LPX_ATTRIBUTE_NODE)
            n->flags |= LPXNODE_SPECIFIED;
    }
    return n;
}

// Appends child and returns 0 or an error code. A fragment is not linked itself: its children move
// over one by one, and it ends up empty. If one of them is refused, those before it have already
// moved.
int appendChild(xmlctx *ctx, xmlnode *parent, xmlnode *child) {
    if (child->type == LPX_FRAGMENT_NODE) {
        lpxlist *l = children(child);
        for (auto *c = l ? reinterpret_cast<xmlnode *>(l->first) : nullptr; c;) {
            // The next sibling is read first, because appending c rewrites its links.
            auto *next = c->next;
            if (int err = appendChild(ctx, parent, c))
                return err;
            c = next;
        }
        return 0;
    }
    // The checks come before the unlinking, so a refused child stays where it was.
    if (!accepts(parent, child) || wouldCycle(parent, child))
        return LpxErrMsg(ctx, LPXERR_BAD_CHILD);
    if (child->parent)
        LpxRemoveChild(child);
    lpxlist *l = nullptr;
    if (!guarded(ctx, [&] { l = ensureChildren(ctx, parent); }))
        return ctx->errcode;
    quillxml::appendNode(l, child);
    child->parent = parent;
    quillxml::orderChanged(parent->ctx);
    // The context caches the document element in root. LpxReplaceChild and LpxRemoveChild keep it
    // in step when the element goes away.
    if (parent->type == LPX_DOCUMENT_NODE && child->type == LPX_ELEMENT_NODE)
        ctx->root = child;
    return 0;
}

// Links node right before ref. The caller must have made sure that ref is in the child list of
// parent, as the links are set without another search.
bool insertOne(xmlnode *parent, xmlnode *node, xmlnode *ref) {
    // A node cannot go before itself: it would first be unlinked and then point to itself.
    if (!accepts(parent, node) || wouldCycle(parent, node) || node == ref)
        return false;
    if (node->parent)
        LpxRemoveChild(node);
    auto *l = static_cast<lpxlist *>(parent->value);
    auto *item = reinterpret_cast<lpxlink *>(node);
    auto *at = reinterpret_cast<lpxlink *>(ref);
    // at->prev is read after the unlinking above, since node may have been the sibling right
    // before ref. Inserting b into a, c gives b the neighbours a and c, then turns a's next and
    // c's prev to b.
    item->next = at;
    item->prev = at->prev;
    if (at->prev)
        at->prev->next = item;
    else
        l->first = item;
    at->prev = item;
    // The count shares its word with flag bits, so the flags are kept and only the masked number
    // goes up by one.
    l->count = (l->count & LPXLIST_FLAGS) | ((l->count + 1) & LPXLIST_COUNT_MASK);
    node->parent = parent;
    quillxml::orderChanged(parent->ctx);
    return true;
}

} // namespace

extern "C" {

xmlnode *LpxCreateDocument(xmlctx *ctx) {
    return LpxCreateDocumentNS(ctx, nullptr, nullptr, nullptr);
}

xmlnode *LpxCreateDocumentNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname, xmlnode *doctype) {
    // A document type that already has a parent belongs to another document and is refused.
    if (!ctx || (doctype && doctype->parent))
        return nullptr;
    // A context has one document at a time. A second call returns the existing one and ignores the
    // other arguments.
    if (ctx->document)
        return ctx->document;
    xmlnode *d;
    if (qname) {
        d = makeNS(ctx, LPX_DOCUMENT_NODE, uri, qname, nullptr);
    } else {
        d = make(ctx, LPX_DOCUMENT_NODE, kw(ctx, LPXKW_DOCUMENT), nullptr);
        if (d) {
            d->local = d->name;
            d->uri = uri;
        }
    }
    if (!d)
        return nullptr;
    // The document type gets its document as parent but is not entered in the child list here.
    if (doctype)
        doctype->parent = d;
    ctx->document = d;
    quillxml::orderChanged(ctx); // a new document may take the place of one numbered before
    return d;
}

xmlnode *LpxCreateDocumentType(xmlctx *ctx, const lpxtext *qname, const lpxtext *public_id,
                               const lpxtext *system_id) {
    if (!ctx)
        return nullptr;
    // Without a name of its own the node takes the DTD keyword in the context's encoding.
    xmlnode *n = make(ctx, LPX_DOCTYPE_NODE, qname ? qname : kw(ctx, LPXKW_DTD), nullptr);
    if (n) {
        // A document type keeps its public id in decl and its system id in attrs.
        n->decl = const_cast<lpxtext *>(public_id);
        n->attrs = reinterpret_cast<lpxlist *>(const_cast<lpxtext *>(system_id));
    }
    return n;
}

// The name is not split here: "p:b" gives a node with local "p:b" and no prefix. Use
// LpxCreateElementNS where namespaces matter.
xmlnode *LpxCreateElement(xmlctx *ctx, const lpxtext *name) {
    if (!ctx || !name)
        return nullptr;
    xmlnode *n = make(ctx, LPX_ELEMENT_NODE, name, nullptr);
    if (n)
        n->local = name;
    return n;
}

xmlnode *LpxCreateElementNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname) {
    if (!ctx || !qname)
        return nullptr;
    return makeNS(ctx, LPX_ELEMENT_NODE, uri, qname, nullptr);
}

xmlnode *LpxCreateDocumentFragment(xmlctx *ctx) {
    return ctx ? make(ctx, LPX_FRAGMENT_NODE, nullptr, nullptr) : nullptr;
}

xmlnode *LpxCreateTextNode(xmlctx *ctx, const lpxtext *text) {
    return ctx ? make(ctx, LPX_TEXT_NODE, kw(ctx, LPXKW_TEXT), text) : nullptr;
}

xmlnode *LpxCreateComment(xmlctx *ctx, const lpxtext *text) {
    return ctx ? make(ctx, LPX_COMMENT_NODE, kw(ctx, LPXKW_COMMENT), text) : nullptr;
}

xmlnode *LpxCreateCDATASection(xmlctx *ctx, const lpxtext *text) {
    return ctx ? make(ctx, LPX_CDATA_NODE, kw(ctx, LPXKW_CDATA), text) : nullptr;
}

xmlnode *LpxCreateProcessingInstruction(xmlctx *ctx, const lpxtext *target, const lpxtext *data) {
    if (!ctx || !target)
        return nullptr;
    return make(ctx, LPX_PI_NODE, target, data);
}

xmlnode *LpxCreateAttribute(xmlctx *ctx, const lpxtext *name, const lpxtext *value) {
    if (!ctx || !name)
        return nullptr;
    xmlnode *n = make(ctx, LPX_ATTRIBUTE_NODE, name, value);
    if (n) {
        n->local = name;
        // An attribute made without a value stays unspecified, and LpxImportNode leaves it out
        // when it copies the element.
        if (value)
            n->flags |= LPXNODE_SPECIFIED;
    }
    return n;
}

xmlnode *LpxCreateAttributeNS(xmlctx *ctx, const lpxtext *uri, const lpxtext *qname, const lpxtext *value) {
    if (!ctx || !qname)
        return nullptr;
    return makeNS(ctx, LPX_ATTRIBUTE_NODE, uri, qname, value);
}

xmlnode *LpxCreateEntityReference(xmlctx *ctx, const lpxtext *name) {
    if (!ctx || !name)
        return nullptr;
    return make(ctx, LPX_ENTREF_NODE, name, nullptr);
}

xmlnode *LpxGetDocument(xmlctx *ctx) {
    return ctx ? ctx->document : nullptr;
}
xmlnode *LpxGetDocumentElement(xmlctx *ctx) {
    // Reads the cached root instead of searching the children of the document.
    return ctx ? ctx->root : nullptr;
}
xmlnode *LpxGetDocType(xmlctx *ctx) {
    return ctx ? ctx->doctype : nullptr;
}
void *LpxGetImplementation(xmlctx *ctx) {
    // The address handed out is that of a field in the context, so it is valid no longer than the
    // context. LpxHasFeature reads a context pointer through it.
    return ctx ? &ctx->impl : nullptr;
}
const char *LpxGetEncoding(xmlctx *ctx) {
    return ctx ? ctx->data_enc_name : nullptr;
}
int LpxIsStandalone(xmlctx *ctx) {
    return ctx && ctx->standalone;
}
int LpxIsSingleChar(xmlctx *ctx) {
    return ctx && ctx->narrow;
}
int LpxIsUnicode(xmlctx *ctx) {
    return ctx && ctx->wide;
}

xmlnode *LpxGetOwnerDocument(xmlnode *node) {
    // A document has no owner. Other nodes report the document of their context, whether or not
    // they are linked below it.
    if (!node || node->type == LPX_DOCUMENT_NODE || !node->ctx)
        return nullptr;
    return node->ctx->document;
}

const char *LpxVersion(void) {
    return "Tarvex XML Parser version 1.0.0";
}

int LpxHasFeature(void *impl, const lpxtext *feature, const lpxtext *version) {
    if (!impl || !feature)
        return 0;
    auto *ctx = *static_cast<xmlctx **>(impl);
    if (!ctx)
        return 0;
    // Feature names compare without regard to case, in the width of the context's data encoding.
    // Zero means equal in both comparisons.
    auto same = [&](const lpxtext *a, const lpxtext *b) {
        if (ctx->wide)
            return lxuCmpBinStr(ctx->uni_ctx, reinterpret_cast<const lxuchar *>(a),
                                reinterpret_cast<const lxuchar *>(b), -1, LXU_CMP_NOCASE) == 0;
        return lstclo(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)) == 0;
    };
    if (!same(feature, kw(ctx, LPXKW_XML)) && !same(feature, kw(ctx, LPXKW_CORE)))
        return 0;
    // A null version asks for the feature in any version. A given one has to equal one of the two
    // keywords exactly.
    if (!version)
        return 1;
    return dataEqual(ctx, version, kw(ctx, LPXKW_V10)) || dataEqual(ctx, version, kw(ctx, LPXKW_V20));
}

lpxtext *LpxSaveString(xmlctx *ctx, const lpxtext *text) {
    if (!ctx || !text)
        return nullptr;
    lpxtext *s = nullptr;
    // The length is counted in bytes up to the first zero byte, so this suits byte encodings;
    // UTF-16 text goes through LpxSaveString2.
    size_t n = std::strlen(reinterpret_cast<const char *>(text));
    if (!guarded(ctx, [&] {
            // An empty string asks for 1 instead of 0. The copy of n + 1 bytes takes the
            // terminator along.
            s = LpxmemStr(ctx, nullptr, n ? n : 1);
            std::memcpy(s, text, n + 1);
        }))
        return nullptr;
    return s;
}

lxuchar *LpxSaveString2(xmlctx *ctx, const lxuchar *text) {
    if (!ctx || !text)
        return nullptr;
    lxuchar *s = nullptr;
    size_t n = lxuStrLen(ctx->uni_ctx, text);
    if (!guarded(ctx, [&] {
            s = LpxmemStr16(ctx, nullptr, n ? n : 1);
            // Counts are in 16-bit units, and the size passed to memcpy covers the terminating
            // unit too.
            std::memcpy(s, text, (n + 1) * sizeof(lxuchar));
        }))
        return nullptr;
    return s;
}

const lpxtext *LpxGetNodeName(const xmlnode *node) {
    return node ? node->name : nullptr;
}
const lpxtext *LpxGetNodeQualifiedName(const xmlnode *node) {
    return node ? node->name : nullptr;
}
const lpxtext *LpxGetNodeNamespace(const xmlnode *node) {
    return node ? node->uri : nullptr;
}
const lpxtext *LpxGetNodePrefix(const xmlnode *node) {
    return node ? node->prefix : nullptr;
}
const lpxtext *LpxGetNodeLocal(const xmlnode *node) {
    return node ? node->local : nullptr;
}
uint32_t LpxGetNodeType(const xmlnode *node) {
    return node ? node->type : 0;
}

const lpxtext *LpxGetNodeValue(const xmlnode *node) {
    // The type must be tested, because value holds the child list in nodes that have children and
    // would be misread as text.
    return hasValue(node) ? static_cast<const lpxtext *>(node->value) : nullptr;
}

// Stores the pointer without copying, so the string must outlive its use in the node. With a null
// value, or a type that has none, nothing changes. The node is returned in every case.
xmlnode *LpxSetNodeValue(xmlnode *node, const lpxtext *value) {
    if (hasValue(node) && value) {
        node->value = const_cast<lpxtext *>(value);
        // The new string belongs to the caller, so the flag that marked the old one as the node's
        // own has to go.
        node->flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
    }
    return node;
}

xmlnode *LpxGetParentNode(const xmlnode *node) {
    // The parent field can be set for bookkeeping in nodes whose type has no parent in the DOM
    // sense; these give null.
    return keepsParent(node) ? node->parent : nullptr;
}
lpxlist *LpxGetChildNodes(const xmlnode *node) {
    return children(node);
}
int LpxHasChildNodes(const xmlnode *node) {
    lpxlist *l = children(node);
    // The list stays in place when its last child is removed, so its first link is tested too.
    return l && l->first;
}
xmlnode *LpxGetFirstChild(const xmlnode *node) {
    lpxlist *l = children(node);
    return l ? reinterpret_cast<xmlnode *>(l->first) : nullptr;
}
xmlnode *LpxGetLastChild(const xmlnode *node) {
    lpxlist *l = children(node);
    return l ? reinterpret_cast<xmlnode *>(l->last) : nullptr;
}
xmlnode *LpxGetPreviousSibling(const xmlnode *node) {
    return node ? node->prev : nullptr;
}
xmlnode *LpxGetNextSibling(const xmlnode *node) {
    return node ? node->next : nullptr;
}
uint32_t LpxNumChildNodes(const lpxlist *list) {
    return LpxmListCount(list);
}
lpxlist *LpxGetAttributes(const xmlnode *node) {
    // The type test is needed because document types and notations keep an id string in attrs.
    return node && node->type == LPX_ELEMENT_NODE ? node->attrs : nullptr;
}
int LpxHasAttributes(const xmlnode *node) {
    return node && node->type == LPX_ELEMENT_NODE && node->attrs;
}
uint32_t LpxNumAttributes(const lpxlist *list) {
    return LpxmListCount(list);
}

// A parent whose type takes no children gives the same code as a null argument, and this code is
// not recorded in the context. A child that is refused for its type or for a cycle is reported
// through LpxErrMsg.
int LpxAppendChild(xmlctx *ctx, xmlnode *parent, xmlnode *child) {
    if (!ctx || !parent || !child || !hasChildren(parent))
        return LPXERR_NULL_ARG;
    return appendChild(ctx, parent, child);
}

// Returns new_child, or null when nothing could be inserted or a fragment stopped halfway. A null
// ref appends at the end.
xmlnode *LpxInsertBefore(xmlctx *ctx, xmlnode *parent, xmlnode *new_child, xmlnode *ref) {
    if (!ctx || !parent || !new_child || !hasChildren(parent))
        return nullptr;
    if (!ref)
        return appendChild(ctx, parent, new_child) == 0 ? new_child : nullptr;
    lpxlist *l = children(parent);
    if (!l || !l->first || !isChildOf(ref, parent))
        return nullptr;
    if (new_child->type == LPX_FRAGMENT_NODE) {
        lpxlist *fl = children(new_child);
        // Each child goes before the same ref, which keeps their order: x and y before r give x,
        // y, r. The next sibling is read first, since insertOne relinks c.
        for (auto *c = fl ? reinterpret_cast<xmlnode *>(fl->first) : nullptr; c;) {
            auto *next = c->next;
            if (!insertOne(parent, c, ref))
                return nullptr;
            c = next;
        }
        return new_child;
    }
    return insertOne(parent, new_child, ref) ? new_child : nullptr;
}

// Puts new_child in the place of old_child and returns old_child, detached but not freed.
// Everything that can refuse the call is tested before the tree is touched.
xmlnode *LpxReplaceChild(xmlctx *ctx, xmlnode *old_child, xmlnode *new_child) {
    if (!ctx || !old_child || !new_child || !old_child->parent)
        return nullptr;
    xmlnode *parent = old_child->parent;
    lpxlist *l = children(parent);
    if (!accepts(parent, new_child) || !l || !isChildOf(old_child, parent))
        return nullptr;
    if (new_child == old_child)
        return old_child;
    if (wouldCycle(parent, new_child))
        return nullptr;
    // The new child has to leave its old list first, as its link fields can serve one list at a
    // time. It may even be a sibling of old_child.
    if (new_child->parent)
        LpxRemoveChild(new_child);
    LpxmListReplace(l, old_child, new_child);
    new_child->parent = parent;
    quillxml::orderChanged(parent->ctx);
    // If the document element was replaced, root must follow: to the new element, or to null when
    // the new node is a comment or the like.
    if (ctx->root == old_child)
        ctx->root = new_child->type == LPX_ELEMENT_NODE ? new_child : nullptr;
    old_child->parent = nullptr;
    old_child->next = old_child->prev = nullptr;
    return old_child;
}

// Takes node out of its parent's list without freeing it, so it can be linked again elsewhere.
// Returns null for a node without a parent. The numbering is left alone, because the remaining
// nodes keep their relative order.
xmlnode *LpxRemoveChild(xmlnode *node) {
    if (!node || !node->parent)
        return nullptr;
    xmlnode *parent = node->parent;
    lpxlist *l = children(parent);
    if (!l)
        return nullptr;
    unlinkFrom(l, node);
    node->parent = nullptr;
    if (node->ctx && node->ctx->root == node)
        node->ctx->root = nullptr;
    return node;
}

// Merges each run of adjacent text children into the first node of the run. Text deeper in the
// tree is not touched, and a node of another type, such as a CDATA section, ends a run.
void LpxNormalize(xmlctx *ctx, xmlnode *element) {
    if (!ctx || !element || element->type != LPX_ELEMENT_NODE)
        return;
    lpxlist *l = children(element);
    if (!l)
        return;
    const size_t unit = ctx->wide ? 2 : 1;
    for (auto *n = reinterpret_cast<xmlnode *>(l->first); n; n = n->next) {
        if (n->type != LPX_TEXT_NODE || !n->next || n->next->type != LPX_TEXT_NODE)
            continue;
        // The run is measured first, so that one allocation holds it all. Texts of 2, 0 and 1
        // units give a total of 3 and a buffer of 4 units with the terminator, 8 bytes in a wide
        // context.
        size_t total = 0;
        for (xmlnode *m = n; m && m->type == LPX_TEXT_NODE; m = m->next)
            total += dataLength(ctx, m->value);
        uint8_t *merged = nullptr;
        // The buffer is taken before any node is unlinked, so a failure leaves this run as it was.
        // Runs merged earlier stay merged.
        if (!guarded(ctx, [&] {
                merged = static_cast<uint8_t *>(LpxmemAllocForNodes(ctx, LPXMEM_CHAR, (total + 1) * unit));
            }))
            return;
        size_t at = 0;
        for (xmlnode *m = n; m && m->type == LPX_TEXT_NODE;) {
            size_t len = dataLength(ctx, m->value);
            if (len)
                std::memcpy(merged + at * unit, m->value, len * unit);
            at += len;
            // Unlinking clears m->next, so it has to be read before. The first node stays linked,
            // as it will carry the merged text.
            xmlnode *next = m->next;
            if (m != n) {
                unlinkFrom(l, m);
                m->parent = nullptr;
                m->link_obj = nullptr;
            }
            m = next;
        }
        std::memset(merged + at * unit, 0, unit);
        // The old values were still being read in the loop above, so the switch to the merged
        // buffer waits until here. The node owns the buffer from now on.
        n->value = merged;
        n->flags |= LPXNODE_OWN_VALUE;
        n->flags &= static_cast<uint16_t>(~LPXNODE_WHITESPACE);
    }
}

// A template cannot have C linkage: the helper is C++ inside the C interface's block.
extern "C++" {
namespace {

// The elements that search finds from root: below an element root only (the DOM never counts the
// element asked among its own matches, while the model's collector starts with its node); from a
// document, or from the document element when root is null, every element of the tree.
template <class Search> lpxlist *elementsFrom(xmlctx *ctx, xmlnode *root, Search &&search) {
    lpxlist *list = nullptr;
    // Decided before a null root is replaced: a null root then lets the document element match,
    // while the same element passed explicitly does not.
    const bool below = root != nullptr && root->type == LPX_ELEMENT_NODE;
    if (!root)
        root = ctx->root;
    if (!guarded(ctx, [&] {
            if (!below) {
                list = search(list, root);
                return;
            }
            if (lpxlist *l = children(root))
                for (auto *n = reinterpret_cast<xmlnode *>(l->first); n; n = n->next)
                    if (n->type == LPX_ELEMENT_NODE)
                        list = search(list, n);
        })) {
        // A raise in the middle of a search drops the matches collected so far instead of
        // returning part of them.
        LpxmListFree(ctx, list, nullptr);
        return nullptr;
    }
    return list;
}

} // namespace
} // extern "C++"

// The caller gives the returned list back through LpxFreeElements.
lpxlist *LpxGetElementsByTagName(xmlctx *ctx, xmlnode *root, const lpxtext *name) {
    if (!ctx || !name)
        return nullptr;
    return elementsFrom(ctx, root,
                        [&](lpxlist *list, xmlnode *from) { return LpxmGetElements(ctx, list, from, name); });
}

// A null uri is passed on to the search; only context and local name are required here.
lpxlist *LpxGetElementsByTagNameNS(xmlctx *ctx, xmlnode *root, const lpxtext *uri, const lpxtext *local) {
    if (!ctx || !local)
        return nullptr;
    return elementsFrom(ctx, root, [&](lpxlist *list, xmlnode *from) {
        return LpxmGetElementsNS(ctx, list, from, uri, local);
    });
}

void LpxFreeElements(xmlctx *ctx, lpxlist *list) {
    if (ctx && list)
        guarded(ctx, [&] { LpxmListFree(ctx, list, nullptr); });
}

xmlnode *LpxGetElementByID(xmlctx *ctx, const lpxtext *id) {
    // The ids are kept in a table of the DTD, so without one there is nothing to find.
    if (!ctx || !id || !ctx->dtd)
        return nullptr;
    return static_cast<xmlnode *>(ctx->wide
                                      ? LpxhashFind2(ctx->dtd->ids, reinterpret_cast<const lxuchar *>(id))
                                      : LpxhashFind(ctx->dtd->ids, id));
}

// Looks the element up in the DTD of the document type's context. An element without a declaration
// gives null.
xmlnode *LpxGetContentModel(xmlnode *doctype, const lpxtext *element_name) {
    if (!doctype || !element_name || !doctype->ctx || !doctype->ctx->dtd)
        return nullptr;
    xmlctx *ctx = doctype->ctx;
    auto *decl = static_cast<lpxelem *>(
        ctx->wide ? LpxhashFind2(ctx->dtd->elements, reinterpret_cast<const lxuchar *>(element_name))
                  : LpxhashFind(ctx->dtd->elements, element_name));
    return decl ? decl->model : nullptr;
}

// Climbs from the node outwards, so the innermost declaration wins. For <a
// xmlns:p="urn:p"><p:b/></a>, asking from p:b for "p" gives "urn:p". An unknown or null prefix
// gives null. Comparison uses the encoding of the node's own context.
const lpxtext *LpxPrefixToURI(const xmlnode *node, const lpxtext *prefix) {
    if (!node || !prefix)
        return nullptr;
    const xmlctx *ctx = node->ctx;
    for (const xmlnode *n = node; n; n = n->parent) {
        if (n->ns_decls)
            for (const lpxlink *i = n->ns_decls->first; i; i = i->next) {
                auto *d = static_cast<const lpxpfns *>(LpxmListObject(i));
                if (dataEqual(ctx, d->prefix, prefix))
                    return d->uri;
            }
        if (!keepsParent(n))
            break;
    }
    return nullptr;
}

// Numbers the document's nodes from first upwards and returns the first number not used, with
// which a caller can go on. Without a document that is first itself.
uint32_t LpxSetDocOrder(xmlctx *ctx, uint32_t first) {
    if (!ctx || !ctx->document)
        return first;
    // The numbers given before from the same first still hold while no node was added or moved: a
    // removal leaves the nodes that stay in order.
    if (ctx->order_doc == ctx->document && ctx->order_first == first)
        return ctx->order_next;
    uint32_t next = first;
    quillxml::walkTree(ctx->document, [&](xmlnode *n) {
        if (n->type >= LPX_NODE_TYPES || !(LpxNodeTypeFlags[n->type] & LPXNT_ORDER))
            return false;
        // An element numbered 5 with two attributes gives them 6 and 7, and the next node numbered
        // gets 8.
        n->doc_order = next++;
        // An element's attributes come right after it.
        if (n->type == LPX_ELEMENT_NODE && n->attrs)
            for (lpxlink *a = n->attrs->first; a; a = a->next)
                static_cast<xmlnode *>(LpxmListObject(a))->doc_order = next++;
        return true;
    });
    // All three values are needed for the shortcut above: the same tree asked for with another
    // first must be numbered again.
    ctx->order_doc = ctx->document;
    ctx->order_first = first;
    ctx->order_next = next;
    return next;
}

uint32_t LpxGetDocOrder(const xmlnode *node) {
    return node ? node->doc_order : 0;
}

void LpxSetBufferSize(xmlctx *ctx, uint32_t size) {
    // Sizes below 32, including 0, are raised to 32.
    if (ctx)
        ctx->buf_size = size < 32 ? 32 : size;
}

// Either output may be null if it is not wanted. Without a context or an open input the line is 0
// and the source null.
void LpxLocation(xmlctx *ctx, int32_t *line_out, const lpxtext **source_out) {
    bool open = ctx && ctx->input;
    if (line_out)
        *line_out = open ? ctx->line : 0;
    if (source_out)
        *source_out = open ? ctx->input->name : nullptr;
}

// The context keeps just the pointer, replacing any earlier one, and null clears it.
vltdomdoc *LpxAssociateDomDoc(xmlctx *ctx, vltdomdoc *association) {
    if (!ctx)
        return nullptr;
    ctx->vltdom = association;
    return association;
}

} // extern "C"
