// The extension element: creates objects for the system's extension actions inside it, refuses
// elements it must understand but does not, and performs its action children when performed.
#pragma once

#include "xforms/actions/XFECoreActions.h"

#include <memory>
#include <vector>

namespace xforms {

// The annotate and addAttribute objects of the temporary-variable namespace; none for other elements.
XFE *createTempVarAction(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                         xercesc::DOMElement *element, HostPlatformInterface *host);

class XFEExtension : public NamedAction {
public:
    XFEExtension(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                 HostPlatformInterface *host)
        : NamedAction(document, domDocument, element, host, u"XFEExtension") {}
    ~XFEExtension() override;

    XFEType getType() const override { return TYPE_EXTENSION; }
    void initialize() override;
    void finishInitialize() override {}
    void perform() override;
    // The object for a supported extension element, attached to it; none for any other element.
    XFE *createChild(xercesc::DOMElement *element);
    const std::vector<std::unique_ptr<XFE>> &getChildren() const { return children_; }

private:
    std::vector<std::unique_ptr<XFE>> children_;
};

} // namespace xforms
