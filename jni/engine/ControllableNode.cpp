// The control mirror's child-element lookup for help, alert and hint, and its page events.
#include "jni/engine/ControllableNode.h"

#include "jni/engine/JNIConnector.h"

#include <cstring>

namespace sarnet {

ControllableNode::~ControllableNode() = default;

void ControllableNode::handleEvent(int32_t browserId, int32_t eventMask, InstructionList &instructions) {
    dispatchEventToJava(browserId, eventMask, instructions, *this);
}

// Appends to the list without clearing it, so results of several calls can be gathered in one.
// Only direct children are looked at, not deeper descendants.
void ControllableNode::collectChildElements(std::vector<Node *> &list, const char *name) const {
    if (!element_)
        return;
    const size_t length = std::strlen(name);
    for (Node *child = element_->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getType() != 1)
            continue;
        const char *local = reinterpret_cast<const char *>(child->getLocal());
        if (!local)
            local = "";
        // The lengths are compared first, so memcmp stays within both texts and "hints" (5) does
        // not pass for "hint" (4).
        if (std::strlen(local) == length && std::memcmp(local, name, length) == 0)
            list.push_back(child);
    }
}

} // namespace sarnet
