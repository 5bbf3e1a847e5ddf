// Which element an `id` reference means when the element lies in repeated content: each repeat item
// carries the ids of its template once more, and a reference picks the copy in its own item or in
// the current one.
#include "xforms/XFERepeat.h"
#include "xforms/XFormsDocument.h"

namespace xforms {

void XFormsDocument::declareRepeatedId(const std::u16string &id, XFERepeat *repeat,
                                       const xercesc::DOMElement *element) {
    repeatedIds_.emplace(id, RepeatedId{repeat, element});
}

const xercesc::DOMElement *XFormsDocument::getRepeatedIdElement(const std::u16string &id) const {
    auto it = repeatedIds_.find(id);
    return it == repeatedIds_.end() ? nullptr : it->second.element;
}

XFE *XFormsDocument::resolveIdReference(const std::u16string &id, const xercesc::DOMNode *from,
                                        bool *stable) const {
    bool kept = true;
    XFE *found = getElementByIdAttribute(id);
    // From inside an item outwards: an object of the item itself or of an enclosing item outlives
    // the referring element; one in a nested repeat's current item may go with that item.
    for (XFERepeatItem *item = found ? nullptr : enclosingRepeatItem(from); item && !found;
         item = enclosingRepeatItem(item->getRepeat()->getElement())) {
        if (!(found = item->findOwn(id)))
            kept = !(found = item->findInCurrentItems(id));
    }
    if (!found) {
        auto range = repeatedIds_.equal_range(id);
        for (auto it = range.first; it != range.second && !found; ++it)
            if (XFERepeatItem *current = it->second.repeat->getCurrentItem())
                if (!(found = current->findOwn(id)))
                    found = current->findInCurrentItems(id);
        kept = false;
    }
    if (stable)
        *stable = found && kept;
    return found;
}

} // namespace xforms
