// Which element an `id` reference means when the element lies in repeated content: each repeat item
// carries the ids of its template once more, and a reference picks the copy in its own item or in
// the current one (found by the element catalog, which knows repeats).
#include "xforms/document/XFormsDocument.h"

namespace xforms {

void XFormsDocument::declareRepeatedId(const std::u16string &id, XFE *repeat,
                                       const xercesc::DOMElement *element) {
    repeatedIds_.emplace(id, RepeatedId{repeat, element});
}

std::vector<XFE *> XFormsDocument::getRepeatsDeclaring(const std::u16string &id) const {
    std::vector<XFE *> repeats;
    auto range = repeatedIds_.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        repeats.push_back(it->second.repeat);
    return repeats;
}

const xercesc::DOMElement *XFormsDocument::getRepeatedIdElement(const std::u16string &id) const {
    auto it = repeatedIds_.find(id);
    return it == repeatedIds_.end() ? nullptr : it->second.element;
}

XFE *XFormsDocument::resolveIdReference(const std::u16string &id, const xercesc::DOMNode *from,
                                        bool *stable) const {
    bool kept = true;
    XFE *found = getElementByIdAttribute(id);
    if (!found)
        found = elements_.findRepeatedId(*this, id, from, kept);
    if (stable)
        *stable = found && kept;
    return found;
}

} // namespace xforms
