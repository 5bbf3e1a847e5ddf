// Reads of the document model, inline over the library's node record, for the library's own
// walkers (XPath steps, the schema validator) that visit every node of a document: an out-of-line
// call per question would cost more than the walk itself. Each read means what the DOM function
// of the same name gives.
#pragma once

#include "quillxml/lpxm.h"

namespace quillxml::node {

inline uint32_t typeOf(const xmlnode *n) {
    return n->type;
}
inline xmlnode *parentOf(const xmlnode *n) {
    return n->parent;
}
inline lpxlist *childrenOf(const xmlnode *n) {
    return n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_CHILDREN)
               ? static_cast<lpxlist *>(n->value)
               : nullptr;
}
inline xmlnode *firstChild(const xmlnode *n) {
    lpxlist *l = childrenOf(n);
    return l ? reinterpret_cast<xmlnode *>(l->first) : nullptr;
}
inline xmlnode *lastChild(const xmlnode *n) {
    lpxlist *l = childrenOf(n);
    return l ? reinterpret_cast<xmlnode *>(l->last) : nullptr;
}
inline xmlnode *nextSibling(const xmlnode *n) {
    return n->next;
}
inline xmlnode *prevSibling(const xmlnode *n) {
    return n->prev;
}
inline const lpxtext *valueOf(const xmlnode *n) {
    return n->type < LPX_NODE_TYPES && (LpxNodeTypeFlags[n->type] & LPXNT_VALUE)
               ? static_cast<const lpxtext *>(n->value)
               : nullptr;
}
inline const lpxtext *nameOf(const xmlnode *n) {
    return n->name;
}
inline const lpxtext *localOf(const xmlnode *n) {
    return n->local;
}
inline const lpxtext *uriOf(const xmlnode *n) {
    return n->uri;
}
inline const lpxtext *prefixOf(const xmlnode *n) {
    return n->prefix;
}
inline uint32_t orderOf(const xmlnode *n) {
    return n->doc_order;
}
// The item of an element's first attribute (null for none), and the attribute an item stands for:
// an element's attributes in their order are firstAttribute(n), its next, and so on.
inline const lpxlink *firstAttribute(const xmlnode *n) {
    return n->type == LPX_ELEMENT_NODE && n->attrs ? n->attrs->first : nullptr;
}
inline xmlnode *attributeAt(const lpxlink *item) {
    return static_cast<xmlnode *>(LpxmListObject(item));
}
// The attributes of an element in their order, each handed to f.
template <class F> void eachAttribute(const xmlnode *n, F &&f) {
    for (const lpxlink *i = firstAttribute(n); i; i = i->next)
        f(attributeAt(i));
}

} // namespace quillxml::node
