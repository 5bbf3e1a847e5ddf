// What the page's object model asks of a model element: the document assigns bound elements to
// their models and saves the models' data, while the model itself sits a floor above the document.
#pragma once

#include "xforms/document/XFE.h"

namespace xforms {

class XFEModel;

class DocumentModel : public XFE {
public:
    using XFE::XFE;

    // The model object itself, for the element objects that keep it.
    virtual XFEModel *asModel() = 0;
    virtual void registerBoundElement(XFE *element) = 0;
    // Removes the first occurrence.
    virtual void unregisterBoundElement(XFE *element) = 0;
    // Forgets an element that is being deleted: its registration and the node-sets it owns.
    virtual void forgetElement(XFE *element) = 0;
    // Writes the model's data to the host's save file when the model has loaded any.
    virtual void saveLoadedMasterDocument() = 0;
};

} // namespace xforms
