// Direct reads of the parts Xerces-C keeps inside its element, attribute and text nodes. Its own
// accessors for a node's parent, its user data and a child appended find those parts by checked
// cross-casts between the implementation's interfaces, several on every call (about a thousand
// instructions each, most of a page's parse and of the engine's walks over its data). These
// functions read the same fields directly for the classes whose layout the installed headers give,
// and leave any other node to the DOM's own calls, so that their results are always the DOM's.
#pragma once

#include <typeinfo>

#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/dom/DOMUserDataHandler.hpp>
#include <xercesc/dom/impl/DOMAttrImpl.hpp>
#include <xercesc/dom/impl/DOMAttrNSImpl.hpp>
#include <xercesc/dom/impl/DOMElementImpl.hpp>
#include <xercesc/dom/impl/DOMElementNSImpl.hpp>
#include <xercesc/dom/impl/DOMTextImpl.hpp>

namespace xforms {

// A node's own record, the record of its children (none for text) and the record of its place
// among its siblings (none for an attribute).
struct NodeParts {
    xercesc::DOMNodeImpl *node = nullptr;
    xercesc::DOMParentNode *children = nullptr;
    xercesc::DOMChildNode *place = nullptr;
};

// The parts of an element, attribute or text node made by Xerces-C; false (and parts left empty)
// for a node of any other kind or class.
inline bool nodeParts(const xercesc::DOMNode *node, NodeParts &parts) {
    using namespace xercesc;
    if (!node)
        return false;
    auto *n = const_cast<DOMNode *>(node);
    // The class itself, not a type check along its bases: the same type record for the same class.
    const std::type_info &type = typeid(*n);
    switch (n->getNodeType()) {
    case DOMNode::ELEMENT_NODE:
        if (&type == &typeid(DOMElementNSImpl) || &type == &typeid(DOMElementImpl)) {
            auto *e = static_cast<DOMElementImpl *>(static_cast<DOMElement *>(n));
            parts = {&e->fNode, &e->fParent, &e->fChild};
            return true;
        }
        return false;
    case DOMNode::TEXT_NODE:
        if (&type == &typeid(DOMTextImpl)) {
            auto *t = static_cast<DOMTextImpl *>(static_cast<DOMText *>(n));
            parts = {&t->fNode, nullptr, &t->fChild};
            return true;
        }
        return false;
    case DOMNode::ATTRIBUTE_NODE:
        if (&type == &typeid(DOMAttrNSImpl) || &type == &typeid(DOMAttrImpl)) {
            auto *a = static_cast<DOMAttrImpl *>(static_cast<DOMAttr *>(n));
            parts = {&a->fNode, &a->fParent, nullptr};
            return true;
        }
        return false;
    default:
        return false;
    }
}

// node->getParentNode(), null for a null node.
inline xercesc::DOMNode *parentNodeOf(const xercesc::DOMNode *node) {
    NodeParts parts;
    if (!nodeParts(node, parts) || !parts.place)
        return node ? node->getParentNode() : nullptr;
    // A child node is owned by its parent while it is in a tree; otherwise its owner is the document.
    return parts.node->isOwned() ? parts.node->fOwnerNode : nullptr;
}

// node->getUserData(key).
void *userDataOf(const xercesc::DOMNode *node, const XMLCh *key);

// node->setUserData(key, data, handler), without the previous data.
void setUserDataOn(xercesc::DOMNode *node, const XMLCh *key, void *data,
                   xercesc::DOMUserDataHandler *handler);

// parent->appendChild(text), for a text node in no tree yet.
void appendNewText(xercesc::DOMNode *parent, xercesc::DOMNode *text);

// document->release() for a document whose user data no handler needs to hear of: the document
// and all its nodes go without the DOM telling any handler. The DOM's own release visits every
// node to look its user data up in the document's table, and each look-up searches the table from
// its first slot, so that closing a large document cost more per node the more nodes it had. A
// document of another class, or with a document type, goes by its own release (which tells). A
// document made by createDataDocument goes with its arena, which frees the table of user data.
void releaseUnheard(xercesc::DOMDocument *document);

} // namespace xforms
