// The registered XForms event names and their bubbles and cancelable flags.
#include "xforms/events/XFormsEventHelper.h"

#include "xforms/common/EventNames.h"
#include "xforms/host/HostPlatformInterface.h"

namespace xforms {

namespace {

// Fills the event registry of the base DOM event helper from one constant table, whose rows the
// constructor hands to registerEvent one by one. The rows fall into three groups: requests for an
// action, which bubble and can be cancelled, notifications, which bubble but cannot, and the two
// TARVEX events, which can be cancelled but do not bubble. The destructor only logs.
struct Registration {
    // A row keeps the pointer and not the text, so the name must live as long as the table.
    const char16_t *name;
    bool bubbles;
    bool cancelable;
};

// xforms-next, xforms-previous, xforms-focus and xforms-value-changing are deliberately absent:
// the document refuses them as unsupported.
const Registration registered[] = {
    {events::MODEL_CONSTRUCT, true, false},
    {events::MODEL_CONSTRUCT_DONE, true, false},
    {events::READY, true, false},
    {events::MODEL_DESTRUCT, true, false},
    {events::COMPUTE_EXCEPTION, true, false},
    {events::LINK_ERROR, true, false},
    {events::LINK_EXCEPTION, true, false},
    {events::BIND_EXCEPTION, true, false},
    {events::HELP, true, true},
    {events::HINT, true, true},
    {events::REFRESH, true, true},
    {events::REBUILD, true, true},
    {events::RECALCULATE, true, true},
    {events::REVALIDATE, true, true},
    {events::RESET, true, true},
    {events::SUBMIT, true, true},
    {events::DOM_ACTIVATE, true, true},
    {events::SELECT, true, false},
    {events::DESELECT, true, false},
    {events::VALUE_CHANGED, true, false},
    {events::VALID, true, false},
    {events::INVALID, true, false},
    {events::DOM_FOCUS_IN, true, false},
    {events::DOM_FOCUS_OUT, true, false},
    {events::READONLY, true, false},
    {events::READWRITE, true, false},
    {events::REQUIRED, true, false},
    {events::OPTIONAL, true, false},
    {events::ENABLED, true, false},
    {events::DISABLED, true, false},
    {events::OUT_OF_RANGE, true, false},
    {events::SUBMIT_DONE, true, false},
    {events::SUBMIT_ERROR, true, false},
    {events::INSERT, true, false},
    {events::DELETE, true, false},
    {events::SCROLL_FIRST, true, false},
    {events::SCROLL_LAST, true, false},
    {events::TARVEX_START, false, true},
    {events::TARVEX_FORM_CONTROL_CHANGED, false, true},
};

} // namespace

XFormsEventHelper::XFormsEventHelper(xercesc::DOMDocument *document, xercesc::DOMElement *documentElement,
                                     HostPlatformInterface *host)
    : DOMEventHelper(document, documentElement, host) {
    // The base part is already built here, which the inherited registerEvent needs. Events are
    // registered in table order.
    for (const auto &r : registered)
        registerEvent(r.name, r.bubbles, r.cancelable);
}

XFormsEventHelper::~XFormsEventHelper() {
    // The host is used through a plain pointer, so it must still be alive when the helper is
    // destroyed. With no host nothing is logged. getHost() still works because the base part is
    // destroyed after this body.
    if (HostPlatformInterface *host = getHost())
        host->log(u"XFormsEventHelper", u"~XFormsEventHelper called", LogLevel::DETAIL);
}

} // namespace xforms
