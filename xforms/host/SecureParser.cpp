// Parser construction with host-routed entity resolution, an entity-expansion limit and a nesting
// bound.
#include "xforms/host/SecureParser.h"

#include "xforms/common/WideStringStream.h"
#include "xforms/common/XFormsRuntime.h"
#include "xforms/host/HostPlatformInterface.h"

#include <xercesc/framework/XMLErrorReporter.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <string>

using namespace xercesc;

namespace xforms {

SecurityManager &parserSecurityManager() {
    // Shared by every parser; never changed after set-up.
    static SecurityManager manager;
    static bool configured = (manager.setEntityExpansionLimit(ENTITY_EXPANSION_LIMIT), true);
    (void)configured;
    return manager;
}

void DepthBoundParser::startElement(const XMLElementDecl &decl, const unsigned int urlId,
                                    const XMLCh *const prefix, const RefVectorOf<XMLAttr> &attributes,
                                    const XMLSize_t count, const bool isEmpty, const bool isRoot) {
    if (isRoot)
        depth_ = 0;
    if (!isEmpty && ++depth_ > MAX_MARKUP_DEPTH)
        tooDeep();
    starting_ = true;
    XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
    starting_ = false;
}

void DepthBoundParser::endElement(const XMLElementDecl &decl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh *const prefix) {
    // An empty element's end, if the base class reports it from its start, was never counted.
    if (!starting_ && depth_ > 0)
        --depth_;
    XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
}

void DepthBoundParser::tooDeep() {
    const std::u16string message = u"The document nests elements deeper than " +
                                   widenAscii(std::to_string(MAX_MARKUP_DEPTH)) + u" levels";
    SAXParseException error(message.c_str(), *getScanner()->getLocator());
    // The handler reports it as every fatal error (the host's throws); without one, it ends here.
    if (ErrorHandler *handler = getErrorHandler())
        handler->fatalError(error);
    throw error;
}

void configureSecureParser(XercesDOMParser &parser, HostPlatformInterface *host) {
    parser.setValidationScheme(XercesDOMParser::Val_Never);
    parser.setDoNamespaces(true);
    parser.setDoSchema(true);
    parser.setIncludeIgnorableWhitespace(false);
    parser.setCreateEntityReferenceNodes(true);
    parser.setExitOnFirstFatalError(true);
    parser.setDisableDefaultEntityResolution(true);
    parser.setSecurityManager(&parserSecurityManager());
    if (host) {
        parser.setEntityResolver(host);
        parser.setErrorHandler(host);
    }
}

std::unique_ptr<XercesDOMParser> createSecureParser(HostPlatformInterface *host) {
    initializeXFormsRuntime();
    auto parser = std::make_unique<DepthBoundParser>();
    configureSecureParser(*parser, host);
    return parser;
}

} // namespace xforms
