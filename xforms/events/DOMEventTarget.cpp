// Listener registration, XML Events attributes and the ancestor path of an event target.
#include "xforms/events/DOMEventTarget.h"

#include "xforms/common/AttrCollection.h"
#include "xforms/common/DomParts.h"
#include "xforms/common/EventNames.h"
#include "xforms/common/NodeUserData.h"
#include "xforms/common/XFormsNamespaces.h"
#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventHelper.h"
#include "xforms/events/DOMEventListener.h"

#include <algorithm>
#include <atomic>

#include <xercesc/dom/DOMDocument.hpp>

using namespace xercesc;

namespace xforms {

namespace {
// Counts the changes of any target's listeners (and targets that handle an event themselves), so
// that what a target remembers about the listeners above it is taken up again after a change. One
// count for all documents: it must outlive every document's targets, which a document's
// dispatcher does not.
std::atomic<uint64_t> listenerGeneration{0};

// Makes every remembered listening ancestor stale at once, without visiting the targets that hold
// one. Relaxed order is enough, since the count is only compared for equality and publishes no
// other data.
void listenersChanged() {
    listenerGeneration.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

// Attaches this object to its element so that getTargetOf can find it. The helper is looked up
// only here: a target built before its document has one keeps a null helper, and its dispatchEvent
// then returns false.
DOMEventTarget::DOMEventTarget(DOMElement *node) : node_(node) {
    if (node_) {
        setUserDataOn(node_, EVENT_TARGET_USER_DATA_KEY, this, nullptr);
        if (DOMDocument *doc = node_->getOwnerDocument())
            helper_ = static_cast<DOMEventHelper *>(nodeUserData(doc, EVENT_HELPER_USER_DATA_KEY));
    }
    // A virtual call inside a constructor runs this class's version, so an override in a derived
    // class is not reached from here.
    readEventAttributes();
    // A target that is an event's handler itself changes what the targets below it listen for.
    if (!eventName_.empty())
        listenersChanged();
}

DOMEventTarget::~DOMEventTarget() {
    // The DOM element may outlive this object (a removed repeat item): leave no dangling pointer on it.
    clearNodeUserData(node_, EVENT_TARGET_USER_DATA_KEY, this);
}

// The event name is replaced only by a non-empty attribute, so reading again after the attribute
// is gone keeps the old name. The three flags are set afresh each time.
void DOMEventTarget::readEventAttributes() {
    std::u16string event = readAttributeByRule(node_, XML_EVENTS_NAMESPACE, u"event");
    if (!event.empty())
        eventName_ = event;
    capturePhase_ = readAttributeByRule(node_, XML_EVENTS_NAMESPACE, u"phase") == u"capture";
    propagateStop_ = readAttributeByRule(node_, XML_EVENTS_NAMESPACE, u"propagate") == u"stop";
    defaultActionCancel_ = readAttributeByRule(node_, XML_EVENTS_NAMESPACE, u"defaultAction") == u"cancel";
}

// Stopping is a side effect, separate from the returned value. Without phase="capture" the
// attributes match in every phase, so propagate="stop" on an ancestor already acts during capture,
// before the target is reached.
bool DOMEventTarget::matchesEvent(DOMEvent *event) {
    if (eventName_ != event->getName())
        return false;
    if (event->getPhase() != DOMEvent::CAPTURING && capturePhase_)
        return false;
    if (propagateStop_)
        event->stopPropagation();
    return defaultActionCancel_;
}

bool DOMEventTarget::listensFor(std::u16string_view name, bool capture) const {
    for (const Listener &l : listeners_)
        if (l.capture == capture && l.name == name)
            return true;
    return false;
}

// Returns a view that lives as long as this target needs it: an engine constant, a name already in
// the list, or a new copy. Each copy sits in its own heap allocation, so views of it stay valid
// when ownNames_ grows.
std::u16string_view DOMEventTarget::keptName(std::u16string_view name) {
    // Callers mostly pass the constant itself: its address finds it before any text is compared.
    for (const char16_t *engine : events::ALL)
        if (engine == name.data() && std::char_traits<char16_t>::length(engine) == name.size())
            return name;
    for (const char16_t *engine : events::ALL)
        if (name == engine)
            return engine;
    for (const Listener &l : listeners_)
        if (l.name == name)
            return l.name;
    return *ownNames_.emplace_back(std::make_unique<const std::u16string>(name));
}

// The listener must not be null and is not owned; it has to stay alive for as long as it may be
// called through this target.
void DOMEventTarget::addEventListener(std::u16string_view name, DOMEventListener *listener, bool capture) {
    for (const Listener &l : listeners_)
        if (l.listener == listener && l.capture == capture && l.name == name)
            return;
    // The caller's text may be temporary, so the entry stores the view from keptName and not the
    // argument.
    listeners_.push_back({keptName(name), capture, listener});
    listener->setHelper(helper_);
    listenersChanged();
}

void DOMEventTarget::removeEventListener(std::u16string_view name, DOMEventListener *listener, bool capture) {
    auto found = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener &l) {
        return l.listener == listener && l.capture == capture && l.name == name;
    });
    if (found == listeners_.end())
        return;
    listeners_.erase(found);
    // Remembered answers only say which ancestor acts on a name, so they stay right while another
    // listener for the same name and phase remains.
    if (!listensFor(name, capture))
        listenersChanged();
}

// Returns a copy, so listeners may be added or removed while the caller walks it; hasListener
// tells whether one is still registered. An event in no phase gets an empty list.
std::vector<DOMEventListener *> DOMEventTarget::getListeners(const DOMEvent *event) const {
    std::vector<DOMEventListener *> found;
    const int phase = event->getPhase();
    if (phase != DOMEvent::CAPTURING && phase != DOMEvent::AT_TARGET && phase != DOMEvent::BUBBLING)
        return found;
    const bool capture = phase == DOMEvent::CAPTURING;
    const std::u16string &name = event->getName();
    for (const Listener &l : listeners_)
        if (l.capture == capture && l.name == name)
            found.push_back(l.listener);
    return found;
}

bool DOMEventTarget::hasListener(const DOMEvent *event, const DOMEventListener *listener) const {
    const int phase = event->getPhase();
    if (phase != DOMEvent::CAPTURING && phase != DOMEvent::AT_TARGET && phase != DOMEvent::BUBBLING)
        return false;
    const bool capture = phase == DOMEvent::CAPTURING;
    for (const Listener &l : listeners_)
        if (l.listener == listener && l.capture == capture && l.name == event->getName())
            return true;
    return false;
}

// The result, including null, is fixed at the first call, so a later move of the element is not
// noticed. The document element itself has no parent target.
DOMEventTarget *DOMEventTarget::parentTarget() {
    if (!parentComputed_) {
        parentComputed_ = true;
        const DOMNode *docElement =
            node_ && node_->getOwnerDocument() ? node_->getOwnerDocument()->getDocumentElement() : nullptr;
        if (node_ != docElement)
            for (DOMNode *n = node_ ? parentNodeOf(node_) : nullptr; n && n != docElement && !parent_;
                 n = parentNodeOf(n))
                parent_ = getTargetOf(n);
    }
    return parent_;
}

const std::vector<DOMEventTarget *> &DOMEventTarget::getAncestors() {
    if (!ancestorsComputed_) {
        ancestorsComputed_ = true;
        // Collected nearest first and then reversed: for c inside b inside a, the loop yields b, a
        // and the result is a, b.
        for (DOMEventTarget *t = parentTarget(); t; t = t->parentTarget())
            ancestors_.push_back(t);
        std::reverse(ancestors_.begin(), ancestors_.end());
    }
    return ancestors_;
}

// The element's own event counts whatever its phase attribute says; matchesEvent decides that
// during the dispatch.
bool DOMEventTarget::actsOn(const std::u16string &name) const {
    return eventName_ == name || listensFor(name, false) || listensFor(name, true);
}

DOMEventTarget *DOMEventTarget::listeningAncestor(const std::u16string &name) {
    // Read once before the walk, so answers stored below carry the count they were started under
    // and go stale if it has moved on.
    const uint64_t generation = listenerGeneration.load(std::memory_order_relaxed);
    // Up to the first target whose answer is known, or that acts on the name; every target on the
    // way has the same answer.
    std::vector<DOMEventTarget *> unknown;
    DOMEventTarget *found = nullptr;
    for (DOMEventTarget *t = this; t;) {
        auto known = t->listening_.find(name);
        // A remembered null also ends the walk: it means that nothing above acts on the name.
        if (helper_ && known != t->listening_.end() && known->second.generation == generation) {
            found = known->second.target;
            break;
        }
        unknown.push_back(t);
        DOMEventTarget *parent = t->parentTarget();
        // Only the parent is tested, never the starting target, whose own listeners are not part
        // of its ancestor path.
        if (parent && parent->actsOn(name)) {
            found = parent;
            break;
        }
        t = parent;
    }
    if (helper_)
        for (DOMEventTarget *t : unknown)
            t->listening_[name] = {generation, found};
    return found;
}

// Hops from one acting ancestor to the next. If only a listens above c, the first hop gives a, the
// second null, and the path is just a.
std::vector<DOMEventTarget *> DOMEventTarget::getListeningAncestors(const std::u16string &name) {
    std::vector<DOMEventTarget *> path;
    for (DOMEventTarget *t = listeningAncestor(name); t; t = t->listeningAncestor(name))
        path.push_back(t);
    std::reverse(path.begin(), path.end());
    return path;
}

bool DOMEventTarget::dispatchEvent(DOMEvent *event) {
    return helper_ ? helper_->dispatchEvent(event) : false;
}

// The constructor stored the pointer as a DOMEventTarget, so casting back to that same type is
// exact for derived objects too.
DOMEventTarget *getTargetOf(const DOMNode *node) {
    return static_cast<DOMEventTarget *>(nodeUserData(node, EVENT_TARGET_USER_DATA_KEY));
}

} // namespace xforms
