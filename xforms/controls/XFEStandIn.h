// A plain element object of any type code: it has an id, a place among the bindable elements and a
// model, and does nothing else (the factory builds every recognised element's own class; this one
// stands in where only an object of a given type is needed).
#pragma once

#include "xforms/controls/XFEUnbound.h"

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
