// The engine's one walk over a DOM subtree in document order: without recursion, so that deep
// markup costs no stack, and keeping the path down to the node it is at instead of asking nodes
// for their parents, which costs a type check per call in this DOM and would cost more than the
// rest of the walk.
#pragma once

#include <cstddef>
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

// A walk of root's subtree (Node is DOMNode or const DOMNode), standing at root. Each step reads
// the tree as it is then, so children that were added to the node last given are walked.
template <class Node> class SubtreeWalk {
public:
    // intoEntityReferences: whether the children of entity reference nodes are walked.
    explicit SubtreeWalk(Node *root, bool intoEntityReferences = true)
        : current_(root), intoEntityReferences_(intoEntityReferences) {}

    // The node the walk stands at; none once it went past the subtree's last node.
    Node *current() const { return current_; }
    // How far the current node lies below the root.
    size_t depth() const { return path_.size(); }

    // The node after the current one: its first child, else the node after its subtree; none after
    // the subtree's last node.
    Node *next() {
        return next([](Node *) {});
    }
    // As next, calling left(node) for each node whose subtree the step climbs out of (a node with
    // children, after its last descendant), the root last.
    template <class Left> Node *next(Left left) {
        if (!current_)
            return nullptr;
        if (Node *child = firstChild(current_)) {
            path_.push_back(current_);
            return current_ = child;
        }
        return after(current_, left);
    }
    // The node after the current node's subtree, its descendants left out; none after the last.
    Node *skip() {
        return current_ ? after(current_, [](Node *) {}) : nullptr;
    }

private:
    Node *firstChild(Node *node) const {
        if (!intoEntityReferences_ && node->getNodeType() == xercesc::DOMNode::ENTITY_REFERENCE_NODE)
            return nullptr;
        return node->getFirstChild();
    }
    // The next sibling of node or of its nearest ancestor that has one, up to the root.
    template <class Left> Node *after(Node *node, Left left) {
        while (!path_.empty()) {
            if (Node *sibling = node->getNextSibling())
                return current_ = sibling;
            node = path_.back();
            path_.pop_back();
            left(node);
        }
        return current_ = nullptr;
    }

    Node *current_;
    bool intoEntityReferences_;
    std::vector<Node *> path_;
};

} // namespace xforms
