// The page lines of elements, kept by element and copied with repeat content.
#include "xforms/document/PageLines.h"

#include "xforms/common/DOMWalk.h"

namespace xforms {

using xercesc::DOMNode;

uint32_t PageLines::lineOf(const DOMNode *element) const {
    auto it = lines_.find(element);
    return it == lines_.end() ? 0 : it->second;
}

void PageLines::copy(const DOMNode *original, const DOMNode *copy) {
    // A deep copy has its original's shape: the two subtrees are walked side by side.
    SubtreeWalk<const DOMNode> from(original), to(copy);
    for (const DOMNode *c = copy, *o = original; c; c = to.next(), o = from.next()) {
        if (c->getNodeType() != DOMNode::ELEMENT_NODE)
            continue;
        if (const uint32_t line = o ? lineOf(o) : 0)
            lines_[c] = line;
        else if (!lines_.empty())
            lines_.erase(c);
    }
}

void PageLines::forget(const DOMNode *top) {
    if (lines_.empty())
        return;
    SubtreeWalk<const DOMNode> walk(top);
    for (const DOMNode *n = top; n; n = walk.next())
        if (n->getNodeType() == DOMNode::ELEMENT_NODE)
            lines_.erase(n);
}

} // namespace xforms
