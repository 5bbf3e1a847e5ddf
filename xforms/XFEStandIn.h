// A placeholder object for recognised XForms elements whose own classes are not built yet: it has
// the element's type code, an id, a place among the bindable elements and a model, and does
// nothing else. The factory replaces it class by class.
#pragma once

#include "xforms/XFEUnbound.h"

namespace xforms {

class XFEStandIn : public XFEUnbound, public AttrCollectionSingleNodeBind {
public:
    XFEStandIn(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
               HostPlatformInterface *host, XFEType type)
        : XFEUnbound(document, domDocument, element, host), AttrCollectionSingleNodeBind(element),
          type_(type) {}

    XFEType getType() const override { return type_; }

private:
    XFEType type_;
};

} // namespace xforms
