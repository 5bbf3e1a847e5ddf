// Model start-up participation and bound-element bookkeeping.
#include "xforms/XFEModel.h"

#include "xforms/DOMEventHelper.h"
#include "xforms/EventNames.h"
#include "xforms/HostPlatformInterface.h"
#include "xforms/XFormsException.h"

#include <algorithm>

namespace xforms {

XFEModel::XFEModel(XFormsDocument *document, xercesc::DOMDocument *domDocument, xercesc::DOMElement *element,
                   HostPlatformInterface *host)
    : XFE(document, domDocument, element, host) {}

XFEModel::~XFEModel() {
    if (getHost())
        getHost()->log(u"XFEModel", u"~XFEModel called", 6);
}

void XFEModel::initialize() {
    // Runs before any listener is registered, so an event dispatched to the model from an override
    // of this hook does not reach handleEvent through the registrations below.
    finishInitialize();
    registerModelListeners();
}

void XFEModel::registerModelListeners() {
    // The model is both target and listener here. BIND_EXCEPTION is not in the list, so the event
    // raiseBindingException dispatches is not traced through these registrations.
    for (const char16_t *name : {events::MODEL_CONSTRUCT, events::MODEL_CONSTRUCT_DONE, events::READY,
                                 events::REFRESH, events::REBUILD, events::RECALCULATE, events::REVALIDATE,
                                 events::RESET, events::MODEL_DESTRUCT, events::SUBMIT_ERROR})
        addEventListener(name, this, false);
}

void XFEModel::handleEvent(DOMEvent *event) {
    logEvent(getHost(), u"XFEModel", event);
}

void XFEModel::unregisterBoundElement(XFE *element) {
    auto it = std::find(boundElements_.begin(), boundElements_.end(), element);
    // An element registered twice needs two calls to disappear; an unknown one leaves the list as
    // it was. Erasing invalidates iterators held over getBoundElements().
    if (it != boundElements_.end())
        boundElements_.erase(it);
}

void XFEModel::raiseBindingException(const std::u16string &text) {
    if (getHost())
        getHost()->logString(u"XFEModel", text, 0);
    // Dispatched before the throw, so listeners run before the caller's stack unwinds; without a
    // helper the exception is still thrown.
    if (DOMEventHelper *helper = getEventHelper())
        helper->dispatchEvent(helper->createEvent(std::u16string(events::BIND_EXCEPTION), this));
    throw XFormsException(text, 0);
}

} // namespace xforms
