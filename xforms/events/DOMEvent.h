// One DOM event in flight: its name, flags, target, phase and the stop and cancel marks that
// listeners set. Events are created and destroyed only by the document's event helper.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace xforms {

class DOMEventTarget;
class DOMEventHelper;
class HostPlatformInterface;

class DOMEvent {
public:
    enum Phase : int32_t { NONE = 0, CAPTURING = 1, AT_TARGET = 2, BUBBLING = 3 };

    DOMEvent(const DOMEvent &) = delete;
    DOMEvent &operator=(const DOMEvent &) = delete;

    void initEvent(const std::u16string &name, bool bubbles, bool cancelable);
    void stopPropagation() { stopped_ = true; }
    // Only a cancelable event can be cancelled.
    void preventDefault() {
        if (cancelable_)
            cancelled_ = true;
    }

    const std::u16string &getName() const { return name_; }
    DOMEventTarget *getTarget() const { return target_; }
    DOMEventTarget *getCurrentTarget() const { return currentTarget_; }
    Phase getPhase() const { return phase_; }
    bool getBubbles() const { return bubbles_; }
    bool getCancelable() const { return cancelable_; }
    std::time_t getTimeStamp() const { return timeStamp_; }
    bool isCancelled() const { return cancelled_; }
    bool isStopped() const { return stopped_; }
    HostPlatformInterface *getHost() const { return host_; }

    void setCurrentTarget(DOMEventTarget *target) { currentTarget_ = target; }
    void setPhase(Phase phase) { phase_ = phase; }

    static const char16_t *phaseName(Phase phase);

private:
    friend class DOMEventHelper;
    DOMEvent(DOMEventTarget *target, HostPlatformInterface *host);
    ~DOMEvent();

    std::u16string name_;
    DOMEventTarget *target_;
    DOMEventTarget *currentTarget_ = nullptr;
    Phase phase_ = NONE;
    bool bubbles_ = false;
    bool cancelable_ = false;
    std::time_t timeStamp_;
    bool cancelled_ = false;
    bool stopped_ = false;
    HostPlatformInterface *host_;
};

} // namespace xforms
