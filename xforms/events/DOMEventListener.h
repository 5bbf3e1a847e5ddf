// Receiver of DOM events: actions, controls, models, submissions and the engine facade.
#pragma once

namespace xforms {

class DOMEvent;
class DOMEventHelper;

class DOMEventListener {
public:
    virtual ~DOMEventListener() = default;
    // Called when the listener is registered on a target: the helper of that target's document.
    virtual void setHelper(DOMEventHelper *helper) { helper_ = helper; }
    virtual void handleEvent(DOMEvent *event) = 0;

protected:
    DOMEventHelper *helper_ = nullptr;
};

} // namespace xforms
