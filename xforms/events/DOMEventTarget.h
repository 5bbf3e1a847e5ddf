// An object that DOM events are dispatched to: the primary base of every element object. It keeps
// the listeners registered on it and the XML Events attributes of its own element.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class DOMEvent;
class DOMEventHelper;
class DOMEventListener;

class DOMEventTarget {
public:
    explicit DOMEventTarget(xercesc::DOMElement *node);
    DOMEventTarget(const DOMEventTarget &) = delete;
    DOMEventTarget &operator=(const DOMEventTarget &) = delete;

    // True when this element's own XML Events attributes cancel the event's default action; may
    // also stop the event (propagate="stop").
    virtual bool matchesEvent(DOMEvent *event);
    virtual ~DOMEventTarget();
    virtual void readEventAttributes();

    // A listener already registered for (name, capture) is not added again.
    void addEventListener(std::u16string_view name, DOMEventListener *listener, bool capture);
    // Room for as many more names as a caller is about to listen for, made at once.
    void reserveListeners(size_t names) { listeners_.reserve(listeners_.size() + names); }
    void removeEventListener(std::u16string_view name, DOMEventListener *listener, bool capture);
    // Capturing listeners while capturing; the others at the target and while bubbling; in the
    // order they were added.
    std::vector<DOMEventListener *> getListeners(const DOMEvent *event) const;
    // Whether the listener is (still) among getListeners(event).
    bool hasListener(const DOMEvent *event, const DOMEventListener *listener) const;
    // The element objects above this one, outermost first, up to (not including) the document element.
    const std::vector<DOMEventTarget *> &getAncestors();
    // The ancestors (as getAncestors) that can act on an event of this name: those with listeners
    // for it or with it as their own XML Events event. The others would do nothing in a dispatch,
    // so one through deep markup costs what the listening ancestors cost, not the depth.
    std::vector<DOMEventTarget *> getListeningAncestors(const std::u16string &name);
    bool dispatchEvent(DOMEvent *event);

    DOMEventHelper *getEventHelper() const { return helper_; }
    xercesc::DOMElement *getNode() const { return node_; }

private:
    // The nearest element object above this one (below the document element), found once.
    DOMEventTarget *parentTarget();
    bool actsOn(const std::u16string &name) const;
    // The nearest ancestor that acts on the name, remembered per name until listeners change.
    DOMEventTarget *listeningAncestor(const std::u16string &name);

    DOMEventHelper *helper_ = nullptr;
    // One entry per listener, event name and phase, in the order they were added. A target listens
    // for a dozen names at most, and a page builds thousands of targets: one list searched in place
    // costs less to build and to read than a map or a list per name. A name is the text of the
    // engine's own constant when it is one of the engine's events (no copy made), else a copy the
    // target keeps.
    struct Listener {
        std::u16string_view name;
        bool capture;
        DOMEventListener *listener;
    };
    std::vector<Listener> listeners_;
    std::vector<std::unique_ptr<const std::u16string>> ownNames_;
    bool listensFor(std::u16string_view name, bool capture) const;
    std::u16string_view keptName(std::u16string_view name);
    xercesc::DOMElement *node_;
    bool ancestorsComputed_ = false;
    std::vector<DOMEventTarget *> ancestors_;
    bool parentComputed_ = false;
    DOMEventTarget *parent_ = nullptr;
    struct Listening {
        uint64_t generation;
        DOMEventTarget *target;
    };
    std::unordered_map<std::u16string, Listening> listening_;
    std::u16string eventName_;
    bool propagateStop_ = false;
    bool defaultActionCancel_ = false;
    bool capturePhase_ = false;
};

// The event target attached to a DOM node, or none.
DOMEventTarget *getTargetOf(const xercesc::DOMNode *node);

} // namespace xforms
