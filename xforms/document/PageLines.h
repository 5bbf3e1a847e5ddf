// The lines of the page on which its XForms elements (and the page elements that carry XForms
// attributes) begin, as the parser met their start tags: messages about an element say where the
// page's author finds it. The copies a repeat makes of its content take the lines of what they
// copy; an element made or copied in the page later, from nothing, has none.
#pragma once

#include <cstdint>
#include <unordered_map>

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

class PageLines {
public:
    void record(const xercesc::DOMNode *element, uint32_t line) { lines_[element] = line; }
    // The line, or 0 where it is not known.
    uint32_t lineOf(const xercesc::DOMNode *element) const;
    // The elements of copy's subtree take the lines of the elements they copy, node for node in
    // original's subtree; those whose counterpart has none are forgotten (a released element's
    // memory may hold a new one).
    void copy(const xercesc::DOMNode *original, const xercesc::DOMNode *copy);
    // Forgets the lines of the elements of the subtree, before it is released.
    void forget(const xercesc::DOMNode *top);

private:
    std::unordered_map<const xercesc::DOMNode *, uint32_t> lines_;
};

} // namespace xforms
