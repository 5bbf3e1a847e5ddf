// The parts of the host contract the engine implements itself: parse error reporting and node
// serialisation.
#include "xforms/HostPlatformInterface.h"

#include "xforms/XFormsException.h"

#include <memory>

#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace xercesc;

namespace xforms {

void HostPlatformInterface::reportParseProblem(const char16_t *opening, const SAXParseException &e,
                                               int32_t level) {
    WideStringStream &s = beginLog(u"HPI_ErrorHandler", 0, level);
    s << opening << e.getMessage() << u"'' at line, column (" << static_cast<long long>(e.getLineNumber())
      << u", " << static_cast<long long>(e.getColumnNumber()) << u") on resource " << e.getSystemId();
}

void HostPlatformInterface::warning(const SAXParseException &e) {
    reportParseProblem(u"Received parse warning ''", e, 1);
}

void HostPlatformInterface::error(const SAXParseException &e) {
    reportParseProblem(u"Received parse error (non-fatal) ''", e, 0);
}

void HostPlatformInterface::fatalError(const SAXParseException &e) {
    reportParseProblem(u"Received parse fatal error ''", e, 0);
    throw XFormsException(e.getMessage() ? std::u16string(e.getMessage()) : std::u16string(), 7);
}

XMLCh *HostPlatformInterface::serializeNode(const DOMNode *node) {
    if (!node)
        return nullptr;
    try {
        const DOMDocument *doc = node->getNodeType() == DOMNode::DOCUMENT_NODE
                                     ? static_cast<const DOMDocument *>(node)
                                     : node->getOwnerDocument();
        auto *impl = static_cast<DOMImplementationLS *>(doc->getImplementation());
        std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer *)> writer(
            impl->createLSSerializer(), [](DOMLSSerializer *w) { w->release(); });
        // The text comes back as UTF-16 and its declaration says so, so a reader of the returned
        // string gets the characters the document was read with, whatever its original encoding.
        XMLCh *result = writer->writeToString(node);
        if (!result)
            throw HostPlatformException(u"serialisation gave no text");
        return result;
    } catch (...) {
        log(u"InstanceValidator", u"Error serializing instance DOM to source", 0);
        return nullptr;
    }
}

} // namespace xforms
