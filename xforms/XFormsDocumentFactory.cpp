// The engine's element catalog: the object class for each type of XForms element, and the copies
// of an id inside repeat items.
#include "xforms/XFormsDocumentFactory.h"

#include "xforms/actions/XFECoreActions.h"
#include "xforms/controls/XFEControls.h"
#include "xforms/controls/XFERepeat.h"
#include "xforms/controls/XFESwitch.h"
#include "xforms/document/XFormsDocument.h"
#include "xforms/model/XFEBind.h"
#include "xforms/model/XFEInstance.h"
#include "xforms/model/XFEModel.h"

namespace xforms {

namespace {

class EngineElements : public ElementCatalog {
public:
    XFE *createElement(XFormsDocument *document, xercesc::DOMDocument *domDocument,
                       xercesc::DOMElement *element, HostPlatformInterface *host,
                       XFEType type) const override {
        switch (type) {
        case TYPE_MODEL:
            return new XFEModel(document, domDocument, element, host);
        case TYPE_INSTANCE:
            return new XFEInstance(document, domDocument, element, host);
        case TYPE_BIND:
            return new XFEBind(document, domDocument, element, host);
        case TYPE_SWITCH:
            return new XFESwitch(document, domDocument, element, host);
        case TYPE_CASE:
            return new XFECase(document, domDocument, element, host);
        default:
            if (XFE *control = createControlElement(document, domDocument, element, host, type))
                return control;
            return createActionObject(document, domDocument, element, host, type);
        }
    }

    XFE *findRepeatedId(const XFormsDocument &document, const std::u16string &id,
                        const xercesc::DOMNode *from, bool &kept) const override {
        XFE *found = nullptr;
        // From inside an item outwards: an object of the item itself or of an enclosing item outlives
        // the referring element; one in a nested repeat's current item may go with that item.
        for (XFERepeatItem *item = enclosingRepeatItem(from); item && !found;
             item = enclosingRepeatItem(item->getRepeat()->getElement())) {
            if (!(found = item->findOwn(id)))
                kept = !(found = item->findInCurrentItems(id));
        }
        if (found)
            return found;
        for (XFE *repeat : document.getRepeatsDeclaring(id)) {
            if (XFERepeatItem *current = static_cast<XFERepeat *>(repeat)->getCurrentItem())
                if (!(found = current->findOwn(id)))
                    found = current->findInCurrentItems(id);
            if (found)
                break;
        }
        kept = false;
        return found;
    }
};

} // namespace

const ElementCatalog &engineElements() {
    static const EngineElements elements;
    return elements;
}

} // namespace xforms
