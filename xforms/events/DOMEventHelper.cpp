// Event creation, the three-phase dispatch and the process-wide event registry.
#include "xforms/events/DOMEventHelper.h"

#include "xforms/common/DomParts.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/RunawayBounds.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventListener.h"
#include "xforms/events/DOMEventTarget.h"
#include "xforms/host/HostPlatformInterface.h"

#include <algorithm>
#include <cstdio>

#include <xercesc/dom/DOMException.hpp>

using namespace xercesc;

namespace xforms {

namespace {

// The field order matters: registerEvent fills this by position, bubbles first.
struct EventFlags {
    bool bubbles;
    bool cancelable;
};

// Lives for the process; every document's helper shares it. Engines use it under the one engine
// lock, whichever thread renders.
std::map<std::u16string, EventFlags> &registry() {
    // Function-local, so the table is built on first use, whichever code asks first.
    static std::map<std::u16string, EventFlags> table;
    return table;
}

// An empty string stands in for a missing target or node, so that log lines can print the result
// unchecked.
const char16_t *nodeName(const DOMEventTarget *t) {
    return t && t->getNode() ? t->getNode()->getNodeName() : u"";
}

// The text of %p depends on the platform; here it only tells objects apart in the log.
std::u16string address(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return widenAscii(buf);
}

} // namespace

bool DOMEventHelper::isRegisteredEvent(const std::u16string &name) {
    return registry().count(name) != 0;
}

void DOMEventHelper::registerEvent(const std::u16string &name, bool bubbles, bool cancelable) {
    // Registering a name again replaces its flags, and as the table is shared, it does so for all
    // documents.
    registry()[name] = {bubbles, cancelable};
}

// On an unknown name both outputs stay untouched, so a caller may read them only after true.
bool DOMEventHelper::lookupEvent(const std::u16string &name, bool &bubbles, bool &cancelable) {
    auto it = registry().find(name);
    if (it == registry().end())
        return false;
    bubbles = it->second.bubbles;
    cancelable = it->second.cancelable;
    return true;
}

DOMEventHelper::DOMEventHelper(DOMDocument *document, DOMElement *documentElement,
                               HostPlatformInterface *host)
    : host_(host), document_(document), documentElement_(documentElement) {
    // Done only while the table is empty, so a later helper leaves existing entries as they are.
    if (registry().empty()) {
        // Names for the dispatcher's own tests: first digit cancelable, second bubbles.
        registerEvent(u"test_event_00", false, false);
        registerEvent(u"test_event_01", true, false);
        registerEvent(u"test_event_10", false, true);
        registerEvent(u"test_event_11", true, true);
    }
    // Ties the helper to the document node; the destructor takes the entry off again.
    if (document_)
        setUserDataOn(document_, EVENT_HELPER_USER_DATA_KEY, this, nullptr);
}

DOMEventHelper::~DOMEventHelper() {
    // Deletes events that were created but not dispatched. Their destructors may still log, so the
    // host must outlive the helper.
    inFlight_.clear();
    clearNodeUserData(document_, EVENT_HELPER_USER_DATA_KEY, this);
}

DOMEvent *DOMEventHelper::createEvent(const XMLCh *name, DOMEventTarget *target) {
    // A null name becomes the empty string, because building a u16string from null is undefined.
    return createEvent(std::u16string(name ? name : u""), target);
}

DOMEvent *DOMEventHelper::createEvent(const std::u16string &name, DOMEventTarget *target) {
    auto *event = new DOMEvent(target, host_);
    // The helper owns the event from here on and deletes it through the lambda, since DOMEvent's
    // destructor is private and open only to this friend class. State 0 means not yet dispatched;
    // dispatchEvent sets 1 to 3 for the phases.
    inFlight_.emplace(event, InFlight{{event, [](DOMEvent *e) { delete e; }}, 0});
    bool bubbles, cancelable;
    // An unregistered name is not copied into the event, which has neither name nor set flags
    // until the caller runs initEvent.
    if (lookupEvent(name, bubbles, cancelable)) {
        event->initEvent(name, bubbles, cancelable);
    } else if (host_) {
        host_->logString(u"DOMEventHelper",
                         u"createEvent called on user-defined event " + name +
                             u", initEvent must be called manually",
                         LogLevel::PROGRESS);
    }
    return event;
}

void DOMEventHelper::recordException(int16_t code, const std::u16string &message) {
    exceptions_.emplace_back(code, message);
    if (host_) {
        WideStringStream &s = host_->beginLog(u"DOMEventHelper", 0, LogLevel::WARNING);
        s << u"Exception occurred with code " << code << u" and message " << u'"' << message << u'"';
    }
}

// Erasing the map entry deletes the event through its owner; an event not in the map is deleted
// directly. The pointer is dead afterwards either way.
void DOMEventHelper::destroyEvent(DOMEvent *event) {
    auto it = inFlight_.find(event);
    if (it != inFlight_.end())
        inFlight_.erase(it);
    else
        delete event;
}

std::optional<DOMEventException> DOMEventHelper::takeException() {
    if (exceptions_.empty())
        return std::nullopt;
    // Oldest first, and copied out before the erase destroys the original.
    DOMEventException e = exceptions_.front();
    exceptions_.erase(exceptions_.begin());
    return e;
}

size_t DOMEventHelper::exceptionCount() const {
    return exceptions_.size();
}

void DOMEventHelper::clearExceptions() {
    exceptions_.clear();
}

// Runs one target's share of the event. True ends the whole dispatch; found is only ever set to
// true here, so it gathers over all steps.
bool DOMEventHelper::step(DOMEvent *event, DOMEventTarget *target, bool &found) {
    event->setCurrentTarget(target);
    target->matchesEvent(event);
    // Checked before the listeners are fetched, so an event stopped earlier or during matchesEvent
    // reaches none of them.
    if (event->isStopped())
        return true;
    // A copy: a listener may register further listeners on this target while the list runs.
    std::vector<DOMEventListener *> listeners = target->getListeners(event);
    if (!listeners.empty())
        found = true;
    for (DOMEventListener *l : listeners) {
        // A listener taken off the target by an earlier one (its repeat item was removed) is skipped.
        if (!target->hasListener(event, l))
            continue;
        if (host_)
            host_->log(u"DOMEventHelper", u"Calling event handler", LogLevel::OPERATIONS);
        l->handleEvent(event);
        // Cancelling is only logged; it ends neither the listener loop nor the later phases.
        if (event->getCancelable() && event->isCancelled() && host_)
            host_->log(u"DOMEventHelper", u"Event (default) was cancelled", LogLevel::OPERATIONS);
        // Stopping takes effect at once: the remaining listeners on this same target are passed
        // over too.
        if (event->isStopped()) {
            if (host_ && host_->isLogLevel(LogLevel::OPERATIONS))
                host_->logString(u"DOMEventHelper",
                                 u"Listener on target called stopPropagation for event " + event->getName(),
                                 LogLevel::OPERATIONS);
            return true;
        }
    }
    return false;
}

// Consumes the event: unless the argument is null, it is destroyed on each way out, so the caller
// must not touch it afterwards. True says that the walk took place, not that a listener ran or
// that the event went uncancelled.
bool DOMEventHelper::dispatchEvent(DOMEvent *event) {
    if (!event) {
        recordException(DOMException::INVALID_STATE_ERR, u"Dispatch event - event to dispatch is NULL");
        return false;
    }
    DOMEventTarget *target = event->getTarget();
    if (!target || !target->getNode()) {
        recordException(DOMException::INVALID_STATE_ERR, u"Dispatch event - cannot resolve event target");
        destroyEvent(event);
        return false;
    }
    // A page whose handlers dispatch events without end is stopped here.
    if (depth_ >= MAX_DISPATCH_DEPTH) {
        // Copied first, because the message needs the name after the event is gone.
        std::u16string name = event->getName();
        destroyEvent(event);
        recordException(DOMException::INVALID_STATE_ERR, u"Dispatch event - events nested deeper than " +
                                                             widenAscii(std::to_string(MAX_DISPATCH_DEPTH)) +
                                                             u" levels, " + name + u" not dispatched");
        return false;
    }
    ScopedDepth nesting(depth_);
    auto setState = [&](int state) {
        // Looked up anew for each phase, so that nothing is written when the map no longer holds
        // the event.
        auto it = inFlight_.find(event);
        if (it != inFlight_.end())
            it->second.state = state;
    };
    try {
        if (host_ && host_->isLogLevel(LogLevel::PROGRESS))
            host_->logString(u"DOMEventHelper",
                             u"Dispatching event " + event->getName() + u" to target " + nodeName(target),
                             LogLevel::PROGRESS);
        bool found = false;
        bool ended = false;
        // Only the ancestors that can act on the event: the others' steps would do nothing.
        std::vector<DOMEventTarget *> path = target->getListeningAncestors(event->getName());
        event->setPhase(DOMEvent::CAPTURING);
        setState(1);
        if (host_)
            host_->log(u"DOMEventHelper", u"Processing capture phase", LogLevel::OPERATIONS);
        // Front to back here and back to front when bubbling, over one list taken before any
        // listener runs. With path {html, body} a bubbling event visits html, body, target, body,
        // html.
        for (auto it = path.begin(); it != path.end() && !ended; ++it)
            ended = step(event, *it, found);
        if (!ended) {
            if (host_)
                host_->log(u"DOMEventHelper", u"Processing at target phase", LogLevel::OPERATIONS);
            // This phase runs even when path is empty, and also for events that do not bubble.
            event->setPhase(DOMEvent::AT_TARGET);
            setState(2);
            ended = step(event, target, found);
        }
        if (!ended && event->getBubbles()) {
            if (host_)
                host_->log(u"DOMEventHelper", u"Processing bubbling phase", LogLevel::OPERATIONS);
            event->setPhase(DOMEvent::BUBBLING);
            setState(3);
            for (auto it = path.rbegin(); it != path.rend() && !ended; ++it)
                ended = step(event, *it, found);
        }
        if (!found && host_ && host_->isLogLevel(LogLevel::EVENTS))
            host_->logString(u"DOMEventHelper", u"No listeners found for event " + event->getName(),
                             LogLevel::EVENTS);
    } catch (...) {
        // A listener's exception goes on to the caller; the event must not stay in flight.
        destroyEvent(event);
        throw;
    }
    destroyEvent(event);
    return true;
}

void logEvent(HostPlatformInterface *host, const char16_t *source, const DOMEvent *event) {
    // Without a host, an event or the level there is nothing to write, and no text is put
    // together.
    if (!host || !event || !host->isLogLevel(LogLevel::OPERATIONS))
        return;
    WideStringStream &s = host->beginLog(source, 0, LogLevel::OPERATIONS);
    s << u"(logEvent) " << u"Received event " << event->getName() << u", " << u" current target = "
      << nodeName(event->getCurrentTarget()) << u"(" << address(event->getCurrentTarget()) << u")"
      << u", actual target is " << nodeName(event->getTarget()) << u"(" << address(event->getTarget()) << u")"
      << u", and phase is " << DOMEvent::phaseName(event->getPhase());
}

} // namespace xforms
