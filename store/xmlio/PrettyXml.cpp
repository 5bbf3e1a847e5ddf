// Pretty-printed serialisation through Xerces' LS serialiser, into format targets and into files
// replaced whole.
#include "store/xmlio/PrettyXml.h"

#include "store/base/Exception.h"
#include "store/io/ReplaceFile.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <memory>

namespace store {

namespace {

// The serialiser's bytes into a file descriptor the caller keeps.
class DescriptorTarget : public xercesc::XMLFormatTarget {
public:
    explicit DescriptorTarget(int fd) : fd_(fd) {}
    void writeChars(const XMLByte *bytes, XMLSize_t count, xercesc::XMLFormatter *) override {
        // writeChars returns nothing, so an exception is the one way to tell the serialiser that
        // the bytes did not go out.
        if (!writeAll(fd_, bytes, count))
            throw FileStreamException(FileStreamException::NO_FILE, u"Failed to write to a file");
    }

private:
    int fd_;
};

} // namespace

void writePrettyXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target) {
    writeXml(node, target, true);
}

// One writer serves both forms. The node's document supplies the implementation and the encoding,
// and a node without a document gets the registry's implementation and UTF-8.
void writeXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target, bool prettyPrint) {
    using namespace xercesc;
    // Xerces hands these objects out to be given back through release(), so a plain delete in the
    // unique_ptr would be wrong.
    struct Releaser {
        void operator()(DOMLSSerializer *s) const { s->release(); }
        void operator()(DOMLSOutput *o) const { o->release(); }
    };
    // getOwnerDocument() is null for a document node, so a document has to stand for itself here.
    DOMDocument *document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument *>(node)
                                                                          : node->getOwnerDocument();
    DOMImplementation *implementation =
        document ? document->getImplementation() : DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMLSSerializer, Releaser> writer(implementation->createLSSerializer());
    // setParameter throws for a value the serialiser does not support, hence the question first.
    if (writer->getDomConfig()->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint))
        writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint);
    std::unique_ptr<DOMLSOutput, Releaser> output(implementation->createLSOutput());
    // A null and an empty name both count as absent. A document built in memory, such as a list
    // page, has neither a declared nor an input encoding and comes out as UTF-8.
    const XMLCh *encoding = document ? document->getXmlEncoding() : nullptr;
    if ((!encoding || !*encoding) && document)
        encoding = document->getInputEncoding();
    output->setEncoding(encoding && *encoding ? encoding : u"UTF-8");
    // The output only points at the target, which must live until write returns.
    output->setByteStream(&target);
    writer->write(node, output.get());
}

bool replaceXmlFile(const std::u16string &target, xercesc::DOMNode *document, bool prettyPrint, mode_t mode) {
    return replaceFile(
        target,
        [&](int fd) {
            // Lives for this call only and leaves the descriptor open, since closing it is not
            // this target's task.
            DescriptorTarget out(fd);
            writeXml(document, out, prettyPrint);
            return true;
        },
        mode);
}

} // namespace store
