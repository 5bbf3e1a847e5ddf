// The engine's DOM Level 2 event dispatcher for one form document: creates events by name from the
// process-wide event registry and carries them through the capture, at-target and bubbling phases.
#pragma once

#include "xforms/events/DOMEventException.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace xforms {

class DOMEvent;
class DOMEventTarget;
class HostPlatformInterface;

class DOMDocumentEvent {
public:
    virtual ~DOMDocumentEvent() = default;
    virtual DOMEvent *createEvent(const XMLCh *name, DOMEventTarget *target) = 0;
};

class DOMEventHelper : public DOMDocumentEvent {
public:
    DOMEventHelper(xercesc::DOMDocument *document, xercesc::DOMElement *documentElement,
                   HostPlatformInterface *host);
    ~DOMEventHelper() override;
    DOMEventHelper(const DOMEventHelper &) = delete;
    DOMEventHelper &operator=(const DOMEventHelper &) = delete;

    DOMEvent *createEvent(const XMLCh *name, DOMEventTarget *target) override;
    // Destroys the event before returning. Failures are recorded in the exception list, never
    // thrown; exceptions thrown by listeners pass through.
    virtual bool dispatchEvent(DOMEvent *event);
    // A registered name gives an initialised event; any other name an uninitialised one.
    virtual DOMEvent *createEvent(const std::u16string &name, DOMEventTarget *target);
    // The oldest recorded exception, removed from the list; none when the list is empty.
    virtual std::optional<DOMEventException> takeException();
    virtual size_t exceptionCount() const;
    virtual void clearExceptions();
    // Notified when the document's element objects change; nothing to do here.
    virtual void elementsChanged() {}

    HostPlatformInterface *getHost() const { return host_; }
    // How many dispatches are running now, one inside the other.
    size_t getDispatchDepth() const { return depth_; }

    // The process-wide event registry: name -> (bubbles, cancelable).
    static bool isRegisteredEvent(const std::u16string &name);
    static void registerEvent(const std::u16string &name, bool bubbles, bool cancelable);
    static bool lookupEvent(const std::u16string &name, bool &bubbles, bool &cancelable);

private:
    struct InFlight {
        std::unique_ptr<DOMEvent, void (*)(DOMEvent *)> event;
        int state;
    };
    void recordException(int16_t code, const std::u16string &message);
    void destroyEvent(DOMEvent *event);
    // Runs one step on a target; returns true when dispatch must end. found is set when the target
    // had listeners for the event.
    bool step(DOMEvent *event, DOMEventTarget *target, bool &found);

    std::map<DOMEvent *, InFlight> inFlight_;
    HostPlatformInterface *host_;
    xercesc::DOMDocument *document_;
    xercesc::DOMElement *documentElement_;
    std::vector<DOMEventException> exceptions_;
    size_t depth_ = 0;
};

// Trace line for listeners: the event, its current and actual target and phase, at level 4.
void logEvent(HostPlatformInterface *host, const char16_t *source, const DOMEvent *event);

} // namespace xforms
