// The engine's objects hung on DOM nodes under its user-data keys: reading them, and taking them
// off without emptying the document's user-data table.
#pragma once

#include <xercesc/dom/DOMNode.hpp>

namespace xforms {

// The object hung on the node under the key, or null when there is none or it was taken off.
void *nodeUserData(const xercesc::DOMNode *node, const char16_t *key);

// Hangs the object on the node under the key, with no handler.
void setNodeUserData(xercesc::DOMNode *node, const char16_t *key, void *object);

// Takes the object off the node, if it is the one hung there. The entry stays, marked empty: Xerces
// finds a node's entries by scanning its table from the first bucket whenever an entry is removed
// and whenever a node is released, so a large table emptied entry by entry (the objects of a closing
// page) makes the release of each node of the page cost the table's whole size.
void clearNodeUserData(xercesc::DOMNode *node, const char16_t *key, const void *object);

} // namespace xforms
