// The page's event dispatcher: the DOM event helper with the XForms event names entered into the
// event registry.
#pragma once

#include "xforms/events/DOMEventHelper.h"

namespace xforms {

class XFormsEventHelper : public DOMEventHelper {
public:
    XFormsEventHelper(xercesc::DOMDocument *document, xercesc::DOMElement *documentElement,
                      HostPlatformInterface *host);
    ~XFormsEventHelper() override;
};

} // namespace xforms
