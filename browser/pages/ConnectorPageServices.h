// The browser integration's page services as the store's deploy list and submit queue use them:
// link rewriters, entity handlers and page scanners of this folder, the form check and the writer.
#pragma once

#include "store/deploy/PageServices.h"

namespace browser {

class ConnectorPageServices : public store::PageServices {
public:
    std::unique_ptr<store::PageLinkRewriter> makeLinkRewriter() override;
    // rewriter must be one this object made.
    std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(store::PageLinkRewriter &rewriter) override;
    std::unique_ptr<store::PageScanner> makePageScanner() override;
    bool findRegisteredForm(const std::u16string &appName, const std::u16string &docName,
                            const std::u16string &source, bool compareSource) override;
    void serializeDocument(store::Stream &stream, xercesc::DOMDocument *document) override;
};

} // namespace browser
