// The control mirror's child-element lookup for help, alert and hint.
#include "jni/engine/ControllableNode.h"

#include <cstring>

namespace sarnet {

ControllableNode::~ControllableNode() = default;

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
        if (std::strlen(local) == length && std::memcmp(local, name, length) == 0)
            list.push_back(child);
    }
}

} // namespace sarnet
