// Writes a DOM node, pretty-printed, into a format target: the form every document the store
// generates or keeps (list pages, posted instance data) is written in.
#pragma once

#include <sys/types.h>

#include <string>

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

namespace store {

// The node's document's encoding (its declared one, else the one it was read in, else UTF-8), the
// serialiser's default line ends. Serialiser failures pass on as Xerces exceptions.
void writePrettyXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target);
// The same, pretty-printed or as the node stands: a document written back again and again keeps its
// white space as it is rather than gaining indentation at every write.
void writeXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target, bool prettyPrint);

// Writes the document into a new file made beside target (exclusively, with the given mode) and
// moves it onto target: readers see the old file or the new one, whole, and a link at target is
// replaced rather than written through. False when the file could not be written.
bool replaceXmlFile(const std::u16string &target, xercesc::DOMNode *document, bool prettyPrint, mode_t mode);

} // namespace store
