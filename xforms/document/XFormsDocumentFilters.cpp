// Filters of the page walk and of trace copies.
#include "xforms/document/XFormsDocumentFilters.h"

#include "xforms/common/DomParts.h"
#include "xforms/common/XFormsNamespaces.h"

#include <vector>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

namespace {
// A node without a namespace has a null URI and is no match.
bool inXFormsNamespace(const DOMNode *node) {
    const XMLCh *ns = node->getNamespaceURI();
    return ns && XMLString::equals(ns, XFORMS_NAMESPACE);
}
bool localNameIs(const DOMNode *node, const char16_t *name) {
    // The DOM gives a null local name to nodes other than elements and attributes, and to those
    // made without namespace support; null means no match.
    const XMLCh *local = node->getLocalName();
    return local && XMLString::equals(local, name);
}
} // namespace

bool isRepeatElement(const DOMNode *node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    // Returning here keeps the attribute test away from XForms elements: an xf:group with
    // xf:repeat-nodeset is no repeat.
    if (inXFormsNamespace(node))
        return localNameIs(node, u"repeat") || localNameIs(node, u"itemset");
    // The attribute's presence is enough, even with an empty value.
    return static_cast<const DOMElement *>(node)->getAttributeNodeNS(XFORMS_NAMESPACE, u"repeat-nodeset") !=
           nullptr;
}

bool demandsUnderstanding(const DOMNode *node) {
    if (!node || node->getNodeType() != DOMNode::ELEMENT_NODE)
        return false;
    const XMLCh *v =
        static_cast<const DOMElement *>(node)->getAttributeNS(XFORMS_NAMESPACE, u"mustUnderstand");
    return v && XMLString::equals(v, u"true");
}

DOMNodeFilter::FilterAction XFormsDocumentPPFilter::acceptNode(const DOMNode *node) const {
    // Tested before the repeat check, so that an element offered from inside a repeat is still
    // accepted.
    if (demandsUnderstanding(node))
        return FILTER_ACCEPT;
    // Skip passes over foreign markup but still offers its children; reject would lose the
    // controls inside a div.
    if (!inXFormsNamespace(node) && !isRepeatElement(node))
        return FILTER_SKIP;
    // Repeats build the objects of their items themselves.
    return withinRepeat(parentNodeOf(node)) ? FILTER_REJECT : FILTER_ACCEPT;
}

bool XFormsDocumentPPFilter::withinRepeat(const DOMNode *node) const {
    // Up to the first ancestor already known (or the top), then the answer for each on the way.
    std::vector<const DOMNode *> unknown;
    bool within = false;
    for (const DOMNode *a = node; a; a = parentNodeOf(a)) {
        if (auto known = within_.find(a); known != within_.end()) {
            within = known->second;
            break;
        }
        unknown.push_back(a);
    }
    // Works from the outermost new ancestor inwards. For body > repeat > td with nothing known
    // yet: body false, repeat true, td true.
    for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
        within = within || isRepeatElement(*it);
        within_[*it] = within;
    }
    return within;
}

DOMNodeFilter::FilterAction XFormsDocumentNonModelFilter::acceptNode(const DOMNode *node) const {
    // Reject instead of skip: a tree walk does not go below foreign elements here.
    if (!inXFormsNamespace(node))
        return FILTER_REJECT;
    const DOMNode *parent = parentNodeOf(node);
    if (parent && localNameIs(parent, u"model"))
        return FILTER_REJECT;
    return FILTER_ACCEPT;
}

DOMNodeFilter::FilterAction XFormsDocumentSaveFilter::acceptNode(const DOMNode *node) const {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE) {
        // Matched by local name in any namespace.
        if (localNameIs(node, u"repeatChildGroup"))
            return FILTER_REJECT;
        if (localNameIs(node, u"rolledUp"))
            return FILTER_SKIP;
    }
    return FILTER_ACCEPT;
}

} // namespace xforms
