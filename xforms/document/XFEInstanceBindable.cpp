// Bindable parent and children of instance-bindable element objects.
#include "xforms/document/XFEInstanceBindable.h"

#include "xforms/common/DomParts.h"

namespace xforms {

XFEInstanceBindable::XFEInstanceBindable(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                                         xercesc::DOMElement *element, HostPlatformInterface *host)
    : XFE(document, domDocument, element, host) {}

void XFEInstanceBindable::initialize() {
    finishInitialize();
    bindableChildren_.clear();
    for (XFE *child : getChildrenOfType(CATEGORY_INSTANCE_BINDABLE))
        if (auto *b = dynamic_cast<XFEInstanceBindable *>(child))
            bindableChildren_.push_back(b);
    xercesc::DOMNode *parent = getElement() ? parentNodeOf(getElement()) : nullptr;
    for (xercesc::DOMNode *n = parent; n; n = parentNodeOf(n)) {
        if (auto *b = dynamic_cast<XFEInstanceBindable *>(fromNode(n, CATEGORY_INSTANCE_BINDABLE))) {
            bindableParent_ = b;
            // A direct parent collected this object among its children when it was initialised;
            // an element further up (across an HTML wrapper) learns of it here.
            if (n != parent)
                b->addBindableChild(this);
            break;
        }
    }
}

} // namespace xforms
