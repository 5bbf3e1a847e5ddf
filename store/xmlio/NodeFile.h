// Writing a DOM node into a file of its own.
#pragma once

#include <string>

#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/dom/DOMNode.hpp>

namespace store {

// Empties (or creates) the file at path and serialises node into it; without a writer one is made
// from the node's DOM implementation and released afterwards.
void writeNodeToFile(xercesc::DOMNode *node, const std::u16string &path,
                     xercesc::DOMLSSerializer *writer = nullptr);

} // namespace store
