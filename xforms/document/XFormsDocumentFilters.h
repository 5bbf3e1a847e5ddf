// The node filters of the page walk: which nodes become element objects, and which parts of the
// page a trace copy leaves out.
#pragma once

#include <unordered_map>

#include <xercesc/dom/DOMLSSerializerFilter.hpp>
#include <xercesc/dom/DOMNodeFilter.hpp>

namespace xforms {

// An element named repeat or itemset in the XForms namespace, or an element of another namespace
// carrying the XForms-namespace attribute repeat-nodeset.
bool isRepeatElement(const xercesc::DOMNode *node);
// The element's XForms-namespace mustUnderstand is exactly "true".
bool demandsUnderstanding(const xercesc::DOMNode *node);

// The page walk: XForms elements outside repeats, repeats, and elements that demand understanding.
// What it finds out about the ancestors of the nodes it is offered is kept for the walk, so that
// deep markup costs one look at each ancestor, not one per descendant.
class XFormsDocumentPPFilter : public xercesc::DOMNodeFilter {
public:
    FilterAction acceptNode(const xercesc::DOMNode *node) const override;

private:
    // Whether the node is a repeating element or lies inside one.
    bool withinRepeat(const xercesc::DOMNode *node) const;
    mutable std::unordered_map<const xercesc::DOMNode *, bool> within_;
};

// For walks that start below the document element: XForms nodes not directly inside a model.
class XFormsDocumentNonModelFilter : public xercesc::DOMNodeFilter {
public:
    FilterAction acceptNode(const xercesc::DOMNode *node) const override;
};

// Trace copies of the page: generated repeat items are left out, rolled-up wrappers dropped with
// their content kept.
class XFormsDocumentSaveFilter : public xercesc::DOMLSSerializerFilter {
public:
    FilterAction acceptNode(const xercesc::DOMNode *node) const override;
    ShowType getWhatToShow() const override { return SHOW_ALL; }
};

} // namespace xforms
