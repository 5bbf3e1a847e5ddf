// The URL context of one page: its base address, the application it belongs to and the page's
// mid-tier; resolves links against the base, rewrites a page's resource links to the plf addresses
// they are cached under (recording and queueing each resource), and stores rewritten pages back.
#pragma once

#include "store/deploy/PageServices.h"
#include "store/io/Stream.h"

#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

namespace browser {

class LinkRewriter : public store::PageLinkRewriter {
public:
    LinkRewriter() = default;

    // Splits an absolute address into scheme part (up to "//"), host, port and path (with query);
    // an address without "//" leaves the rewriter without base.
    void setBaseURL(const std::u16string &url) override;
    // The link against the base, in the plf scheme when plf is set, else in the base's own scheme;
    // without base the link unchanged.
    void resolveURL(const std::u16string &link, bool plf, std::u16string &url);
    void resolveRemoteURL(const std::u16string &link, std::u16string &url) override {
        resolveURL(link, false, url);
    }
    void setName(const std::u16string &applicationName) override { name = applicationName; }
    void resetMode() override { modeFlag = false; }
    // The page's own mid-tier: midTierURI and midTierQP of its document element, when both are there.
    void readMidTier(xercesc::DOMDocument *document);
    // Records one linked resource in the application's resource list and the deploy list; out is
    // the address the link becomes.
    void registerResource(const std::u16string &url, std::u16string &out);
    void rewriteAttribute(xercesc::DOMElement *element, const std::u16string &attributeName);
    void rewriteLinks(xercesc::DOMNode *node) override;
    // Rewrites one node's links; false when its children keep theirs (an XForms model).
    bool rewriteNode(xercesc::DOMNode *node);
    // Parses the cached page at url, rewrites its links and writes it back into its cache entry. A
    // page that did not parse cleanly is left as it is and ConnectorException 1 is thrown.
    void rewriteDocument(const std::u16string &url, xercesc::XercesDOMParser &parser,
                         xercesc::DefaultHandler &handler);
    void rewriteDocumentAs(const std::u16string &url, const std::u16string &applicationName,
                           xercesc::XercesDOMParser &parser, xercesc::DefaultHandler &handler) override;

    bool hasBaseURL() const { return hasBase; }
    const std::u16string &getSchemePart() const { return schemePart; }
    const std::u16string &getHost() const { return host; }
    const std::u16string &getPort() const { return port; }
    const std::u16string &getPath() const { return path; }
    bool isMidTierMode() const { return midTierMode; }

    // The application whose resources and mid-tier values apply.
    std::u16string name;

private:
    bool modeFlag = false;
    bool hasBase = false;
    std::u16string schemePart, host, port, path;
    bool midTierMode = false;
    std::u16string midTierURI, midTierQP;
};

// Throws ConnectorException 1 naming url when the document's elements nest deeper than the engine
// reads (xforms::MAX_MARKUP_DEPTH): a deeper page (a hostile server's) would also exhaust the stack
// of the XML writer.
void checkNesting(xercesc::DOMDocument *document, const std::u16string &url);

// Empties the stream and writes the document into it, pretty-printed, in the document's own
// encoding (UTF-8 when it has none); a document nested deeper than xforms::MAX_MARKUP_DEPTH is refused
// (ConnectorException 1) and the stream left alone.
void serializeDocument(store::Stream &stream, xercesc::DOMDocument *document);

// True for the two XHTML namespaces (exact comparison); false for null.
bool isXhtmlNamespace(const XMLCh *namespaceURI);

} // namespace browser
