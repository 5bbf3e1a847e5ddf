// Writing a DOM node to a file with Xerces-C's serialiser.
#include "store/xmlio/NodeFile.h"

#include "store/io/FileStream.h"
#include "store/xmlio/StreamFormatTarget.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>

#include <memory>

namespace store {

void writeNodeToFile(xercesc::DOMNode *node, const std::u16string &path, xercesc::DOMLSSerializer *writer) {
    using namespace xercesc;
    auto file = std::make_unique<FileStream>();
    file->setName(path);
    file->open();
    // Without this, a document shorter than the old content could leave the old tail behind it.
    file->truncate();
    // The unique_ptr gives up the stream here, so from now on it belongs to the target.
    StreamFormatTarget target(file.release());
    // A document node has no owner document (getOwnerDocument returns null), so it has to stand
    // for itself.
    DOMDocument *document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument *>(node)
                                                                          : node->getOwnerDocument();
    DOMImplementation *implementation = document->getImplementation();
    // Xerces objects of these kinds are given back through release(), not delete.
    struct Releaser {
        void operator()(DOMLSSerializer *s) const { s->release(); }
        void operator()(DOMLSOutput *o) const { o->release(); }
    };
    // Declared outside the if so that a serialiser made here outlives the write; a caller's writer
    // never enters it and is not released.
    std::unique_ptr<DOMLSSerializer, Releaser> ownWriter;
    if (!writer) {
        ownWriter.reset(implementation->createLSSerializer());
        writer = ownWriter.get();
    }
    std::unique_ptr<DOMLSOutput, Releaser> output(implementation->createLSOutput());
    output->setByteStream(&target);
    writer->write(node, output.get());
}

} // namespace store
