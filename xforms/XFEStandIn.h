// A placeholder object for recognised XForms elements whose own classes are not built yet: it has
// the element's type code, an id, a place among the bindable elements and a model, and does
// nothing else. The factory replaces it class by class.
#pragma once

#include "xforms/XFEInstanceBindable.h"

namespace xforms {

class XFEStandIn : public XFEInstanceBindable, public AttrCollectionSingleNodeBind {
public:
    XFEStandIn(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
               HostPlatformInterface *host, XFEType type)
        : XFEInstanceBindable(document, domDocument, element, host), AttrCollectionSingleNodeBind(element),
          type_(type) {}

    XFEType getType() const override { return type_; }
    void finishInitialize() override {}
    void refreshValue() override {}
    void refreshIfChanged() override {}
    void valueChanged() override {}
    void bind() override {}
    void resolveContext() override {}

private:
    XFEType type_;
};

} // namespace xforms
