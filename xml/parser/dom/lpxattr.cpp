// The DOM's attributes, named node maps, character data and the accessors of processing
// instructions, entities, notations and document types. Lookups walk lists from the first item;
// an edit of character data makes a new string owned by the node, an append grows the one it owns.
#include "quillxml/lpxdom.h"
#include "quillxml/lpxnode.h"
#include "xml/parser/base/lpxint.h"
#include "xml/parser/dom/lpxdomint.h"

#include <algorithm>
#include <initializer_list>

using quillxml::dataEqual;
using quillxml::dataLength;
using quillxml::kw;

namespace {

// An item takes one of two shapes: the node itself, chained through its own next and prev, or a
// separate link record whose object points to the node. Code that walks a list must come through
// here rather than cast the item.
xmlnode *nodeOf(const lpxlink *item) {
    return static_cast<xmlnode *>(LpxmListObject(item));
}

// Accepts null, so the accessors below can pass an unchecked argument or a failed lookup straight
// in and get their refusal value.
bool isType(const xmlnode *n, uint8_t type) {
    return n && n->type == type;
}

bool isCharData(const xmlnode *n) {
    return n && (n->type == LPX_TEXT_NODE || n->type == LPX_CDATA_NODE);
}

// Runs work inside a frame of the context, so that an allocation failure comes back as a refused
// call. False when a raise landed.
template <class Work> bool guarded(xmlctx *ctx, Work &&work) {
    return quillcore::lehGuard(ctx->leh_ctx, work);
}

// A namespace matches when both are absent or both are present and equal: no wildcard.
bool sameUri(const xmlctx *ctx, const lpxtext *own, const lpxtext *uri) {
    return own ? uri && dataEqual(ctx, own, uri) : !uri;
}

bool matchesName(const xmlnode *n, const lpxtext *name) {
    return dataEqual(n->ctx, n->name, name);
}

bool matchesNS(const xmlnode *n, const lpxtext *uri, const lpxtext *local) {
    // An attribute made without a namespace may have no local part, so its full name stands in.
    // That is how a null URI with local "a" finds a plain attribute "a".
    return sameUri(n->ctx, n->uri, uri) && dataEqual(n->ctx, n->local ? n->local : n->name, local);
}

// The first match wins and the search is linear. A null list counts as empty, and index_out is
// written only on a hit, so after a miss it still holds what the caller put there.
template <class Match> lpxlink *findItem(const lpxlist *list, uint32_t *index_out, Match match) {
    uint32_t k = 0;
    for (lpxlink *i = list ? list->first : nullptr; i; i = i->next, ++k) {
        if (match(nodeOf(i))) {
            if (index_out)
                *index_out = k;
            return i;
        }
    }
    return nullptr;
}

// Compares addresses, not names: it answers whether this very node is in the list, where the name
// matchers would also accept a namesake.
lpxlink *itemFor(const lpxlist *list, const xmlnode *node) {
    return findItem(list, nullptr, [&](const xmlnode *n) { return n == node; });
}

// Unlinks an item of a node list; a link record goes back to the memory manager.
void unlinkItem(xmlctx *ctx, lpxlist *list, lpxlink *item) {
    // The node is read before the item is freed, because for a link record the item is the only
    // way to reach it.
    xmlnode *n = nodeOf(item);
    LpxmListDelete(list, item);
    if (item->object)
        LpxmemFree(ctx, item);
    // Cleared after the list has let go of the node, so that it carries no stale neighbours into
    // the next list it joins.
    n->next = n->prev = nullptr;
    n->link_obj = nullptr;
}

// Puts node where item stands (a link keeps its place and takes the node as its object).
void replaceItem(lpxlist *list, lpxlink *item, xmlnode *node) {
    if (item->object) {
        item->object = node;
        return;
    }
    xmlnode *old = nodeOf(item);
    LpxmListReplace(list, old, node);
    old->next = old->prev = nullptr;
}

// True when another element's attribute list holds attr: it cannot stand in two lists at once.
bool heldElsewhere(const xmlnode *attr, const xmlnode *owner) {
    const xmlnode *p = attr->parent;
    // The parent pointer alone proves nothing: an attribute replaced through setAttributeNode
    // keeps its old parent although it has left the list. Only finding it in that parent's list
    // makes it held.
    return p && p != owner && p->type == LPX_ELEMENT_NODE && itemFor(p->attrs, attr);
}

lpxlist *ensureAttrs(xmlctx *ctx, xmlnode *element) {
    // The list is made on first need. If memory runs out the assignment never happens, attrs stays
    // null and the caller refuses the call.
    if (!element->attrs && !guarded(ctx, [&] { element->attrs = quillxml::blockList(ctx, element); }))
        return nullptr;
    return element->attrs;
}

// Drops an element's attribute list once its last attribute is gone.
void dropEmptyAttrs(xmlctx *ctx, xmlnode *element) {
    lpxlist *l = element->attrs;
    if (!l || l->first)
        return;
    // Only a list with the LPXLIST_MADE bit is freed here; any other is just detached. Either way
    // attrs becomes null, so a map pointer fetched earlier must not be used after the last
    // attribute is removed.
    if (l->count & LPXLIST_MADE)
        guarded(ctx, [&] { LpxmemFree(ctx, l); });
    element->attrs = nullptr;
}

template <class Match>
int setAttributeNode(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced, Match match) {
    // The type checks run before match is ever called. The callers' matchers read attr's name
    // without testing it and depend on this order.
    if (!ctx || !isType(element, LPX_ELEMENT_NODE) || !isType(attr, LPX_ATTRIBUTE_NODE) ||
        heldElsewhere(attr, element))
        return 0;
    // Match decides what counts as the same attribute. With a namesake present the new node takes
    // its place and position; without one it goes to the end of the list.
    if (lpxlink *same = findItem(element->attrs, nullptr, match)) {
        if (nodeOf(same) != attr) {
            if (itemFor(element->attrs, attr)) // already on this element under another name
                return 0;
            if (replaced)
                *replaced = nodeOf(same);
            replaceItem(element->attrs, same, attr);
            quillxml::orderChanged(element->ctx);
        } else if (replaced) {
            *replaced = nullptr;
        }
        attr->parent = element;
        return 1;
    }
    // Reached with a listed attr when match turns everything down. A second append would put one
    // node in the list twice, so the call is refused.
    if (itemFor(element->attrs, attr))
        return 0;
    lpxlist *l = ensureAttrs(ctx, element);
    if (!l)
        return 0;
    quillxml::appendNode(l, attr);
    attr->parent = element;
    quillxml::orderChanged(element->ctx);
    if (replaced)
        *replaced = nullptr;
    return 1;
}

// ---- Character data ----

// A string of the data encoding made of pieces (pointer, units), owned by the caller.
struct Piece {
    const void *text;
    size_t units;
};

// A node's value goes back at LpxClean with the node, unless it is freed before.
void *joinPieces(xmlctx *ctx, std::initializer_list<Piece> pieces, bool forNode = true) {
    // Sizes are in units, one byte each or two in a wide context. Inserting "XY" at 2 in "abcdef"
    // joins 2 + 2 + 4 = 8 units and allocates 9, the last for the terminator.
    size_t total = 0;
    for (const Piece &p : pieces)
        total += p.units;
    const size_t unit = ctx->wide ? 2 : 1;
    const uint32_t type = ctx->wide ? LPXMEM_LXUCHAR : LPXMEM_CHAR;
    uint8_t *s = nullptr;
    // Text for a node comes from the node allocator; with forNode false the string belongs to the
    // caller and does not depend on any node's life.
    if (!guarded(ctx, [&] {
            s = static_cast<uint8_t *>(forNode ? LpxmemAllocForNodes(ctx, type, total + 1)
                                               : LpxmemAlloc(ctx, type, total + 1, 0));
        }))
        return nullptr;
    size_t at = 0;
    for (const Piece &p : pieces) {
        // An empty piece may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (p.units)
            std::memcpy(s + at * unit, p.text, p.units * unit);
        at += p.units;
    }
    std::memset(s + at * unit, 0, unit);
    return s;
}

const uint8_t *unitAt(const xmlctx *ctx, const void *text, size_t units) {
    return static_cast<const uint8_t *>(text) + units * (ctx->wide ? 2 : 1);
}

// Gives node a new value it owns; the old one is freed when it was the library's, else handed back.
void takeValue(xmlctx *ctx, xmlnode *node, void *value, const lpxtext **previous) {
    void *old = node->value;
    // The new value must be complete before this point, since its pieces are often copied out of
    // the old value that is freed here.
    if (node->flags & LPXNODE_OWN_VALUE) {
        if (old)
            guarded(ctx, [&] { LpxmemFree(ctx, old); });
        old = nullptr;
    }
    // After a free this reports null, so previous only ever names a string the library did not own
    // and the caller may still have to release.
    if (previous)
        *previous = static_cast<const lpxtext *>(old);
    node->value = value;
    node->flags |= LPXNODE_OWN_VALUE;
    // The text may no longer be white space only: the printer must not pass over it.
    node->flags &= static_cast<uint16_t>(~LPXNODE_WHITESPACE);
}

// The value of node with count units at offset replaced by data (null: nothing).
void splice(xmlctx *ctx, xmlnode *node, size_t offset, size_t count, const lpxtext *data,
            const lpxtext **previous) {
    // Requires offset + count <= length, or the size of the last piece would wrap around; the
    // callers check it. Replacing 2 units at 1 in "abcdef" by "Q" joins "a", "Q" and the last 6 -
    // 1 - 2 = 3 units, "def", into "aQdef". If the allocation fails the node keeps its old value.
    const void *old = node->value;
    size_t len = dataLength(ctx, old);
    void *s = joinPieces(ctx, {{old, offset},
                               {data, dataLength(ctx, data)},
                               {unitAt(ctx, old, offset + count), len - offset - count}});
    if (s)
        takeValue(ctx, node, s, previous);
}

// Appends add units of data to node's value, which is len units long unless it does not end there
// (it is then measured); len becomes the new length. A value the node owns grows in place while its
// block has room and moves to a block twice its length when it has not, so that text built by many
// appends (an XSLT result) costs time and memory linear in its length rather than a copy of the
// whole text per append; a value of the caller's is copied once, at its size. False, with the node
// unchanged, when memory ran out.
bool grow(xmlctx *ctx, xmlnode *node, size_t &len, const void *data, size_t add, const lpxtext **previous) {
    const size_t unit = ctx->wide ? 2 : 1;
    auto *s = static_cast<uint8_t *>(node->value);
    // A value the node does not own must never be written to, so the first append copies it into
    // an owned block. Later appends then take the in-place path below.
    if (!(node->flags & LPXNODE_OWN_VALUE) || !s) {
        len = dataLength(ctx, s);
        void *joined = joinPieces(ctx, {{s, len}, {data, add}});
        if (!joined)
            return false;
        takeValue(ctx, node, joined, previous);
        len += add;
        return true;
    }
    // Tests whether the caller's length points at a terminator, checking the block size before
    // reading. For wide text both bytes of the unit must be zero. On "abcd" a length of 0 or 2
    // lands on a letter, so the value is measured again.
    auto ends = [&](size_t n) {
        return n * unit < LpxmemSize(s) && s[n * unit] == 0 && s[n * unit + unit - 1] == 0;
    };
    if (!ends(len))
        len = dataLength(ctx, s);
    // Counts the terminator: "abcd" plus "ef" needs 4 + 2 + 1 = 7 units.
    const size_t need = len + add + 1;
    const auto *from = static_cast<const uint8_t *>(data);
    if (LpxmemSize(s) < need * unit) {
        // The data may be part of the value itself, which the move frees.
        const auto at = reinterpret_cast<uintptr_t>(from) - reinterpret_cast<uintptr_t>(s);
        // The subtraction is unsigned, so data lying before the block wraps to a huge number and
        // this one comparison checks both ends.
        const bool inside = at < LpxmemSize(s);
        if (!guarded(ctx, [&] {
                // With 100 units held and 5 added, need is 106 but 200 are requested, so the
                // following appends find room. An append larger than the text itself gets exactly
                // need.
                s = static_cast<uint8_t *>(
                    LpxmemGrow(ctx, s, ctx->wide ? LPXMEM_LXUCHAR : LPXMEM_CHAR, std::max(need, 2 * len)));
            }))
            return false;
        // Points from at the same offset in the new block; the old address is no longer valid
        // after the move.
        if (inside)
            from = s + at;
        node->value = s;
    }
    // When a value is appended to itself, source and target lie in the same block, hence memmove.
    // The first unit moved overwrites the old terminator, so a new one is written afterwards.
    std::memmove(s + len * unit, from, add * unit);
    std::memset(s + (len + add) * unit, 0, unit);
    node->flags &= static_cast<uint16_t>(~LPXNODE_WHITESPACE);
    len += add;
    return true;
}

// Clears previous before anything can be refused, so a rejected or in-place edit reports null
// instead of leaving the caller's variable unset.
bool editable(xmlctx *ctx, xmlnode *node, const lpxtext **previous) {
    if (previous)
        *previous = nullptr;
    return ctx && isCharData(node);
}

// The selector is 0 for the public id, 1 for the system id and 2 for an entity's notation. The
// type is checked first because decl and attrs hold different things depending on it, and a cast
// for the wrong type would misread them.
const lpxtext *declField(const xmlnode *n, uint8_t type, int which) {
    if (!isType(n, type))
        return nullptr;
    if (type == LPX_ENTITY_NODE) {
        auto *en = static_cast<const lpxen *>(n->decl);
        if (!en)
            return nullptr;
        return which == 0 ? en->public_id : which == 1 ? en->system_id : en->notation;
    }
    // Notations and document types keep the public id in decl and the system id in attrs.
    return which == 0 ? static_cast<const lpxtext *>(n->decl) : reinterpret_cast<const lpxtext *>(n->attrs);
}

} // namespace

namespace quillxml {

void *poolRecord(xmlctx *ctx, size_t size) {
    // The extra alignof(void *) bytes leave room to round the address up. With 8-byte pointers, an
    // address ending in 5 becomes (5 + 7) with the low three bits cleared, that is 8, and size
    // bytes still fit behind it.
    auto *raw = LpxmemStr(ctx, nullptr, size + alignof(void *));
    auto at = (reinterpret_cast<uintptr_t>(raw) + alignof(void *) - 1) & ~(uintptr_t{alignof(void *)} - 1);
    void *p = reinterpret_cast<void *>(at);
    std::memset(p, 0, size);
    return p;
}

xmlctx *listContext(const lpxlist *list) {
    if (!list || !list->owner)
        return nullptr;
    // The owner is an untyped pointer to either a node or a context, and this bit in count tells
    // which. It must be tested before the cast.
    if (list->count & LPXLIST_NODE_OWNER)
        return static_cast<const xmlnode *>(list->owner)->ctx;
    return static_cast<xmlctx *>(list->owner);
}

void appendData(xmlctx *ctx, xmlnode *node, const lpxtext *data, const lpxtext **previous) {
    if (!editable(ctx, node, previous) || !data)
        return;
    // The value is measured anew on every call. A caller making many appends can use appendUnits
    // instead and carry the length from one call to the next.
    size_t length = dataLength(ctx, node->value);
    grow(ctx, node, length, data, dataLength(ctx, data), previous);
}

// Data needs no terminator, as exactly count units are copied. On success length holds the new
// length, ready for the next call.
bool appendUnits(xmlctx *ctx, xmlnode *node, size_t &length, const void *data, size_t count) {
    return editable(ctx, node, nullptr) && data && grow(ctx, node, length, data, count, nullptr);
}

void insertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data, const lpxtext **previous) {
    // The offset must fall on an existing unit: in "abcdef" 5 is accepted and 6 refused. Adding at
    // the end is the job of appendData.
    if (editable(ctx, node, previous) && data && offset < dataLength(ctx, node->value))
        splice(ctx, node, offset, 0, data, previous);
}

void deleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext **previous) {
    // The sum is taken in 64 bits because a large offset plus count could wrap in 32 and pass the
    // test. In "abcdef" 4 + 2 = 6 just fits, while 4 + 3 = 7 is refused whole rather than cut
    // short.
    if (editable(ctx, node, previous) && uint64_t{offset} + count <= dataLength(ctx, node->value))
        splice(ctx, node, offset, count, nullptr, previous);
}

void replaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data,
                 const lpxtext **previous) {
    if (editable(ctx, node, previous) && data && uint64_t{offset} + count <= dataLength(ctx, node->value))
        splice(ctx, node, offset, count, data, previous);
}

xmlnode *removeAttributeNS(xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    // A failed lookup passes null on, which LpxRemoveAttributeNode refuses, so a missing attribute
    // needs no test here.
    return LpxRemoveAttributeNode(element, LpxGetAttributeNodeNS(element, uri, local));
}

} // namespace quillxml

extern "C" {

const lpxtext *LpxGetTagName(const xmlnode *element) {
    return isType(element, LPX_ELEMENT_NODE) ? element->name : nullptr;
}

const lpxtext *LpxGetAttrName(const xmlnode *attr) {
    return isType(attr, LPX_ATTRIBUTE_NODE) ? attr->name : nullptr;
}

const lpxtext *LpxGetAttrValue(const xmlnode *attr) {
    return isType(attr, LPX_ATTRIBUTE_NODE) ? static_cast<const lpxtext *>(attr->value) : nullptr;
}

int LpxGetAttrSpecified(const xmlnode *attr) {
    // Returns the flag bit itself, not 1, so callers should test for nonzero.
    return isType(attr, LPX_ATTRIBUTE_NODE) ? attr->flags & LPXNODE_SPECIFIED : 0;
}

xmlnode *LpxSetAttrValue(xmlnode *attr, const lpxtext *value) {
    if (!isType(attr, LPX_ATTRIBUTE_NODE))
        return nullptr;
    // The string is kept, not copied, so it must outlive its use by the node. Clearing the
    // ownership flag stops a later removal from freeing the caller's string.
    attr->value = const_cast<lpxtext *>(value);
    attr->flags = static_cast<uint16_t>((attr->flags & ~LPXNODE_OWN_VALUE) | LPXNODE_SPECIFIED);
    return attr;
}

xmlnode *LpxGetAttributeNode(const xmlnode *element, const lpxtext *name) {
    if (!isType(element, LPX_ELEMENT_NODE) || !name)
        return nullptr;
    lpxlink *i = findItem(element->attrs, nullptr, [&](const xmlnode *a) { return matchesName(a, name); });
    return i ? nodeOf(i) : nullptr;
}

xmlnode *LpxGetAttributeNodeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    if (!isType(element, LPX_ELEMENT_NODE) || !local)
        return nullptr;
    lpxlink *i =
        findItem(element->attrs, nullptr, [&](const xmlnode *a) { return matchesNS(a, uri, local); });
    return i ? nodeOf(i) : nullptr;
}

const lpxtext *LpxGetAttribute(const xmlnode *element, const lpxtext *name) {
    return LpxGetAttrValue(LpxGetAttributeNode(element, name));
}

const lpxtext *LpxGetAttributeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return LpxGetAttrValue(LpxGetAttributeNodeNS(element, uri, local));
}

int LpxHasAttribute(const xmlnode *element, const lpxtext *name) {
    return LpxGetAttributeNode(element, name) != nullptr;
}

int LpxHasAttributeNS(const xmlnode *element, const lpxtext *uri, const lpxtext *local) {
    return LpxGetAttributeNodeNS(element, uri, local) != nullptr;
}

xmlnode *LpxSetAttribute(xmlctx *ctx, xmlnode *element, const lpxtext *name, const lpxtext *value) {
    if (!ctx || !isType(element, LPX_ELEMENT_NODE) || !name || !value)
        return nullptr;
    // An existing attribute keeps its node, position and specified flag; only the value pointer
    // changes. LpxSetAttrValue, by contrast, also marks the attribute as specified.
    if (xmlnode *a = LpxGetAttributeNode(element, name)) {
        a->value = const_cast<lpxtext *>(value);
        a->flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
        return a;
    }
    xmlnode *a = LpxCreateAttribute(ctx, name, value);
    // The lookup above has already shown that no attribute has this name, so the matcher rejects
    // everything and the new node is appended.
    if (!a || !setAttributeNode(ctx, element, a, nullptr, [](const xmlnode *) { return false; }))
        return nullptr;
    return a;
}

xmlnode *LpxSetAttributeNS(xmlctx *ctx, xmlnode *element, const lpxtext *uri, const lpxtext *qname,
                           const lpxtext *value) {
    if (!ctx || !isType(element, LPX_ELEMENT_NODE) || !uri || !qname || !value)
        return nullptr;
    // The name must split into prefix and local part before anything changes.
    const lpxtext *local = nullptr;
    if (LpxmSplitQName(ctx, qname, nullptr, &local, nullptr))
        return nullptr;
    // The prefix plays no part in the match. Setting "q:b" where "p:b" has the same URI changes
    // the value of the old node, which keeps its name "p:b".
    if (xmlnode *old = LpxGetAttributeNodeNS(element, uri, local)) {
        old->value = const_cast<lpxtext *>(value);
        old->flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
        return old;
    }
    xmlnode *a = LpxCreateAttributeNS(ctx, uri, qname, value);
    if (!a || !setAttributeNode(ctx, element, a, nullptr, [](const xmlnode *) { return false; }))
        return nullptr;
    return a;
}

int LpxSetAttributeNode(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced) {
    return setAttributeNode(ctx, element, attr, replaced,
                            [&](const xmlnode *a) { return dataEqual(ctx, a->name, attr->name); });
}

int LpxSetAttributeNodeNS(xmlctx *ctx, xmlnode *element, xmlnode *attr, xmlnode **replaced) {
    return setAttributeNode(ctx, element, attr, replaced, [&](const xmlnode *a) {
        return matchesNS(a, attr->uri, attr->local ? attr->local : attr->name);
    });
}

// Returns attr in three cases: required and left alone, reset to its default, or really unlinked.
// A non-null result therefore does not prove that the attribute is gone; its parent is null only
// in the last case.
xmlnode *LpxRemoveAttributeNode(xmlnode *element, xmlnode *attr) {
    if (!isType(element, LPX_ELEMENT_NODE) || !isType(attr, LPX_ATTRIBUTE_NODE) || !element->attrs)
        return nullptr;
    lpxlink *item = itemFor(element->attrs, attr);
    if (!item)
        return nullptr;
    xmlctx *ctx = element->ctx;
    auto *decl = static_cast<const lpxeattr *>(attr->decl);
    if (decl && decl->default_kind == 1) // #REQUIRED: it stays
        return attr;
    if (decl && decl->default_value) {
        // A declared default comes back in place of the removed value.
        if ((attr->flags & LPXNODE_OWN_VALUE) && attr->value)
            guarded(ctx, [&] { LpxmemFree(ctx, attr->value); });
        attr->value = const_cast<lpxtext *>(decl->default_value);
        // The default string belongs to the declaration, so the node must not claim it, and the
        // attribute no longer counts as specified.
        attr->flags &= static_cast<uint16_t>(~(LPXNODE_SPECIFIED | LPXNODE_OWN_VALUE));
        return attr;
    }
    // Unlinking comes first because dropEmptyAttrs looks at the list's first item to decide
    // whether the list can go.
    unlinkItem(ctx, element->attrs, item);
    attr->parent = nullptr;
    dropEmptyAttrs(ctx, element);
    return attr;
}

xmlnode *LpxRemoveAttribute(xmlnode *element, const lpxtext *name) {
    return LpxRemoveAttributeNode(element, LpxGetAttributeNode(element, name));
}

xmlnode *LpxRemoveAttributeIndex(xmlnode *element, uint32_t index) {
    if (!isType(element, LPX_ELEMENT_NODE))
        return nullptr;
    return LpxRemoveAttributeNode(element, LpxGetChildNode(element->attrs, index));
}

// Walks from the first item on each call, so a loop over all indexes costs quadratic time. An
// index past the end gives null.
xmlnode *LpxGetChildNode(const lpxlist *list, uint32_t index) {
    lpxlink *i = list ? list->first : nullptr;
    for (uint32_t k = 0; i && k < index; ++k)
        i = i->next;
    return i ? nodeOf(i) : nullptr;
}

uint32_t LpxNodeMapLength(const lpxlist *map) {
    // The count field also carries flag bits, so the length must not be read from it directly.
    return LpxmListCount(map);
}

xmlnode *LpxGetNamedItem(const lpxlist *map, const lpxtext *name, uint32_t *index_out) {
    if (!name)
        return nullptr;
    lpxlink *i = findItem(map, index_out, [&](const xmlnode *n) { return matchesName(n, name); });
    return i ? nodeOf(i) : nullptr;
}

xmlnode *LpxGetNamedItemNS(const lpxlist *map, const lpxtext *uri, const lpxtext *local,
                           uint32_t *index_out) {
    if (!local)
        return nullptr;
    lpxlink *i = findItem(map, index_out, [&](const xmlnode *n) { return matchesNS(n, uri, local); });
    return i ? nodeOf(i) : nullptr;
}

} // extern "C"

namespace {

template <class Match>
int setNamedItem(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced, Match match) {
    // A map owned by the context, such as a DTD's notations, takes no items: there is no node to
    // become the item's parent.
    if (!ctx || !map || !node || !(map->count & LPXLIST_NODE_OWNER))
        return 0;
    auto *owner = static_cast<xmlnode *>(map->owner);
    // An element's map is its attribute list: only attributes, each on one element at a time.
    if (owner->type == LPX_ELEMENT_NODE && map == owner->attrs)
        return setAttributeNode(ctx, owner, node, replaced, match);
    // A node that belongs to another parent is refused, not moved; one without a parent or already
    // under this owner may go in.
    if (node->parent && node->parent != owner)
        return 0;
    if (lpxlink *same = findItem(map, nullptr, match)) {
        if (nodeOf(same) != node) {
            if (itemFor(map, node))
                return 0;
            if (replaced)
                *replaced = nodeOf(same);
            replaceItem(map, same, node);
        } else if (replaced) {
            *replaced = nullptr;
        }
    } else {
        if (itemFor(map, node))
            return 0;
        quillxml::appendNode(map, node);
        if (replaced)
            *replaced = nullptr;
    }
    node->parent = owner;
    return 1;
}

xmlnode *removeNamedItem(lpxlist *map, lpxlink *item) {
    if (!item)
        return nullptr;
    xmlnode *n = nodeOf(item);
    if (n->type == LPX_ATTRIBUTE_NODE) {
        // The rules of attribute removal hold: required and defaulted attributes stay.
        if (n->parent)
            LpxRemoveAttributeNode(n->parent, n);
        return n;
    }
    if (xmlctx *ctx = quillxml::listContext(map))
        unlinkItem(ctx, map, item);
    return n;
}

} // namespace

extern "C" {

int LpxSetNamedItem(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced) {
    if (replaced)
        *replaced = nullptr;
    if (!node)
        return 0;
    return setNamedItem(ctx, map, node, replaced,
                        [&](const xmlnode *n) { return dataEqual(ctx, n->name, node->name); });
}

int LpxSetNamedItemNS(xmlctx *ctx, lpxlist *map, xmlnode *node, xmlnode **replaced) {
    if (!node)
        return 0;
    return setNamedItem(ctx, map, node, replaced, [&](const xmlnode *n) {
        return matchesNS(n, node->uri, node->local ? node->local : node->name);
    });
}

xmlnode *LpxRemoveNamedItem(lpxlist *map, const lpxtext *name) {
    if (!name)
        return nullptr;
    return removeNamedItem(map,
                           findItem(map, nullptr, [&](const xmlnode *n) { return matchesName(n, name); }));
}

xmlnode *LpxRemoveNamedItemNS(lpxlist *map, const lpxtext *uri, const lpxtext *local) {
    if (!local)
        return nullptr;
    return removeNamedItem(
        map, findItem(map, nullptr, [&](const xmlnode *n) { return matchesNS(n, uri, local); }));
}

const lpxtext *LpxGetCharData(const xmlnode *node) {
    return isCharData(node) ? static_cast<const lpxtext *>(node->value) : nullptr;
}

xmlnode *LpxSetCharData(xmlnode *node, const lpxtext *data) {
    if (!isCharData(node))
        return nullptr;
    // Keeps the caller's pointer without a copy. The white space mark goes too, since it described
    // the former text.
    node->value = const_cast<lpxtext *>(data);
    node->flags &= static_cast<uint16_t>(~(LPXNODE_OWN_VALUE | LPXNODE_WHITESPACE));
    return node;
}

uint32_t LpxGetCharLength(const xmlnode *node) {
    // Counts units of the data encoding, not characters: a letter that takes two bytes in UTF-8
    // counts as 2.
    return isCharData(node) ? static_cast<uint32_t>(dataLength(node->ctx, node->value)) : 0;
}

lpxtext *LpxSubstringData(xmlctx *ctx, const xmlnode *node, uint32_t offset, uint32_t count) {
    // A range running past the end is refused rather than shortened, while a count of 0 at the
    // very end gives an empty string. The result is the caller's to free.
    if (!ctx || !isCharData(node) || uint64_t{offset} + count > dataLength(ctx, node->value))
        return nullptr;
    return static_cast<lpxtext *>(joinPieces(ctx, {{unitAt(ctx, node->value, offset), count}}, false));
}

void LpxAppendData(xmlctx *ctx, xmlnode *node, const lpxtext *data) {
    quillxml::appendData(ctx, node, data, nullptr);
}

void LpxInsertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data) {
    quillxml::insertData(ctx, node, offset, data, nullptr);
}

void LpxDeleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count) {
    quillxml::deleteData(ctx, node, offset, count, nullptr);
}

void LpxReplaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data) {
    quillxml::replaceData(ctx, node, offset, count, data, nullptr);
}

xmlnode *LpxSplitText(xmlctx *ctx, xmlnode *node, uint32_t offset) {
    if (!ctx || !isType(node, LPX_TEXT_NODE))
        return nullptr;
    size_t len = dataLength(ctx, node->value);
    // An offset equal to the length is refused, so the new node is never empty. Offset 0 is
    // allowed and leaves the original node with an empty string.
    if (offset >= len)
        return nullptr;
    // Everything is made before the node changes, so that a failure leaves it whole.
    void *head = joinPieces(ctx, {{node->value, offset}});
    // Each step runs only if the one before succeeded, so testing rest alone covers all three, and
    // the cleanup frees whichever strings were made.
    void *tail = head ? joinPieces(ctx, {{unitAt(ctx, node->value, offset), len - offset}}) : nullptr;
    xmlnode *rest = tail ? LpxCreateTextNode(ctx, static_cast<lpxtext *>(tail)) : nullptr;
    if (!rest) {
        guarded(ctx, [&] {
            if (head)
                LpxmemFree(ctx, head);
            if (tail)
                LpxmemFree(ctx, tail);
        });
        return nullptr;
    }
    rest->flags |= LPXNODE_OWN_VALUE;
    // Must follow the making of tail, which is copied from the old value that this call may free.
    takeValue(ctx, node, head, nullptr);
    // A node without a parent is still split, but the two halves are then not linked as siblings.
    if (node->parent)
        LpxInsertBefore(ctx, node->parent, rest, node->next);
    return rest;
}

const lpxtext *LpxGetPITarget(const xmlnode *pi) {
    return isType(pi, LPX_PI_NODE) ? pi->name : nullptr;
}

const lpxtext *LpxGetPIData(const xmlnode *pi) {
    return isType(pi, LPX_PI_NODE) ? static_cast<const lpxtext *>(pi->value) : nullptr;
}

xmlnode *LpxSetPIData(xmlnode *pi, const lpxtext *data) {
    if (!isType(pi, LPX_PI_NODE))
        return nullptr;
    // Null data leaves the present value in place; it does not clear it. The node is returned all
    // the same.
    if (data) {
        pi->value = const_cast<lpxtext *>(data);
        pi->flags &= static_cast<uint16_t>(~LPXNODE_OWN_VALUE);
    }
    return pi;
}

const lpxtext *LpxGetEntityPubID(const xmlnode *entity) {
    return declField(entity, LPX_ENTITY_NODE, 0);
}
const lpxtext *LpxGetEntitySysID(const xmlnode *entity) {
    return declField(entity, LPX_ENTITY_NODE, 1);
}
const lpxtext *LpxGetEntityNotation(const xmlnode *entity) {
    return declField(entity, LPX_ENTITY_NODE, 2);
}
const lpxtext *LpxGetNotationPubID(const xmlnode *notation) {
    return declField(notation, LPX_NOTATION_NODE, 0);
}
const lpxtext *LpxGetNotationSysID(const xmlnode *notation) {
    return declField(notation, LPX_NOTATION_NODE, 1);
}

const lpxtext *LpxGetDocTypeName(const xmlnode *doctype) {
    if (!isType(doctype, LPX_DOCTYPE_NODE) || !doctype->ctx || !doctype->ctx->dtd)
        return nullptr;
    // The name comes from the DTD held by the context, not from the node, so a document type node
    // created by hand has no name here until a DTD has been read.
    return doctype->ctx->dtd->name;
}

lpxlist *LpxGetDocTypeEntities(const xmlnode *doctype) {
    if (!isType(doctype, LPX_DOCTYPE_NODE) || !doctype->ctx)
        return nullptr;
    // Unlike the name and the notations, the entities hang on the context itself, so no DTD record
    // is needed to reach them.
    return doctype->ctx->ge_nodes;
}

lpxlist *LpxGetDocTypeNotations(const xmlnode *doctype) {
    if (!isType(doctype, LPX_DOCTYPE_NODE) || !doctype->ctx || !doctype->ctx->dtd)
        return nullptr;
    return doctype->ctx->dtd->notations;
}

} // extern "C"
