// DOM event state.
#include "xforms/events/DOMEvent.h"

#include "xforms/host/HostPlatformInterface.h"

namespace xforms {

// The name stays empty and both flags false until initEvent runs; the time stamp is that of
// creation, not of dispatch.
DOMEvent::DOMEvent(DOMEventTarget *target, HostPlatformInterface *host)
    : target_(target), timeStamp_(std::time(nullptr)), host_(host) {}

DOMEvent::~DOMEvent() {
    // The level is asked first so that the message is not put together for nothing.
    if (host_ && host_->isLogLevel(LogLevel::RETRIEVAL))
        host_->logString(u"DOMEvent", u"~DOMEvent called on event object of type " + name_,
                         LogLevel::RETRIEVAL);
}

void DOMEvent::initEvent(const std::u16string &name, bool bubbles, bool cancelable) {
    name_ = name;
    bubbles_ = bubbles;
    cancelable_ = cancelable;
}

const char16_t *DOMEvent::phaseName(Phase phase) {
    switch (phase) {
    case CAPTURING:
        return u"CAPTURING";
    case AT_TARGET:
        return u"AT_TARGET";
    case BUBBLING:
        return u"BUBBLING";
    // Covers NONE and values outside the enumeration.
    default:
        return u"NONE";
    }
}

} // namespace xforms
