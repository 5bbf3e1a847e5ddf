// The entity resolver and error handler of the client's parsers: external entities come from the
// cache or the mid-tier through the document stream, and only from the plf and http(s) space; parse
// warnings and errors are kept and logged.
#pragma once

#include "store/deploy/DocumentStream.h"

#include <memory>
#include <string>

#include <xercesc/sax2/DefaultHandler.hpp>

namespace browser {

class LinkRewriter;

class EntityErrorHandler : public xercesc::DefaultHandler {
public:
    EntityErrorHandler() = default;
    ~EntityErrorHandler() override = default;

    // The rewriter whose base address relative system ids resolve against (kept by the caller).
    void setLinkRewriter(LinkRewriter *rewriter) { linkRewriter = rewriter; }

    // A new input source over the opened document (the parser deletes it). A document outside the
    // plf and http(s) space, or one that cannot be opened, throws ConnectorException 2.
    xercesc::InputSource *resolveEntity(const XMLCh *const publicId, const XMLCh *const systemId) override;
    void warning(const xercesc::SAXParseException &e) override;
    void error(const xercesc::SAXParseException &e) override;
    void fatalError(const xercesc::SAXParseException &e) override;

    // The text of the last warning, error or fatal error.
    const std::u16string &getLastMessage() const { return lastMessage; }

    // The document at url, opened (from the cache or the network); failures are logged under
    // module and thrown as ConnectorException 2. Any name the store knows is opened: callers check
    // addresses that come from a page with requireEntityAddress first.
    static std::unique_ptr<store::DocumentStream> openDocument(const std::u16string &url,
                                                               const std::u16string &module);
    // Throws ConnectorException 2 (logged under module) unless url lies in the plf, plfs, http or
    // https space: what a page names is never a local file or another scheme's resource.
    static void requireEntityAddress(const std::u16string &url, const std::u16string &module);

private:
    std::u16string describe(const std::u16string &kind, const xercesc::SAXParseException &e);

    std::u16string lastMessage;
    LinkRewriter *linkRewriter = nullptr;
};

} // namespace browser
