// The engine's attribute lookup rule.
#include "xforms/common/AttrCollection.h"

#include "xforms/common/XFormsNamespaces.h"

namespace xforms {

// A null element gives no value too.
std::u16string readAttributeByRule(const xercesc::DOMElement *element, const char16_t *ns,
                                   const char16_t *localName) {
    if (!element)
        return {};
    const XMLCh *v = element->getAttributeNS(ns, localName);
    // Xerces returns an empty string for an absent attribute, so testing the first character
    // covers absent and empty alike and lets the unqualified name answer.
    if (v && *v)
        return v;
    v = element->getAttribute(localName);
    if (v && *v)
        return v;
    return {};
}

std::u16string readXFormsAttribute(const xercesc::DOMElement *element, const char16_t *localName) {
    return readAttributeByRule(element, XFORMS_NAMESPACE, localName);
}

} // namespace xforms
