// The engine object of a `model` element. This first form takes part in the start-up events and
// keeps the elements bound to it; the processing cycle (instances, binds, recalculation,
// validation) is added by the model's own work.
#pragma once

#include "xforms/DOMEventListener.h"
#include "xforms/XFE.h"

#include <string>
#include <vector>

namespace xforms {

class XFEModel : public XFE, public DOMEventListener {
public:
    XFEModel(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
             HostPlatformInterface *host);
    ~XFEModel() override;

    XFEType getType() const override { return TYPE_MODEL; }
    // finishInitialize, then the model listens on itself for its own events.
    void initialize() override;
    void finishInitialize() override {}
    // The model's answer to its own events; for now it only traces them.
    void handleEvent(DOMEvent *event) override;

    void registerBoundElement(XFE *element) { boundElements_.push_back(element); }
    // Removes the first occurrence.
    void unregisterBoundElement(XFE *element);
    const std::vector<XFE *> &getBoundElements() const { return boundElements_; }
    // No instance data yet, so nothing ever needs recalculation.
    bool needsRecalculate() { return false; }

    // Registers this model's listener for the model events (capture false).
    void registerModelListeners();
    using XFE::raiseBindingException;
    // Logs the text, dispatches xforms-bind-exception to the model and throws (text, code 0).
    [[noreturn]] void raiseBindingException(const std::u16string &text);

private:
    std::vector<XFE *> boundElements_;
};

} // namespace xforms
