// Finding the instance element that stands for the root node of a master document's instance.
#include "xforms/xpath/InstanceRoot.h"

#include "xforms/common/DomParts.h"
#include "xforms/common/XFormsNamespaces.h"

#include <xercesc/util/XMLString.hpp>

using xercesc::DOMNode;
using xercesc::XMLString;

namespace xforms {

namespace {

bool isEngineElement(const DOMNode *node, const char16_t *localName) {
    // Data elements mostly have no namespace: the namespace is asked first.
    return node && node->getNodeType() == DOMNode::ELEMENT_NODE &&
           XMLString::equals(node->getNamespaceURI(), TEMPVAR_NAMESPACE) &&
           XMLString::equals(node->getLocalName(), localName);
}

} // namespace

bool isInstanceRoot(const DOMNode *node) {
    if (!isEngineElement(node, u"instance"))
        return false;
    const DOMNode *wrapper = parentNodeOf(node);
    if (!isEngineElement(wrapper, u"wrapper"))
        return false;
    const DOMNode *document = parentNodeOf(wrapper);
    return document && document->getNodeType() == DOMNode::DOCUMENT_NODE;
}

DOMNode *xpathRootOf(DOMNode *node) {
    if (!node || node->getNodeType() == DOMNode::DOCUMENT_NODE)
        return node;
    // Up to the document, keeping the two nodes below it: the document element, and the child of
    // it the walk came through, which is the instance element when the document element wraps them.
    DOMNode *top = nullptr, *belowTop = nullptr;
    DOMNode *n = node;
    while (n && n->getNodeType() != DOMNode::DOCUMENT_NODE) {
        belowTop = top;
        top = n;
        n = n->getNodeType() == DOMNode::ATTRIBUTE_NODE
                ? static_cast<xercesc::DOMAttr *>(n)->getOwnerElement()
                : parentNodeOf(n);
    }
    if (!n)
        return node->getOwnerDocument();
    return belowTop && isInstanceRoot(belowTop) ? belowTop : n;
}

} // namespace xforms
