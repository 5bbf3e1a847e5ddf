// User data of the engine's objects on DOM nodes, taken off by marking the entry empty.
#include "xforms/common/NodeUserData.h"

#include "xforms/common/DomParts.h"

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

namespace {
// What an entry holds once its object was taken off.
char takenOff;
} // namespace

void *nodeUserData(const xercesc::DOMNode *node, const char16_t *key) {
    void *data = node ? userDataOf(node, key) : nullptr;
    return data == &takenOff ? nullptr : data;
}

void setNodeUserData(xercesc::DOMNode *node, const char16_t *key, void *object) {
    setUserDataOn(node, key, object ? object : &takenOff, nullptr);
}

void clearNodeUserData(xercesc::DOMNode *node, const char16_t *key, const void *object) {
    if (node && userDataOf(node, key) == object)
        setUserDataOn(node, key, &takenOff, nullptr);
}

} // namespace xforms
