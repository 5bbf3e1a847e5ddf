// The root node `/` of instance data. A model with one instance keeps it as the document element of
// its master document, whose document node is the root. A model with two or more keeps them side by
// side in one master document: a wrapper element of the engine's namespace holds one instance
// element per instance, and each of those holds its instance's data. To XPath each instance is a
// tree of its own, so its instance element stands for the root node: `/` from any node of the
// instance selects it, and like a document node it has no parent, no siblings and no attributes,
// and no name test selects it.
#pragma once

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

// Whether node is an instance element of a master document that holds two or more instances.
bool isInstanceRoot(const xercesc::DOMNode *node);

// The node `/` selects from node: its instance element (isInstanceRoot), else its document. A node
// outside the document tree gives its owner document.
xercesc::DOMNode *xpathRootOf(xercesc::DOMNode *node);

} // namespace xforms
