// The browser integration's page services for the store.
#include "browser/pages/ConnectorPageServices.h"

#include "browser/pages/ConnectorSAXHandler.h"
#include "browser/pages/EntityErrorHandler.h"
#include "browser/pages/LinkRewriter.h"

namespace browser {

std::unique_ptr<store::PageLinkRewriter> ConnectorPageServices::makeLinkRewriter() {
    return std::make_unique<LinkRewriter>();
}

std::unique_ptr<xercesc::DefaultHandler>
ConnectorPageServices::makeEntityHandler(store::PageLinkRewriter &rewriter) {
    // The handler keeps a bare pointer to the rewriter, so the rewriter has to outlive it. A
    // rewriter of another class would cast to null, and the handler would then take system ids as
    // they are written.
    auto handler = std::make_unique<EntityErrorHandler>();
    handler->setLinkRewriter(dynamic_cast<LinkRewriter *>(&rewriter));
    return handler;
}

std::unique_ptr<store::PageScanner> ConnectorPageServices::makePageScanner() {
    return std::make_unique<ConnectorSAXHandler>();
}

bool ConnectorPageServices::findRegisteredForm(const std::u16string &appName, const std::u16string &docName,
                                               const std::u16string &source, bool compareSource) {
    // The namespace has to be spelled out: the bare name would find this member first, which takes
    // the same arguments, and call it again without end.
    return browser::findRegisteredForm(appName, docName, source, compareSource);
}

void ConnectorPageServices::serializeDocument(store::Stream &stream, xercesc::DOMDocument *document) {
    browser::serializeDocument(stream, document);
}

} // namespace browser
