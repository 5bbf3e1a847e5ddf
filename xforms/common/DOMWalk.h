// One step of a walk over a DOM subtree in document order, without recursion, so that deep markup
// costs no stack.
#pragma once

#include <cstddef>
#include <type_traits>

namespace xforms {

// The node after n in document order within root's subtree (down first, then along, then back up),
// or none after the subtree's last node. With depth, the step keeps it as the node's depth below
// root.
template <class Node>
Node *nextInSubtree(Node *n, const std::type_identity_t<Node> *root, size_t *depth = nullptr) {
    if (Node *child = n->getFirstChild()) {
        if (depth)
            ++*depth;
        return child;
    }
    while (n && n != root && !n->getNextSibling()) {
        n = n->getParentNode();
        if (depth)
            --*depth;
    }
    return n && n != root ? n->getNextSibling() : nullptr;
}

} // namespace xforms
