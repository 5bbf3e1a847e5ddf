// User data read and set through the node's own record and its document's table, as the DOM's own
// calls do once they have found both.
#include "xforms/common/DomParts.h"

#include <xercesc/dom/impl/DOMDocumentImpl.hpp>

namespace xforms {

namespace {

// The document that keeps the user data of an element or attribute made by Xerces-C, or null for
// any other node (then the DOM's own calls answer).
xercesc::DOMDocumentImpl *userDataTable(const xercesc::DOMNode *node, xercesc::DOMNodeImpl *&record) {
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

} // namespace xforms
