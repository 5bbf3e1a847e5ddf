// Itemset roll-up into an item template and the select control's items kept in step with the node-set.
#include "xforms/controls/XFEItemset.h"

#include "xforms/common/XFormsNamespaces.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/host/HostPlatformInterface.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

using namespace xercesc;

namespace xforms {

XFEItemset::XFEItemset(XFormsDocument *document, DOMDocument *domDocument, DOMElement *element,
                       HostPlatformInterface *host)
    : XFERepeat(document, domDocument, element, host) {
    // The attribute form's names belong to repeats only.
    answerWithRepeatNames(false);
}

XFEItemset::~XFEItemset() {
    if (getHost())
        getHost()->log(u"XFEItemset", u"~XFEItemset called", LogLevel::DETAIL);
}

void XFEItemset::initialize() {
    if (!wrapped_) {
        wrapped_ = true;
        DOMElement *element = getElement();
        const XMLCh *prefix = element->getPrefix();
        std::u16string name = prefix && *prefix ? std::u16string(prefix) + u":item" : u"item";
        DOMElement *item = getDOMDocument()->createElementNS(XFORMS_NAMESPACE, name.c_str());
        // It is the engine's; a released element's line must not pass for its own.
        getXFormsDocument()->getPageLines().forget(item);
        while (DOMNode *child = element->getFirstChild())
            item->appendChild(element->removeChild(child));
        element->appendChild(item);
    }
    XFERepeat::initialize();
}

XFESelect1 *XFEItemset::selectControl() const {
    return dynamic_cast<XFESelect1 *>(getBindableParent());
}

void XFEItemset::updateSelect() {
    if (XFESelect1 *select = selectControl()) {
        select->collectItems();
        if (!select->getValue().empty())
            select->syncItems();
    }
}

void XFEItemset::bind() {
    XFERepeat::bind();
    updateSelect();
}

void XFEItemset::nodesetChanged(ManagedNodeset *nodeset) {
    XFERepeat::nodesetChanged(nodeset);
    updateSelect();
}

} // namespace xforms
