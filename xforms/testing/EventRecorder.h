// A listener for the engine's tests that records the names of the events reaching it, in order.
#pragma once

#include "xforms/events/DOMEvent.h"
#include "xforms/events/DOMEventListener.h"

#include <string>
#include <vector>

namespace xforms::testing {

struct EventRecorder : DOMEventListener {
    std::vector<std::u16string> names;
    void handleEvent(DOMEvent *event) override { names.push_back(event->getName()); }
};

} // namespace xforms::testing
