// An `id` reference that an element holds (a dispatch's target, a toggle's case, a setindex's
// repeat), resolved as the document says for repeated content.
#pragma once

#include "xforms/common/XFEType.h"

#include <string>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class XFE;
class XFormsDocument;

// The target is kept when it lives as long as the holder; a copy in another repeat item is looked
// up anew at each use (see XFormsDocument::resolveIdReference).
class IdReference {
public:
    // Resolves id as written at `from`; answers the type code of what it names (the element found,
    // else the template element of repeated content that has no copy now), 0 for nothing.
    XFEType resolve(XFormsDocument *document, const std::u16string &id, const xercesc::DOMNode *from);
    // The element meant now, or none.
    XFE *get() const;
    // The type code the last resolve answered.
    XFEType getType() const { return type_; }

private:
    XFormsDocument *document_ = nullptr;
    std::u16string id_;
    const xercesc::DOMNode *from_ = nullptr;
    XFE *kept_ = nullptr;
    bool lookUp_ = false;
    XFEType type_ = XFEType(0);
};

} // namespace xforms
