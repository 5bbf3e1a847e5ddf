// Writes a DOM node, pretty-printed, into a format target: the form every document the store
// generates or keeps (list pages, posted instance data) is written in.
#pragma once

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace store {

// The node's document's encoding (its declared one, else the one it was read in, else UTF-8), the
// serialiser's default line ends. Serialiser failures pass on as Xerces exceptions.
void writePrettyXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target);
// The same, pretty-printed or as the node stands: a document written back again and again keeps its
// white space as it is rather than gaining indentation at every write.
void writeXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target, bool prettyPrint);

} // namespace store
