// User data read and set through the node's own record and its document's table, as the DOM's own
// calls do once they have found both.
#include "xforms/common/DomParts.h"

#include "xforms/common/DocumentArena.h"

#include <memory>

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>
#include <xercesc/util/RefVectorOf.hpp>

namespace xforms {

namespace {

// The document that keeps the user data of a document, element or attribute made by Xerces-C, or
// null for any other node (then the DOM's own calls answer).
xercesc::DOMDocumentImpl *userDataTable(const xercesc::DOMNode *node, xercesc::DOMNodeImpl *&record) {
    // A document keeps its own.
    if (node && node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE &&
        &typeid(*node) == &typeid(xercesc::DOMDocumentImpl)) {
        auto *document = static_cast<xercesc::DOMDocumentImpl *>(
            static_cast<xercesc::DOMDocument *>(const_cast<xercesc::DOMNode *>(node)));
        record = &document->fNode;
        return document;
    }
    NodeParts parts;
    // Elements and attributes name their document in their children's record; a text node finds
    // it through its owner, which the DOM's own call does as well.
    if (!nodeParts(node, parts) || !parts.children)
        return nullptr;
    xercesc::DOMDocument *document = parts.children->fOwnerDocument;
    if (!document || &typeid(*document) != &typeid(xercesc::DOMDocumentImpl))
        return nullptr;
    record = parts.node;
    return static_cast<xercesc::DOMDocumentImpl *>(document);
}

// The document's table of user data, a field the DOM keeps to its own classes.
struct UserDataTableOf : xercesc::DOMDocumentImpl {
    static auto &of(xercesc::DOMDocumentImpl *document) {
        return document->*(&UserDataTableOf::fUserDataTable);
    }
};

} // namespace

void *userDataOf(const xercesc::DOMNode *node, const XMLCh *key) {
    xercesc::DOMNodeImpl *record = nullptr;
    xercesc::DOMDocumentImpl *document = userDataTable(node, record);
    if (!document)
        return node->getUserData(key);
    return record->hasUserData() ? document->getUserData(record, key) : nullptr;
}

void setUserDataOn(xercesc::DOMNode *node, const XMLCh *key, void *data,
                   xercesc::DOMUserDataHandler *handler) {
    xercesc::DOMNodeImpl *record = nullptr;
    xercesc::DOMDocumentImpl *document = userDataTable(node, record);
    if (!document) {
        node->setUserData(key, data, handler);
        return;
    }
    // Removing data a node never had changes nothing; otherwise the node is marked as having some,
    // which its copies, imports and release look for.
    if (!data && !record->hasUserData())
        return;
    record->hasUserData(true);
    document->setUserData(record, key, data, handler);
}

void appendNewText(xercesc::DOMNode *parent, xercesc::DOMNode *text) {
    using namespace xercesc;
    NodeParts to, added, first, last;
    // The fields are linked here only where the DOM's own checks could not refuse the append and
    // nothing else follows the tree: an element that may change, a text of its document in no tree,
    // children of the classes read here, and no range over the document.
    const bool direct = [&] {
        if (!parent || parent->getNodeType() != DOMNode::ELEMENT_NODE || !nodeParts(parent, to) ||
            to.node->isReadOnly())
            return false;
        if (!text || text->getNodeType() != DOMNode::TEXT_NODE || !nodeParts(text, added) ||
            added.node->isOwned() || added.place->previousSibling || added.place->nextSibling)
            return false;
        DOMDocument *document = to.children->fOwnerDocument;
        if (!document || added.node->fOwnerNode != document || &typeid(*document) != &typeid(DOMDocumentImpl))
            return false;
        const Ranges *ranges = static_cast<DOMDocumentImpl *>(document)->getRanges();
        if (ranges && ranges->size() != 0)
            return false;
        if (DOMNode *firstChild = to.children->fFirstChild) {
            if (!nodeParts(firstChild, first) || !first.place ||
                !nodeParts(first.place->previousSibling, last) || !last.place)
                return false;
        }
        return true;
    }();
    if (!direct) {
        parent->appendChild(text);
        return;
    }
    added.node->fOwnerNode = parent;
    added.node->isOwned(true);
    if (first.place) {
        // The first child's previous sibling is the last child.
        last.place->nextSibling = text;
        added.place->previousSibling = first.place->previousSibling;
        first.place->previousSibling = text;
    } else {
        to.children->fFirstChild = text;
        added.node->isFirstChild(true);
        added.place->previousSibling = text;
    }
    // The document's node lists read again.
    to.children->changed();
}

void releaseUnheard(xercesc::DOMDocument *document) {
    using namespace xercesc;
    if (!document)
        return;
    // Deleted after the document, which frees itself into it.
    std::unique_ptr<DocumentArena> arena(arenaOf(document));
    if (&typeid(*document) != &typeid(DOMDocumentImpl) || document->getDoctype()) {
        document->release();
        return;
    }
    auto *impl = static_cast<DOMDocumentImpl *>(document);
    // The table of user data is in the arena, which frees it in its few blocks: the DOM would free
    // each entry on its own, in the order of the table's buckets.
    if (arena)
        UserDataTableOf::of(impl) = nullptr;
    // What the DOM's release does once it has told the handlers: the document's destructor frees
    // its table of user data and the store its nodes were made in.
    delete impl;
}

} // namespace xforms
