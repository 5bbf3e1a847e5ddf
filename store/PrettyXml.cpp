// Pretty-printed serialisation through Xerces' LS serialiser, into format targets and into files
// replaced whole.
#include "store/PrettyXml.h"

#include "platform/Text.h"
#include "store/Exception.h"
#include "store/UniqueName.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMLSOutput.hpp>
#include <xercesc/dom/DOMLSSerializer.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace store {

namespace {

using xercesc::XMLFormatTarget;
using xercesc::XMLFormatter;

// The serialiser's bytes into a file descriptor this object owns.
class DescriptorTarget : public XMLFormatTarget {
public:
    // Takes over fd: the destructor closes it when an exception prevents finish() from being
    // reached.
    explicit DescriptorTarget(int fd) : fd_(fd) {}
    ~DescriptorTarget() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void writeChars(const XMLByte *bytes, XMLSize_t count, XMLFormatter *) override {
        // A write may accept only part of the bytes: if 60 of 100 are taken, the next round offers
        // the remaining 40. An interrupted call is repeated, while a result of zero counts as
        // failure, so the loop cannot spin forever.
        while (count > 0) {
            const ssize_t n = ::write(fd_, bytes, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw FileStreamException(4, u"Failed to write to a file");
            bytes += n;
            count -= static_cast<XMLSize_t>(n);
        }
    }
    bool finish() {
        // Syncing before the close means that replaceXmlFile renames only a file whose bytes have
        // been flushed. Both results count, because a write error may surface this late.
        const bool ok = ::fsync(fd_) == 0 && ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

} // namespace

void writePrettyXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target) {
    writeXml(node, target, true);
}

void writeXml(xercesc::DOMNode *node, xercesc::XMLFormatTarget &target, bool prettyPrint) {
    using namespace xercesc;
    // Xerces objects made by a DOM implementation are given back through release(), never with
    // delete.
    struct Releaser {
        void operator()(DOMLSSerializer *s) const { s->release(); }
        void operator()(DOMLSOutput *o) const { o->release(); }
    };
    // A document node has no owner document, so it has to stand for itself here.
    DOMDocument *document = node->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument *>(node)
                                                                          : node->getOwnerDocument();
    DOMImplementation *implementation =
        document ? document->getImplementation() : DOMImplementationRegistry::getDOMImplementation(u"LS");
    std::unique_ptr<DOMLSSerializer, Releaser> writer(implementation->createLSSerializer());
    // Setting a parameter the serialiser does not support would throw, so it is asked first.
    if (writer->getDomConfig()->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint))
        writer->getDomConfig()->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, prettyPrint);
    std::unique_ptr<DOMLSOutput, Releaser> output(implementation->createLSOutput());
    const XMLCh *encoding = document ? document->getXmlEncoding() : nullptr;
    // An empty encoding name is treated like a missing one at both steps.
    if ((!encoding || !*encoding) && document)
        encoding = document->getInputEncoding();
    output->setEncoding(encoding && *encoding ? encoding : u"UTF-8");
    output->setByteStream(&target);
    writer->write(node, output.get());
}

// Writes a new file beside the target and renames it over the target, so readers see either the
// old document or the complete new one. On failure it returns false with the target untouched;
// exceptions from the serialiser end here too.
bool replaceXmlFile(const std::u16string &target, xercesc::DOMNode *document, bool prettyPrint, mode_t mode) {
    // Staying in the target's folder keeps the rename within one file system. "/a/b.xml" gives
    // "/a/", and a name without a slash gives an empty folder, meaning the current directory.
    const std::u16string folder = target.substr(0, target.rfind(u'/') + 1);
    std::u16string fresh;
    int fd = -1;
    makeUniqueName(u"t", [&](const std::u16string &name) {
        fresh = folder + name + u".tmp";
        // O_EXCL makes the open fail if the name exists, so another writer's temporary file is
        // never reused.
        fd = ::open(platform::toUtf8(fresh).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
        // Only a name already taken asks for another; any other error ends the search with fd
        // still negative.
        return fd >= 0 || errno != EEXIST;
    });
    if (fd < 0)
        return false;
    const std::string freshPath = platform::toUtf8(fresh);
    try {
        DescriptorTarget out(fd);
        writeXml(document, out, prettyPrint);
        if (!out.finish())
            throw FileStreamException(4, u"Failed to write to a file");
    } catch (...) {
        // By now out has been destroyed and its descriptor closed, so only the partial file is
        // left to remove.
        std::remove(freshPath.c_str());
        return false;
    }
    if (std::rename(freshPath.c_str(), platform::toUtf8(target).c_str()) != 0) {
        std::remove(freshPath.c_str());
        return false;
    }
    return true;
}

} // namespace store
