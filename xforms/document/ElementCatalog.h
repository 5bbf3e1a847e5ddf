// What the page's object model needs of the element classes, which sit floors above it: the object
// for each XForms element it finds, and the copies of an id inside repeated content. The engine's
// facade hands in the catalog that knows every element class.
#pragma once

#include "xforms/common/XFEType.h"

#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class HostPlatformInterface;
class XFE;
class XFormsDocument;

class ElementCatalog {
public:
    virtual ~ElementCatalog() = default;

    // The object for an element the document has classified (any type but 0), or none.
    virtual XFE *createElement(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                               xercesc::DOMElement *element, HostPlatformInterface *host,
                               XFEType type) const = 0;
    // The copy of an id of repeated content that a reference written at `from` means (see
    // XFormsDocument::resolveIdReference), or none; kept is cleared when the copy may go before
    // the element at `from`.
    virtual XFE *findRepeatedId(const XFormsDocument &document, const std::u16string &id,
                                const xercesc::DOMNode *from, bool &kept) const = 0;
};

} // namespace xforms
