// Pretty-printed serialisation through Xerces' LS serialiser.
#include "store/PrettyXml.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

namespace store {

void writePrettyXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target) {
    writeXml(node, target, true);
}

void writeXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target, bool prettyPrint) {
    using namespace xercesc;
    struct Releaser {
        void operator()(DOMLSSerializer *s) const { s->release(); }
        void operator()(DOMLSOutput *o) const { o->release(); }
    };
    DOMDocument *document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument *>(node)
                                                                          : node->getOwnerDocument();
    DOMImplementation *implementation =
        document ? document->getImplementation() : DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMLSSerializer, Releaser> writer(implementation->createLSSerializer());
    if (writer->getDomConfig()->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint))
        writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint);
    std::unique_ptr<DOMLSOutput, Releaser> output(implementation->createLSOutput());
    const XMLCh *encoding = document ? document->getXmlEncoding() : nullptr;
    if ((!encoding || !*encoding) && document)
        encoding = document->getInputEncoding();
    output->setEncoding(encoding && *encoding ? encoding : u"UTF-8");
    output->setByteStream(&target);
    writer->write(node, output.get());
}

} // namespace store
