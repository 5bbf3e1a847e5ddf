// The hardened parser of server documents that synchronisation and push read with Xerces-C.
#include "admin/sync/ServerDocument.h"
#include "admin/sync/ServerFetch.h"

#include "store/base/Exception.h"
#include "store/cache/TempStream.h"
#include "store/log/Log.h"
#include "store/xmlio/SecureXml.h"
#include "store/xmlio/StreamInputSource.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>

#include <vector>

using namespace xercesc;

namespace admin {

// Answers every external entity and DTD with nothing, so that a server's document can make the
// parser neither read a file nor make a request, and remembers that one was asked for.
class RefusingResolver : public EntityResolver {
public:
    InputSource *resolveEntity(const XMLCh *const, const XMLCh *const systemId) override {
        if (!asked_)
            systemId_ = systemId ? systemId : u"";
        asked_ = true;
        static const XMLByte nothing[] = {0};
        return new MemBufInputSource(nothing, 0, u"refused");
    }
    // Whether an external entity was asked for since the last reset, and the first one's system id.
    bool asked() const { return asked_; }
    const std::u16string &systemId() const { return systemId_; }
    void reset() {
        asked_ = false;
        systemId_.clear();
    }

private:
    bool asked_ = false;
    std::u16string systemId_;
};

ServerDocumentParser::ServerDocumentParser() {
    store::initializeXml();
    parser_ = std::make_unique<XercesDOMParser>();
    parser_->setValidationScheme(XercesDOMParser::Val_Never);
    parser_->setLoadExternalDTD(false);
    store::secureParser(*parser_);
    resolver_ = std::make_unique<RefusingResolver>();
    parser_->setEntityResolver(resolver_.get());
}

ServerDocumentParser::~ServerDocumentParser() {
    parser_.reset();
}

DOMDocument *ServerDocumentParser::parse(store::Stream &stream) {
    // One document at a time: the earlier one, and whatever a failed parse left, are freed.
    release();
    resolver_->reset();
    failure_ = u"the document is not well-formed";
    try {
        stream.open();
        stream.rewind();
        store::StreamInputSource source(&stream);
        source.releaseStream();
        parser_->parse(source);
        if (resolver_->asked()) {
            failure_ = u"the document refers to an external entity (" + resolver_->systemId() + u")";
        } else if (parser_->getErrorCount() == 0 && parser_->getDocument()) {
            failure_.clear();
            return parser_->getDocument();
        }
    } catch (...) {
        store::Log::instance().write(store::LogLevel::DEBUG1,
                                     u"ServerDocumentParser: a server document could not be read");
    }
    release();
    return nullptr;
}

DOMDocument *ServerDocumentParser::load(const std::u16string &url) {
    try {
        store::TempStream answer;
        fetchServerDocument(url, answer);
        return parse(answer);
    } catch (const store::Exception &e) {
        failure_ = u"the document could not be fetched: " + e.getMessage();
    } catch (...) {
        failure_ = u"the document could not be fetched";
    }
    return nullptr;
}

void ServerDocumentParser::release() {
    parser_->resetDocumentPool();
}

DOMNode *ServerDocumentParser::importExpanded(DOMDocument *document, DOMNode *node) {
    // Without recursion, as the element search. Children are stacked last first, so that each node is
    // appended to its copied parent in document order.
    struct Pending {
        DOMNode *source;
        DOMNode *parent; // in document; nullptr for the copy's own top
    };
    std::vector<Pending> pending{{node, nullptr}};
    DOMNode *top = nullptr;
    const auto stackChildren = [&](DOMNode *source, DOMNode *parent) {
        for (DOMNode *child = source->getLastChild(); child; child = child->getPreviousSibling())
            pending.push_back({child, parent});
    };
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.source->getNodeType() == DOMNode::ENTITY_REFERENCE_NODE) {
            // A declared internal entity has its replacement below it; an external or undeclared one
            // has nothing there, and a copy would keep a reference the document cannot resolve.
            if (!next.source->hasChildNodes() || !next.parent) {
                if (top)
                    top->release();
                return nullptr;
            }
            stackChildren(next.source, next.parent);
            continue;
        }
        DOMNode *copy = document->importNode(next.source, false);
        if (next.parent)
            next.parent->appendChild(copy);
        else
            top = copy;
        stackChildren(next.source, copy);
    }
    return top;
}

} // namespace admin
