// What the deploy list and the submit queue need of the browser integration's page services: the
// link rewriter, the parsers' entity and error handler, the page scanner and the document writer.
// Declared here and implemented by the browser integration, so the store never includes it.
#pragma once

#include "store/io/Stream.h"

#include <memory>
#include <string>

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

namespace store {

// The per-document URL context of one page: base address, application name, link rewriting.
class PageLinkRewriter {
public:
    virtual ~PageLinkRewriter() = default;
    // The application whose resource list and mid-tier values apply.
    virtual void setName(const std::u16string &name) = 0;
    virtual void resetMode() = 0;
    virtual void setBaseURL(const std::u16string &url) = 0;
    // Rewrites the page's resource links to the addresses they are cached under and queues them.
    virtual void rewriteLinks(xercesc::DOMNode *node) = 0;
    // The link resolved against the base address, in the origin scheme.
    virtual void resolveRemoteURL(const std::u16string &link, std::u16string &url) = 0;
    // Parses the cached page at url with parser and handler, rewrites its links for application
    // name and writes it back into the same cache entry. Failures pass to the caller.
    virtual void rewriteDocumentAs(const std::u16string &url, const std::u16string &name,
                                   xercesc::XercesDOMParser &parser, xercesc::DefaultHandler &handler) = 0;
};

// Reads the application and document names a page declares on its html element.
class PageScanner {
public:
    virtual ~PageScanner() = default;
    // True when both names were found; the stream is opened when closed and left open.
    virtual bool scanPage(Stream &page, std::u16string &appName, std::u16string &docName) = 0;
};

class PageServices {
public:
    virtual ~PageServices() = default;
    virtual std::unique_ptr<PageLinkRewriter> makeLinkRewriter() = 0;
    // The entity resolver and error handler of a DOM parser; its entities are resolved through
    // rewriter (kept by the caller for the handler's life) and only inside the plf and http(s) space.
    virtual std::unique_ptr<xercesc::DefaultHandler> makeEntityHandler(PageLinkRewriter &rewriter) = 0;
    virtual std::unique_ptr<PageScanner> makePageScanner() = 0;
    // Whether application appName has a form docName; with compareSource, whether that form's
    // stored source differs from source. Never throws.
    virtual bool findRegisteredForm(const std::u16string &appName, const std::u16string &docName,
                                    const std::u16string &source, bool compareSource) = 0;
    // Empties the stream and writes the document into it, pretty-printed in its own encoding.
    virtual void serializeDocument(Stream &stream, xercesc::DOMDocument *document) = 0;
};

} // namespace store
