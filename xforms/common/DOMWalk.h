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
    size_t depth() const { return depth_; }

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
            push(current_);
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
        while (depth_ > 0) {
            if (Node *sibling = node->getNextSibling())
                return current_ = sibling;
            node = pop();
            left(node);
        }
        return current_ = nullptr;
    }

    void push(Node *node) {
        if (depth_ < SHALLOW)
            shallow_[depth_] = node;
        else
            deep_.push_back(node);
        ++depth_;
    }
    Node *pop() {
        --depth_;
        if (depth_ < SHALLOW)
            return shallow_[depth_];
        Node *node = deep_.back();
        deep_.pop_back();
        return node;
    }

    // The path from the root down to the current node's parent: its first levels in place, so that
    // the many short walks of a page's start take no allocation, the rest on the heap.
    static constexpr size_t SHALLOW = 32;
    Node *current_;
    bool intoEntityReferences_;
    size_t depth_ = 0;
    Node *shallow_[SHALLOW] = {};
    std::vector<Node *> deep_;
};

} // namespace xforms
