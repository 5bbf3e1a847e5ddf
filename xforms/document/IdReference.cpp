// Id references held by elements: kept, or looked up at each use when they mean repeated content.
#include "xforms/document/IdReference.h"

#include "xforms/document/XFE.h"
#include "xforms/document/XFormsDocument.h"

namespace xforms {

XFEType IdReference::resolve(XFormsDocument *document, const std::u16string &id,
                             const xercesc::DOMNode *from) {
    document_ = document;
    id_ = id;
    from_ = from;
    bool stable = false;
    XFE *found = document->resolveIdReference(id, from, &stable);
    kept_ = stable ? found : nullptr;
    lookUp_ = !stable && (found || document->getRepeatedIdElement(id));
    type_ = found ? found->getType() : XFormsDocument::typeOfElement(document->getRepeatedIdElement(id));
    return type_;
}

XFE *IdReference::get() const {
    return lookUp_ ? document_->resolveIdReference(id_, from_) : kept_;
}

} // namespace xforms
