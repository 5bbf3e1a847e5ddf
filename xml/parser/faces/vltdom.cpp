// The function-table DOM: the association record, the dispatch descriptor and its slots, which
// forward to the Lpx functions, plus the base-URL setter, the document-type binder, prefix and
// default-namespace operations, source locations and the node iterator.
#include "quillxml/vltdom.h"

#include "xml/parser/base/lpxint.h"
#include "xml/parser/dom/lpxdomint.h"

using quillxml::dataLength;

namespace {

// Lets the character-data slots pass a null node on: the context becomes null as well, and what
// happens next is left to the function called.
xmlctx *ctxOf(const xmlnode *n) {
    return n ? n->ctx : nullptr;
}

// An implementation handle is read as a pointer to a slot that holds the context pointer, so its
// first word must be an xmlctx pointer. A null handle gives a null context.
xmlctx *implContext(void *impl) {
    return impl ? *static_cast<xmlctx **>(impl) : nullptr;
}

// The range test comes before the table read, so a node whose type is at or above LPX_NODE_TYPES
// never indexes past LpxNodeTypeFlags; it counts as having none of the bits.
bool typeHas(const xmlnode *n, uint8_t bit) {
    return n && n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & bit);
}

// Guards the namespace slots: ns_decls is read or changed there only for these two node types.
bool elementOrAttr(const xmlnode *n) {
    return n && (n->type == LPX_ELEMENT_NODE || n->type == LPX_ATTRIBUTE_NODE);
}

// The caller must pass a non-null node. Only the head of the list is looked at, which is enough to
// find a default declaration because VltDomSetDefaultNS keeps it at the front.
lpxpfns *firstDecl(const xmlnode *n) {
    return n->ns_decls && n->ns_decls->first ? static_cast<lpxpfns *>(LpxmListObject(n->ns_decls->first))
                                             : nullptr;
}

// The empty prefix, in either width.
const lxuchar kEmptyText[1] = {0};

// The parse slots: on success the handle's document is the context's.
template <class Parse> uint32_t parseInto(vltdomdoc *h, Parse parse) {
    // A handle without a context, such as one set up from a null implementation, yields 1 before
    // any parse function runs.
    if (!h || !h->context)
        return 1;
    // On a non-zero code the handle's document keeps its earlier value, so the caller has to test
    // the result before using it.
    uint32_t err = parse(h->context);
    if (!err)
        h->document = LpxGetDocument(h->context);
    return err;
}

// ---- The slots without export ----

uint32_t VltDomParseFile(vltdomdoc *h, const char *path, const char *encoding, uint32_t flags) {
    return parseInto(h, [&](xmlctx *c) { return LpxFileParse(c, path, encoding, nullptr, nullptr, flags); });
}
uint32_t VltDomParseStream(vltdomdoc *h, void *stream, const char *encoding, uint32_t flags) {
    return parseInto(h,
                     [&](xmlctx *c) { return LpxStreamParse(c, stream, encoding, nullptr, nullptr, flags); });
}
// The print slots take the node before the file or buffer.
void VltDomPrintStream(vltdomdoc *, xmlnode *node, FILE *file, int step, int level) {
    if (node && file)
        LpxPrintStream(file, node, step, level);
}
uint8_t *VltDomPrintBuffer(vltdomdoc *, xmlnode *node, uint8_t *buffer, size_t size, int step, int level) {
    // With no node the buffer is left untouched and null comes back.
    return node ? LpxPrintBuffer(buffer, size, node, step, level) : nullptr;
}
uint32_t VltDomPrintSize(vltdomdoc *, xmlnode *node, int step, int level) {
    return node ? LpxPrintSize(node, step, level) : 0;
}
uint32_t VltDomGetNodeType(vltdomdoc *, xmlnode *node) {
    return LpxGetNodeType(node);
}
const lpxtext *VltDomGetNodeValue(vltdomdoc *, xmlnode *node) {
    return LpxGetNodeValue(node);
}
uint32_t VltDomNumChildNodes(vltdomdoc *, xmlnode *node) {
    return node ? LpxNumChildNodes(LpxGetChildNodes(node)) : 0;
}
const lpxtext *VltDomGetNodeURI(vltdomdoc *, xmlnode *node) {
    // The string handed out is the node's own pointer, not a copy, so the caller must not free it.
    // The same holds for the prefix and local slots below.
    return node ? node->uri : nullptr;
}
const lpxtext *VltDomGetNodePrefix(vltdomdoc *, xmlnode *node) {
    return node ? node->prefix : nullptr;
}
const lpxtext *VltDomGetNodeLocal(vltdomdoc *, xmlnode *node) {
    return node ? node->local : nullptr;
}
// Releases the strings the library owns (each pointer and its flag cleared) and clears local.
void VltDomFreeNodeStrings(vltdomdoc *, xmlnode *node) {
    if (!node || !node->ctx)
        return;
    // The context is read once up front because every release must go through the context that
    // made the memory.
    xmlctx *ctx = node->ctx;
    quillcore::lehGuard(ctx->leh_ctx, [&] {
        // Only types marked LPXNT_VALUE have their value looked at, and only an owned one is
        // freed. A borrowed value keeps its pointer.
        if (typeHas(node, LPXNT_VALUE) && (node->flags & LPXNODE_OWN_VALUE) && node->value) {
            LpxmemFree(ctx, node->value);
            node->value = nullptr;
        }
        if ((node->flags & LPXNODE_OWN_NAME) && node->name) {
            LpxmemFree(ctx, const_cast<lpxtext *>(node->name));
            node->name = nullptr;
        }
        // LPXNODE_OWN_QNAME is the flag that governs the prefix. VltDomSetNodePrefix clears it
        // when it stores a caller's string, which keeps that string from being freed here.
        if ((node->flags & LPXNODE_OWN_QNAME) && node->prefix) {
            LpxmemFree(ctx, const_cast<lpxtext *>(node->prefix));
            node->prefix = nullptr;
        }
    });
    // The flags are cleared outside the guard, so they go even when a release inside it failed,
    // and a second call will not free the same strings again.
    if (typeHas(node, LPXNT_VALUE))
        node->flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
    node->flags &= static_cast<uint16_t>(~(LPXNODE_OWN_NAME | LPXNODE_OWN_QNAME));
    // No ownership flag is consulted for local: it is never freed on its own, only cleared so that
    // it cannot outlast the strings above.
    node->local = nullptr;
}
const lpxtext *VltDomGetAttrValue(vltdomdoc *, xmlnode *attr) {
    return LpxGetAttrValue(attr);
}
int VltDomGetEntityType(vltdomdoc *, xmlnode *entity) {
    // The answer is 1 for a general entity, 2 for a parameter entity and 0 for anything else,
    // including null or another node type. The general flag is tested first and wins if both are
    // set.
    if (!entity || entity->type != LPX_ENTITY_NODE)
        return 0;
    if (entity->flags & LPXNODE_GENERAL_ENTITY)
        return 1;
    return entity->flags & LPXNODE_PARAM_ENTITY ? 2 : 0;
}
// The prefixed declarations of a node, the default one passed over when it comes first. A position
// is an item of the node's list (the declarations themselves may stand in several lists).
const lpxlink *writePair(const lpxlink *item, const lpxtext **prefix, const lpxtext **uri) {
    // At the end of the list the item is null and the caller's prefix and uri variables keep their
    // old contents, so the returned position must be checked first. Either output pointer may be
    // null if that part is not wanted.
    if (item) {
        auto *d = static_cast<const lpxpfns *>(LpxmListObject(item));
        if (prefix)
            *prefix = d->prefix;
        if (uri)
            *uri = d->uri;
    }
    return item;
}
const lpxlink *VltDomGetFirstNSPair(vltdomdoc *, xmlnode *node, const lpxtext **prefix, const lpxtext **uri) {
    if (!elementOrAttr(node) || !node->ns_decls)
        return nullptr;
    const lpxlink *i = node->ns_decls->first;
    // Only the head is tested. With the declarations "", "a", "b" the first pair is "a"; with "a",
    // "b" it is also "a". The item returned is the position to hand to VltDomGetNextNSPair.
    if (i && quillxml::dataEmpty(node->ctx, static_cast<const lpxpfns *>(LpxmListObject(i))->prefix))
        i = i->next;
    return writePair(i, prefix, uri);
}
const lpxlink *VltDomGetNextNSPair(vltdomdoc *, const lpxlink *position, const lpxtext **prefix,
                                   const lpxtext **uri) {
    // The position must still be a link in the list: next is read from it, so changing the
    // declarations between two calls can invalidate it.
    return position ? writePair(position->next, prefix, uri) : nullptr;
}

// ---- The iterator ----

bool shows(const lpxiter *it, const xmlnode *n) {
    // The node type itself is the bit number, so a node of type 3 is shown when the mask has bit
    // 3, value 8. VLTDOM_SHOW_ALL skips this test.
    bool typeShown = it->shown == VLTDOM_SHOW_ALL || (it->shown & (1u << (n->type % 32)));
    // The filter runs only for nodes whose type is shown, and only the answer 1 accepts. Any other
    // answer hides that node alone; its children are still visited, because walk steps on from it.
    return typeShown && (!it->filter || it->filter(const_cast<xmlnode *>(n)) == 1);
}

// Follows the last child down until a node has no list or an empty one. The cast works only
// because a child's list link lies at the very start of its xmlnode record. A node without
// children returns itself.
xmlnode *lastDescendant(xmlnode *n) {
    while (lpxlist *l = quillxml::childList(n)) {
        if (!l->last)
            break;
        n = reinterpret_cast<xmlnode *>(l->last);
    }
    return n;
}

// The node after n in a pre-order walk of root's subtree, or null at its end.
xmlnode *following(const lpxiter *it, xmlnode *n) {
    // A null position means the walk has not begun, so the first step gives the root itself.
    if (!n)
        return it->root;
    lpxlist *l = quillxml::childList(n);
    if (l && l->first)
        return reinterpret_cast<xmlnode *>(l->first);
    // With no child to enter, climb until an ancestor has a next sibling. For root R with children
    // A and B, and C under A, the order is R, A, C, B: from C the climb reaches A and moves to B;
    // from B it reaches R and stops. Testing for the root before next keeps the walk from leaving
    // the subtree through the root's own siblings.
    while (n && n != it->root) {
        if (n->next)
            return n->next;
        n = n->parent;
    }
    return nullptr;
}

// The exact reverse of following. In the tree R with A and B, and C under A, the steps go B, C, A,
// R: B's previous sibling A leads down to C, C has no previous sibling so its parent A comes next,
// and R ends the walk.
xmlnode *preceding(const lpxiter *it, xmlnode *n) {
    if (!n)
        return lastDescendant(it->root);
    // The root must be caught before prev and parent are read, or the walk would go on into the
    // tree around it.
    if (n == it->root)
        return nullptr;
    return n->prev ? lastDescendant(n->prev) : n->parent;
}

// Shared loop of both directions: step moves one node, and nodes that shows refuses are passed
// over. Because current is stored on each step, the position survives between calls and the
// direction may change midway. Running off the end stores null, which is also the starting state,
// so the next call begins a new pass from the root or from the last descendant.
template <class Step> xmlnode *walk(lpxiter *it, Step step) {
    // A detached iterator gives null without moving, so its last position stays in the record.
    if (!it || !it->attached)
        return nullptr;
    for (;;) {
        it->current = step(it, it->current);
        if (!it->current || shows(it, it->current))
            return it->current;
    }
}

} // namespace

extern "C" {

// Fills a handle the caller supplies; nothing is allocated. The document stays null until a parse
// slot succeeds, and the context is the implementation's own, so the handle is of use only while
// that context exists. A null impl is accepted and leaves the context null, which the parse and
// base-URL slots answer with 1.
vltdomdoc *VltDomInitDomDoc(vltdomdoc *doc, void *impl) {
    if (!doc)
        return nullptr;
    doc->document = nullptr;
    doc->descriptor = &VltDomDescriptor;
    doc->context = implContext(impl);
    return doc;
}

// Wraps the given context, or makes a new one when ctx is null. The error code of a failed
// LpxInitialize is dropped, so the caller learns of the failure only through the null result.
// VltDomDestroyImpl is the way to end a context made here.
void *VltDomCreateImpl(vltdomdoc *, xmlctx *ctx) {
    if (!ctx) {
        uint32_t err = 0;
        ctx = LpxInitialize(&err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
        if (!ctx)
            return nullptr;
    }
    return LpxGetImplementation(ctx);
}

// Terminates whichever context the handle leads to, including one the caller passed to
// VltDomCreateImpl. Any vltdomdoc still holding that context must not be used afterwards.
void VltDomDestroyImpl(vltdomdoc *, void *impl) {
    if (xmlctx *ctx = implContext(impl))
        LpxTerminate(ctx);
}

uint32_t VltDomParseURI(vltdomdoc *h, const lpxtext *uri, const char *encoding, uint32_t flags) {
    return parseInto(h, [&](xmlctx *c) { return LpxURIParse(c, uri, encoding, nullptr, nullptr, flags); });
}

uint32_t VltDomParseBuffer(vltdomdoc *h, const uint8_t *buffer, size_t length, const char *encoding,
                           uint32_t flags) {
    return parseInto(
        h, [&](xmlctx *c) { return LpxBufferParse(c, buffer, length, encoding, nullptr, nullptr, flags); });
}

// The root name comes before the encoding in the slot but after it in LpxDTDParse, so the two are
// swapped in the call.
uint32_t VltDomParseDTDURI(vltdomdoc *h, const lpxtext *uri, const lpxtext *name, const char *encoding,
                           uint32_t flags) {
    return parseInto(
        h, [&](xmlctx *c) { return LpxDTDParse(c, uri, 0, encoding, name, nullptr, nullptr, flags); });
}

// Returns 0 on success. Without a handle or context it returns a bare 1, since there is no context
// to report through; the later refusals go through LpxErrMsg.
int VltDomSetBaseURI(vltdomdoc *h, const lpxtext *uri) {
    if (!h || !h->context)
        return 1;
    xmlctx *ctx = h->context;
    if (!uri)
        return LpxErrMsg(ctx, LPXERR_NULL_ARG);
    // The base can be set only while the context's clean field is non-zero; otherwise the call is
    // refused and base_url stays as it was.
    if (!ctx->clean)
        return LpxErrMsg(ctx, 14);
    // The parts point into a block of their own, which lives as long as the context.
    char *buffer = nullptr;
    // When the guard reports a failed allocation, the context's own error code is the result.
    if (!quillcore::lehGuard(ctx->leh_ctx, [&] {
            buffer = static_cast<char *>(LpxmemAlloc(ctx, LPXMEM_CHAR, LPU_BUFSIZE, 0));
        }))
        return ctx->errcode;
    // Parsing into a local keeps a bad URL from leaving a half-filled base_url in the context.
    lpuparts parts{};
    if (!lpuparse(reinterpret_cast<const char *>(uri), buffer, &parts)) {
        // Nothing refers to the buffer after a failed parse, so it is given back at once. On
        // success it must not be freed, because the parts copied to base_url point into it.
        quillcore::lehGuard(ctx->leh_ctx, [&] { LpxmemFree(ctx, buffer); });
        return LpxErrMsg(ctx, LPXERR_URL_PARSE, reinterpret_cast<const char *>(uri));
    }
    ctx->base_url = parts;
    ctx->base_url_set = 1;
    return 0;
}

int VltDomHasFeature(vltdomdoc *, void *impl, const lpxtext *feature, const lpxtext *version) {
    return LpxHasFeature(impl, feature, version);
}

// Only the context of the argument is used, so any node of the document gives the same answer. The
// create slots below treat their document argument the same way.
xmlnode *VltDomGetDTD(vltdomdoc *, xmlnode *document) {
    return document ? LpxGetDocType(document->ctx) : nullptr;
}

// Checks run from cheapest to most specific: missing arguments give 1 and a node that is no
// document gives 13, both without recording an error. A wrong doctype or a context that is not
// clean is reported through LpxErrMsg on the document's context.
int VltDomSetDTD(vltdomdoc *, xmlnode *document, xmlnode *doctype) {
    if (!document || !doctype)
        return 1;
    if (document->type != LPX_DOCUMENT_NODE)
        return 13;
    xmlctx *ctx = document->ctx;
    if (doctype->type != LPX_DOCTYPE_NODE)
        return LpxErrMsg(ctx, 13);
    if (!ctx->clean)
        return LpxErrMsg(ctx, 14);
    // The node and the DTD behind it are set together so that they describe the same type. A
    // doctype without a context leaves dtd null.
    ctx->doctype = doctype;
    ctx->dtd = doctype->ctx ? doctype->ctx->dtd : nullptr;
    // The DTD stays its own context's: cleaning this one must not free it.
    ctx->dtd_shared = 1;
    return 0;
}

void *VltDomGetImpl(vltdomdoc *, xmlnode *node) {
    return node ? LpxGetImplementation(node->ctx) : nullptr;
}
xmlnode *VltDomGetDocumentElem(vltdomdoc *, xmlnode *node) {
    return node ? LpxGetDocumentElement(node->ctx) : nullptr;
}
xmlnode *VltDomCreateElem(vltdomdoc *, xmlnode *document, const lpxtext *name) {
    return document ? LpxCreateElement(document->ctx, name) : nullptr;
}
xmlnode *VltDomCreateFragment(vltdomdoc *, xmlnode *document) {
    return document ? LpxCreateDocumentFragment(document->ctx) : nullptr;
}
xmlnode *VltDomCreateTextNode(vltdomdoc *, xmlnode *document, const lpxtext *text) {
    return document ? LpxCreateTextNode(document->ctx, text) : nullptr;
}
xmlnode *VltDomCreateComment(vltdomdoc *, xmlnode *document, const lpxtext *text) {
    return document ? LpxCreateComment(document->ctx, text) : nullptr;
}
xmlnode *VltDomCreateCDATASection(vltdomdoc *, xmlnode *document, const lpxtext *text) {
    return document ? LpxCreateCDATASection(document->ctx, text) : nullptr;
}
xmlnode *VltDomCreatePI(vltdomdoc *, xmlnode *document, const lpxtext *target, const lpxtext *data) {
    return document ? LpxCreateProcessingInstruction(document->ctx, target, data) : nullptr;
}
xmlnode *VltDomCreateAttr(vltdomdoc *, xmlnode *document, const lpxtext *name, const lpxtext *value) {
    return document ? LpxCreateAttribute(document->ctx, name, value) : nullptr;
}
xmlnode *VltDomCreateEntityRef(vltdomdoc *, xmlnode *document, const lpxtext *name) {
    return document ? LpxCreateEntityReference(document->ctx, name) : nullptr;
}
lpxlist *VltDomGetDocElemsByTag(vltdomdoc *, xmlnode *node, const lpxtext *name) {
    // The search is handed the node itself, so despite the name the argument need not be a
    // document. VltDomGetElemsByTag makes the same call.
    return node ? LpxGetElementsByTagName(node->ctx, node, name) : nullptr;
}
uint32_t VltDomSetDocOrder(vltdomdoc *, xmlnode *node, uint32_t first) {
    return node ? LpxSetDocOrder(node->ctx, first) : 0;
}
uint32_t VltDomGetLastError(vltdomdoc *, xmlnode *node) {
    // The code belongs to the context, not to the node: every node of one context reports the same
    // last error.
    return node && node->ctx ? node->ctx->errcode : 0;
}
const lpxtext *VltDomGetNodeName(vltdomdoc *, xmlnode *node) {
    return node ? node->name : nullptr;
}
xmlnode *VltDomSetNodeValue(vltdomdoc *, xmlnode *node, const lpxtext *value) {
    return LpxSetNodeValue(node, value);
}
xmlnode *VltDomGetParentNode(vltdomdoc *, xmlnode *node) {
    // Types not marked LPXNT_PARENT report no parent, even when the field holds something.
    // VltDomGetXSLParentNode returns the field unfiltered, which for an attribute is its owning
    // element.
    return typeHas(node, LPXNT_PARENT) ? node->parent : nullptr;
}
xmlnode *VltDomGetXSLParentNode(vltdomdoc *, xmlnode *node) {
    return node ? node->parent : nullptr;
}
int VltDomHasChildNodes(vltdomdoc *, xmlnode *node) {
    return LpxHasChildNodes(node);
}
lpxlist *VltDomGetChildNodes(vltdomdoc *, xmlnode *node) {
    return node ? quillxml::childList(node) : nullptr;
}
xmlnode *VltDomGetFirstChild(vltdomdoc *, xmlnode *node) {
    return LpxGetFirstChild(node);
}
xmlnode *VltDomGetLastChild(vltdomdoc *, xmlnode *node) {
    return LpxGetLastChild(node);
}
xmlnode *VltDomAppendChild(vltdomdoc *, xmlnode *parent, xmlnode *child) {
    if (!parent || !child)
        return nullptr;
    // LpxAppendChild reports success as 0; the slot turns that into the child, or null on failure.
    return LpxAppendChild(parent->ctx, parent, child) == 0 ? child : nullptr;
}
xmlnode *VltDomInsertBefore(vltdomdoc *, xmlnode *parent, xmlnode *new_child, xmlnode *ref) {
    // Without a parent nothing is linked and new_child comes back as it was, so a non-null result
    // alone does not show that an insertion took place.
    if (!parent)
        return new_child;
    return LpxInsertBefore(parent->ctx, parent, new_child, ref);
}
xmlnode *VltDomReplaceChild(vltdomdoc *, xmlnode *old_child, xmlnode *new_child) {
    // The context is taken from new_child, so that is the argument tested for null here; old_child
    // goes on unchecked.
    return new_child ? LpxReplaceChild(new_child->ctx, old_child, new_child) : nullptr;
}
xmlnode *VltDomRemoveChild(vltdomdoc *, xmlnode *node) {
    return LpxRemoveChild(node);
}
xmlnode *VltDomGetPrevSibling(vltdomdoc *, xmlnode *node) {
    return node ? node->prev : nullptr;
}
xmlnode *VltDomGetNextSibling(vltdomdoc *, xmlnode *node) {
    return node ? node->next : nullptr;
}
lpxlist *VltDomGetAttrs(vltdomdoc *, xmlnode *node) {
    return LpxGetAttributes(node);
}
uint32_t VltDomNumAttrs(vltdomdoc *, xmlnode *node) {
    // The type test matters because attrs is not always a list: a document type keeps its system
    // id string there, and counting that would read text as list fields.
    return node && node->type == LPX_ELEMENT_NODE ? LpxmListCount(node->attrs) : 0;
}

// Rebuilds the qualified name as prefix, colon and local part, and returns it. A node must already
// have a URI and a prefix, so this changes a prefix but cannot give one to an unprefixed node. The
// result belongs to the node and the caller must not free it.
const lpxtext *VltDomSetNodePrefix(vltdomdoc *, xmlnode *node, const lpxtext *prefix) {
    if (!node || !node->uri || !node->prefix || !prefix || !node->local)
        return nullptr;
    xmlctx *ctx = node->ctx;
    // Lengths are counted in characters, so each offset and copy size is multiplied by the bytes
    // per character: 2 in a wide context, 1 otherwise.
    const size_t unit = ctx->wide ? 2 : 1;
    size_t p = dataLength(ctx, prefix), l = dataLength(ctx, node->local);
    uint8_t *name = nullptr;
    // The two extra characters are the colon and the terminator. Prefix "ab" and local "item" need
    // 2 + 4 + 2 = 8 characters: the colon at index 2, the local part at 3 to 6 and the zero at 7.
    // If allocation fails, null is returned and the node is unchanged.
    if (!quillcore::lehGuard(ctx->leh_ctx, [&] {
            name = static_cast<uint8_t *>(
                LpxmemAlloc(ctx, ctx->wide ? LPXMEM_LXUCHAR : LPXMEM_CHAR, p + l + 2, 0));
        }))
        return nullptr;
    std::memcpy(name, prefix, p * unit);
    if (ctx->wide)
        reinterpret_cast<lxuchar *>(name)[p] = ':';
    else
        name[p] = ':';
    std::memcpy(name + (p + 1) * unit, node->local, l * unit);
    std::memset(name + (p + 1 + l) * unit, 0, unit);
    // The caller's prefix is stored, not copied, so it must live as long as the node uses it.
    // Clearing the ownership flag keeps VltDomFreeNodeStrings from releasing it.
    node->prefix = prefix;
    node->flags &= static_cast<uint16_t>(~LPXNODE_OWN_QNAME);
    // Only a name the node owns is freed; one that belongs elsewhere is simply let go.
    if ((node->flags & LPXNODE_OWN_NAME) && node->name)
        quillcore::lehGuard(ctx->leh_ctx, [&] { LpxmemFree(ctx, const_cast<lpxtext *>(node->name)); });
    node->name = name;
    // Marks the new block as the node's, so a later prefix change or VltDomFreeNodeStrings
    // releases it.
    node->flags |= LPXNODE_OWN_NAME;
    return name;
}

xmlnode *VltDomGetOwnerDocument(vltdomdoc *, xmlnode *node) {
    return LpxGetOwnerDocument(node);
}
xmlnode *VltDomCloneNode(vltdomdoc *, xmlnode *node, int deep) {
    return node ? LpxCloneNode(node->ctx, node, deep) : nullptr;
}
void VltDomNormalize(vltdomdoc *, xmlnode *element) {
    if (element)
        LpxNormalize(element->ctx, element);
}
int32_t VltDomGetSourceLine(vltdomdoc *, xmlnode *node) {
    return node ? node->line : 0;
}
xmlnode *VltDomGetSourceEntity(vltdomdoc *, xmlnode *node) {
    // The entity is optional even where a location exists, so both links are tested before the
    // entity's node is read.
    if (!node || !node->loc || !node->loc->entity)
        return nullptr;
    return node->loc->entity->node;
}
const lpxtext *VltDomGetSourceLocation(vltdomdoc *, xmlnode *node) {
    return node && node->loc ? node->loc->name : nullptr;
}
uint32_t VltDomGetDocOrder(vltdomdoc *, xmlnode *node) {
    return LpxGetDocOrder(node);
}
const lpxtext *VltDomPrefixToURI(vltdomdoc *, xmlnode *node, const lpxtext *prefix) {
    return LpxPrefixToURI(node, prefix);
}

void VltDomFreeNode(vltdomdoc *, xmlnode *node) {
    // Only a node made on its own and linked nowhere. A record of a node block (what the DOM calls
    // make) without children or attributes goes to the context's spare records, which the next
    // node a DOM call makes takes first; a record allocated alone goes, and so does its entry in
    // the context's list of such nodes, which LpxClean would otherwise release a second time.
    if (!node || !node->ctx || node->parent || node->next || node->prev)
        return;
    xmlctx *ctx = node->ctx;
    // Records inside a block cannot be freed singly, which is why they are recycled. The node's
    // strings are not released on either path, so VltDomFreeNodeStrings has to be called before
    // this slot, while the node is still valid.
    if (node->flags & LPXNODE_IN_BLOCK) {
        lpxlist *attrs = LpxGetAttributes(node);
        // The context's document and any node that still has children or attributes stay as they
        // are, since reusing the record would cut off what hangs from it.
        if (node == ctx->document || LpxGetFirstChild(node) || (attrs && LpxNumAttributes(attrs)))
            return;
        // The spare records form a stack linked through next, so the record freed last is the
        // first in line.
        node->next = ctx->spare_nodes;
        ctx->spare_nodes = node;
        return;
    }
    lpxlist *loose = ctx->loose_nodes;
    // A node that is not in the list is left alone: nothing is freed without a matching entry.
    for (lpxlink *i = loose ? loose->first : nullptr; i; i = i->next) {
        if (LpxmListObject(i) != node)
            continue;
        quillcore::lehGuard(ctx->leh_ctx, [&] {
            // The entry must leave the list before the node is freed, or the list would keep a
            // link to released memory.
            LpxmListDelete(loose, i);
            // A link with its own object pointer is a separate block and needs its own release. A
            // link without one is part of the node's record and goes with it.
            if (i->object)
                LpxmemFree(ctx, i);
            LpxmemFree(ctx, node);
        });
        // Returning at once is required, because both the link and the node are gone and the loop
        // must not read i->next.
        return;
    }
}

xmlnode *VltDomGetNodeListItem(vltdomdoc *, lpxlist *list, uint32_t index) {
    return LpxGetChildNode(list, index);
}
uint32_t VltDomGetNodeListLength(vltdomdoc *, lpxlist *list) {
    return LpxmListCount(list);
}
xmlnode *VltDomGetNodeMapItem(vltdomdoc *, lpxlist *map, uint32_t index) {
    return LpxGetChildNode(map, index);
}
xmlnode *VltDomGetNamedItem(vltdomdoc *, lpxlist *map, const lpxtext *name) {
    return LpxGetNamedItem(map, name, nullptr);
}
xmlnode *VltDomSetNamedItem(vltdomdoc *, lpxlist *map, xmlnode *node) {
    xmlnode *replaced = nullptr;
    // The status of the call is not passed on, so a null result means that no node was replaced,
    // not that the new one went in. The other slots that return a replaced node work the same way.
    LpxSetNamedItem(quillxml::listContext(map), map, node, &replaced);
    return replaced;
}
xmlnode *VltDomRemoveNamedItem(vltdomdoc *, lpxlist *map, const lpxtext *name) {
    return LpxRemoveNamedItem(map, name);
}
uint32_t VltDomGetNodeMapLength(vltdomdoc *, lpxlist *map) {
    return LpxNodeMapLength(map);
}
const lpxtext *VltDomGetCharData(vltdomdoc *, xmlnode *node) {
    return LpxGetCharData(node);
}
xmlnode *VltDomSetCharData(vltdomdoc *, xmlnode *node, const lpxtext *data) {
    return LpxSetCharData(node, data);
}
uint32_t VltDomGetCharDataLength(vltdomdoc *, xmlnode *node) {
    return LpxGetCharLength(node);
}
lpxtext *VltDomSubstringData(vltdomdoc *, xmlnode *node, uint32_t offset, uint32_t count) {
    return LpxSubstringData(ctxOf(node), node, offset, count);
}
void VltDomAppendData(vltdomdoc *, xmlnode *node, const lpxtext *data, const lpxtext **previous) {
    quillxml::appendData(ctxOf(node), node, data, previous);
}
void VltDomInsertData(vltdomdoc *, xmlnode *node, uint32_t offset, const lpxtext *data,
                      const lpxtext **previous) {
    quillxml::insertData(ctxOf(node), node, offset, data, previous);
}
void VltDomDeleteData(vltdomdoc *, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext **previous) {
    quillxml::deleteData(ctxOf(node), node, offset, count, previous);
}
void VltDomReplaceData(vltdomdoc *, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data,
                       const lpxtext **previous) {
    quillxml::replaceData(ctxOf(node), node, offset, count, data, previous);
}
const lpxtext *VltDomGetAttrName(vltdomdoc *, xmlnode *attr) {
    return LpxGetAttrName(attr);
}
int VltDomGetAttrSpecified(vltdomdoc *, xmlnode *attr) {
    return LpxGetAttrSpecified(attr);
}
xmlnode *VltDomSetAttrValue(vltdomdoc *, xmlnode *attr, const lpxtext *value) {
    return LpxSetAttrValue(attr, value);
}
xmlnode *VltDomGetOwnerElem(vltdomdoc *, xmlnode *attr) {
    // The parent's type is checked as well as the attribute's, so an attribute that stands alone
    // gives null.
    return attr && attr->type == LPX_ATTRIBUTE_NODE && attr->parent && attr->parent->type == LPX_ELEMENT_NODE
               ? attr->parent
               : nullptr;
}
const lpxtext *VltDomGetTag(vltdomdoc *, xmlnode *element) {
    return LpxGetTagName(element);
}
const lpxtext *VltDomGetAttr(vltdomdoc *, xmlnode *element, const lpxtext *name) {
    return LpxGetAttribute(element, name);
}
xmlnode *VltDomSetAttr(vltdomdoc *, xmlnode *element, const lpxtext *name, const lpxtext *value) {
    return element ? LpxSetAttribute(element->ctx, element, name, value) : nullptr;
}
xmlnode *VltDomRemoveAttr(vltdomdoc *, xmlnode *element, const lpxtext *name) {
    return LpxRemoveAttribute(element, name);
}
xmlnode *VltDomGetAttrNode(vltdomdoc *, xmlnode *element, const lpxtext *name) {
    return LpxGetAttributeNode(element, name);
}
xmlnode *VltDomSetAttrNode(vltdomdoc *, xmlnode *element, xmlnode *attr) {
    xmlnode *replaced = nullptr;
    if (element)
        LpxSetAttributeNode(element->ctx, element, attr, &replaced);
    return replaced;
}
xmlnode *VltDomRemoveAttrNode(vltdomdoc *, xmlnode *element, xmlnode *attr) {
    return LpxRemoveAttributeNode(element, attr);
}
lpxlist *VltDomGetElemsByTag(vltdomdoc *, xmlnode *node, const lpxtext *name) {
    return node ? LpxGetElementsByTagName(node->ctx, node, name) : nullptr;
}
xmlnode *VltDomSplitText(vltdomdoc *, xmlnode *node, uint32_t offset) {
    return LpxSplitText(ctxOf(node), node, offset);
}
const lpxtext *VltDomGetDTDName(vltdomdoc *, xmlnode *doctype) {
    return LpxGetDocTypeName(doctype);
}
lpxlist *VltDomGetDTDEntities(vltdomdoc *, xmlnode *doctype) {
    return LpxGetDocTypeEntities(doctype);
}
lpxlist *VltDomGetDTDNotations(vltdomdoc *, xmlnode *doctype) {
    return LpxGetDocTypeNotations(doctype);
}
// A document type keeps its public id in decl and its system id in attrs.
const lpxtext *VltDomGetDTDPubID(vltdomdoc *, xmlnode *doctype) {
    // Both id slots test the type first because decl and attrs hold ids only in a document type;
    // in an element attrs is a list.
    return doctype && doctype->type == LPX_DOCTYPE_NODE ? static_cast<const lpxtext *>(doctype->decl)
                                                        : nullptr;
}
const lpxtext *VltDomGetDTDSysID(vltdomdoc *, xmlnode *doctype) {
    return doctype && doctype->type == LPX_DOCTYPE_NODE ? reinterpret_cast<const lpxtext *>(doctype->attrs)
                                                        : nullptr;
}
xmlnode *VltDomGetDTDInternalSubset(vltdomdoc *, xmlnode *doctype, const lpxtext *element_name) {
    // What comes back is the content model found for element_name, not the text of a subset.
    return LpxGetContentModel(doctype, element_name);
}
const lpxtext *VltDomGetNotationPubID(vltdomdoc *, xmlnode *notation) {
    return LpxGetNotationPubID(notation);
}
const lpxtext *VltDomGetNotationSysID(vltdomdoc *, xmlnode *notation) {
    return LpxGetNotationSysID(notation);
}
const lpxtext *VltDomGetEntityPubID(vltdomdoc *, xmlnode *entity) {
    return LpxGetEntityPubID(entity);
}
const lpxtext *VltDomGetEntitySysID(vltdomdoc *, xmlnode *entity) {
    return LpxGetEntitySysID(entity);
}
const lpxtext *VltDomGetEntityNotation(vltdomdoc *, xmlnode *entity) {
    return LpxGetEntityNotation(entity);
}
const lpxtext *VltDomGetPITarget(vltdomdoc *, xmlnode *pi) {
    return LpxGetPITarget(pi);
}
const lpxtext *VltDomGetPIData(vltdomdoc *, xmlnode *pi) {
    return LpxGetPIData(pi);
}
xmlnode *VltDomSetPIData(vltdomdoc *, xmlnode *pi, const lpxtext *data) {
    return LpxSetPIData(pi, data);
}

// ---- Table B ----

xmlnode *VltDomCreateDTD(vltdomdoc *, void *impl, const lpxtext *qname, const lpxtext *public_id,
                         const lpxtext *system_id) {
    return LpxCreateDocumentType(implContext(impl), qname, public_id, system_id);
}
xmlnode *VltDomCreateDocument(vltdomdoc *, void *impl, const lpxtext *uri, const lpxtext *qname,
                              xmlnode *doctype) {
    return LpxCreateDocumentNS(implContext(impl), uri, qname, doctype);
}
xmlnode *VltDomImportNode(vltdomdoc *, xmlnode *document, xmlnode *node, int deep) {
    xmlnode *copy = nullptr;
    // LpxImportNode reports success as 0 and delivers the copy through its last argument; any
    // other status gives null.
    return document && LpxImportNode(document->ctx, node, deep, &copy) == 0 ? copy : nullptr;
}
xmlnode *VltDomCreateElemNS(vltdomdoc *, xmlnode *document, const lpxtext *uri, const lpxtext *qname) {
    return document ? LpxCreateElementNS(document->ctx, uri, qname) : nullptr;
}
xmlnode *VltDomCreateAttrNS(vltdomdoc *, xmlnode *document, const lpxtext *uri, const lpxtext *qname,
                            const lpxtext *value) {
    return document ? LpxCreateAttributeNS(document->ctx, uri, qname, value) : nullptr;
}
lpxlist *VltDomGetDocElemsByTagNS(vltdomdoc *, xmlnode *node, const lpxtext *uri, const lpxtext *local) {
    return node ? LpxGetElementsByTagNameNS(node->ctx, node, uri, local) : nullptr;
}
xmlnode *VltDomGetDocElemByID(vltdomdoc *, xmlnode *node, const lpxtext *id) {
    // The node supplies only the context, so the lookup is not limited to the nodes below it.
    return node ? LpxGetElementByID(node->ctx, id) : nullptr;
}
const lpxtext *VltDomGetAttrNS(vltdomdoc *, xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return LpxGetAttributeNS(element, uri, local);
}
xmlnode *VltDomSetAttrNS(vltdomdoc *, xmlnode *element, const lpxtext *uri, const lpxtext *qname,
                         const lpxtext *value) {
    return element ? LpxSetAttributeNS(element->ctx, element, uri, qname, value) : nullptr;
}
xmlnode *VltDomRemoveAttrNS(vltdomdoc *, xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return quillxml::removeAttributeNS(element, uri, local);
}
xmlnode *VltDomGetAttrNodeNS(vltdomdoc *, xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return LpxGetAttributeNodeNS(element, uri, local);
}
xmlnode *VltDomSetAttrNodeNS(vltdomdoc *, xmlnode *element, xmlnode *attr) {
    xmlnode *replaced = nullptr;
    if (element)
        LpxSetAttributeNodeNS(element->ctx, element, attr, &replaced);
    return replaced;
}
int VltDomHasAttr(vltdomdoc *, xmlnode *element, const lpxtext *name) {
    return LpxHasAttribute(element, name);
}
int VltDomHasAttrNS(vltdomdoc *, xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return LpxHasAttributeNS(element, uri, local);
}
lpxlist *VltDomGetElemsByTagNS(vltdomdoc *, xmlnode *node, const lpxtext *uri, const lpxtext *local) {
    return node ? LpxGetElementsByTagNameNS(node->ctx, node, uri, local) : nullptr;
}
xmlnode *VltDomGetNamedItemNS(vltdomdoc *, lpxlist *map, const lpxtext *uri, const lpxtext *local) {
    return LpxGetNamedItemNS(map, uri, local, nullptr);
}
xmlnode *VltDomSetNamedItemNS(vltdomdoc *, lpxlist *map, xmlnode *node) {
    xmlnode *replaced = nullptr;
    LpxSetNamedItemNS(quillxml::listContext(map), map, node, &replaced);
    return replaced;
}
xmlnode *VltDomRemoveNamedItemNS(vltdomdoc *, lpxlist *map, const lpxtext *uri, const lpxtext *local) {
    return LpxRemoveNamedItemNS(map, uri, local);
}

// Answers from the head of the node's declaration list alone, and gives null when that head has a
// prefix. The list may be shared with the parent, so an inherited default is found too.
const lpxtext *VltDomGetDefaultNS(vltdomdoc *, xmlnode *node) {
    if (!elementOrAttr(node))
        return nullptr;
    lpxpfns *d = firstDecl(node);
    return d && quillxml::dataEmpty(node->ctx, d->prefix) ? d->uri : nullptr;
}

// Sets or replaces the default declaration of one node without affecting others that share its
// list. A null uri is ignored, so this cannot remove a default. The uri is stored, not copied, and
// must outlive the declaration. A failure inside the guard is not returned to the caller.
void VltDomSetDefaultNS(vltdomdoc *, xmlnode *node, const lpxtext *uri) {
    if (!elementOrAttr(node) || !uri)
        return;
    xmlctx *ctx = node->ctx;
    quillcore::lehGuard(ctx->leh_ctx, [&] {
        // A parsed element may share its list of declarations in scope with its parent and
        // siblings: it gets a list of its own before anything changes.
        lpxlist *l = node->ns_decls;
        // The flag alone is not enough: a list borrowed from a parent can carry it too, so owner
        // must also be this node.
        if (!l || !(l->count & LPXLIST_NODE_OWNER) || l->owner != node) {
            l = l ? LpxmListCopy(ctx, l) : nullptr;
            if (!l)
                l = LpxmListMake(ctx);
            l->owner = node;
            // The flag shares the count field with the number of entries, so it is added with OR,
            // and count must not be read as a plain number.
            l->count |= LPXLIST_NODE_OWNER;
            node->ns_decls = l;
        }
        auto *d = static_cast<lpxpfns *>(LpxmemAlloc(ctx, LPXMEM_PFNS, 1, 1));
        // The prefix points at a static constant, so it must never be released through the
        // context.
        d->prefix = reinterpret_cast<const lpxtext *>(kEmptyText);
        d->uri = uri;
        lpxlink *first = l->first;
        // An existing default is replaced in place, so the list never gains a second empty prefix
        // at its head.
        if (first && quillxml::dataEmpty(ctx, static_cast<lpxpfns *>(LpxmListObject(first))->prefix)) {
            if (first->object) {
                // Redirecting the link leaves the shared declaration as it was, so the element it
                // came from keeps its own default.
                first->object = d; // the link took over another element's declaration
            } else {
                // Here the link is part of the declaration, which is this list's own, so its uri
                // can be changed directly and the new record is not needed.
                static_cast<lpxpfns *>(LpxmListObject(first))->uri = uri;
                LpxmemFree(ctx, d);
            }
            return;
        }
        // Adding at the front keeps the default first, which VltDomGetDefaultNS and
        // VltDomGetFirstNSPair depend on.
        LpxmListPrepend(ctx, l, d);
    });
}

// ---- Table C ----

void VltDomIterDetach(vltdomdoc *, lpxiter *iter) {
    // Detaching frees nothing; it only makes later steps return null. Passing the same record to
    // VltDomIterCreate puts it to use again.
    if (iter)
        iter->attached = 0;
}

xmlnode *VltDomIterNext(vltdomdoc *, lpxiter *iter) {
    return walk(iter, following);
}

xmlnode *VltDomIterPrev(vltdomdoc *, lpxiter *iter) {
    return walk(iter, preceding);
}

// Prepares a record the caller passes, overwriting its state, or allocates one from the root's
// context when iter is null. A root with a context and a non-zero mask are needed in both cases.
// The filter may be null, and then the mask alone decides.
lpxiter *VltDomIterCreate(vltdomdoc *, lpxiter *iter, xmlnode *root, uint32_t shown, vltdomfilter filter,
                          uint8_t flag) {
    if (!root || !shown || !root->ctx)
        return nullptr;
    if (!iter && !quillcore::lehGuard(root->ctx->leh_ctx, [&] {
            iter = static_cast<lpxiter *>(LpxmemAllocRecord(root->ctx, sizeof(lpxiter), 1));
        }))
        return nullptr;
    iter->root = root;
    // A null position means "before the first step": the next forward step starts at the root, the
    // next backward step at the last descendant.
    iter->current = nullptr;
    iter->shown = shown;
    iter->filter = filter;
    iter->attached = 1;
    iter->flag = flag;
    return iter;
}

} // extern "C"

namespace {

// Drops the signature so that functions of different types fit in one table. Whoever calls a slot
// must cast it back to the function's exact type first, as calling through another type is
// undefined in C++.
template <class F> vltdomslot slot(F f) {
    return reinterpret_cast<vltdomslot>(f);
}

// Callers reach these functions by position, so the order is part of the interface: an entry added
// or removed in the middle shifts all that follow. The compiler rejects too many entries, but too
// few would silently leave null slots at the end.
const vltdomslot kTableA[VLTDOM_SLOTS_A] = {
    slot(VltDomCreateImpl),
    slot(VltDomDestroyImpl),
    slot(VltDomParseURI),
    slot(VltDomParseFile),
    slot(VltDomParseBuffer),
    slot(VltDomParseStream),
    slot(VltDomParseDTDURI),
    slot(VltDomPrintStream),
    slot(VltDomPrintBuffer),
    slot(VltDomPrintSize),
    slot(VltDomSetBaseURI),
    slot(VltDomHasFeature),
    slot(VltDomGetDTD),
    slot(VltDomSetDTD),
    slot(VltDomGetImpl),
    slot(VltDomGetDocumentElem),
    slot(VltDomCreateElem),
    slot(VltDomCreateFragment),
    slot(VltDomCreateTextNode),
    slot(VltDomCreateComment),
    slot(VltDomCreateCDATASection),
    slot(VltDomCreatePI),
    slot(VltDomCreateAttr),
    slot(VltDomCreateEntityRef),
    slot(VltDomGetDocElemsByTag),
    slot(VltDomSetDocOrder),
    slot(VltDomGetLastError),
    slot(VltDomGetNodeName),
    slot(VltDomGetNodeType),
    slot(VltDomGetNodeValue),
    slot(VltDomSetNodeValue),
    slot(VltDomGetParentNode),
    slot(VltDomGetXSLParentNode),
    slot(VltDomHasChildNodes),
    slot(VltDomGetChildNodes),
    slot(VltDomNumChildNodes),
    slot(VltDomGetFirstChild),
    slot(VltDomGetLastChild),
    slot(VltDomAppendChild),
    slot(VltDomInsertBefore),
    slot(VltDomReplaceChild),
    slot(VltDomRemoveChild),
    slot(VltDomGetPrevSibling),
    slot(VltDomGetNextSibling),
    slot(VltDomGetAttrs),
    slot(VltDomNumAttrs),
    slot(VltDomGetNodeURI),
    slot(VltDomGetNodePrefix),
    slot(VltDomSetNodePrefix),
    slot(VltDomGetNodeLocal),
    slot(VltDomGetOwnerDocument),
    slot(VltDomCloneNode),
    slot(VltDomNormalize),
    slot(VltDomGetSourceLine),
    slot(VltDomGetSourceEntity),
    slot(VltDomGetSourceLocation),
    slot(VltDomGetDocOrder),
    slot(VltDomPrefixToURI),
    slot(VltDomFreeNode),
    slot(VltDomFreeNodeStrings),
    slot(VltDomGetNodeListItem),
    slot(VltDomGetNodeListLength),
    slot(VltDomGetNodeMapItem),
    slot(VltDomGetNamedItem),
    slot(VltDomSetNamedItem),
    slot(VltDomRemoveNamedItem),
    slot(VltDomGetNodeMapLength),
    slot(VltDomGetCharData),
    slot(VltDomSetCharData),
    slot(VltDomGetCharDataLength),
    slot(VltDomSubstringData),
    slot(VltDomAppendData),
    slot(VltDomInsertData),
    slot(VltDomDeleteData),
    slot(VltDomReplaceData),
    slot(VltDomGetAttrName),
    slot(VltDomGetAttrSpecified),
    slot(VltDomGetAttrValue),
    slot(VltDomSetAttrValue),
    slot(VltDomGetOwnerElem),
    slot(VltDomGetTag),
    slot(VltDomGetAttr),
    slot(VltDomSetAttr),
    slot(VltDomRemoveAttr),
    slot(VltDomGetAttrNode),
    slot(VltDomSetAttrNode),
    slot(VltDomRemoveAttrNode),
    slot(VltDomGetElemsByTag),
    slot(VltDomSplitText),
    slot(VltDomGetDTDName),
    slot(VltDomGetDTDEntities),
    slot(VltDomGetDTDNotations),
    slot(VltDomGetDTDPubID),
    slot(VltDomGetDTDSysID),
    slot(VltDomGetDTDInternalSubset),
    slot(VltDomGetNotationPubID),
    slot(VltDomGetNotationSysID),
    slot(VltDomGetEntityPubID),
    slot(VltDomGetEntitySysID),
    slot(VltDomGetEntityNotation),
    slot(VltDomGetEntityType),
    slot(VltDomGetPITarget),
    slot(VltDomGetPIData),
    slot(VltDomSetPIData),
};

// The namespace-aware counterparts and the namespace declaration slots, bound by position just as
// in the first table.
const vltdomslot kTableB[VLTDOM_SLOTS_B] = {
    slot(VltDomCreateDTD),      slot(VltDomCreateDocument), slot(VltDomImportNode),
    slot(VltDomCreateElemNS),   slot(VltDomCreateAttrNS),   slot(VltDomGetDocElemsByTagNS),
    slot(VltDomGetDocElemByID), slot(VltDomGetAttrNS),      slot(VltDomSetAttrNS),
    slot(VltDomRemoveAttrNS),   slot(VltDomGetAttrNodeNS),  slot(VltDomSetAttrNodeNS),
    slot(VltDomHasAttr),        slot(VltDomHasAttrNS),      slot(VltDomGetElemsByTagNS),
    slot(VltDomGetNamedItemNS), slot(VltDomSetNamedItemNS), slot(VltDomRemoveNamedItemNS),
    slot(VltDomGetDefaultNS),   slot(VltDomSetDefaultNS),   slot(VltDomGetFirstNSPair),
    slot(VltDomGetNextNSPair),
};

// The iterator slots sit at 0, 1, 2 and 10; the rest are null and must be tested before a call.
// The nulls hold the places, so dropping them would move VltDomIterCreate away from index 10.
const vltdomslot kTableC[VLTDOM_SLOTS_C] = {
    slot(VltDomIterDetach),
    slot(VltDomIterNext),
    slot(VltDomIterPrev),
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    slot(VltDomIterCreate),
    nullptr,
};

} // namespace

// The one descriptor that VltDomInitDomDoc stores in each handle. It and its tables are constant
// and static, so handles share it without owning or releasing it.
extern "C" const vltdomdesc VltDomDescriptor = {kTableA, kTableB, kTableC};
